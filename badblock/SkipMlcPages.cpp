// MLC page-skipping schemes (see SkipMlcPages.h).
#include "SkipMlcPages.h"

#include "platform.h"

void SkipMlcPagesScheme::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                     ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_COMMON;
    bool skip = false;
    if (Desc().skip_erased) {
        AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::DEV_OP_NONE;
        m_flashapi_p->CurrentOperationGet(&op);
        skip = op == AlgorithmTypes::PROGRAM && skiprules::Erased(data[0], m_page_total_words * m_dev_word_size);
        if (skip) plat::dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(blk), static_cast<int>(page));
    } else {
        skip = skiprules::MlcPageSkipped(Desc().fixed, blk, page);
    }
    if (skip)
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
}
