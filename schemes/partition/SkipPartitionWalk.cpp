// Skip-partition walks (see SkipPartitionWalk.h).
#include "SkipPartitionWalk.h"

#include <algorithm>

namespace partwalk {

// Places logical blocks on good device blocks with one forward pass over a bad-block list.
// SortedBadList must prepare that list, because PartitionWalk's cursor does not move back and
// would miss entries out of order.
uint32_t SortedBadList(uint32_t* blocks, uint32_t n) {
    std::sort(blocks, blocks + n);
    return static_cast<uint32_t>(std::unique(blocks, blocks + n) - blocks);
}

uint32_t CountInRange(const uint32_t* blocks, uint32_t n, uint32_t lo, uint32_t hi) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (lo <= blocks[i] && blocks[i] <= hi) ++count;
    return count;
}

void PartitionWalk(const uint32_t* blocks, uint32_t n, const Walk& w, uint32_t* map) {
    uint32_t phys = w.phys_first;
    uint32_t i = 0;  // list cursor
    auto pass_below = [&](uint32_t limit) {
        while (i < n && blocks[i] < limit) ++i;
    };
    // 64-bit logical so a walk ending at 0xFFFFFFFF still ends.
    for (uint64_t logical = w.logical_first; logical <= w.logical_last;) {
        const auto l = static_cast<uint32_t>(logical);
        // The last comparison keeps l + 1 inside the range to be written; a lone final block takes
        // the single-block branch.
        if (w.paired && w.pair_first <= l && l <= w.pair_last && l < w.logical_last) {
            pass_below(phys);
            // With phys 100 and block 101 listed, the pair 100/101 is dropped and 102/103 tried
            // next, so one bad block costs two device blocks.
            while (i < n && (blocks[i] == phys || blocks[i] == phys + 1)) {
                while (i < n && (blocks[i] == phys || blocks[i] == phys + 1)) ++i;
                phys += 2;
            }
            map[l] = phys;
            map[l + 1] = phys + 1;
            logical += 2;
            phys += 2;
        } else {
            pass_below(phys);
            while (i < n && blocks[i] == phys) {
                ++phys;
                ++i;
            }
            map[l] = phys;
            ++logical;
            ++phys;
        }
    }
}

}  // namespace partwalk
