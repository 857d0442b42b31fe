// The pages the XSR/GBBM family writes into its partition-control blocks,
// their spare bytes and the 2048-byte pages composed from 512-byte sectors.
// Pure byte functions: no host, no scheme state.
//
// A page buffer is one page as the engine programs it: the main area
// (W x B bytes) followed by the spare area (S x B bytes). The builders
// write the whole main area (0xFF wherever they put nothing); the spare
// writers the whole spare area. Multi-byte fields are little-endian, built
// byte by byte. On a 16-bit bus a scheme may exchange the two bytes of
// every word after a page is complete (Exchange16); everything here
// describes the buffer before that exchange.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

namespace xsr {

inline constexpr uint32_t kSectorBytes = 512;
inline constexpr uint32_t kChunkBytes = 16;         // spare bytes of one sector in a composed page
inline constexpr uint32_t kMapSectorEntries = 127;  // 4 + 127 x 4 = 512
inline constexpr uint32_t kMapMaxSectors = 4;
inline constexpr uint32_t kPartInfoMaxEntries = 31;  // 16 + 31 x 16 = 512
inline constexpr uint32_t kEpiaInfoBytes = 252;      // each of the two information strings

// Page kinds, fixed across the family; the spare writers take them.
enum XsrPageKind : uint8_t {
    kKindUpcb = 0,          // UPCB signature page
    kKindPartInfo = 1,      // partition-information page (or an all-0xFF page)
    kKindLpcb = 2,          // LPCB signature page
    kKindUnlockedMap = 3,   // map of U <= b < R
    kKindLockedMap = 4,     // map of floor <= b < U
    kKindFive = 5,          // second UPCB page, or a header-only map page
    kKindEpia = 6,          // EPIA page
    kKindCount = 7,
};

extern const uint8_t kUpcbSignature[8];  // "ULOCKPCH", no terminator
extern const uint8_t kLpcbSignature[8];  // "LOCKPCHD"
extern const uint8_t kMapHeader[4];      // FE FC 01 00
extern const uint8_t kPartInfoSignature[8];  // "XSRPARTI"

inline constexpr uint32_t kPartInfoVersion11 = 0x00011000;  // GBBM v2.2 layouts
inline constexpr uint32_t kPartInfoVersion10 = 0x00010000;  // XSR with ADI

// ---- main-area builders ------------------------------------------------------

// Signature page: the 8 signature bytes, 1 (2 bytes), the low 16 bits of
// `block`, eight 0x00, then 0xFF.
void BuildSignaturePage(uint8_t* main, uint32_t main_bytes, const uint8_t (&signature)[8], uint32_t block);

// The bad blocks lo <= b < hi of a list.
struct MapArea {
    uint32_t lo;
    uint32_t hi;
};

// Map page of up to `sectors` sectors (only those wholly inside the main
// area are built): every built sector starts FE FC 01 00; the list entries
// in the area follow in list order, 127 per sector, each the low 16 bits of
// the bad block and of (replacement - rba_start). Answers the entries
// written; the walk stops at the end of the list or when the last sector
// is full.
uint32_t BuildMapPage(uint8_t* main, uint32_t main_bytes, uint32_t sectors, const BadBlockMgr::BadBlkTable* list,
                      uint32_t count, MapArea area, uint32_t rba_start);

// All-0xFF sector (512 bytes) whose first four bytes are FE FC 01 00.
void BuildHeaderOnlySector(uint8_t* sector);

// One entry of the partition-information page.
struct PartEntry {
    uint32_t id;
    uint32_t attribute;
    uint32_t start;
    uint32_t length;
};

// "XSRPARTI", version, n, then n entries of {ID, Attribute, Start, Length};
// 0xFF after the last. At most 31 entries, and only those that fit the main
// area, are written; the count field is `n` as given.
void BuildPartInfoPage(uint8_t* main, uint32_t main_bytes, uint32_t version, const PartEntry* entries, uint32_t n);

// EPIA ID, EPIA size, then the 504 information bytes (two strings of 252);
// 0xFF from byte 512.
void BuildEpiaPage(uint8_t* main, uint32_t main_bytes, uint32_t id, uint32_t size, const uint8_t* info504);

// ---- spare layouts --------------------------------------------------------------

// Spare of W = 512 pages on a 16-bit bus, chosen per scheme.
enum class X16Spare : uint8_t {
    kAllFF,      // not written
    kSmallPage,  // SetSpareAreaValues, as on an 8-bit bus
    kPattern,    // 0xFE at bytes 5 and 21, the rest 0xFF
};

// A scheme's own code over the first sector of a large page, written from
// spare byte 8 (at most `room` bytes). `word_size` is B.
using LargePageCode = void (*)(const uint8_t* data, uint32_t word_size, uint8_t* out, uint32_t room);

// What a scheme chooses of the spare rules.
struct SpareRule {
    X16Spare x16;
    LargePageCode code;  // null: none
    uint8_t highest_kind;
    bool kind_check;     // a kind above highest_kind is refused by the large-page writer
};

// The geometry a spare writer needs.
struct SpareGeometry {
    uint32_t dev_blocks;       // D
    uint32_t pages_per_block;  // P
    uint32_t page_words;       // W
    uint32_t spare_words;      // S
    uint32_t word_size;        // B
    uint32_t rba_start;        // R
};

enum class SpareResult : uint8_t {
    kOk,
    kUnderDevelopment,  // W = 256: 552 "Under development."
    kNotDefined,        // any other unsupported W: 552 "Not defined spare area."
    kNotSpecialBlock,   // a kind above the scheme's highest: 552 "Not a special block."
};

// The fixed small-page address of a kind (kinds 0, 2, 3: R x P,
// (D - 1) x P, R x P + 2; low 24 bits); false for the other kinds.
bool SmallPageAddress(const SpareGeometry& g, uint8_t kind, uint32_t* address);

// Small-page spare (16 bytes used): kind 1 untouched; kinds 0, 2, 3 the
// 3-byte page address, then FE FF FF, EccGen3 (not inverted) over data
// bytes 0 to 511, 00 00 and five 0xFF; other kinds the same run from byte 0.
void SetSpareAreaValues(const SpareGeometry& g, const uint8_t* data, uint8_t* spare, uint32_t spare_bytes,
                        uint8_t kind);

// x16 pattern: 0xFE at bytes 5 and 21, the rest 0xFF.
void SetSpareX16Pattern(uint8_t* spare, uint32_t spare_bytes);

// Large-page spare: FF FF FF FF FF FE FF FF, then the scheme's code from
// byte 8; the rest 0xFF. A kind above the highest (when checked) is
// refused before anything is written.
SpareResult SetSpareAreaValuesLargeDW(const SpareRule& rule, const uint8_t* data, uint32_t word_size, uint8_t* spare,
                                      uint32_t spare_bytes, uint8_t kind);

// The spare of a generated page by W and bus width: fills the spare with
// 0xFF, then writes the layout that applies. Unsupported W: the result
// says which error, nothing else is written.
SpareResult WriteSpare(const SpareRule& rule, const SpareGeometry& g, uint8_t* page, uint8_t kind);

// Exchanges the two bytes of every 16-bit word (bytes must be even).
void Exchange16(uint8_t* buf, uint32_t bytes);

// ---- large-page sector codes ------------------------------------------------------

// PIA code of a 512-byte sector, 4 bytes: the inverted EccGen3 bytes, then
// 0xF0 when the sector holds an even number of one bits, 0xA0 when odd.
void PiaSectorCode(const uint8_t* data, uint8_t* code);
// ADI code of a 512-byte sector, 3 bytes: the inverted EccGen3 bytes read as
// one little-endian 24-bit value, rotated right by 4 bits on an 8-bit bus
// (word_size 1) and by 6 on a 16-bit bus, written back little-endian.
void AdiSectorCode(const uint8_t* data, uint32_t word_size, uint8_t* code);

// The two as LargePageCode: the PIA code fills spare bytes 8 to 11, the ADI
// code 8 to 10 (fewer when the spare is shorter).
void PiaLargePageCode(const uint8_t* data, uint32_t word_size, uint8_t* out, uint32_t room);
void AdiLargePageCode(const uint8_t* data, uint32_t word_size, uint8_t* out, uint32_t room);

// ---- composed pages ---------------------------------------------------------------

// Inverted EccGen3 of sector `chunk` of a composed page into bytes 8 to 10
// of chunk `chunk` (spare bytes 16 x chunk onward).
void WriteChunkEcc(uint8_t* page, uint32_t main_bytes, uint32_t chunk);

}  // namespace xsr
