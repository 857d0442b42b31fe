// Boot tables of the iMX boot-table schemes (IDs 134 and 177): the table the
// image carries at the start of block N - 4 (N device blocks), read once at
// Initialize, and the per-socket copies written from it at power-up; the
// bad-block table page ("BADT") of ID 177. Pure byte functions.
//
// Conventions of this file:
//  - Offsets are raw page bytes of the table as it lies in the image (data
//    and spare together), so entries past the first sector's data already
//    step over the bytes behind it (16 for 134's 528-byte sectors, 26 for
//    177's 538-byte ones).
//  - Every multi-byte field is little-endian, read and written byte by byte.
//  - Block numbers in the image's table are logical; in the copies they are
//    physical blocks of one socket.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imxboot {

inline constexpr uint32_t kEntries = 16;
inline constexpr uint32_t kEntryBytes = 48;
inline constexpr uint32_t kTagEmpty = 255;
inline constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
inline constexpr uint8_t kSignature[4] = {0xB1, 0xB1, 0x0D, 0x40};
inline constexpr uint32_t kFieldFirstAfterData = 52;  // physical block of logical D
inline constexpr uint32_t kFieldListed = 68;          // the socket's listed bad blocks

// What differs between the two tables.
struct Layout {
    uint32_t bytes;      // table bytes read from the image: 16896 (134), 17280 (177)
    uint32_t high_base;  // entry e >= 9 at high_base + 48e: 112 (134), 122 (177)
};
inline constexpr Layout kMx31Layout{16896, 112};
inline constexpr Layout kMx51Layout{17280, 122};

// Raw offset q of entry e (0 to 15): tag at q + 4, block at q + 8.
constexpr uint32_t EntryOffset(const Layout& l, uint32_t e) {
    return e < 9 ? 96 + kEntryBytes * e : l.high_base + kEntryBytes * e;
}

struct Entry {
    uint32_t tag;      // kTagEmpty: an empty entry, never rewritten
    uint32_t logical;  // image block
};

enum class ReadResult {
    Ok,
    Short,           // fewer than layout.bytes bytes
    NoSignature,     // bytes 0 to 3 are not kSignature
    BlockOffDevice,  // a used entry names a block at or past dev_blocks
    BlockInReserve,  // a used entry names a reserve block without placement
};
struct ReadVerdict {
    ReadResult result = ReadResult::Ok;
    uint32_t entry = 0;  // the refused entry (BlockOffDevice, BlockInReserve)
    uint32_t block = 0;  // the block it names
};

// Reads the 16 entries of the table in `table` (`bytes` bytes) into
// entries[0..15]; entries are written only when the verdict is Ok.
// Checks, in this order: the size, the signature, then every used entry
// (tag not 255): its block below dev_blocks and outside the reserve blocks
// that have no placement, dev_blocks - blk_bad_max to dev_blocks - 5. Pure;
// reads nothing outside table[0 .. bytes - 1].
ReadVerdict BootTableRead(const uint8_t* table, size_t bytes, const Layout& layout, uint32_t dev_blocks,
                          uint32_t blk_bad_max, Entry* entries);

// ID 177's table block: for each e from 1 to 15 where entry e names block 0
// and entry e - 1 a nonzero block, that block (tags do not matter); the last
// such e counts. kNoBlock when there is none.
uint32_t BbtBlockFind(const Entry* entries);

// One socket's copy: field 52 = first_after_data, field 68 = listed, and the
// block of every used entry replaced by map[logical] (an entry naming a block
// at or past map_blocks is left as it is; BootTableRead refuses those).
// `copy` holds at least layout.bytes bytes.
void BootTablePatch(uint8_t* copy, const Layout& layout, const Entry* entries, const uint32_t* map, uint32_t map_blocks,
                    uint32_t first_after_data, uint32_t listed);

// ---- ID 177's bad-block table page ------------------------------------------
inline constexpr uint8_t kBbtSignature[4] = {0x42, 0x41, 0x44, 0x54};  // "BADT"
inline constexpr uint32_t kBbtCoveredBytes = 524;                      // bytes under the sector code
inline constexpr uint32_t kBbtMaxBlocks = (kBbtCoveredBytes - 8) / 4;  // 129

// Bit i set when page byte i (0 to 3) differs from kBbtSignature.
uint32_t BbtSignatureMismatch(const uint8_t* page);

// Writes the count n at 4 and bad[0..n-1] from 8, then the sector code of
// bytes 0 to 523 at 524 to 537; the rest of the page stays. n is at most
// kBbtMaxBlocks (larger counts write only that many; the scheme refuses
// them at power-up).
void BbtPageFill(uint8_t* page, const uint32_t* bad, uint32_t n);

}  // namespace imxboot
