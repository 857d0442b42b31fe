// MTK NAND FDM 4.5 (ID 157): the MTK partitioned image for targets whose
// update loader reads the FOTA table pages. With "Feature set" bit 0 clear,
// partitions from index 2 on may have a reserve ("Max blocks") and are
// placed from the end of the previous reserve; the first block of
// "MTK Partition 2" (index 1) holds the header, space and list pages on its
// pages 0 to 2, over that partition's block-map pages (its pages 3 and up
// stay block-map pages). With bit 0 set, the older layout: a skip-mapped
// code area and the list page alone, in that block's last page. "Version" 2
// selects the version-2 spare layout for every generated page but the header
// page; the region page then keeps its value in the data area only. See
// MtkPartitionModel.h.
//
// Mend: code partitions from the first index from 2 whose CodeFlag is not 1
//   up to the file-system partition must have Size 0, as no step places
//   them: refused at Initialize.
// Mend: a reserve smaller than its partition's Size, where the next
//   partition is placed from it, is refused at Initialize.
// Mend: a socket whose bad blocks push a partition with a reserve to or past
//   the next partition's base fails ("Partition %d exceeds its reserve on
//   DUT%d", partition index and socket number).
// Mend: code-area blocks outside every partition that share a physical block
//   with another logical block, or stay unmapped, must be erased in the
//   image: their pages are not programmed; a page with data raises 553.
//   The on-flash layout is unchanged.
#include "schemes/mtk/MtkPartitionModel.h"

namespace {

constexpr const char* kMRFlag[16] = {
    "MTK Partition 1 MRFlag",  "MTK Partition 2 MRFlag",  "MTK Partition 3 MRFlag",  "MTK Partition 4 MRFlag",
    "MTK Partition 5 MRFlag",  "MTK Partition 6 MRFlag",  "MTK Partition 7 MRFlag",  "MTK Partition 8 MRFlag",
    "MTK Partition 9 MRFlag",  "MTK Partition 10 MRFlag", "MTK Partition 11 MRFlag", "MTK Partition 12 MRFlag",
    "MTK Partition 13 MRFlag", "MTK Partition 14 MRFlag", "MTK Partition 15 MRFlag", "MTK Partition 16 MRFlag"};
constexpr const char* kMaxBlocks[16] = {
    "MTK Partition 1 Max blocks",  "MTK Partition 2 Max blocks",  "MTK Partition 3 Max blocks",
    "MTK Partition 4 Max blocks",  "MTK Partition 5 Max blocks",  "MTK Partition 6 Max blocks",
    "MTK Partition 7 Max blocks",  "MTK Partition 8 Max blocks",  "MTK Partition 9 Max blocks",
    "MTK Partition 10 Max blocks", "MTK Partition 11 Max blocks", "MTK Partition 12 Max blocks",
    "MTK Partition 13 Max blocks", "MTK Partition 14 Max blocks", "MTK Partition 15 Max blocks",
    "MTK Partition 16 Max blocks"};

constexpr MtkPartitionModel::Descriptor kDesc{"..\\BBMgr_MTK_FDM45", "BBMgr_MTK_FDM45", kMRFlag, kMaxBlocks,
                                              true, false};

}  // namespace

class BBMgr_MTK_FDM45 : public MtkPartitionScheme<kDesc> {
public:
    using MtkPartitionScheme::MtkPartitionScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeBuild<BBMgr_MTK_FDM45>(params, 0); }
};

namespace {
constexpr BBSchemeInfo kScheme{157, "MTK NAND FDM 4.5", "..\\BBMgr_MTK_FDM45", &BBMgr_MTK_FDM45::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
