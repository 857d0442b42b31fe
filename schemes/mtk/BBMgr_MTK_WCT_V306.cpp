// MTK WCT/SE2/CS5 Style V306 (ID 185): the MTK WCT scheme (MtkWctModel.h)
// for targets whose last code image may be a B-Image, with a U-Image in
// front of it; both are announced in the FOTA space page's special slot
// (U-Image in bytes 0..7, B-Image in 8..15) and kept out of the regular
// slots, the U-Image's list slot left as the image has it. Its differences:
// - one shared ex-header buffer, built for a socket whenever a page needs it;
//   the ex-header pages patch the block's own bytes, so the unpatched bytes
//   come from the block being written;
// - FMD 5 code partitions with attribute bit 6 stored rotated by one block
//   (the partition's first physical block holds its last logical block);
// - the block-usage flags committed once per region, once per code
//   partition and at the end of Initialize;
// - NewDevicesNotify resets the FMD 5 replacement records.
// A U-Image at partition 0 is recorded but never announced.
//
// Mend: every mend and refusal of BBMgr_MTK_WCT (settings, FMD 4 in modes 1
// and 0, more than 255 regions, the image-field bounds, the mapping-table
// paging, the per-socket failures); mode 1 without a partition whose
// attribute has bit 2 has N = P and no file-system area.
#include "schemes/mtk/MtkWctModel.h"

namespace {

constexpr MtkWctVariant kWctV306{
    "..\\BBMgr_MTK_WCT_V306",
    "BBMgr_MTK_WCT_V306",
    WctExHeaderStep::kSharedAtPageTime,
    WctCodeCountStep::kFromAttributes,
    kWctCommitRegionMap | kWctCommitCodePartition | kWctCommitEnd,
    WctImageCheckStep::kBImageLast,
    mtk::WctFmd5CodeStep::kRotateBit6,
    WctFotaSlotStep::kV306,
};

}  // namespace

class BBMgr_MTK_WCT_V306 : public MtkWctScheme<kWctV306> {
public:
    using MtkWctScheme::MtkWctScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeBuild<BBMgr_MTK_WCT_V306>(params, 0); }

    void NewDevicesNotify() override {
        BBMgr_Qualcomm::NewDevicesNotify();
        if (Fmd5()) ResetRemapRecords();
    }
};

namespace {
constexpr BBSchemeInfo kScheme{185, "MTK WCT/SE2/CS5 Style V306", "..\\BBMgr_MTK_WCT_V306",
                               &BBMgr_MTK_WCT_V306::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
