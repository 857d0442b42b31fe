// Skip With ReedSolomonECC (ID 242): the plain skip scheme with one logical
// block more, min(image blocks, device blocks - maximum bad blocks) + 1, the
// last one placed by the skip rule like every other. Despite its name it
// computes no spare-area code: page data come unchanged from the image.
//
// Mend: a socket whose good blocks cannot hold all logical blocks (exactly
// the maximum of bad blocks listed) is failed in BadBlocksReadNotify (an
// event-log line, SocketFail (READ, 1 << d, 0, 1)) instead of aborting the
// job for every socket with error 40 at the last block; a failed (inactive)
// socket then gets an out-of-range translation without error.
#include <cstdio>

#include "SchemeSupport.h"
#include "SkipExtraBlock.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_With_ReedSolomonECC";
}  // namespace

class BBMgr_Skip_With_ReedSolomonECC : public SkipExtraBlockScheme {
public:
    using SkipExtraBlockScheme::SkipExtraBlockScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Skip_With_ReedSolomonECC>(p, 0); }

    bool BadBlocksReadNotify() override;
    ~BBMgr_Skip_With_ReedSolomonECC() override { plat::dbgprintf("BBMgr_Skip_With_ReedSolomonECC: dtor\n"); }

private:
    const char* FileName() const override { return kFile; }
};

namespace {
constexpr BBSchemeInfo kScheme{242, "Skip With ReedSolomonECC", kFile, &BBMgr_Skip_With_ReedSolomonECC::Construct};
}  // namespace

bool BBMgr_Skip_With_ReedSolomonECC::BadBlocksReadNotify() {
    bool none_left = BadBlockMgr::BadBlocksReadNotify();
    const uint16_t active = ActiveDUTMaskGet();
    const uint32_t blocks = NumBlocksProgGet();
    char line[96];
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!(active & (1u << d)) || SkipPlace(d, blocks - 1) < m_dev_blocks) continue;
        std::snprintf(line, sizeof line, "Not enough good blocks on Skt%d for %d image blocks",
                      static_cast<int>(SocketNumChange(d + 1)), static_cast<int>(blocks));
        if (SchemeSocketFail(m_flashapi_p, d, line, 0, 1)) none_left = true;
    }
    return none_left;
}

namespace {
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
