// MTK WCT/SE2/CS5 Style (ID 178): code partitions, an FMD 4 or FMD 5
// file-system area, per-socket block maps and the generated boot record,
// FOTA table, block-map, ex-header, pattern and mapping-table pages with the
// MTK spare fill (see MtkWctModel.h).
//
// Mend: every member starts zeroed, so the list page's tags of partitions
// past "Max Partitions" read 0 and a missing "Max Partitions" gives
// "Image Error: Number of Partitions set to 0.". Settings that decide the
// layout are required ("Missing parameter: %s"); "ECC Version", the
// partitions' "Attribute" and "Max Blks", and FMD 5's "FileSystem Physical
// number of Blocks" default to 0.
// Mend: refused at Initialize (553, naming the numbers): "Max Partitions"
// above 16; a partition reaching past the device; mode 1 or mode 0 with
// FMD 4; more than 255 regions; an "Ex-Header Addr" whose 128 bytes leave
// the block; FMD 4 areas past the device (FL + NL + R, FP + 256 R) and a
// "Map Table Offset" inside the first page; FMD 5 map tables longer than the
// device or naming blocks past it; regions with GroupNum 0, data groups of 8
// or more or past GroupNum, reserve indexes at or past PhysicalBlkNum,
// region tables past their block or naming blocks past the device, blocks
// past the device, and (mode 1) a mapping_table_size above the block's data
// or below 2 x DataBlknum + 16. Image reads answered short: "Size unmatch.\n".
// Failed allocations: "No Enough memory allocated\n".
// Mend: mode 1 without a partition whose attribute has bit 2 has N = P and
// no file-system area.
// Mend: FMD 4 fails a socket whose first file-system block is not above
// the last code block (FP <= last); a file-system block whose region lies
// behind the last or which runs off its region, and (without a file-system
// area) a programmed code block past the device, fail the socket too.
// Mend: FMD 5 fails a socket whose map table lacks partition 0's last block,
// whose table ends before a code block, whose group runs out of reserves or
// which needs more records than it may list bad blocks (nothing written
// past the records), and, outside mode 1, a socket that needs a record.
// Mend: mapping-table bytes go to the page and offset of their table byte,
// group entries included.
// Mend: an image page of a listed block that no socket maps (it would land
// on the last device block) is left out when erased; data there stops the
// job with 553 "image data in block %d, which must be empty".
#include "schemes/mtk/MtkWctModel.h"

namespace {

constexpr MtkWctVariant kWct{
    "..\\BBMgr_MTK_WCT",
    "BBMgr_MTK_WCT",
    WctExHeaderStep::kPerSocketAtPowerUp,
    WctCodeCountStep::kFromAttributes,
    kWctCommitLeadBlocks | kWctCommitPatternBlocks | kWctCommitFsTail | kWctCommitRegionLead | kWctCommitRegionMap |
        kWctCommitCodePartition,
    WctImageCheckStep::kUImageLast,
    mtk::WctFmd5CodeStep::kInOrder,
    WctFotaSlotStep::kWct,
};

}  // namespace

class BBMgr_MTK_WCT : public MtkWctScheme<kWct> {
public:
    using MtkWctScheme::MtkWctScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeBuild<BBMgr_MTK_WCT>(params, 0); }
};

namespace {
constexpr BBSchemeInfo kScheme{178, "MTK WCT/SE2/CS5 Style", "..\\BBMgr_MTK_WCT", &BBMgr_MTK_WCT::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
