// Spare-area codes of the relocation-table schemes (see MonahansEcc.h).
#include "MonahansEcc.h"

#include <cstring>

namespace {

// The 22 parity entries toggled by a set data bit at column c (0-7) and line
// i (0-255): entries 0-2 column bit k clear, 3-10 line bit k clear, 11-13
// column bit k set, 14-21 line bit k set.
uint32_t EntryMask(uint32_t c, uint32_t i) {
    uint32_t m = 0;
    for (uint32_t k = 0; k < 3; ++k) m |= 1u << ((c >> k & 1u) ? 11 + k : k);
    for (uint32_t k = 0; k < 8; ++k) m |= 1u << ((i >> k & 1u) ? 14 + k : 3 + k);
    return m;
}

}  // namespace

void ECC_Monahans_6BYTE(const unsigned char* data, unsigned char* ecc, unsigned char type) {
    uint32_t parity[2] = {0, 0};  // per class x, bit e = P(e, x)
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t lo = data[2 * i], hi = data[2 * i + 1];
        const uint32_t w = type == MON_ECC_WORDS_BE ? (lo << 8 | hi) : (hi << 8 | lo);
        for (uint32_t b = 0; b < 16; ++b)
            if (w >> b & 1u) parity[b & 1u] ^= EntryMask(b >> 1, i);
    }
    std::memset(ecc, 0, 6);
    for (uint32_t e = 0; e < 22; ++e)
        for (uint32_t x = 0; x < 2; ++x) {
            const uint32_t bit = 2 * e + x;
            if (parity[x] >> e & 1u) ecc[bit / 8] = static_cast<unsigned char>(ecc[bit / 8] | 1u << (bit % 8));
        }
}

void Compute256(const unsigned char* data, unsigned char* code) {
    uint32_t l1 = 0, l0 = 0, s = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        s ^= data[i];
        if (__builtin_parity(data[i])) {
            l1 ^= i;
            l0 ^= 255 - i;
        }
    }
    uint32_t c1 = 0, c0 = 0;
    for (uint32_t k = 0; k < 8; ++k)
        if (s >> k & 1u) {
            c1 ^= k;
            c0 ^= 7 - k;
        }
    // Pairs (L1 bit k, L0 bit k) from the most significant output bit down.
    auto pack = [](uint32_t hi, uint32_t lo, int top) {
        uint32_t v = 0;
        for (int k = top; k > top - 4; --k) v = v << 2 | (hi >> k & 1u) << 1 | (lo >> k & 1u);
        return v;
    };
    code[0] = static_cast<unsigned char>(~pack(l1, l0, 7));
    code[1] = static_cast<unsigned char>(~pack(l1, l0, 3));
    const uint32_t col = ((c1 >> 2 & 1u) << 7) | ((c0 >> 2 & 1u) << 6) | ((c1 >> 1 & 1u) << 5) |
                         ((c0 >> 1 & 1u) << 4) | ((c1 & 1u) << 3) | ((c0 & 1u) << 2);
    code[2] = static_cast<unsigned char>(~col);
}

void Byte256Swap(unsigned char* block) {
    for (uint32_t k = 0; k < 128; ++k) {
        const unsigned char t = block[2 * k];
        block[2 * k] = block[2 * k + 1];
        block[2 * k + 1] = t;
    }
}

void ECC_Monahans_2_3BByte(const unsigned char* data, unsigned char* ecc) {
    unsigned char work[256];
    for (uint32_t h = 0; h < 2; ++h) {
        std::memcpy(work, data + 256 * h, sizeof work);
        Byte256Swap(work);
        Compute256(work, ecc + 3 * h);
    }
}
