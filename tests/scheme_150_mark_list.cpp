// The special-mark list builder and the MLC page sets.
#include <gtest/gtest.h>

#include "SkipVariantRules.h"

using namespace skiprules;

// Checks the list layout, with the mark value at given positions, zeros between them and 15 from
// the given length on, and which pages of image block 0 are skipped.
TEST(Scheme150MarkList, FillPattern) {
    uint16_t list[9];
    const uint32_t pos[] = {0, 1, 5};
    MarkListFill(list, 9, 6, pos, 3, kMarkLowByteAny);
    const uint16_t want[] = {3, 3, 0, 0, 0, 3, 15, 15, 15};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(list[i], want[i]) << i;
}

TEST(Scheme98MlcPageSets, OnlyImageBlockZero) {
    for (uint32_t p = 0; p < 128; ++p) {
        // The sets differ in their low pages, while both include the last two pages, 126 and 127.
        const bool mlc = p >= 2 && p <= 5;
        const bool mlc2 = p >= 4 && p <= 9;
        EXPECT_EQ(MlcPageSkipped(kMlcSet, 0, p), mlc || p >= 126) << p;
        EXPECT_EQ(MlcPageSkipped(kMlc2Set, 0, p), mlc2 || p >= 126) << p;
        EXPECT_FALSE(MlcPageSkipped(kMlcSet, 1, p));
        EXPECT_FALSE(MlcPageSkipped(kMlc2Set, 1, p));
    }
}
