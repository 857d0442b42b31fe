// Pages of the re-mark block: notice, list and erased pages, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SkipVariantRules.h"

using namespace skiprules;

// Expected kinds start as Erased and are overridden for the four notice pages and the list page,
// so all 64 pages are checked.
TEST(Scheme238RemarkPages, PageKindsOf64PageBlock) {
    for (uint32_t p = 0; p < 64; ++p) {
        RemarkPage want = RemarkPage::Erased;
        if (p == 0 || p == 1 || p == 60 || p == 62) want = RemarkPage::Notice;
        if (p == 63) want = RemarkPage::List;
        EXPECT_EQ(RemarkPageKind(p, 64), want) << "page " << p;
    }
}

TEST(Scheme238RemarkPages, NoticePageDefaultPosition) {
    // The 0x5A fill appears nowhere in the expected page, so a byte the builder leaves unwritten
    // shows up.
    std::vector<uint8_t> page(2112, 0x5A);
    BuildRemarkNoticePage(page.data(), 2112, 2048, 24);
    const std::string text = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
    ASSERT_EQ(text.size(), 40u);
    for (size_t i = 0; i < 40; ++i) EXPECT_EQ(page[i], static_cast<uint8_t>(text[i])) << i;
    EXPECT_EQ(page[40], 0x00);
    for (size_t i = 41; i < 2112; ++i) EXPECT_EQ(page[i], i == 2096 ? 0x00 : 0xFF) << i;
}

// Odd main sizes lose their last byte before the position is added: 2047 with position 1 gives
// 2046 + 2 = 2048. Position 32 gives 2112, just past a 2112-byte page, and is not refused here.
// The largest position needs the 64-bit result.
TEST(Scheme238RemarkPages, NoticePageMarkPositions) {
    struct Case {
        uint32_t main, pos;
        uint64_t byte;
    } cases[] = {{2048, 0, 2048},  {2048, 24, 2096}, {2048, 31, 2110},
                 {2048, 32, 2112}, {2047, 1, 2048},  {2048, 0xFFFFFFFFu, 2048 + 2 * 0xFFFFFFFFull}};
    for (const auto& c : cases) EXPECT_EQ(RemarkMarkByte(c.main, c.pos), c.byte) << c.main << "/" << c.pos;
}

TEST(Scheme238RemarkPages, ListPageBigEndianThenZeros) {
    std::vector<uint8_t> page(2112, 0xAA);
    const uint32_t blocks[] = {100, 1500, 0x01020304};
    BuildRemarkListPage(blocks, 3, page.data(), 2112);
    const uint8_t head[] = {0, 0, 0, 0x64, 0, 0, 0x05, 0xDC, 1, 2, 3, 4};
    for (size_t i = 0; i < sizeof head; ++i) EXPECT_EQ(page[i], head[i]) << i;
    for (size_t i = sizeof head; i < 2112; ++i) ASSERT_EQ(page[i], 0x00) << i;

    // The same buffer is used again with a count of 0, so the entries of the first call must be
    // wiped and the whole page becomes zeros.
    BuildRemarkListPage(blocks, 0, page.data(), 2112);
    for (size_t i = 0; i < 2112; ++i) ASSERT_EQ(page[i], 0x00) << i;
}

// Ten bytes hold two entries of four. The third would need bytes 8 to 11, so it is dropped and the
// two bytes left over are zero.
TEST(Scheme238RemarkPages, ListPageDropsWhatDoesNotFit) {
    std::vector<uint8_t> page(10, 0xAA);
    const uint32_t blocks[] = {1, 2, 3};
    BuildRemarkListPage(blocks, 3, page.data(), 10);
    const uint8_t want[] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0};
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(page[i], want[i]) << i;
}

TEST(Scheme238RemarkPages, SwapPairsOddCountReachesByteN) {
    uint8_t b[] = {1, 2, 3, 4, 5, 6};
    // Pairs start at bytes 0 and 2, so an odd count of 3 also touches b[3]. Callers need one byte
    // more than the count, as with the 41-byte notice text.
    SwapPairs(b, 3);
    const uint8_t want[] = {2, 1, 4, 3, 5, 6};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(b[i], want[i]) << i;
}
