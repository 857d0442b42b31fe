// ID 142: the 3.0 layout with the top-run map and 6-byte sector codes in the
// spare area of both map copies.
#include <gmock/gmock.h>

#include "BBByteOrder.h"
#include "scheme_variant_rig.h"

using namespace skip2test;

namespace {

// Reads the bad-block map that the scheme generates on logical blocks 2000 and 2001 and checks its
// entries, its sector codes and the block translation that goes with it. The two copies take the
// highest pair of neighbouring good blocks, and replacements follow below them. Sockets fail when
// maps and replacements do not fit in the 48 blocks from 2000 up.
class Scheme142 : public SchemeTest {
protected:
    // Entries are 32-bit little-endian words that start at byte 32 of the copy's first page.
    std::vector<uint32_t> Entries(int d, uint32_t copy, uint32_t n) {
        ImageWindow w(0, 1);
        auto a = Page(2000 + copy, 0, w);
        std::vector<uint32_t> v;
        for (uint32_t k = 0; k < n; ++k) v.push_back(GetLE32(a.data[d] + 32 + 4 * k));
        return v;
    }
};

// Entry k describes block 2047 - k: B is a bad or given-up block, M a map copy, F an unused entry,
// and 0x80000000 + n the replacement of block n.
constexpr uint32_t F = 0xFFFFFFFFu, M = 0x7FFFFFFFu, B = 0x7FFFFFFEu;

TEST_F(Scheme142, SectorCodesOnBothCopies) {
    struct Case {
        uint8_t width;
        std::vector<uint8_t> code0;
    };
    // The 16-bit code is the 8-bit one with the two bytes of each word swapped.
    const Case cases[] = {{8, {0x0C, 0xDC, 0xFF, 0xFC, 0x08, 0x00}}, {16, {0xDC, 0x0C, 0xFC, 0xFF, 0x00, 0x08}}};
    for (const Case& c : cases) {
        auto p = rig.Params();
        p.data_width = c.width;
        // Sizes are in bus words, so 1024 and 32 words are the same 2048 and 64 bytes.
        if (c.width == 16) p.page_words = 1024, p.spare_words = 32;
        Build(142, p);
        ASSERT_FALSE(PowerUp({}));
        ImageWindow w(0, 1);
        for (uint32_t copy = 0; copy < 2; ++copy) {
            const uint8_t* s = Page(2000 + copy, 0, w).data[2] + 2048;
            for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(s[i], 0xFF) << i;
            EXPECT_EQ(std::vector<uint8_t>(s + 40, s + 46), c.code0) << int{c.width};
            for (uint32_t i = 46; i < 64; ++i) EXPECT_EQ(s[i], 0x00) << i;
        }
    }
}

TEST_F(Scheme142, TopRunMaps) {
    Build(142);
    ASSERT_FALSE(PowerUp({{10, 11, 2046}, {5, 2047}, {2000, 2001, 2003, 2010}, {}}));
    // On DUT 0 block 2046 is bad and leaves 2047 alone, so both are B; the maps take 2045 and
    // 2044, and blocks 10 and 11 move to 2043 and 2042.
    EXPECT_EQ(Entries(0, 0, 7), (std::vector<uint32_t>{B, B, M, M, 0x8000000A, 0x8000000B, F}));
    EXPECT_EQ(Entries(1, 1, 5), (std::vector<uint32_t>{B, M, M, 0x80000005, F}));
    EXPECT_EQ(Entries(2, 0, 48), [] {
        std::vector<uint32_t> v(48, F);
        v[0] = v[1] = M;
        return v;
    }());
    EXPECT_EQ(Map(10), (Phys{2043, 10, 10, 10}));
    EXPECT_EQ(Map(11), (Phys{2042, 11, 11, 11}));
    EXPECT_EQ(Map(5), (Phys{5, 2044, 5, 5}));
    // Logical 2000 is the lower block of each socket's map pair and 2001 the upper one.
    EXPECT_EQ(Map(2000), (Phys{2044, 2045, 2046, 2046}));
    EXPECT_EQ(Map(2001), (Phys{2045, 2046, 2047, 2047}));
    EXPECT_TRUE(rig.state.failed_masks.empty());
}

TEST_F(Scheme142, SocketsWhoseMapLeavesTheReserveFail) {
    Build(142);
    // 23 given-up lone blocks and 2 bad ones push the map and replacements
    // below the reserve although the list is within budget.
    std::vector<uint32_t> top;
    // Every second block is bad, so the reserve has no two good neighbours for the map copies.
    for (uint32_t b = 2000; b < 2048; b += 2) top.push_back(b);
    std::vector<uint32_t> with_user = top;
    with_user.insert(with_user.begin(), 7);
    std::vector<uint32_t> over;
    // These 47 replacements and two map copies would need 49 blocks, one more than the reserve
    // has.
    for (uint32_t b = 100; b < 147; ++b) over.push_back(b);
    ASSERT_FALSE(PowerUp({with_user, {}, over, {}}));
    // Mask bit 0 is the first socket, which the log lines below call DUT1.
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1, 0x4}));
    const auto log = LogAfterSelection();
    EXPECT_THAT(log, ::testing::Contains(std::string("Replacement blocks reach below the reserve on DUT1 \n")));
    EXPECT_THAT(log, ::testing::Contains(std::string("Reserved block array too small, need:47 blocks on DUT3 \n")));
}

TEST_F(Scheme142, SpareTooShortForTheCodes) {
    auto p = rig.Params(4096);
    p.pages_per_block = 32;
    // A 512-byte page has one sector, whose code ends at spare byte 40 + 6 = 46.
    p.page_words = 512;
    p.spare_words = 16;
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(142, p); }, &msg), 553);
    EXPECT_EQ(msg, "Sector codes need 46 spare bytes, the page has 16");
}

}  // namespace
