// MTK File Trans format (ID 99): the MTK partitioned image with the partition
// list page in the last page of partition 2's first block and "MFlag" marking
// the code partitions that carry block-map pages (see MtkPartitionModel.h).
#include "schemes/mtk/MtkPartitionModel.h"

namespace {

constexpr const char* kMFlag[16] = {
    "MTK Partition 1 MFlag",  "MTK Partition 2 MFlag",  "MTK Partition 3 MFlag",  "MTK Partition 4 MFlag",
    "MTK Partition 5 MFlag",  "MTK Partition 6 MFlag",  "MTK Partition 7 MFlag",  "MTK Partition 8 MFlag",
    "MTK Partition 9 MFlag",  "MTK Partition 10 MFlag", "MTK Partition 11 MFlag", "MTK Partition 12 MFlag",
    "MTK Partition 13 MFlag", "MTK Partition 14 MFlag", "MTK Partition 15 MFlag", "MTK Partition 16 MFlag"};

constexpr MtkPartitionModel::Descriptor kDesc{"..\\BBMgr_MTK", "BBMgr_MTK", kMFlag, nullptr, false, true};

}  // namespace

class BBMgr_MTK : public MtkPartitionModel {
public:
    BBMgr_MTK(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
              uint32_t page_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t data_width,
              uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
              uint32_t whole_max, uint32_t bb_mark_offset)
        : MtkPartitionModel(kDesc, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words,
                            flashapi_p, data_width, die_start, image_die_start, die_end, image_die_end, whole_max,
                            bb_mark_offset) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeBuild<BBMgr_MTK>(params, 0); }
};

namespace {
constexpr BBSchemeInfo kScheme{99, "MTK File Trans format", "..\\BBMgr_MTK", &BBMgr_MTK::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
