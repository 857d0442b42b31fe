// Scheme 214 (TD_HIFFS remap sector): a reserve of K + 2 blocks at the
// device end (R = N - K - 2 to N - 1), bad user blocks replaced by reserve
// blocks from the top down, and a 512-byte map sector in page 0 of the two
// lowest good reserve blocks, per socket. The image goes block for block;
// its logical map blocks L1 = min(N, I) - K - 1 and L2 = L1 - 1 land on the
// socket's map blocks.
//
// Map sector (little-endian fields): 0E C7 B3 5D, the copy flag (01 in the
// sector of L2, 00 in that of L1), seven 00, 120 four-byte entries of
// reserve blocks R + u, sixteen 00 and the 32-bit sum of the 127 words
// before it. Entries: FF FF FF FF past the reserve, FF FF FF 00 free,
// FC FF FF 00 map block, F9 FF FF 00 bad, the bad block's 24-bit number and
// 00 for a replacement.
//
// Mend: K above 118 is refused at Initialize: the entries of reserve blocks
// 120 and 121 would fall on the cleared bytes 492 to 499 and lose the first
// replacements.
// Mend: an image of fewer than K + 2 blocks is refused at Initialize (the
// map blocks would fall before block 0).
// Mend: logical R to N - 1 other than L1 and L2 land on the blocks that hold
// the replacements and map sectors; an erased page there is not programmed,
// a page with data stops the job with 553 (blankrule).
#pragma once

#include <cstdint>
#include <memory>

#include "BadBlockMgr.h"

namespace hiffs {

inline constexpr uint32_t kSectorBytes = 512;
inline constexpr uint32_t kEntries = 120;        // reserve entries in a sector
inline constexpr uint32_t kMaxBadBlocks = 118;   // entries K + 1 at most before byte 492

// Replacements of one socket's list (ascending bad blocks): a block at or
// above `reserve_start` is its own replacement; every other takes the next
// block down from N - 1 (from the previous replacement after the first)
// that is not listed.
void ReplacementsAssign(BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t dev_blocks,
                        uint32_t reserve_start);

// The two map sectors of one socket (kSectorBytes each) from its list with
// the replacements assigned: `l2` with copy flag 01, `l1` the same with 00
// and its sum one less. `blk_bad_max` is K; map_phys_1/2 are the socket's
// map blocks of L1 and L2.
void MapSectorsBuild(uint8_t* l2, uint8_t* l1, const BadBlockMgr::BadBlkTable* list, uint32_t count,
                     uint32_t reserve_start, uint32_t blk_bad_max, uint32_t map_phys_1, uint32_t map_phys_2);

}  // namespace hiffs

class BBMgr_TD_HIFFS : public BadBlockMgr {
public:
    BBMgr_TD_HIFFS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                   uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                   uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                   uint32_t mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks < m_image_blocks ? m_dev_blocks : m_image_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_TD_HIFFS() override;

    uint32_t m_Map_LogBlk_1 = 0;      // L1
    uint32_t m_Map_LogBlk_2 = 0;      // L2
    uint32_t m_Reserve_StartBlk = 0;  // R
    uint32_t m_Map_PhyBlk_1[MAX_SOCKET_NUM];  // second good block at or after R
    uint32_t m_Map_PhyBlk_2[MAX_SOCKET_NUM];  // first good block at or after R
    // Page 0 of L1 and L2 per DUT, m_full_page_bytes each; FF past the sector.
    std::unique_ptr<uint8_t[]> m_pMapSector_1[MAX_SOCKET_NUM];
    std::unique_ptr<uint8_t[]> m_pMapSector_2[MAX_SOCKET_NUM];
};
