// The read-back window: settings, their fall-backs and the clamp to the
// blocks walked.
#include <gtest/gtest.h>

#include <optional>

#include "SkipVariantRules.h"

using namespace skiprules;

TEST(Scheme140ReadBackWindow, SettingsTable) {
    const auto none = std::nullopt;
    struct Case {
        uint32_t dev, image;
        bool move;
        std::optional<uint32_t> from, total;
        uint32_t start, count;
    } cases[] = {
        {2048, 2048, false, none, none, 0, 2048},
        {2048, 1000, false, none, none, 0, 1000},
        {2048, 3000, false, none, none, 0, 2048},
        {2048, 2048, true, 100, 50, 100, 50},
        {2048, 2048, false, 100, 50, 100, 50},
        {2048, 1000, false, 1000, none, 0, 1000},  // start not below min(dev, image): 0
        {2048, 1000, false, 999, none, 999, 1},    // clamped: in place ends at image block 999
        {2048, 2048, false, 100, 0, 100, 1948},    // total 0: min - start
        {2048, 1000, true, 100, 0, 100, 1000},     // total 0: min(dev - start, image)
        {2048, 2048, true, 1900, 0, 1900, 148},
        {2048, 2048, true, 2048, 10, 0, 10},       // start at the device end: 0
        {2048, 2048, true, 100, 2000, 100, 1948},  // too long: dev - start
        {2048, 500, true, 100, 600, 100, 500},     // more than the image: dev - start, cut to image
        {2048, 2048, true, 100, none, 100, 1948},  // start without count: clamped to the device
        {2048, 2048, false, 100, 1949, 100, 1948},
        {2048, 2048, true, 10, 0xFFFFFFFFu, 10, 2038},
    };
    for (const auto& c : cases) {
        const ReadBackWindow w = ReadBackWindowGet(c.dev, c.image, c.move, c.from, c.total);
        EXPECT_EQ(w.start, c.start) << c.dev << " " << c.image << " " << c.move;
        EXPECT_EQ(w.count, c.count) << c.dev << " " << c.image << " " << c.move;
    }
}

TEST(Scheme140ReadBackWindow, MembershipAndChipBlock) {
    const ReadBackWindow w{100, 50};
    EXPECT_FALSE(ReadBackInWindow(w, false, 99));
    EXPECT_TRUE(ReadBackInWindow(w, false, 100));
    EXPECT_TRUE(ReadBackInWindow(w, false, 149));
    EXPECT_FALSE(ReadBackInWindow(w, false, 150));
    EXPECT_TRUE(ReadBackInWindow(w, true, 0));
    EXPECT_TRUE(ReadBackInWindow(w, true, 49));
    EXPECT_FALSE(ReadBackInWindow(w, true, 50));
    EXPECT_EQ(ReadBackChipBlock(w, true, 20), 120u);
    EXPECT_EQ(ReadBackChipBlock(w, false, 120), 120u);
}
