// Reference header and bitmap pages of the ICERA header-copy schemes (IDs 152
// and 240), built from the layout as stated: fields little-endian, the
// checksum over bytes 4 to 59, then the sector codes in ascending order.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "BBBch.h"
#include "BBByteOrder.h"
#include "schemes/relocation/IceraCodes.h"

namespace icerapages {

using Bytes = std::vector<uint8_t>;
inline constexpr uint32_t kPage = 2112;

inline void Exchange(Bytes& p) {
    for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
}

// Four sectors: 152's two bytes at 2056 + 16s zeroed while computing, 240's
// eight bytes there with sector 3 covering 1584 to 2103.
inline void Code(int id, Bytes& p) {
    static_assert(1584 + 520 == 2048 + 8 + 16 * 3, "the last sector ends where its own parity starts");
    for (uint32_t s = 0; s < 4; ++s) {
        uint8_t* code = p.data() + 2056 + 16 * s;
        if (id == 152) {
            code[0] = code[1] = 0;
            PutLE16(code, mphalnand_ECCCalculate(p.data() + 528 * s, 528));
        } else {
            const uint64_t parity = BchParity25AF(p.data() + 528 * s, s == 3 ? 520 : 528);
            PutLE32(code, static_cast<uint32_t>(parity));
            PutLE32(code + 4, static_cast<uint32_t>(parity >> 32));
        }
    }
}

// A coded page in bus form: the layout, exchanged on a 16-bit bus.
inline Bytes Coded(int id, Bytes layout, bool wide) {
    Code(id, layout);
    if (wide) Exchange(layout);
    return layout;
}

struct HeaderFields {
    std::array<uint32_t, 4> copies;  // first blocks of boot copies 0 to 3
    uint32_t last;                   // 240's bytes 56 to 59
};

// Header page of copy `copy` over the image's page (bus form) on a device
// of 2048 blocks.
inline Bytes ExpectedHeader(int id, const uint8_t* image, uint32_t copy, const HeaderFields& f, bool wide = false) {
    Bytes p(image, image + kPage);
    if (wide) Exchange(p);
    PutLE32(p.data() + 16, 2048);
    PutLE32(p.data() + 20, copy);
    for (uint32_t k = 0; k < 4; ++k) PutLE32(p.data() + 24 + 4 * k, f.copies[k]);
    if (id == 240) PutLE32(p.data() + 56, f.last);
    PutLE32(p.data(), CalculateChecksumI4(p.data() + 4, 56));
    return Coded(id, p, wide);
}

inline Bytes ExpectedBitmap(int id, const std::vector<uint32_t>& bad, bool wide = false) {
    Bytes p(kPage, 0);
    std::fill(p.begin() + 2048, p.end(), 0xFF);
    for (uint32_t b : bad) p[b / 8] = static_cast<uint8_t>(p[b / 8] | 1u << (b % 8));
    return Coded(id, p, wide);
}

}  // namespace icerapages
