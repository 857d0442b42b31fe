// The sector format of MTK WCT V310 targets. An image page (its data bytes,
// then its spare bytes) goes to the device as sectors of 512 data bytes
// followed by 16 spare bytes: sector s is data bytes 512s .. 512s + 511 and
// spare bytes 16s .. 16s + 15. Within a sector, bytes 512..519 are the FDM
// bytes and bytes 520..526 carry a 4-error BCH code over bytes 0..519.
//
// The code (kBchGenT4, degree 52, over GF(2^13) with p(x) = 0x201B): the
// message is bytes 0..519 in ascending order, each least significant bit
// first, the first bit the highest coefficient of m(x); r(x) = x^52 m(x)
// mod g(x). r0..r3 go to bits 3..0 of byte 526, r4..r51 to bytes 525 down to
// 520, each from bit 7 to bit 0 (r4 = bit 7 of byte 525, r51 = bit 0 of
// byte 520). Bits 7..4 of byte 526 and byte 527 keep their content. A sector
// whose bytes 0..519 are all 0xFF gets 26 20 98 1B 87 6E and 0xC in the low
// four bits of byte 526.
//
// Pure byte functions; no state.
#pragma once

#include <cstdint>

namespace mtk {

inline constexpr uint32_t kV310SectorData = 512;
inline constexpr uint32_t kV310SectorSpare = 16;
inline constexpr uint32_t kV310SectorBytes = kV310SectorData + kV310SectorSpare;  // 528
inline constexpr uint32_t kV310CodeAt = 520;                                      // bytes 520..526
inline constexpr uint32_t kV310MessageBytes = 520;

// Sectors of a page of `data_bytes` + `spare_bytes`: data_bytes / 512 when
// the page is a whole number of 512 + 16-byte sectors, else 0.
uint32_t V310Sectors(uint32_t data_bytes, uint32_t spare_bytes);

// Image layout to sector layout, for a page V310Sectors accepts. `out`
// (data_bytes + spare_bytes) must not overlap `image_page`.
void ConvertFormat(const uint8_t* image_page, uint32_t data_bytes, uint32_t spare_bytes, uint8_t* out);

// The code of bytes 0..519 of one 528-byte sector, into bytes 520..526.
void V310SectorCode(uint8_t* sector);

// Every sector's code in a page in sector layout. With `bus16` the two bytes
// of every 16-bit word are exchanged first (the order the target reads them
// in), the codes computed, and the page exchanged back.
void V310PageCodes(uint8_t* page, uint32_t sectors, bool bus16);

// Exchanges the two bytes of every 16-bit word of `bytes` (even) bytes.
void SwapBytePairs(uint8_t* p, uint32_t bytes);

}  // namespace mtk
