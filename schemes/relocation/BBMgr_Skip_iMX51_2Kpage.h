// BBMgr_Skip_iMX51_2Kpage (ID 197): skip mapping from block 0 with up to 16
// partitions in bytes that decide the program list, and a two-bit
// bad-block table per socket at the device's last two blocks (mirror at
// N - 2, main at N - 1, page 0 each). See the scheme file for the rules.
#pragma once

#include <cstdint>

#include "ImxSkipMapScheme.h"

class BBMgr_Skip_iMX51_2Kpage : public ImxSkipMapScheme {
public:
    static constexpr uint32_t kMaxPartitions = 16;
    static constexpr uint32_t kTablePageBytes = 2112;

    // One partition in blocks; end -1 means no end.
    struct Partition {
        uint32_t first;
        int64_t end;
        uint32_t data;
    };

    // Reads "Bad Block Marker Offset" as the mark offset (553 at or past the
    // spare bytes).
    BBMgr_Skip_iMX51_2Kpage(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                            uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                            uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                            uint32_t whole_max, uint32_t mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    // The default first; page 0 of block N - 2 (mirror) and N - 1 (main):
    // mode 1, the DUT's table page.
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_Skip_iMX51_2Kpage() override;

    // The table byte of `block` and the mask that marks it bad (0xFC, 0xF3,
    // 0xCF or 0x3F for block AND 3 = 0 to 3).
    static void ParseBlockNum(uint32_t block, uint32_t& byte, uint32_t& mask);

    // For tests: the partitions read, and DUT d's table pages (null before
    // Initialize).
    uint32_t PartitionCount() const { return m_num_parts; }
    const Partition& PartitionAt(uint32_t i) const { return m_parts[i]; }
    const uint8_t* MirrorPage(uint32_t d) const {
        return m_pBBTTemplate ? m_pBBTTemplate + 2 * kTablePageBytes * d : nullptr;
    }
    const uint8_t* MainPage(uint32_t d) const { return MirrorPage(d) ? MirrorPage(d) + kTablePageBytes : nullptr; }

private:
    const char* FileName() const override;
    void PartitionsRead();
    void ProgramListSet();
    uint8_t* TablePage(uint32_t d, bool main) const {
        return m_pBBTTemplate + 2 * kTablePageBytes * d + (main ? kTablePageBytes : 0);
    }

    Partition m_parts[kMaxPartitions] = {};
    uint32_t m_num_parts = 0;
    uint8_t* m_pBBTTemplate = nullptr;  // per DUT: mirror page, then main page
};
