// Navigation skip schemes: the plain skip mapping with page data unchanged
// from the image; optionally a special bad-block mark at spare byte 5 (good
// when that byte is erased), kept in host memory from the first Initialize
// to the destructor.
#pragma once

#include <cstdint>

#include "SkipLikeScheme.h"

class SkipNavScheme : public SkipLikeScheme {
public:
    struct Descriptor {
        const char* file_name;
        bool mark_at_spare_byte_5;
    };

    void Initialize() override;
    int HasSpecialBBmark() override { return Desc().mark_at_spare_byte_5 ? 1 : 0; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    ~SkipNavScheme() override;

    uint16_t* m_special_bb_mark_p = nullptr;

protected:
    using SkipLikeScheme::SkipLikeScheme;
    // The scheme's constant descriptor.
    virtual const Descriptor& Desc() const = 0;
    const char* FileName() const override { return Desc().file_name; }
};
