// Test-side oracle of the skip placement, written independently of the
// module: walk the blocks upward from the start block, pass over the bad
// ones and count the good ones. Blocks below the start map to themselves.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace skiporacle {

// The physical block of `logical` on a socket whose bad blocks are `bad`
// (any order); may lie beyond the device, the caller checks.
inline uint32_t Place(const std::vector<uint32_t>& bad, uint32_t logical, uint32_t start = 0) {
    if (logical < start) return logical;
    const std::set<uint32_t> is_bad(bad.begin(), bad.end());
    uint32_t good_seen = 0;
    for (uint32_t p = start;; ++p) {
        if (is_bad.count(p) != 0) continue;
        if (good_seen == logical - start) return p;
        ++good_seen;
    }
}

// Placement of logical blocks 0 .. n - 1.
inline std::vector<uint32_t> Map(const std::vector<uint32_t>& bad, uint32_t n, uint32_t start = 0) {
    std::vector<uint32_t> m(n);
    for (uint32_t l = 0; l < n; ++l) m[l] = Place(bad, l, start);
    return m;
}

}  // namespace skiporacle
