// Skip schemes with one extra logical block (see SkipExtraBlock.h).
#include "SkipExtraBlock.h"

#include "SchemeSupport.h"
#include "SkipVariantRules.h"

uint32_t SkipExtraBlockScheme::NumBlocksProgGet() { return BBMgr_Skip::NumBlocksProgGet() + 1; }

void SkipExtraBlockScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    SkipTranslate(*this, logical, phys, start, SkipCheck::ActiveDuts, FileName());
}

void SkipExtraBlockScheme::SwapBuff(uint8_t* buf, uint32_t n) { skiprules::SwapPairs(buf, n); }

uint32_t SkipExtraBlockScheme::SkipPlace(uint32_t d, uint32_t logical) const {
    return SkipPlaceOnDut(*this, d, logical, 0);
}
