// Relocation table page and replacement rule, as pure functions.
#include <gtest/gtest.h>

#include <vector>

#include "schemes/relocation/RelocationTablePage.h"

namespace {

// Runs the two pure functions behind the relocation table over small case lists. The first gives
// each bad block a good one, searching down from the block below N; the second writes those pairs
// into a page. Neither needs a manager or a host, so the replacement lists and page bytes here are
// worked out by hand.
TEST(RelocationReplacements, TakesGoodBlocksDownFromNext) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;
        uint32_t next;
        std::vector<uint32_t> repl;
    };
    const uint32_t none = 0xFFFFFFFFu;
    // With N = 2048 and bad blocks 5 and 2047, the search starts at 2047, finds it bad, gives 2046
    // to block 5 and 2045 to 2047 itself.
    const Case cases[] = {
        {"spread", {5, 700, 2040}, 2048, {2047, 2046, 2045}},
        {"top block bad is skipped", {5, 2047}, 2048, {2046, 2045}},
        {"run of bad blocks at the top", {3, 2045, 2046, 2047}, 2048, {2044, 2043, 2042, 2041}},
        {"blocks above N rank but are not skipped", {5, 998, 1500}, 1000, {999, 997, 996}},
        {"no good block left", {0, 1, 2}, 3, {none, none, none}},
        {"partly placeable", {1, 2}, 2, {0, none}},
        {"empty list", {}, 2048, {}},
    };
    for (const Case& c : cases) {
        // The filler 12345 exposes an entry left unwritten, since a block without a replacement
        // must get 0xFFFFFFFF.
        std::vector<uint32_t> repl(c.bad.size(), 12345);
        RelocationReplacements(c.bad.data(), static_cast<uint32_t>(c.bad.size()), c.next, repl.data());
        EXPECT_EQ(repl, c.repl) << c.name;
    }
}

TEST(RelocationReplacements, TakesGoodBlocksUpFromStart) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;
        uint32_t start;
        std::vector<uint32_t> repl;
    };
    const uint32_t none = 0xFFFFFFFFu;
    const Case cases[] = {
        {"start block bad is skipped", {5, 2009}, 2008, {2008, 2010}},
        {"run at the start", {3, 1948, 1949, 1950}, 1948, {1951, 1952, 1953, 1954}},
        {"blocks below the start rank but are not skipped", {5, 6, 2030}, 2020, {2020, 2021, 2022}},
        {"past the device end is not bounded", {1, 2}, 2047, {2047, 2048}},
        {"32-bit range runs out", {1, 0xFFFFFFFEu}, 0xFFFFFFFEu, {none, none}},
        {"empty list", {}, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> repl(c.bad.size(), 12345);
        RelocationReplacementsUp(c.bad.data(), static_cast<uint32_t>(c.bad.size()), c.start, repl.data());
        EXPECT_EQ(repl, c.repl) << c.name;
    }
}

TEST(RelocationTableBuild, BytesPerBusWidth) {
    const uint32_t bad[2] = {5, 2047};
    const uint32_t repl[2] = {2046, 2045};
    struct Case {
        uint32_t word_size;
        uint32_t n;
        std::vector<uint8_t> head;
    };
    const Case cases[] = {
        {1, 2, {0x4E, 0x52, 0x02, 0x00, 0x05, 0x00, 0xFE, 0x07, 0xFF, 0x07, 0xFF, 0xFF}},
        {2, 2, {0x52, 0x4E, 0x00, 0x02, 0x00, 0x05, 0x07, 0xFE, 0x07, 0xFF, 0xFF, 0xFF}},
        {1, 0, {0x4E, 0x52, 0x00, 0x00}},
        {4, 2, {}},  // no layout for this bus: all 0xFF
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> page(2112, 0);
        // The reserve starts at 2048 - 16 = 2032, so bad block 2047 is listed with 0xFFFF and its
        // replacement 2045 is dropped.
        RelocationTableBuild(page.data(), 2112, bad, repl, c.n, 16, 2048, c.word_size);
        for (size_t i = 0; i < page.size(); ++i)
            ASSERT_EQ(page[i], i < c.head.size() ? c.head[i] : 0xFF) << "word size " << c.word_size << " byte " << i;
    }
}

TEST(RelocationTableBuild, ReserveStartFollowsNext) {
    // N = 1000, R = 16: the reserve starts at 984; 983 keeps its replacement.
    const uint32_t bad[3] = {983, 984, 70000};
    const uint32_t repl[3] = {999, 998, 997};
    std::vector<uint8_t> page(2112, 0);
    RelocationTableBuild(page.data(), 2112, bad, repl, 3, 16, 1000, 1);
    const std::vector<uint8_t> head = {0x4E, 0x52, 3,    0,    0xD7, 0x03, 0xE7, 0x03,
                                       0xD8, 0x03, 0xFF, 0xFF, 0x70, 0x11, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 16), head);  // 70000: low 16 bits 0x1170
    // Four header bytes and 16 pairs of four bytes.
    EXPECT_EQ(RelocationTableBytes(16), 68u);
}

}  // namespace
