// Skip Bad Blocks (ID 1): each image block goes to the next good block of
// each socket; nothing is written besides the image.
#include "BBMgr_Skip.h"

#include "BBSkipRule.h"
#include "LM_Phapi.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_Skip";
constexpr BBSchemeInfo kScheme{1, "Skip Bad Blocks", kFile, &BBMgr_Skip::Construct};

}  // namespace

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeBuild<BBMgr_Skip>(params, 0); }

void BBMgr_Skip::BlockNumTranslate(uint32_t logical, uint32_t* phys) { BlockNumTranslate(logical, phys, 0); }

uint32_t BBMgr_Skip::NumBlocksProgGet() {
    // Only as many blocks as are certain to be good on every chip that passes
    // the list check; image blocks beyond that stay unprogrammed.
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_image_blocks < room ? m_image_blocks : room;
}

uint32_t BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

BBMgr_Skip::~BBMgr_Skip() { plat::dbgprintf("BBMgr_Skip: dtor\n"); }

void BBMgr_Skip::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = SkipRuleBlock(m_pBadBlkTable[d], m_numBadListed[d], logical, start);
        if (phys[d] >= m_dev_blocks) {
            ExcErrorMsg(40, __LINE__, kFile, nullptr);
            return;
        }
    }
}

namespace {
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
