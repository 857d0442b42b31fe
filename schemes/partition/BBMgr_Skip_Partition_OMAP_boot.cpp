// Skip with Partition style, OMAP boot (ID 120): the partition model for up to
// 16 partitions whose partition 1 is a boot area: every block of it but the
// last is programmed (flagged on) with a copy of image block 0, read once per
// Initialize into the host's work space, so the boot code sits in several good
// blocks in a row; its Length setting is replaced (one spare block). Every
// logical block up to partition 1's End is served from the copy. Tails of
// partitions 2 on leave the program list. The engine's own mark check
// applies. Reads of the boot area go to the host's
// window like any other block's: the default read access takes the base page
// access, not this scheme's, so read-back data never lands in the copy.
//
// Mend: a work space smaller than one block or a short image read is refused
// (553), a page beyond the copied block raises 40, and SMP Partition Number 0
// (no boot area) is refused.
// Mend: blocks outside every partition leave the program list, as in the
// model (ID 66): they have no device block (below partition 1 they would be
// served copies of block 0 onto the block of their own number).
#include "SkipMPFModel.h"
#include "platform.h"

namespace {
constexpr SkipMPFModel::Descriptor kModel{
    .texts = SkipMPFModel::SmpTexts("..\\BBMgr_Skip_Partition_OMAP_boot"),
    .max_parts = 16,
    .first_tail = 1,
    .mark_table = false,
    .boot_area = true,
    .pages = SkipMPFModel::PageRule::BootCopy,
};
}  // namespace

class BBMgr_SkipMPF_OMAP : public SkipMPFModel {
public:
    BBMgr_SkipMPF_OMAP(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                       uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                       uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                       uint32_t mark_offset)
        : SkipMPFModel(kModel, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                       width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_SkipMPF_OMAP>(p, 0); }
    ~BBMgr_SkipMPF_OMAP() override { plat::dbgprintf("BBMgr_SkipMPF_OMAP: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{120, "Skip with Partition style", kModel.texts.file_name,
                               &BBMgr_SkipMPF_OMAP::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
