/*
 * One pass over the sector collects line parities from each byte's own parity and column parities
 * from the XOR of all bytes, then packs both into three bytes. The two wrappers fix the layout and
 * leave their result in the shared ecc_gen.
 */
#include "BBHammingEcc.h"

unsigned char ecc_gen[3];

namespace {

uint8_t Parity8(uint8_t v) {
    v ^= static_cast<uint8_t>(v >> 4);
    v ^= static_cast<uint8_t>(v >> 2);
    v ^= static_cast<uint8_t>(v >> 1);
    return v & 1u;
}

}  // namespace

void HammingEcc3(const uint8_t* sector, HammingLayout layout, bool invert, uint8_t* out) {
    // lp[2k] / lp[2k + 1]: parity of the bytes whose index has bit k clear / set.
    uint8_t lp[18] = {};
    uint8_t x = 0;
    for (uint32_t i = 0; i < kHammingSectorBytes; ++i) {
        x ^= sector[i];
        const uint8_t p = Parity8(sector[i]);
        // Each byte toggles one entry of every pair: index 5 (binary 101) selects lp[1], lp[2] and
        // lp[5], then the even entries lp[6] to lp[16].
        for (uint32_t k = 0; k < 9; ++k) lp[2 * k + ((i >> k) & 1u)] ^= p;
    }
    uint8_t cp[6];
    constexpr uint8_t kColumnMask[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    for (int j = 0; j < 6; ++j) cp[j] = Parity8(x & kColumnMask[j]);

    uint8_t b0 = 0;
    uint8_t b1 = 0;
    for (int k = 0; k < 8; ++k) {
        b0 |= static_cast<uint8_t>(lp[k] << k);
        b1 |= static_cast<uint8_t>(lp[8 + k] << k);
    }
    if (layout == HammingLayout::kLowPairsSwapped)
        b0 = static_cast<uint8_t>((b0 & 0xF0u) | (lp[1] << 0) | (lp[0] << 1) | (lp[3] << 2) | (lp[2] << 3));
    uint8_t b2 = static_cast<uint8_t>(lp[16] | (lp[17] << 1));
    for (int j = 0; j < 6; ++j) b2 |= static_cast<uint8_t>(cp[j] << (2 + j));

    // A sector of all 0xFF has even parity throughout, so its plain code is zero.
    out[0] = invert ? static_cast<uint8_t>(~b0) : b0;
    out[1] = invert ? static_cast<uint8_t>(~b1) : b1;
    out[2] = invert ? static_cast<uint8_t>(~b2) : b2;
}

void EccGen3(const unsigned char* sector, bool invert) { HammingEcc3(sector, HammingLayout::kStandard, invert, ecc_gen); }

void make_ecc_512(unsigned char* sector) { HammingEcc3(sector, HammingLayout::kLowPairsSwapped, false, ecc_gen); }
