// Block 0 Only (ID 209): the plain skip mapping with the host's program list
// cut down to block 0, so a program job writes image block 0 onto the first
// good block of each socket and nothing else. No room is reserved for bad
// blocks: the block count is min(image blocks, device blocks), and a read
// over the whole device on a chip with bad blocks raises error 40. Writes
// nothing of its own; the erase list is not touched.
//
// Decision: Initialize clears blocks 1 to the last device block, the last
// included, from the program list.
#include <algorithm>

#include "BBMgr_Skip.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Block0Only";
}  // namespace

class BBMgr_Block0OnlyType : public BBMgr_Skip {
public:
    BBMgr_Block0OnlyType(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                         uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                         uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                         uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_Skip(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                     die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
        plat::dbgprintf("BBMgr_Block0OnlyType: construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Block0OnlyType>(p, 0); }

    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return std::min(m_image_blocks, m_dev_blocks); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    ~BBMgr_Block0OnlyType() override { plat::dbgprintf("BBMgr_Block0OnlyType: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{209, "Block 0 Only", kFile, &BBMgr_Block0OnlyType::Construct};
}  // namespace

void BBMgr_Block0OnlyType::Initialize() {
    BadBlockMgr::Initialize();
    m_flashapi_p->BlockUsageFlagSet(1, 0, 1);
    for (uint32_t b = 1; b < m_dev_blocks; ++b) m_flashapi_p->BlockUsageFlagSet(1, b, 0);
    m_flashapi_p->BlockUsageCommit();
}

namespace {
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
