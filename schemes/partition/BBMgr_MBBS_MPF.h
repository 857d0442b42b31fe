// Multi bad block scheme multi partition style (ID 243): a raw device image
// in up to 16 partitions (settings "ALG_MBBS: Partition %d Start" / "Length"
// / "Size", %d from 0; End = Start + Size - 1), whose bad blocks are handled
// in three consecutive ranges split by "ALG_MBBS: BBS 0 partition" and
// "ALG_MBBS: BBS 1 partition":
//  - partitions 0 to BBS 0 in place: a bad block's logical block has no
//    device block on that DUT;
//  - BBS 0 + 1 to BBS 1 in aligned pairs: a pair stays when both blocks are
//    good, else both have no device block;
//  - BBS 1 + 1 to 15 by the QMP partition walk (bad blocks skipped inside
//    the partition).
// A page of a block without a device block is handed out with a null pointer
// for that DUT. The QMP program-list gap rule and special mark table apply.
//
// Units: blocks are 32-bit; all four partition values are 0xFFFFFFFF for an
// unused partition; map entries 0xFFFFFFFF mean "no device block".
//
// Mend: partition 1 is checked for overlap with a used partition 0 (the
// others are checked from partition 2 on as before), so two partitions never
// share device blocks.
// Mend: range borders above 15 or BBS 1 below BBS 0 are refused with 553
// "BBS Partition index error.", and a paired partition with an odd Start or
// Size with 553 "BBS 2 must be aligned to 2.", so no walk reaches past its
// partition.
// Mend: in-place and paired partitions get the map-build asserts of the skip
// range (error 32), so no map entry is written beyond the device.
// Mend: as in the QMP model, a "Bad Block Marker Offset" at or past the end
// code's entry is refused with 553 and null host allocations raise 553.
// The family's table check (PartitionTableCheck.h) runs after the scheme's
// own.
#pragma once

#include <cstdint>

#include "BBMgr_Qualcomm.h"
#include "schemes/partition/BBMgr_QualcommMPF.h"

class BBMgr_MBBS_MPF : public BBMgr_Qualcomm, public SettingPartitionTable {
public:
    BBMgr_MBBS_MPF(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                   uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                   uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                   uint32_t mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    // phys[d] = DUT d's map entry; -1 outside the device or before the maps exist.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    // The image page, withheld from DUTs without a device block for `blk`.
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    // Base checks; the maps are built unless they left no socket.
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    int BBMDisturbBlankCheck() override { return 1; }
    ~BBMgr_MBBS_MPF() override;

    void MapBlocks();

    uint32_t m_bbs_part[2] = {0, 1};
    uint8_t* m_bad_info_p[MAX_SOCKET_NUM] = {};
    uint16_t* m_special_bb_mark_p = nullptr;
    uint32_t m_part_gap[kParts] = {};
    uint32_t* m_blk_map_p[MAX_SOCKET_NUM] = {};

private:
    void ReadPartitions();
    void ReadRangeBorders();
    // The range walks of DUT d; the first two answer false when a partition
    // had no usable block (the range stops there for that DUT).
    bool MapInPlace(uint32_t d, uint32_t n);
    bool MapPaired(uint32_t d, uint32_t n);
    void MapSkipped(uint32_t d, uint32_t n);
};
