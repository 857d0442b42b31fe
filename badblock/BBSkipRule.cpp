// The skip rule as a fixed-point iteration: count the listed blocks in
// lo..p, move p on by that count and look again at the blocks just passed,
// until a round passes none. A listed block reached by p is counted in the
// next round and pushes p past it.
#include "BBSkipRule.h"

namespace {

template <typename BlockAt>
uint32_t SkipRuleApply(uint32_t n, BlockAt block_at, uint32_t logical, uint32_t start) {
    if (logical < start) return logical;
    uint64_t p = logical;
    uint64_t lo = start;
    for (;;) {
        uint64_t k = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t b = block_at(i);
            if (b >= lo && b <= p) ++k;
        }
        if (k == 0) break;
        lo = p + 1;
        p += k;
    }
    return p > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(p);
}

template <typename BlockAt>
uint32_t TopDownApply(uint32_t n, BlockAt block_at, uint32_t dev_blocks, uint32_t logical) {
    if (logical >= dev_blocks) return UINT32_MAX;
    int64_t p = logical;
    int64_t u = int64_t{dev_blocks} - 1;
    for (;;) {
        int64_t k = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const int64_t b = block_at(i);
            if (b >= p && b <= u) ++k;
        }
        if (k == 0) return static_cast<uint32_t>(p);
        u = p - 1;
        p -= k;
        if (p < 0) return UINT32_MAX;
    }
}

}  // namespace

uint32_t TopDownRuleBlock(const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t dev_blocks, uint32_t logical) {
    return TopDownApply(n, [list](uint32_t i) { return list[i].bad_blk; }, dev_blocks, logical);
}

uint32_t TopDownRuleBlock(const uint32_t* blocks, uint32_t n, uint32_t dev_blocks, uint32_t logical) {
    return TopDownApply(n, [blocks](uint32_t i) { return blocks[i]; }, dev_blocks, logical);
}

uint32_t SkipRuleBlock(const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t logical, uint32_t start) {
    return SkipRuleApply(n, [list](uint32_t i) { return list[i].bad_blk; }, logical, start);
}

uint32_t SkipRuleBlock(const uint32_t* blocks, uint32_t n, uint32_t logical, uint32_t start) {
    return SkipRuleApply(n, [blocks](uint32_t i) { return blocks[i]; }, logical, start);
}
