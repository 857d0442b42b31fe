// Pure builders of the pages that the table-writing skip schemes put on
// flash, and their check codes. No scheme state: each takes a socket's listed
// bad blocks (in list order, as GetBadBlockTable hands them out) and a page
// buffer the caller owns and has sized.
//
// Byte order: every multi-byte field is written byte by byte in the order the
// target's flash holds it (stated per function); nothing here loads or stores
// a native word through a byte buffer.
#pragma once

#include <cstdint>

namespace skippages {

// ---------------------------------------------------------------------------
// Table block of the MODE4 / MODE5 schemes: a 13-character signature, 0x00,
// FF FF, the count (listed + 1), then the listed blocks as 16-bit LE values.
// ---------------------------------------------------------------------------
struct TableBlockLayout {
    const char* signature;  // exactly 13 characters
    bool wide_count;        // false: count low byte at 16, 17-18 zero, list at 19
                            // true: count 32-bit LE at 16 (low 16 bits kept), list at 20
};

// Offset of the first list entry.
uint32_t TableBlockListOffset(const TableBlockLayout& layout);

// Fills `page_bytes` bytes of `page`: 0xFF everywhere outside the table.
// The caller guarantees TableBlockListOffset + 2 * n <= page_bytes.
void BuildTableBlockPage(const TableBlockLayout& layout, const uint32_t* blocks, uint32_t n,
                         uint8_t* page, uint32_t page_bytes);

// ---------------------------------------------------------------------------
// PalmOne table page: magic CE FA AD BA, count (32-bit LE), entries (low 16
// bits of each block, 32-bit LE), magic AF DE FE CA, 0xFF filler; the CRC of
// the data area stored LE at `crc_at` (inside the spare area).
// ---------------------------------------------------------------------------
// CRC-32, polynomial 0x04C11DB7, MSB first, in the register form that shifts
// message bytes in: the register starts as the complement of the first four
// bytes, every later byte is shifted in, the answer is complemented.
// "123456789" gives 0x74527081. len >= 4.
uint32_t PalmOneCrc(const uint8_t* buf, uint32_t len);

// The caller guarantees 12 + 4 * n <= data_bytes and crc_at + 4 <= data_bytes + spare_bytes.
void BuildPalmOnePage(const uint32_t* blocks, uint32_t n, uint8_t* page, uint32_t data_bytes,
                      uint32_t spare_bytes, uint32_t crc_at);

// ---------------------------------------------------------------------------
// HCC EFFS table page (2048 data bytes, at least 12 spare bytes): signature
// 42 23 1A BB, CRC of bytes 8..2047 (LE), count (16-bit LE), entries (16-bit
// LE), 0xFF; spare: FF FF FF FF, XOR check word of bytes 0..2047 (LE),
// signature 53 74 98 78, 0xFF.
// ---------------------------------------------------------------------------
inline constexpr uint32_t kHccDataBytes = 2048;
inline constexpr uint32_t kHccMinPageBytes = 2060;
inline constexpr uint32_t kHccMaxEntries = 1019;  // 10 + 2n <= 2048

// Reflected CRC, register starting at 1, polynomial 0x84088000, no final
// complement. "123456789" gives 0x04FC6C0A.
uint32_t HccCrc(const uint8_t* data, uint32_t len);

// XOR over every set data bit k (k = 8 * byte + bit) of 0xFFFF * (k + 1).
uint32_t HccXorWord(const uint8_t* data, uint32_t len);

// The caller guarantees n <= kHccMaxEntries and page_bytes >= kHccMinPageBytes.
void BuildHccPage(const uint32_t* blocks, uint32_t n, uint8_t* page, uint32_t page_bytes);

// ---------------------------------------------------------------------------
// DPS boot record: page 0 of a boot block in sector form (four sectors of
// 512 data + 16 spare bytes, 2112 bytes), its block numbers 32-bit LE.
// ---------------------------------------------------------------------------
inline constexpr uint32_t kDpsPageBytes = 2112;

// Hamming code of one 512-byte sector read as 256 LE 16-bit words: line
// parities LP0..LP15 in bits 0-15, column parities CP0..CP7 in bits 16-23,
// all complemented. All-zero data give 0xFFFFFF.
uint32_t DpsSectorEcc(const uint8_t* sector);

// Rewrites, for one socket, the block numbers of the boot record in `page`
// (kDpsPageBytes bytes, already holding the image page) and the four sector
// codes. `blocks` ascending, `n` entries.
void PatchDpsBootPage(uint8_t* page, const uint32_t* blocks, uint32_t n);

// Image block number x moved past the listed bad blocks: every entry b <= x,
// in list order, adds 1. With `stop_early` the walk ends at the first entry
// above x (the same result on an ascending list).
uint32_t DpsForward(const uint32_t* blocks, uint32_t n, uint32_t x, bool stop_early);
// Device block number x moved back over the listed bad blocks.
uint32_t DpsBackward(const uint32_t* blocks, uint32_t n, uint32_t x);

}  // namespace skippages
