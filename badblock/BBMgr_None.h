// BBMgr_None: no bad-block handling. Every logical block is the physical
// block of the same number on every socket, and no list rule fails a socket.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr {
public:
    // Reads "Bad Block Marker Offset": 1 with 2048-word pages moves the mark
    // to 48; 1 with any other page size raises 553.
    BBMgr_None(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
               uint32_t page_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t data_width,
               uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
               uint32_t whole_max, uint32_t bb_mark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // min(image blocks, device blocks).
    uint32_t NumBlocksProgGet() override;
    // Image blocks, without the device limit.
    uint32_t NumBlocksReadGet() override;
    // Checks nothing; answers false.
    bool BadBlocksReadNotify() override;
    ~BBMgr_None() override;
};
