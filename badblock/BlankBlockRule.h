// Image blocks a scheme expects the image to leave blank because they land
// on blocks the scheme fills itself (reserve, replacement or table blocks).
// The image may still list such a block for programming: an erased page is
// then served without data, and a page with data stops the job.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

namespace blankrule {

enum class BlankPage {
    Erased,  // every byte 0xFF: leave the page out
    Data,    // the image put data where the scheme needs the block blank
};

// Pure: the verdict on `bytes` bytes of image page (data and spare).
BlankPage BlankPageJudge(const uint8_t* page, uint32_t bytes);

// Applies the rule to the page BadBlockMgr::PageDataGet has just pointed
// data[0] at (`bytes` bytes), for image block `logical`:
//  - erased: mode 0 and four null pointers, so the engine neither programs
//    nor verifies the page on any socket;
//  - data: raises 553 "image data in block %d, which must be empty" (the
//    logical block) with `file` and `line`.
void BlankPageServe(uint32_t logical, uint32_t bytes, BadBlockMgr::DATA_MODE_E& mode, uint8_t** data,
                    const char* file, uint16_t line);

}  // namespace blankrule
