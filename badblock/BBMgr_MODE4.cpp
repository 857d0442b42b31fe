// Techsonic Mode4 style (ID 53): a table block in each socket's first good
// block, the image behind it (BBMgr_TableBlock). Table page: "NAND128MMODE4",
// 0x00, FF FF, the count (listed + 1) as one byte, 00 00, the listed bad
// blocks as 16-bit LE values from byte 19, 0xFF to the page end. The table
// block is always counted as the extra logical block after the image.
#include "BBMgr_TableBlock.h"
#include "platform.h"

namespace {
constexpr BBMgr_TableBlock::Descriptor kTable{"..\\BBMgr_MODE4", {"NAND128MMODE4", false}, false, false};
}  // namespace

class BBMgr_MODE4 : public BBMgr_TableBlock {
public:
    BBMgr_MODE4(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                uint32_t mark_offset)
        : BBMgr_TableBlock(kTable, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words,
                           api, width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_MODE4>(p, 0); }
    ~BBMgr_MODE4() override { plat::dbgprintf("BBMgr_MODE4: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{53, "Techsonic Mode4 style", kTable.file_name, &BBMgr_MODE4::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
