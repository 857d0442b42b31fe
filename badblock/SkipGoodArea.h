// Skip schemes with a bad-free area: the plain skip mapping, and a bad block
// reported inside the area never enters the socket's list; the socket is
// failed on the spot (READ, address block << 12 | 0x800, data 0). Large-page
// chips only (64 spare words).
//
// This area is separate from the framework's required-good area (the
// default Initialize and BadBlocksReadNotify), which stays in force.
#pragma once

#include <cstdint>

#include "SkipLikeScheme.h"

class SkipGoodAreaScheme : public SkipLikeScheme {
public:
    struct Descriptor {
        const char* file_name;
        const char* report_tag;   // names the reporting operation in the debug line
        bool area_from_settings;  // the two "Required good block area" settings, required
        uint32_t fixed_start;     // otherwise this area
        uint32_t fixed_size;
    };

    void Initialize() override;
    int ReportBadBlock(uint16_t dut_mask, uint32_t block) override;
    int HasSpecialBBmark() override { return 0; }

    uint32_t m_good_area_start = 0;
    uint32_t m_good_area_size = 0;

protected:
    using SkipLikeScheme::SkipLikeScheme;
    // The scheme's constant descriptor.
    virtual const Descriptor& Desc() const = 0;
    const char* FileName() const override { return Desc().file_name; }

private:
    bool InArea(uint32_t block) const;
};
