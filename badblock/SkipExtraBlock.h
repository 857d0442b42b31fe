// Skip schemes that program one logical block more than the plain skip
// scheme: min(image blocks, device blocks - maximum bad blocks) + 1. The
// extra block needs one more good block than a socket at the maximum of bad
// blocks has, so the schemes check each socket for room in
// BadBlocksReadNotify instead of letting the translation raise error 40 for
// the whole job.
//
// The translation skips from `start`; a result at or beyond the device raises
// error 40 on an active DUT, while an inactive (failed) DUT keeps its
// out-of-range block.
#pragma once

#include <cstdint>

#include "BBMgr_Skip.h"

class SkipExtraBlockScheme : public BBMgr_Skip {
public:
    uint32_t NumBlocksProgGet() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
    void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) override;
    // Exchanges buf[i] and buf[i + 1] for i = 0, 2, ... while i < n.
    virtual void SwapBuff(uint8_t* buf, uint32_t n);

    // The file-name literal errors of this scheme carry.
    virtual const char* FileName() const = 0;

protected:
    using BBMgr_Skip::BBMgr_Skip;

    // Device block where the skip rule (from block 0) puts `logical` on DUT d.
    uint32_t SkipPlace(uint32_t d, uint32_t logical) const;
};
