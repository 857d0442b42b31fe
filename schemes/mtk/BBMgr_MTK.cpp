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

class BBMgr_MTK : public MtkPartitionScheme<kDesc> {
public:
    using MtkPartitionScheme::MtkPartitionScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeBuild<BBMgr_MTK>(params, 0); }
};

namespace {
constexpr BBSchemeInfo kScheme{99, "MTK File Trans format", "..\\BBMgr_MTK", &BBMgr_MTK::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
