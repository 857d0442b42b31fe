// Blocks the image must leave blank (see BlankBlockRule.h).
#include "BlankBlockRule.h"

#include "SkipVariantRules.h"

namespace blankrule {

BlankPage BlankPageJudge(const uint8_t* page, uint32_t bytes) {
    return skiprules::Erased(page, bytes) ? BlankPage::Erased : BlankPage::Data;
}

void BlankPageServe(uint32_t logical, uint32_t bytes, BadBlockMgr::DATA_MODE_E& mode, uint8_t** data,
                    const char* file, uint16_t line) {
    if (BlankPageJudge(data[0], bytes) == BlankPage::Data) {
        BBErrorRaise(553, line, file, "image data in block %d, which must be empty", static_cast<int>(logical));
        return;
    }
    mode = BadBlockMgr::DATA_MODE_COMMON;
    for (int d = 0; d < BadBlockMgr::MAX_SOCKET_NUM; ++d) data[d] = nullptr;
}

}  // namespace blankrule
