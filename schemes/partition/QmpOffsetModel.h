// The QMP partition layout behind a header (IDs 115 and 182): the image
// starts with `off` whole blocks of header that are never programmed, and
// image block off + j holds what device block j holds on a chip without bad
// blocks. The partition count is a job setting ("QMP Max Partitions"), the
// partitions ("QMP Partition %d Start" / "End" / "Length", %d from 0) are in
// device blocks, so partition i's data are image blocks off + Start to
// off + Start + Length - 1. Each DUT's walk maps logical blocks Start..End
// with the candidate device block starting at Start - off, so those data
// blocks land on the partition's good blocks from Start. No table, metadata
// or spare code; page data are the image's.
//
// Units: blocks are 32-bit; a Start of 0xFFFFFFFF marks an unused partition;
// map entries 0xFFFFFFFF mean "no device block on this DUT".
//
// The members are one implementation with a Descriptor each (one-to-one
// partition 0, the block-7 check, which listed blocks push the walk, how the
// mark position is read on x16, the sign of the spare-room check).
//
// Mend: the partition table is refused at Initialize by the family's check
// (PartitionTableCheck.h): a used partition whose spare room cannot take the
// header (off > Size - Length), whose Length exceeds its blocks, that ends
// below its Start, or that starts inside or below the partition before it;
// its data blocks would otherwise fall beyond its own walk, into the next
// partition's region or onto unchecked blocks.
// Mend: a walk candidate below device block 0 (the first off entries of a
// walk, never data blocks) is stored as -1 instead of a wrapped block number.
// Mend: the one-to-one partition 0 is checked like every walked partition
// (End below the device, Start not negative, error 32), since its entries
// are written into the map; an unused partition 0 is refused with 553 where
// the scheme needs it.
// Mend: a data block without a device block on a DUT (a hole of the
// one-to-one partition 0) is handed out with a null page for that DUT, so it
// is skipped there; the engine would otherwise write it onto the device block
// of the logical block's own number, the bad block itself or a block that
// carries other data.
// Mend: a "BB Mark position" whose entry lies on or beyond the list's end
// code is refused with 553.
// Mend: the image blocks of the header are cleared in the program list only
// up to the device end.
#pragma once

#include <cstdint>
#include <vector>

#include "BBMgr_Qualcomm.h"
#include "schemes/partition/PartitionMaps.h"

class QmpOffsetModel : public BBMgr_Qualcomm {
public:
    struct Descriptor {
        const char* file_name;  // errors carry it
        const char* dtor_line;  // debug line of the destructor
        bool first_one_to_one;  // partition 0 maps k -> k - off, a bad block leaves a hole
        bool block7_fails;      // a listed block 7 fails the socket, once per walked partition
        bool walk_skips_any;    // any listed block pushes the candidate (else only those from Start)
        bool mark_pos_halved;   // x16: the mark entry is "BB Mark position" / 2
        bool short_signed;      // spare-room check count - (Size - Length) > 0 signed (else unsigned)
    };

    static constexpr uint32_t kMarkEntries = 64;

    void Initialize() override;
    // phys[d] = DUT d's map entry; -1 outside the device or before the maps exist.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    // The whole device: blocks outside the partitions translate to -1.
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    // The image page, withheld from DUTs without a device block for `blk`.
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    // Base checks; the maps are built unless they answered nonzero.
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    ~QmpOffsetModel() override;

    // Rebuilds the four maps and bad counts from the current lists.
    void MapBlocks();
    bool IsPartitionUsed(uint32_t index) const {
        return index < m_part_start.size() && m_part_start[index] != kUnused;
    }

    static constexpr uint32_t kUnused = 0xFFFFFFFFu;

    // Members in the family's order; the partition arrays hold m_part_count
    // entries once Initialize has read them.
    std::vector<uint32_t> m_part_start, m_part_end, m_part_length, m_part_size;
    std::vector<uint32_t> m_part_bad_cnt[MAX_SOCKET_NUM];
    uint16_t* m_special_bb_mark_p = nullptr;
    uint32_t* m_blk_map_p[MAX_SOCKET_NUM] = {};
    uint32_t m_part_count = 0;
    uint32_t m_data_offset = 0;
    uint32_t m_data_offset_blocks = 0;

protected:
    QmpOffsetModel(const Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                   uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                   uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                   uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_Qualcomm(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                         width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
          m_desc(desc) {}

private:
    void ReadPartitions();
    // Partition 0 where the scheme needs it, then the family's table check
    // with the header's blocks in every spare room.
    void CheckHeaderFits() const;
    void ClearProgramList();
    void BuildMarkList();
    void MapDut(uint32_t d);

    const Descriptor& m_desc;
};
