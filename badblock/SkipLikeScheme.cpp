// The plain skip scheme's operations repeated on BadBlockMgr (see SkipLikeScheme.h).
#include "SkipLikeScheme.h"

#include <algorithm>

#include "SchemeSupport.h"

void SkipLikeScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys) { BlockNumTranslate(logical, phys, 0); }

uint32_t SkipLikeScheme::NumBlocksProgGet() { return std::min(m_image_blocks, m_dev_blocks - m_blk_bad_max); }

uint32_t SkipLikeScheme::NumBlocksReadGet() { return NumBlocksProgGet(); }

void SkipLikeScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    SkipTranslate(*this, logical, phys, start, SkipCheck::AllDuts, FileName());
}
