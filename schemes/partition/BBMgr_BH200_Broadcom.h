// BroadCom XOR Remapping (ID 86): the QMP partition layout in the linear
// block numbering of a target whose controller shows the 4 MB segments of
// each 512 MB window in reverse order: linear byte address A reaches the
// device at A XOR 0x1FC00000, after a start offset that depends on the
// device size. Partitions ("QMP Partition 1 Start" .. "16 Length") and the
// image are linear; each DUT's bad blocks are converted to linear numbers,
// the QMP walk skips them there, and each chosen linear block is converted
// back to its device block. No table, metadata or spare code; page data are
// the image's; no special mark.
//
// Units: B is the data bytes of a block (spare not counted); blocks are
// 32-bit; map entries 0xFFFFFFFF mean "no device block on this DUT".
//
// Mend: partitions beyond the first 512 MB are walked with the same
// conversion (it reverses the segments of every 512 MB window) instead of
// being left almost unmapped.
// Mend: a linear candidate past the device gets no device block (-1)
// rather than a converted number that could fall anywhere.
// Mend: the linear lists have room for the overflow entry of a full list.
// Mend: the partition table is refused at Initialize as the QMP model's is
// (PartitionTableCheck.h): out of order, overlapping, longer than its
// partition, End below Start, or used after an unused one.
#pragma once

#include <cstdint>

#include "BBMgr_Qualcomm.h"
#include "schemes/partition/BBMgr_QualcommMPF.h"

class BBMgr_BH200_Broadcom : public BBMgr_Qualcomm, public SettingPartitionTable {
public:
    static constexpr uint32_t kXor = 0x1FC00000u;

    BBMgr_BH200_Broadcom(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                         uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                         uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                         uint32_t whole_max, uint32_t mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Linear byte address of linear block 0 for a device of `dev_bytes` data bytes.
    static uint32_t StartOffsetFor(uint64_t dev_bytes);
    // The two conversions; `block_bytes` is B.
    static uint32_t LinearToDevice(uint32_t linear, uint32_t block_bytes, uint32_t start_offset);
    static uint32_t DeviceToLinear(uint32_t device, uint32_t block_bytes, uint32_t start_offset);

    void Initialize() override;
    // phys[d] = DUT d's map entry; -1 outside the device or before the maps exist.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    // Base checks; unless they answered nonzero, the linear lists and the maps.
    bool BadBlocksReadNotify() override;
    ~BBMgr_BH200_Broadcom() override;

    void MapBlocks();

    uint32_t m_part_bad_cnt[MAX_SOCKET_NUM][kParts] = {};
    uint32_t m_part_gap[kParts] = {};
    uint32_t* m_blk_map_p[MAX_SOCKET_NUM] = {};
    uint32_t m_dwStartOffset = 0;
    // Per DUT the listed bad blocks in linear numbers, ascending (as list
    // entries, so the shared partition walk reads them); m_linear_count[d] used.
    BadBlkTable* m_linear_bad_p[MAX_SOCKET_NUM] = {};
    uint32_t m_linear_count[MAX_SOCKET_NUM] = {};

private:
    uint32_t BlockBytes() const { return m_page_size * m_dev_word_size * m_pages_per_block; }
    void StartOffsetSet();
};
