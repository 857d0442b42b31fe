// Shared implementation of the PAN no-map schemes (IDs 127 and 169): the
// image stays in place one to one inside a boot area of N blocks whose top R
// blocks are a reserve; each bad block of the data part (blocks 0..N-R-1) is
// replaced by a good reserve block taken downwards from N - 1. N and R follow
// from the page geometry. No page of their own.
//
// Mend: a socket that is not active (failed by the count check, the default
// checks or the host) gets an identity map and never raises the reserve
// error; active sockets keep it.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

class BBMgr_PanNoMapBase : public BadBlockMgr {
public:
    struct Descriptor {
        const char* file_name;  // errors carry it
        bool boot_area_count;   // ID 169: counts bad blocks below N against a setting, else all against R
    };

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_PanNoMapBase() override;

protected:
    BBMgr_PanNoMapBase(const Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                       uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                       uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                       uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset);

private:
    const Descriptor& m_desc;
    uint32_t m_boot_blocks = 0;       // N
    uint32_t m_reserve_blocks = 0;    // R
    uint32_t m_allowed_boot_bad = 0;  // ID 169: "# of Allowable Bad Blocks in Boot Area", default R
    uint32_t* m_blk_map_p[4] = {};    // per DUT, N entries
};
