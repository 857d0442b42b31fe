// The 3-byte single-error-correcting Hamming code over a 512-byte sector
// (SmartMedia byte layout): 18 line parities and 6 column parities.
//
// Bit numbering: byte i of the sector (0 to 511), bit b of a byte is the bit
// of value 1 << b. LP(2k) is the parity of all bits of the bytes whose index
// has bit k clear, LP(2k + 1) of those with bit k set (k = 0..8). With X the
// XOR of all bytes, CP(2j) / CP(2j + 1) are the parities of the bits of X
// whose position has bit j clear / set (CP0 0x55, CP1 0xAA, CP2 0x33,
// CP3 0xCC, CP4 0x0F, CP5 0xF0).
//
// Standard layout, bit 7 first:
//   byte 0: LP07 LP06 LP05 LP04 LP03 LP02 LP01 LP00
//   byte 1: LP15 LP14 LP13 LP12 LP11 LP10 LP09 LP08
//   byte 2: CP5  CP4  CP3  CP2  CP1  CP0  LP17 LP16
// The alternative layout holds LP02 LP03 LP00 LP01 in bits 3 to 0 of byte 0.
//
// Computed byte by byte, so the code does not depend on this machine's byte
// order.
#pragma once

#include <cstdint>

inline constexpr uint32_t kHammingSectorBytes = 512;

enum class HammingLayout {
    kStandard,   // EccGen3
    kLowPairsSwapped,  // make_ecc_512: LP00/LP01 and LP02/LP03 exchanged
};

// The code of one 512-byte sector into out[0..2]; `invert` complements all
// three bytes (erased sectors then give FF FF FF).
void HammingEcc3(const uint8_t* sector, HammingLayout layout, bool invert, uint8_t* out);

// The code of the last EccGen3 / make_ecc_512 call; the next call overwrites
// it, so copy it out before the next sector.
extern unsigned char ecc_gen[3];

// Standard layout into ecc_gen, complemented when `invert` is set.
void EccGen3(const unsigned char* sector, bool invert);
// Alternative layout into ecc_gen, never inverted.
void make_ecc_512(unsigned char* sector);
