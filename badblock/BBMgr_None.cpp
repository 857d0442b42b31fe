// None (ID 0): the image goes block for block onto every chip, bad blocks
// included.
#include "BBMgr_None.h"

#include "LM_Phapi.h"
#include "SchemeSupport.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_None";
constexpr BBSchemeInfo kScheme{0, "None", kFile, &BBMgr_None::Construct};

}  // namespace

BBMgr_None::BBMgr_None(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                       uint32_t page_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t data_width,
                       uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                       uint32_t whole_max, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, flashapi_p,
                  data_width, die_start, image_die_start, die_end, image_die_end, whole_max, bb_mark_offset) {
    m_BBMarkOffset = LargePageMarkOffset(*this, kFile, m_BBMarkOffset);
}

BadBlockMgr* BBMgr_None::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeBuild<BBMgr_None>(params, 0); }

void BBMgr_None::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    // Fills all MAX_SOCKET_NUM entries whichever sockets are in use, so phys must have room for
    // them.
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = logical;
}

// Nothing is held back for bad blocks because none are skipped: 1100 image blocks on a 1024-block
// device give 1024.
uint32_t BBMgr_None::NumBlocksProgGet() { return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks; }

// Can exceed the program count: the same 1100-block image gives 1100 here.
uint32_t BBMgr_None::NumBlocksReadGet() { return m_image_blocks; }

// The base version is not called, so its checks do not run; false tells the caller that no failure
// here has used up the sockets.
bool BBMgr_None::BadBlocksReadNotify() { return false; }

BBMgr_None::~BBMgr_None() { plat::dbgprintf("BBMgr_None: dtor\n"); }

namespace {
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
// Registration is a side effect of initialising this constant, so dropping it as unused would
// leave the scheme unregistered.
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
