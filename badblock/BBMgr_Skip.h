// BBMgr_Skip: the plain skip scheme. Logical block L goes, on every socket,
// to the L-th good block counted from block 0; the image uses at most
// device blocks - maximum bad blocks, so every translated block lands inside
// the device on a socket that passed the list check. Base of most skip,
// partition and image schemes, which reuse its translation and counts.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The three-argument slot with start block 0.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // min(image blocks, device blocks - maximum bad blocks).
    uint32_t NumBlocksProgGet() override;
    // The virtual NumBlocksProgGet, so a heir's program count is its read count.
    uint32_t NumBlocksReadGet() override;
    ~BBMgr_Skip() override;

    // Added slot, after the destructor: the skip rule from `start`; a result
    // at or beyond the device raises 40 on every DUT, active or not.
    // Heirs that override one BlockNumTranslate add
    // `using BBMgr_Skip::BlockNumTranslate;` to keep the other visible.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);
};
