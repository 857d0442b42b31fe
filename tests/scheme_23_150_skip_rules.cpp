// The skip rule over a plain list and the special-mark list builder.
#include <gtest/gtest.h>

#include <vector>

#include "SkipVariantRules.h"

using namespace skiprules;

// Bad blocks below start are ignored: with {3, 5} and start 4, logical 5 passes only block 5 and
// gives 6. A logical block below start comes back unchanged, even if it is bad. The last row shows
// the result growing past 32 bits.
TEST(Scheme23SkipRule, PlacementTable) {
    struct Case {
        std::vector<uint32_t> bad;
        uint32_t logical, start;
        uint64_t phys;
    } cases[] = {
        {{}, 7, 0, 7},          {{3, 4}, 3, 0, 5},     {{3, 4}, 2, 0, 2},   {{3, 4}, 4, 0, 6},
        {{3, 5}, 3, 0, 4},      {{3, 5}, 4, 0, 6},     {{5, 3}, 4, 0, 6},   {{3, 5}, 5, 4, 6},
        {{3, 5}, 3, 4, 3},      {{0}, 0, 0, 1},        {{0, 1}, 0, 0, 2},   {{2047}, 2047, 0, 2048},
        {{0xFFFFFFFFu}, 0xFFFFFFFFu, 0, 0x100000000ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SkipPlace(c.bad.data(), static_cast<uint32_t>(c.bad.size()), c.logical, c.start), c.phys)
            << "logical " << c.logical << " start " << c.start;
}

// Nine entries with six usable: code 3 at positions 0, 1 and 5, zeros between them, and 15 from
// entry 6 to the end.
TEST(Scheme150MarkList, FillPattern) {
    uint16_t list[9];
    const uint32_t pos[] = {0, 1, 5};
    MarkListFill(list, 9, 6, pos, 3, kMarkLowByteAny);
    const uint16_t want[] = {3, 3, 0, 0, 0, 3, 15, 15, 15};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(list[i], want[i]) << i;
}

// The two sets differ in their low pages, 2 to 5 against 4 to 9, and share the last two pages, 126
// and 127. In block 1 none of the 128 pages is skipped.
TEST(Scheme98MlcPageSets, OnlyImageBlockZero) {
    for (uint32_t p = 0; p < 128; ++p) {
        const bool mlc = p >= 2 && p <= 5;
        const bool mlc2 = p >= 4 && p <= 9;
        EXPECT_EQ(MlcPageSkipped(kMlcSet, 0, p), mlc || p >= 126) << p;
        EXPECT_EQ(MlcPageSkipped(kMlc2Set, 0, p), mlc2 || p >= 126) << p;
        EXPECT_FALSE(MlcPageSkipped(kMlcSet, 1, p));
        EXPECT_FALSE(MlcPageSkipped(kMlc2Set, 1, p));
    }
}
