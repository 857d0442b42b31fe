// Pure mapping decisions of the skip-partition schemes: how one partition's
// logical blocks go onto a socket's good device blocks. Inputs are a socket's
// listed bad blocks in ascending order without repeats (SortedBadList) and
// block numbers; nothing here talks to the host.
#pragma once

#include <cstdint>

namespace partwalk {

inline constexpr uint32_t kNoBlock = 0xFFFFFFFFu;  // map entry: no device block

// Sorts the n blocks in place and drops repeats; answers the new count.
// Lists are ascending at power-up, but a rebuild after marking appends.
uint32_t SortedBadList(uint32_t* blocks, uint32_t n);

// Listed blocks b with lo <= b <= hi.
uint32_t CountInRange(const uint32_t* blocks, uint32_t n, uint32_t lo, uint32_t hi);

// One partition walk. Device blocks are taken from `phys_first` on, listed
// ones passed over; logical blocks logical_first..logical_last get them in
// order. Inside [pair_first, pair_last] (when `paired`) logical blocks go in
// twos onto two adjacent good device blocks, a device pair with either block
// listed being given up whole; pairs count from wherever the walk stands.
// The walk never stops at the partition's end: with too few good blocks the
// entries run past it. map[logical_first..logical_last] is written.
struct Walk {
    uint32_t phys_first;
    uint32_t logical_first;
    uint32_t logical_last;
    bool paired = false;
    uint32_t pair_first = 0;  // logical == device numbers of the paired range
    uint32_t pair_last = 0;   // inclusive; the range holds an even number of blocks
};
void PartitionWalk(const uint32_t* blocks, uint32_t n, const Walk& w, uint32_t* map);

// Block of a page number (truncating) and blocks of a page count (rounded up).
inline uint32_t PageBlock(uint32_t page, uint32_t pages_per_block) { return page / pages_per_block; }
inline uint32_t PagesToBlocks(uint32_t pages, uint32_t pages_per_block) {
    return pages / pages_per_block + (pages % pages_per_block ? 1 : 0);
}

}  // namespace partwalk
