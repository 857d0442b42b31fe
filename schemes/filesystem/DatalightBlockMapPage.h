// The block-map page of the reserved-block-area flash translation layer
// (schemes 76, 141, 142, 210, 212): a header describing the device and its two
// areas, then one 32-bit entry per reserve block, entry k for physical block
// top - k. All multi-byte fields are little-endian on flash (8-bit layout);
// a 16-bit bus gets the finished page with every byte pair exchanged.
//
// Pure byte functions and map builders; the schemes own buffers and lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BadBlockMgr.h"

namespace dlbmp {

inline constexpr uint32_t kHeaderBytes = 32;
inline constexpr uint32_t kEntryFree = 0xFFFFFFFFu;      // free reserve block, and past the reserve
inline constexpr uint32_t kEntryBad = 0x7FFFFFFEu;       // listed bad (or given up)
inline constexpr uint32_t kEntryMapBlock = 0x7FFFFFFFu;  // one of the two block-map blocks
inline constexpr uint32_t kEntryReplaces = 0x80000000u;  // OR the replaced user block

// Entries a page of `data_bytes` holds.
constexpr uint32_t EntryCount(uint32_t data_bytes) { return data_bytes > kHeaderBytes ? (data_bytes - kHeaderBytes) / 4 : 0; }

// `value` with bit `bit` (below `width`, 16 or 32) set or cleared so that it
// holds an odd number of ones (`odd`) or an even one. Only the low `width`
// bits are kept.
uint32_t WithParityBit(uint32_t value, bool odd, unsigned bit, unsigned width);

// The block-size code: the base-2 logarithm for 32 KiB to 2 MiB, else the
// byte count itself.
uint32_t BlockSizeCode(uint32_t block_data_bytes);

// The header fields that differ between the schemes.
struct HeaderFields {
    uint32_t blocks_below_reserve;  // stored with odd parity in bit 31
    uint32_t block_size_field;      // parity in bit 15 counted over all 32 bits, low 16 bits stored
    uint32_t reserve_blocks;        // low 16 bits, odd parity in bit 15
};

// Writes the whole page (data_bytes + spare_bytes) into `page`: header of
// copy `copy` (0 or 1), EntryCount entries from `entries`, spare all FF,
// then the pair exchange when `word_bytes` is 2. `page` must hold
// data_bytes + spare_bytes bytes and data_bytes must be at least 32.
void BuildPage(const HeaderFields& h, const uint32_t* entries, uint32_t copy, uint32_t data_bytes,
               uint32_t spare_bytes, uint32_t word_bytes, uint8_t* page);

// Exchanges bytes 2i and 2i + 1 of `bytes` bytes (an odd last byte stays).
void SwapPairs(uint8_t* p, size_t bytes);

// One socket's list as the builders see it: n entries in ascending block
// order; a builder sets replace_blk of the blocks it replaces and leaves the
// others untouched.
struct SocketList {
    BadBlockMgr::BadBlkTable* e;
    uint32_t n;
};

// The map of the 3.0 layer: listed reserve blocks marked bad (each entry
// index told to `on_reserve_bad`, from the highest block down), the map
// blocks on the first adjacent free pair, then replacements in list order
// from the top (`from_top`) or from below the map blocks. `entries` holds
// `entry_count` entries, at least `reserve`.
struct FromTopResult {
    uint32_t upper;           // upper block-map block; the lower is upper - 1
    bool pair_found;          // false: no two adjacent free entries, upper = top
    bool replacements_ran_out;  // a user block found no free reserve block
};
FromTopResult BlockMapFromTop(const SocketList& list, uint32_t dev_blocks, uint32_t reserve, bool from_top,
                              uint32_t* entries, uint32_t entry_count, void (*on_reserve_bad)(void*, uint32_t),
                              void* ctx);

// The top-run map: map blocks on the highest good pair (a lone good block
// between bad ones is given up), replacements from below them in list order,
// counting blocks below `fs_start` as boot blocks and replacing only blocks
// at most `bound`. `entry_value` gives the entry of a replaced block.
struct TopRunResult {
    uint32_t lower;  // copy 0
    uint32_t upper;  // copy 1
};
TopRunResult TopRunBuild(const SocketList& list, uint32_t dev_blocks, uint32_t bound, uint32_t fs_start,
                         uint32_t (*entry_value)(uint32_t block, uint32_t fs_start), uint32_t* entries,
                         uint32_t entry_count);

// Whether the top-run map of `list` (as TopRunBuild left it) reaches below
// `bound`: the lower map block, or the replacement of a block from
// `fs_start` to below `bound`, lies below it or off the device. The builder
// does not count given-up blocks, so a list within its budget can get there.
bool TopRunBelowBound(const SocketList& list, const TopRunResult& r, uint32_t dev_blocks, uint32_t bound,
                      uint32_t fs_start);

// The Hamming code of `count` bytes (column parities in bits 0-5, line
// parities of index bit k in bits 6 + 2k / 7 + 2k), complemented.
uint32_t DclEccGenerate(const uint8_t* data, uint32_t count);

}  // namespace dlbmp
