// Sector codes of the iMX51 targets: binary BCH over GF(2^13) (p(x) = 0x201B)
// as the boot ROM checks it, and ID 197's two-bit bad-block table page. Pure
// byte functions.
//
// Framing shared by both codes: the message bytes are read as 16-bit
// little-endian words in ascending order, each from bit 15 down to bit 0 and
// complemented; the first bit is the highest coefficient of m(x). The
// parity r(x) = m(x) x^n mod g(x) goes out as the bit stream NOT r(n-1) ...
// NOT r(0), then `ones` 1 bits, then 0 bits up to a whole number of 16-bit
// words, packed most significant bit first into words stored little-endian.
// So an erased (all 0xFF) message gives parity bytes of 0xFF.
#pragma once

#include <cstdint>

// t = 8: 524 bytes, 104 parity bits, eight 1 bits and sixteen 0 bits: 16
// bytes of which the first 14 are written to out[0..13] (byte 12 is 0xFF).
inline constexpr uint32_t kMx51CodeMessageBytes = 524;
inline constexpr uint32_t kMx51CodeBytes = 14;
void ECC_Skip_MX51_14BYTE(const uint8_t* src, uint8_t* out);

// t = 4: 520 bytes, 52 parity bits and twelve 1 bits: out[0..7] (byte 6 is
// 0xFF, byte 7 has its low four bits set).
inline constexpr uint32_t kImx51CodeMessageBytes = 520;
inline constexpr uint32_t kImx51CodeBytes = 8;
void ECC_Skip_iMX51_8BYTE(const uint8_t* src, uint8_t* out);

// ---- ID 197's table page ----------------------------------------------------
// A page of 2048 + 64 bytes: bytes 0 to 511 the two-bit table of 2048 blocks
// (TwoBitBBTPage layout: 11 good, 00 bad), 512 to 519 the signature block
// ("Bbt0" or "1tbB", version 1, FF FF FF), 520 to 527 the 8-byte code of
// bytes 0 to 519, 528 to 2111 0xFF.
inline constexpr uint32_t kImx51BbtPageBytes = 2112;
inline constexpr uint32_t kImx51BbtBlocks = 2048;

enum class Imx51BbtCopy : uint8_t { Main, Mirror };

// The page of a socket without bad blocks, before its code: all 0xFF but the
// signature block. The writer then clears the pair of each bad block
// (TwoBitBBTPage::ClearMask at byte b >> 2, b below kImx51BbtBlocks) and
// codes the page.
void Imx51BbtPageBlank(uint8_t* page, Imx51BbtCopy copy);
// The code of bytes 0 to 519 at 520 to 527.
void Imx51BbtPageCode(uint8_t* page);
