// Shared implementation of the thousand-logical-block zone schemes (IDs 21
// and 54): zones of 1024 physical blocks hold 1000 logical blocks each, and a
// logical block is skip-mapped inside its zone only, so bad blocks of one
// zone never move the data of another. No page of their own. After the
// default checks, a socket with more listed bad blocks in a zone than the
// scheme's limit is failed ("Too many bad blocks in DUT%d (Zone %d: %d blks)",
// DUT number counted from 1).
//
// Mend: a DUT that is not active gets its (possibly out-of-range)
// translation without error 40.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "SkipSchemeMaps.h"

class BBMgr_ZoneSkip : public BadBlockMgr {
public:
    struct Descriptor {
        const char* file_name;     // errors carry it
        bool first_zone_extra;     // ID 21: zone 0 holds logical blocks 0..1000
        uint32_t zone_bad_limit;   // more listed bad blocks in one zone fail the socket
    };

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    bool BadBlocksReadNotify() override;

protected:
    BBMgr_ZoneSkip(const Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                   uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                   uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                   uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset)
        : BadBlockMgr(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                      die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
          m_desc(desc),
          m_zones(static_cast<uint16_t>(dev_blocks / skipmaps::kZoneBlocks)) {}

    const Descriptor& m_desc;
    uint16_t m_zones;  // whole 1024-block zones; blocks above the last one are no zone
};
