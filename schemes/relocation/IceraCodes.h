// The ICERA header-copy pages' checksum and sector codes: pure functions, no
// state, no allocation, no failure.
#pragma once

#include <cstdint>

// The header checksum over `length` bytes: the 24-bit values
// p[4n + 1] << 16 | p[4n] << 8 | p[4n + 2] of the length / 4 whole groups
// (p[4n + 3] takes no part) summed in 32 bits, folded to 16 bits with OR,
// not with addition ((sum & 0xFFFF) | sum >> 16), and complemented as a
// 32-bit value, so the upper 16 bits are always set. The target reads it
// this way; keep it bit-exact. A length below 4 gives 0xFFFFFFFF.
uint32_t CalculateChecksumI4(const uint8_t* p, int length);

// The 16-bit single-error code of one sector (528 bytes here): the column
// code of the XOR X of all bytes in bits 0-3
// (c0 = x0^x1^x5^x6^x7, c1 = x1^x3^x4^x7, c2 = x0^x1^x2^x4^x6,
// c3 = x0^x2^x3^x5), and from bit 4 up the XOR of the offsets of the bytes
// with an odd number of set bits. Sectors of all 0x00 or all 0xFF give 0.
uint32_t mphalnand_ECCCalculate(const uint8_t* p, uint32_t length);

// The 52-bit parity (BchParity25AF) of the first `length` bytes of `data`
// seen as 32-bit words holding their bytes little-endian (byte 4i + k is
// bits 8k to 8k + 7 of data[i]). out[0] receives parity bits 0-31, out[1]
// bits 32-51 (its upper 12 bits 0). A negative length counts as 0; at most
// 8139 message bits are taken.
void CalculateParity(const uint32_t* data, int length, uint32_t* out);

// The sector grid shared by both codes: whole sectors of 528 bytes over the
// page image (main area, then spare), the code of sector s at main-area
// bytes + 8 + 16 * s.
inline constexpr uint32_t kIceraSectorBytes = 528;
inline constexpr uint32_t kIceraCodeAt = 8;
inline constexpr uint32_t kIceraCodeStride = 16;
