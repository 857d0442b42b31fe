// The SkipMPF partition model, shared by its members (IDs 66, 120, 149 and
// 215): the job divides the device into partitions given in pages; logical
// block k is image block k, and inside a partition the image blocks go in
// order onto the socket's good blocks counted from the partition's first
// block, the blocks behind the data (the tail) being the spares. Nothing of
// the scheme's own is written on flash. A member differs only in its
// descriptor: partition limit, which blocks leave the host's program list,
// the special bad-block mark table, a paired range, the boot area.
//
// Partition numbers: settings count from 1 ("SMP Partition 1 Start"),
// messages and the arrays from 0.
//
// Mend (all members): a partition table the mapping cannot honour is refused
// at Initialize with error 553 (more partitions than the scheme holds; then
// the family's check, PartitionTableCheck.h: End below Start, Length above
// the partition, partitions out of order or overlapping); a mark-table entry
// at a marker offset beyond the spare words or the table is refused (553); a
// failed host allocation raises 553; the scheme's own socket failures count
// when the host answers that no socket is left.
// Mend (all members): a socket whose walk puts a programmed block of a
// partition (its data, and a tail the host still programs) beyond the
// partition's End fails at power-up with the shortage line, so no image
// block lands on the next partition or goes unwritten on a passing socket.
#pragma once

#include <cstdint>

#include "SkipPartitionScheme.h"

class SkipMPFModel : public SkipPartitionScheme {
public:
    static constexpr uint32_t kMaxParts = 28;

    // What the page data of a logical block is.
    enum class PageRule {
        Image,     // the 1:1 image page
        BootCopy,  // blocks up to partition 0's End: pages of the copy of image block 0
    };

    // A member's differences from the model (ID 66), whose rules are the defaults.
    struct Descriptor {
        Texts texts;
        uint32_t max_parts = kMaxParts;  // at most kMaxParts
        uint32_t first_tail = 0;         // tails of partitions first_tail..count-1 leave the program list
        bool gap_walk = true;            // blocks outside every partition leave the program list
        bool mark_table = true;          // special bad-block mark table from the three mark settings
        bool special_range = false;      // "SWP: Special Range ..." blocks are mapped in pairs
        bool boot_area = false;          // partition 0 holds copies of image block 0 on all blocks but its last
        PageRule pages = PageRule::Image;
    };

    // The family's texts with the member's file-name literal.
    static constexpr Texts SmpTexts(const char* file_name) {
        return {file_name, "Not enough blocks in partition %d on DUT%d \n", "assert failed: endPart<m_dev_blocks",
                "assert failed: logBlock>=0"};
    }

    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return m_desc.mark_table ? 1 : 0; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    ~SkipMPFModel() override;

    // Builds the four maps from the lists; answers true when a socket failure
    // left no socket.
    bool MapBlocks();

    uint32_t m_part_count = 0;
    uint32_t m_part_start[kMaxParts] = {};                    // first device block
    uint32_t m_part_end[kMaxParts] = {};                      // last device block, inclusive
    uint32_t m_part_length[kMaxParts] = {};                   // image data blocks
    uint32_t m_part_size[kMaxParts] = {};                     // end - start + 1
    uint32_t m_part_tail[kMaxParts] = {};                     // blocks behind the data
    uint32_t m_part_programmed[kMaxParts] = {};               // leading blocks programmed: data, and a kept tail
    uint32_t m_part_bad_cnt[MAX_SOCKET_NUM][kMaxParts] = {};  // listed bad blocks of DUT d in partition n
    uint16_t* m_special_bb_mark_p = nullptr;                  // 64 codes, host memory; kept across Initialize
    uint32_t m_special_start = 0;                             // paired range, device blocks
    uint32_t m_special_end = 0;
    uint8_t* m_boot_copy_p = nullptr;  // host work space holding image block 0; the host's
    uint32_t m_page_data_bytes;
    uint32_t m_page_spare_bytes;
    uint32_t m_page_all_bytes;

protected:
    SkipMPFModel(const Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                 uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                 uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                 uint32_t whole_max, uint32_t mark_offset)
        : SkipPartitionScheme(desc.texts, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words,
                              spare_words, api, width, die_start, image_die_start, die_end, image_die_end, whole_max,
                              mark_offset),
          m_page_data_bytes(m_page_size * m_dev_word_size),
          m_page_spare_bytes(m_spare_size * m_dev_word_size),
          m_page_all_bytes(m_page_data_bytes + m_page_spare_bytes),
          m_desc(desc) {}

private:
    void SpecialRangeRead();
    void PartitionsRead();
    void PartitionsCheck();
    void ProgramListSet();
    // m_part_programmed: the data, and for a tail left in the host's program
    // list its blocks up to the last one flagged there.
    void ProgrammedBlocksSet();
    void MarkTableBuild();
    void BootCopyRead();

    const Descriptor& m_desc;
};
