// Skip with Partition style (ID 66): up to 28 partitions from the "SMP
// Partition" settings, in pages; the image is a raw device image skip-mapped
// inside each partition (SkipMPFModel). Tails, gaps and blocks outside every
// partition leave the host's program list. No table on flash; the engine gets
// a special bad-block mark table: word 0 (and word 5 on 512-byte pages), plus
// the word at "Bad Block Marker Offset" when "Special BB Mark Valid" is set.
#include "SkipMPFModel.h"
#include "platform.h"

namespace {
constexpr SkipMPFModel::Descriptor kModel{.texts = SkipMPFModel::SmpTexts("..\\BBMgr_Skip_Partition")};
}  // namespace

class BBMgr_SkipMPF : public SkipMPFModel {
public:
    BBMgr_SkipMPF(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                  uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                  uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                  uint32_t mark_offset)
        : SkipMPFModel(kModel, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                       width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_SkipMPF>(p, 0); }
    ~BBMgr_SkipMPF() override { plat::dbgprintf("BBMgr_SkipMPF: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{66, "Skip with Partition style", kModel.texts.file_name, &BBMgr_SkipMPF::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
