// Skip with Partition style, no OMAP boot (ID 149): the partition model for up
// to 16 partitions; tails of partitions 2 on leave the program list,
// partition 1's tail keeps the host's flags. The engine's own mark check
// applies.
//
// Mend: blocks outside every partition leave the program list, as in the
// model (ID 66): they have no device block.
// Mend: partition 1's tail is programmed from the image, so on a socket with
// bad blocks in it the last tail blocks would map beyond the partition, onto
// the next partition's blocks; such a socket fails at power-up (shortage
// line) instead of those blocks being written there or nowhere.
#include "SkipMPFModel.h"
#include "platform.h"

namespace {
constexpr SkipMPFModel::Descriptor kModel{
    .texts = SkipMPFModel::SmpTexts("..\\BBMgr_Skip_Partition_NO_OMAP_boot"),
    .max_parts = 16,
    .first_tail = 1,
    .mark_table = false,
};
}  // namespace

class BBMgr_SkipMPF_No_OMAP : public SkipMPFModel {
public:
    BBMgr_SkipMPF_No_OMAP(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                          uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                          uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                          uint32_t whole_max, uint32_t mark_offset)
        : SkipMPFModel(kModel, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                       width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_SkipMPF_No_OMAP>(p, 0); }
    ~BBMgr_SkipMPF_No_OMAP() override { plat::dbgprintf("BBMgr_SkipMPF_No_OMAP: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{149, "Skip with Partition style", kModel.texts.file_name,
                               &BBMgr_SkipMPF_No_OMAP::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
