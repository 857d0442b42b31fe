// The plain skip scheme's operations for the skip variants that repeat them
// on BadBlockMgr directly instead of deriving from BBMgr_Skip: image block k
// goes to the k-th good block of each socket, counted from block 0; the image
// may use min(image blocks, device blocks - maximum bad blocks) blocks.
//
// A translation at or beyond the device end raises error 40 (no message) on
// every DUT, active or not, carrying the scheme's own file-name literal. With
// the block counts above that never happens for a socket that passed the
// bad-block check.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

class SkipLikeScheme : public BadBlockMgr {
public:
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    // The skip rule from `start`.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);

    // The file-name literal errors of this scheme carry.
    virtual const char* FileName() const = 0;

protected:
    using BadBlockMgr::BadBlockMgr;
};
