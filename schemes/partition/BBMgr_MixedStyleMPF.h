// Mixed style Multiple Partition (ID 156): up to 16 partitions in blocks,
// each with its own style: 0 in place (bad blocks left unprogrammed), 1 skip
// upward from Start, 2 skip downward from End, 3 in place. Styles 2 and 3
// ("BB map") replace page 0 of each of their data blocks with the socket's
// two-bit bad-block table (signature, RsGf1024 parity per 528-byte
// fragment), which power-up reads back instead of the factory marks. While
// programming, logical block 0 and the BBMAP block (the last one in a BB map
// partition) trade places so the table block is written first.
//
// Mends: a partition's image blocks follow its datafile start (see
// FindPartition), so a NO PADDING shift loses no block; End must be below the device block count; the table
// fragments start below the device block count on both sides (the reader
// checks the signature in the first fragment only, where the writer puts it)
// and number blocks as the writer does; the swap needs block 0 in a
// partition; the disturb answer follows the current settings; a short image
// read for the swap raises 552; the engine's words are taken by value.
// Mend: a used partition of a style other than 0 to 3 is refused at
// Initialize (553) instead of failing with error 40 after the erase; the
// family's table check (PartitionTableCheck.h) refuses partitions out of
// order, overlapping, longer than their blocks or ending below their Start.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "schemes/partition/RsGf1024.h"

class BBMgr_MixedStyleMPF : public BadBlockMgr {
public:
    static constexpr uint32_t kParts = 16;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    BBMgr_MixedStyleMPF(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                        uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                        uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                        uint32_t whole_max, uint32_t mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int BBMDisturbBlankCheck() override;
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, uint16_t** data) override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_BBTablepages); }
    int BB_GetBadBlockInfo(uint8_t* bad_block_info) override;
    ~BBMgr_MixedStyleMPF() override;
    // Downward skip from `end` on every DUT; error 40 when an active DUT's
    // block leaves the device.
    virtual void Skip_Rev(uint32_t logical, uint32_t* phys, uint32_t end);

    // Partition of a logical block: the image blocks of partition n start at
    // ImageFirst(n) (datafile start; for style 2 with padding the data sit at
    // the top of the partition) and go to DeviceBlock, which must lie in
    // Start..End. kParts when none.
    uint32_t FindPartition(uint32_t logical) const;
    uint32_t ImageFirst(uint32_t n) const;
    uint32_t DeviceBlock(uint32_t n, uint32_t logical) const;
    bool IsPartitionUsed(uint32_t n) const;
    // Socket d's table page q for device block p, built over `buf` (which
    // holds the image page).
    void BuildTablePage(uint32_t d, uint32_t q, uint32_t p, uint8_t* buf);

    uint32_t m_part_start[kParts] = {};
    uint32_t m_part_end[kParts] = {};
    uint32_t m_part_length[kParts] = {};
    uint32_t m_part_image_start[kParts] = {};
    uint32_t m_part_style[kParts] = {};
    uint32_t m_part_max_bb[kParts] = {};
    uint8_t m_part_no_padding[kParts] = {};
    uint32_t m_bbmap_blk = kNone;
    uint8_t* m_bbt_page_p[MAX_SOCKET_NUM] = {};
    uint8_t* m_swap_page_p = nullptr;
    uint8_t* m_BadBlockInfo_p = nullptr;
    int32_t m_bbt_page_done[MAX_SOCKET_NUM] = {-1, -1, -1, -1};
    uint32_t m_BBTablepagesPerBlock = 1;
    uint32_t m_BBTablepages = 0;
    uint32_t m_bbmark_location = 0;
    uint32_t m_bbmarkmask = 0;
    uint32_t m_rs_n = 520, m_rs_k = 512, m_rs_t = 4;
    RsGf1024 m_rs;

private:
    // Unknown styles and the family's table check (553).
    void CheckPartitions() const;
    // First used partition of style 2 or 3; kParts when none.
    uint32_t FirstMapPartition() const;
    bool Swapping() const;
    uint32_t Fragments() const { return m_full_page_bytes / 528; }
};
