// Zone placement of the thousand-logical-block schemes.
#include <gtest/gtest.h>

#include <vector>

#include "SkipSchemeMaps.h"

namespace {

TEST(Scheme21And54ZonePlace, StartsAndZones) {
    struct Case {
        bool first_extra;
        uint32_t logical, zone, start;
    };
    // The start is zone * 1024 plus the offset within the zone. With the extra block in zone 0,
    // logical 2000 has offset 2000 - 1001 = 999 in zone 1, hence 1024 + 999 = 2023, and 2001 opens
    // zone 2 at 2048.
    const Case cases[] = {
        {true, 0, 0, 0},       {true, 1000, 0, 1000}, {true, 1001, 1, 1024},
        {true, 2000, 1, 2023}, {true, 2001, 2, 2048}, {false, 999, 0, 999},
        {false, 1000, 1, 1024}, {false, 1999, 1, 2023}, {false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const skipmaps::ZonePlace z = skipmaps::ZonePlaceGet(c.first_extra, c.logical);
        EXPECT_EQ(z.zone, c.zone) << c.first_extra << " " << c.logical;
        EXPECT_EQ(z.start, c.start) << c.first_extra << " " << c.logical;
    }
    // The list holds the edges of the zones: 1023 still counts for zone 0, 1024 and 2047 for zone
    // 1, 2048 for zone 2.
    const std::vector<uint32_t> bad{3, 1023, 1024, 2047, 2048};
    EXPECT_EQ(skipmaps::ZoneBadCount(bad.data(), 5, 0), 2u);
    EXPECT_EQ(skipmaps::ZoneBadCount(bad.data(), 5, 1), 2u);
    EXPECT_EQ(skipmaps::ZoneBadCount(bad.data(), 5, 2), 1u);
}

}  // namespace
