// A skip-like scheme (SkipLikeScheme) whose bad blocks are found through a
// special bad-block mark list it builds in host memory: HasSpecialBBmark
// answers 1 and GetSpecialBBmark the list, which the destructor returns.
#pragma once

#include <cstdint>

#include "SkipLikeScheme.h"

class SkipMarkListScheme : public SkipLikeScheme {
public:
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    ~SkipMarkListScheme() override;

protected:
    using SkipLikeScheme::SkipLikeScheme;

    uint16_t* m_special_bb_mark_p = nullptr;  // host memory; null until the first Initialize builds it
};
