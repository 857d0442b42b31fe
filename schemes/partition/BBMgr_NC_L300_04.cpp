// NComputing L300 0.4 (ID 182): the layout of ID 115 with four rules of its
// own: partition 0 maps one to one (a bad block there leaves a hole), a
// listed block 7 fails the socket once for every walked partition from
// index 1, any listed block pushes the walk, and the x16 mark entry takes
// "BB Mark position" as it is. Partition 0 must be used.
#include "schemes/partition/QmpOffsetModel.h"

namespace {
constexpr QmpOffsetModel::Descriptor kL300{
    "..\\BBMgr_NC_L300_04",
    "BBMgr_NC_L300_04: dtor\n",
    true,   // partition 0 one to one
    true,   // block-7 check
    true,   // any listed block pushes the walk
    false,  // x16 mark position as set
    false,  // unsigned spare-room check
};
}  // namespace

class BBMgr_NC_L300_04 : public QmpOffsetModel {
public:
    BBMgr_NC_L300_04(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                     uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                     uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                     uint32_t mark_offset)
        : QmpOffsetModel(kL300, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                         width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_NC_L300_04>(p, 0); }
};

namespace {
constexpr BBSchemeInfo kScheme{182, "NComputing L300 0.4", kL300.file_name, &BBMgr_NC_L300_04::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
