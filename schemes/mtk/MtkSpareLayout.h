// Spare-area bytes of the pages the MTK image schemes generate: the
// line/column parity codes per data sector and the two spare layouts.
//
// Parity notation over n bytes d[0..n-1]: CP = XOR of all bytes, c0..c7 its
// bits; P1e = c0^c2^c4^c6, P1o = c1^c3^c5^c7, P2e = c0^c1^c4^c5,
// P2o = c2^c3^c6^c7, P4e = c0..c3, P4o = c4..c7. p(i) = bit parity of d[i];
// E_k / O_k = XOR of p(i) over the i whose index bit k is clear / set.
//
// All multi-byte spare fields are little-endian, as the target's driver
// reads them; they are built byte by byte, never as native words.
#pragma once

#include <cstdint>

namespace mtk {

// XORTable[v] = bit parity of v.
extern const uint8_t XORTable[256];

// 4-byte code of a 512-byte sector, not inverted: two 12-bit words, each
// little-endian: {E_8..E_0, P4e, P2e, P1e} and {O_8..O_0, P4o, P2o, P1o}.
// Erased and zero sectors both give 00 00 00 00.
void GetECCVal(const uint8_t* data, uint8_t* out);
// 3-byte code of 256 bytes, every parity inverted (0xFF x 256 -> 7F F7 FF).
void make_ecc_256_ECC2(uint8_t* out, const uint8_t* data);
// 2-byte code of 8 bytes, every parity inverted (0xFF x 8 -> 7F 7F).
void make_ecc_8_ECC2(uint8_t* out, const uint8_t* data);

// What differs between the schemes that share the layouts.
struct MtkSpareParams {
    bool large_page;        // four 512-byte sectors; otherwise one sector, whatever the page size
    uint32_t fs_sectors;    // sectors coded on a large FS (region) page: 2 or 4
    bool fs_value;          // version 1 writes the 32-bit value on FS pages
    uint32_t spare_words;   // spare bus words per page (W of the checksum)
};

// Spare bytes a layout touches at most, for the scheme's geometry check: a
// spare area smaller than this is refused before any page is built.
uint32_t MtkSpareBytesNeeded(const MtkSpareParams& p, uint32_t version);

// Version 1: ECC per sector, then the 32-bit value (FS page) or the 16-bit
// spare checksum (ordinary page). Bytes not named keep their content.
void SetSpareAreaValues(const MtkSpareParams& p, const uint8_t* page, uint8_t* spare, bool fs_page, uint32_t value);
// Version 2: per 16-byte segment, the two 256-byte codes at 8..13 and, on
// FS pages, the 8-byte code of segment bytes 0..7 at 14..15. No value, no
// checksum.
void SetSpareAreaValues_Ver2(const MtkSpareParams& p, const uint8_t* page, uint8_t* spare, bool fs_page);

}  // namespace mtk
