// The relocation table in the last page of block 0 and the replacement rule
// behind it. Pure functions over the lists: no host, no state.
//
// Page layout as the target reads it on an 8-bit bus (u16 little-endian):
//   0 'N', 1 'R', 2 entry count n, then n entries of {bad block, replacement}
//   (low 16 bits each; the replacement shows 0xFFFF when the bad block lies
//   at or above N - R), 0xFF up to offset 3 + 4R, the image's bytes after.
// On a 16-bit bus every byte pair of the generated fields is exchanged.
#pragma once

#include <cstdint>

// Offset of the first image byte behind a table of `reserved` entries.
constexpr uint64_t RelocationTableBytes(uint32_t reserved) { return 4 + 4 * uint64_t{reserved}; }

// Replacement of each of the n bad blocks `bad` (ascending, distinct): the
// entry of rank r (1 for the lowest) gets the r-th block not in the list,
// counting down from `next` - 1. Blocks at or above `next` count in the ranks
// and are never skipped. A rank no such block is left for gets 0xFFFFFFFF.
void RelocationReplacements(const uint32_t* bad, uint32_t n, uint32_t next, uint32_t* repl);

// The same rule counting up from `start`: the entry of rank r gets the r-th
// block at or above `start` that is not in the list. Blocks below `start`
// count in the ranks and are never skipped. No upper bound: a rank past the
// 32-bit range gets 0xFFFFFFFF.
void RelocationReplacementsUp(const uint32_t* bad, uint32_t n, uint32_t start, uint32_t* repl);

// Fills the `page_bytes` bytes of `page` with 0xFF and writes the header and
// the n entries for a reserve of `reserved` blocks below `next`, in the byte
// order of `word_size` (1 or 2; any other leaves the page 0xFF). The caller
// guarantees RelocationTableBytes(reserved) <= page_bytes and n <= reserved.
void RelocationTableBuild(uint8_t* page, uint32_t page_bytes, const uint32_t* bad, const uint32_t* repl, uint32_t n,
                          uint32_t reserved, uint32_t next, uint32_t word_size);
