// Techsonic Mode5 style (ID 72): a table block in each socket's first good
// block, the image behind it (BBMgr_TableBlock). Table page: "NAND002GMODE5",
// 0x00, FF FF, the count (listed + 1) as a 32-bit LE value, the listed bad
// blocks as 16-bit LE values from byte 20, 0xFF to the page end. The table
// block is an extra logical block only when the device limits the image;
// when the image is the smaller, the image's last block is not written and
// the table takes its place (kept: the target expects that layout). The
// table block is set in the host's program and erase lists at Initialize.
#include "BBMgr_TableBlock.h"
#include "platform.h"

namespace {
constexpr BBMgr_TableBlock::Descriptor kTable{"..\\BBMgr_MODE5", {"NAND002GMODE5", true}, true, true};
}  // namespace

class BBMgr_MODE5 : public BBMgr_TableBlock {
public:
    BBMgr_MODE5(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                uint32_t mark_offset)
        : BBMgr_TableBlock(kTable, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words,
                           api, width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_MODE5>(p, 0); }
    ~BBMgr_MODE5() override { plat::dbgprintf("BBMgr_MODE5: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{72, "Techsonic Mode5 style", kTable.file_name, &BBMgr_MODE5::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
