// MLC page-skipping schemes: the plain skip mapping; chosen pages are served
// without data (all four pointers null, mode 0), so the engine leaves them
// unprogrammed and unverified on every socket. Reads still return every page
// (the default PageDataGetRead).
//
// Two rules: a fixed set of pages of image block 0 (the logical block,
// wherever each socket's chip holds it), or, while the host's current
// operation is PROGRAM, every page whose data and spare bytes are all 0xFF.
#pragma once

#include <cstdint>

#include "SkipLikeScheme.h"
#include "SkipVariantRules.h"

class SkipMlcPagesScheme : public SkipLikeScheme {
public:
    struct Descriptor {
        const char* file_name;
        skiprules::PageSet fixed;  // pages of image block 0 left out
        bool skip_erased;          // leave out erased pages under PROGRAM instead
    };

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;

protected:
    using SkipLikeScheme::SkipLikeScheme;
    // The scheme's constant descriptor.
    virtual const Descriptor& Desc() const = 0;
    const char* FileName() const override { return Desc().file_name; }
};
