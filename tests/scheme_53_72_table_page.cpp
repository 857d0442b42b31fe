// The MODE4 / MODE5 table page.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SkipSchemePages.h"

namespace {

// Calls the page builder directly, with no manager or rig. The flag in the layout picks the width
// of the count field, three bytes when false and four when true, and this decides where the list
// begins.
TEST(Scheme53And72TablePage, Layouts) {
    const skippages::TableBlockLayout mode4{"NAND128MMODE4", false};
    const skippages::TableBlockLayout mode5{"NAND002GMODE5", true};
    const uint32_t bad[2] = {0x123, 0x456};
    struct Case {
        const skippages::TableBlockLayout* layout;
        uint32_t n;
        std::vector<uint8_t> head;  // bytes 0.. up to the end of the list
    };
    const Case cases[] = {
        {&mode4, 0, {'N', 'A', 'N', 'D', '1', '2', '8', 'M', 'M', 'O', 'D', 'E', '4', 0, 0xFF, 0xFF, 1, 0, 0}},
        {&mode5, 0, {'N', 'A', 'N', 'D', '0', '0', '2', 'G', 'M', 'O', 'D', 'E', '5', 0, 0xFF, 0xFF, 1, 0, 0, 0}},
        {&mode4, 2, {'N', 'A', 'N', 'D', '1', '2', '8', 'M', 'M', 'O', 'D', 'E', '4', 0, 0xFF, 0xFF, 3, 0, 0,
                     0x23, 0x01, 0x56, 0x04}},
        {&mode5, 2, {'N', 'A', 'N', 'D', '0', '0', '2', 'G', 'M', 'O', 'D', 'E', '5', 0, 0xFF, 0xFF, 3, 0, 0, 0,
                     0x23, 0x01, 0x56, 0x04}},
    };
    // The same two-entry array is passed even when n is 0, so the builder has to go by the count
    // and must not write entries just because a list is there.
    for (const Case& c : cases) {
        // Zeros rather than 0xFF, so that the fill behind the list is proved to be written.
        std::vector<uint8_t> page(2112, 0);
        skippages::BuildTableBlockPage(*c.layout, bad, c.n, page.data(), 2112);
        EXPECT_EQ(std::memcmp(page.data(), c.head.data(), c.head.size()), 0) << c.layout->signature << c.n;
        for (size_t i = c.head.size(); i < page.size(); ++i) ASSERT_EQ(page[i], 0xFF) << i;
    }
}

TEST(Scheme53And72TablePage, Mode5CountKeepsSixteenBits) {
    const skippages::TableBlockLayout mode5{"NAND002GMODE5", true};
    // 299 entries give a stored count of 300, the first round number here that does not fit in one
    // byte. The repeated 7 also shows that duplicates are written as they come.
    std::vector<uint32_t> bad(299, 7);
    std::vector<uint8_t> page(2112, 0);
    skippages::BuildTableBlockPage(mode5, bad.data(), 299, page.data(), 2112);
    // 300 is 0x12C, so byte 16 holds 0x2C and byte 17 holds 1.
    EXPECT_EQ(page[16], 300 & 0xFF);
    EXPECT_EQ(page[17], 300 >> 8);
    EXPECT_EQ(page[18], 0);
    EXPECT_EQ(page[19], 0);
    // The last entry, index 298, starts at 20 + 596 = 616; byte 618 is the first one behind the
    // list.
    EXPECT_EQ(page[20 + 2 * 298], 7);
    EXPECT_EQ(page[20 + 2 * 299], 0xFF);
}

}  // namespace

#include "SkipSchemeMaps.h"

namespace {

TEST(Scheme53And72TablePage, Counts) {
    struct Case {
        bool mode5;
        uint32_t image, dev, off, max, prog, read, need;
    };
    // In each row the good blocks needed are read + off + 1, the extra one being the table: 100 +
    // 3 + 1 = 104. The two modes differ only for the short image without an offset, where prog is
    // 101 or 100. With offset 3 the large image shrinks to 2048 - 40 - 3 = 2005.
    const Case cases[] = {
        {false, 100, 2048, 0, 40, 101, 100, 101},   {true, 100, 2048, 0, 40, 100, 100, 101},
        {false, 2100, 2048, 0, 40, 2009, 2008, 2009}, {true, 2100, 2048, 0, 40, 2009, 2008, 2009},
        {false, 2048, 2048, 3, 40, 2005, 2005, 2009}, {true, 2048, 2048, 3, 40, 2005, 2005, 2009},
        {true, 100, 2048, 3, 40, 100, 100, 104},
    };
    for (const Case& c : cases) {
        const skipmaps::TableBlockCounts n = skipmaps::TableBlockCountsGet(c.mode5, c.image, c.dev, c.off, c.max);
        EXPECT_EQ(n.prog, c.prog) << c.mode5 << " " << c.image << " " << c.off;
        EXPECT_EQ(n.read, c.read) << c.mode5 << " " << c.image << " " << c.off;
        EXPECT_EQ(skipmaps::TableBlockGoodNeeded(n, c.off), c.need);
    }
}

}  // namespace
