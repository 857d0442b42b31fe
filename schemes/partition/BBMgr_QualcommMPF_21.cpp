// Qualcomm Multiple Partition v2.1 (ID 115): the QMP layout behind a header
// of whole blocks, the partition count a setting, partitions numbered from 0.
// Each partition's data go onto its good blocks from Start; a listed block
// below Start never pushes the walk. Extra mark entry at "BB Mark position"
// (halved on x16).
#include "schemes/partition/QmpOffsetModel.h"

namespace {
constexpr QmpOffsetModel::Descriptor kQmp21{
    "..\\BBMgr_QualcommMPF_21",
    "BBMgr_QualcommMPF_21: dtor\n",
    false,  // partition 0 walked like the others
    false,  // no block-7 check
    false,  // only listed blocks from Start push the walk
    true,   // x16 mark position halved
    true,   // signed spare-room check
};
}  // namespace

class BBMgr_QualcommMPF_21 : public QmpOffsetModel {
public:
    BBMgr_QualcommMPF_21(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                         uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                         uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                         uint32_t whole_max, uint32_t mark_offset)
        : QmpOffsetModel(kQmp21, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                         width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_QualcommMPF_21>(p, 0); }
};

namespace {
constexpr BBSchemeInfo kScheme{115, "Qualcomm Multiple Partition v2.1", kQmp21.file_name,
                               &BBMgr_QualcommMPF_21::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
