// Skip with Partition V21 style (ID 215): the scheme of ID 66 plus a special
// range of device blocks ("SWP: Special Range Start Block" / "End Block",
// default 509 to 3708, an even number of blocks) that, when it lies wholly in
// one partition, is mapped in pairs: two logical blocks always land on two
// adjacent good blocks, and a device pair with a bad block is given up whole.
//
// Mend: a socket whose pairs push data blocks beyond the partition's end is
// failed like one with too many bad blocks, instead of its data landing on
// the next partition.
#include "SkipMPFModel.h"
#include "platform.h"

namespace {
constexpr SkipMPFModel::Descriptor kModel{
    .texts = SkipMPFModel::SmpTexts("..\\BBMgr_Skip_Partition_V21"),
    .special_range = true,
};
}  // namespace

class BBMgr_SkipMPF_V21 : public SkipMPFModel {
public:
    BBMgr_SkipMPF_V21(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                      uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                      uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                      uint32_t mark_offset)
        : SkipMPFModel(kModel, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                       width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_SkipMPF_V21>(p, 0); }
    ~BBMgr_SkipMPF_V21() override { plat::dbgprintf("BBMgr_SkipMPF_V21: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{215, "Skip with Partition V21 style", kModel.texts.file_name,
                               &BBMgr_SkipMPF_V21::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
