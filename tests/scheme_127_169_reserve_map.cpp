// Boot-area reserve map of the PAN no-map schemes.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "SkipSchemeMaps.h"

namespace {

// Checks that bad blocks below the reserve are moved to replacements taken from the top of the
// area downwards, passing over reserve blocks that are bad themselves, and that the build fails
// once the reserve runs out. With 512 blocks and 32 in reserve, the replacements come from 480 to
// 511.
TEST(Scheme127And169ReserveMap, Placement) {
    struct Case {
        std::vector<uint32_t> bad;
        std::map<uint32_t, uint32_t> moved;  // every other entry maps to itself
    };
    std::vector<uint32_t> top22{5};
    // With 490 to 511 all bad, the first good replacement for block 5 is 489.
    for (uint32_t b = 490; b < 512; ++b) top22.push_back(b);
    const Case cases[] = {
        {{}, {}},
        {{5, 100}, {{5, 511}, {100, 510}}},
        {{5, 100, 511}, {{5, 510}, {100, 509}}},
        {top22, {{5, 489}}},
        {{0, 479, 480, 600}, {{0, 511}, {479, 510}}},  // 480 is reserve, 600 above the area
    };
    for (const Case& c : cases) {
        // The filler value exposes an entry that the builder leaves unwritten.
        std::vector<uint32_t> map(512, 0xDEAD);
        ASSERT_TRUE(skipmaps::ReserveMapBuild(c.bad.data(), static_cast<uint32_t>(c.bad.size()), 512, 32, map.data()));
        for (uint32_t k = 0; k < 512; ++k) {
            auto it = c.moved.find(k);
            ASSERT_EQ(map[k], it == c.moved.end() ? k : it->second) << k;
        }
    }
}

TEST(Scheme127And169ReserveMap, ReserveExhausted) {
    std::vector<uint32_t> bad;
    for (uint32_t b = 0; b < 32; ++b) bad.push_back(10 + b);
    std::vector<uint32_t> map(512);
    EXPECT_TRUE(skipmaps::ReserveMapBuild(bad.data(), 32, 512, 32, map.data()));
    // Block 41 is the 32nd bad block, so it gets 511 - 31 = 480, the lowest reserve block.
    EXPECT_EQ(map[41], 480u);
    bad.push_back(300);  // the 33rd replacement would be block 479
    EXPECT_FALSE(skipmaps::ReserveMapBuild(bad.data(), 33, 512, 32, map.data()));
    EXPECT_EQ(skipmaps::CountBelow(bad.data(), 33, 42), 32u);
}

}  // namespace
