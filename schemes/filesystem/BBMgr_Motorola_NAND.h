// The spare-area code of scheme 174's table pages.
#pragma once

#include <cstdint>

// The 3-byte line and column parity code of one 512-byte sector read as 256
// 16-bit words: word k is data[2k] + 256 * data[2k + 1] for `type` 1 (8-bit
// bus) and 256 * data[2k] + data[2k + 1] for `type` 2 (16-bit bus, as the
// page buffer holds it); any other type reads as 1. CP(2t) / CP(2t + 1) are
// the parities of the bits whose position in the word has bit t clear / set
// (t = 0 to 3); LP(2t) / LP(2t + 1) the parities of the words whose index has
// bit t clear / set (t = 0 to 7). Not complemented, bit 7 first:
//   ecc[0]: LP6  LP4  LP2  LP0  CP6  CP4  CP2  CP0
//   ecc[1]: LP7  LP5  LP3  LP1  CP7  CP5  CP3  CP1
//   ecc[2]: LP15 LP13 LP11 LP9  LP14 LP12 LP10 LP8
// Sectors of all 00 or all FF give 00 00 00. Reads 512 bytes, writes 3.
void ECC_Hamming_3BYTE(const uint8_t* data, uint8_t* ecc, uint8_t type);
