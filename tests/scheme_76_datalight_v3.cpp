// ID 76: reserve at the top, user blocks in place or replaced, two block-map
// copies on adjacent good reserve blocks, per-socket budget checks.
#include <gmock/gmock.h>

#include "BBByteOrder.h"
#include "scheme_variant_rig.h"

using namespace skip2test;

namespace {

class Scheme76 : public SchemeTest {
protected:
    uint32_t Entry(int d, uint32_t copy, uint32_t k) {
        ImageWindow w(0, 1);
        auto a = Page(2000 + copy, 0, w);
        return GetLE32(a.data[d] + 32 + 4 * k);
    }
};

TEST_F(Scheme76, LayoutWithoutBadBlocks) {
    EXPECT_CALL(rig.host, BlockUsageFlagSet(1, 2000u, 1));
    EXPECT_CALL(rig.host, BlockUsageFlagSet(1, 2001u, 1));
    Build(76);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2002u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 2000u);
    EXPECT_EQ(LogAfterSelection().back(), "Max user data size = 270336000 bytes");
    ASSERT_FALSE(PowerUp({}));
    EXPECT_EQ(Map(2000), (Phys{2046, 2046, 2046, 2046}));
    EXPECT_EQ(Map(2001), (Phys{2047, 2047, 2047, 2047}));
    EXPECT_EQ(Map(1999), (Phys{1999, 1999, 1999, 1999}));

    ImageWindow w(0, 1);
    for (uint32_t copy = 0; copy < 2; ++copy) {
        auto a = Page(2000 + copy, 0, w);
        EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        EXPECT_EQ(GetLE16(a.data[0] + 14), copy ? 0xFFFFu : 0u);
        EXPECT_EQ(GetLE32(a.data[0] + 8), 0x800007D0u);
        EXPECT_EQ(GetLE32(a.data[0] + 32), 0x7FFFFFFFu);
        EXPECT_EQ(GetLE32(a.data[0] + 36), 0x7FFFFFFFu);
        EXPECT_EQ(GetLE32(a.data[0] + 40), 0xFFFFFFFFu);
        for (uint32_t i = 2048; i < 2112; ++i) EXPECT_EQ(a.data[3][i], 0xFF);
    }
    auto blank = Page(2001, 5, w);
    EXPECT_EQ(blank.mode, BadBlockMgr::DATA_MODE_COMMON);
    for (uint32_t i = 0; i < 2112; ++i) ASSERT_EQ(blank.data[0][i], 0xFF);
    EXPECT_EQ(mgr->NumWordsProgPerPageGet(2000, 3), 2112u);
    EXPECT_EQ(mgr->NumWordsReadPerPageGet(5, 0), 2112u);
    EXPECT_EQ(bbrig::RaisedCode([&] { Page(2002, 0, w); }), 32);
}

TEST_F(Scheme76, ReplacementsPerSocket) {
    Build(76);
    ASSERT_FALSE(PowerUp({{10, 11, 2046}, {2047}, {}, {5, 2000}}));
    EXPECT_EQ(Map(10), (Phys{2047, 10, 10, 10}));
    EXPECT_EQ(Map(11), (Phys{2043, 11, 11, 11}));
    EXPECT_EQ(Map(5), (Phys{5, 5, 5, 2045}));
    EXPECT_EQ(Map(2000), (Phys{2044, 2045, 2046, 2046}));
    EXPECT_EQ(Entry(0, 0, 0), 0x8000000Au);
    EXPECT_EQ(Entry(0, 1, 1), 0x7FFFFFFEu);
    EXPECT_EQ(Entry(0, 0, 4), 0x8000000Bu);
    EXPECT_EQ(Entry(1, 0, 0), 0x7FFFFFFEu);
    EXPECT_EQ(Entry(1, 0, 3), 0xFFFFFFFFu);
    EXPECT_EQ(Entry(3, 0, 47), 0x7FFFFFFEu);  // reserve block 2000, never replaced
    EXPECT_EQ(Entry(3, 0, 2), 0x80000005u);
    const auto log = LogAfterSelection();
    for (const char* line : {"RBA area bad blocks - Skt:0 Index:1", "RBA area bad blocks - Skt:1 Index:0",
                             "RBA area bad blocks - Skt:3 Index:2F"})
        EXPECT_THAT(log, ::testing::Contains(std::string(line)));
    EXPECT_TRUE(rig.state.failed_masks.empty());
}

std::vector<uint32_t> Seq(uint32_t from, uint32_t n, uint32_t step = 1) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(from + i * step);
    return v;
}

TEST_F(Scheme76, BudgetFailuresTakeOnlyTheirSocket) {
    Build(76);
    // 46 user blocks fit; 47 fail the socket (and run out of replacements
    // without ending the job); 24 alternating reserve blocks leave no pair.
    ASSERT_FALSE(PowerUp({Seq(100, 46), Seq(100, 47), Seq(2001, 24, 2), {}}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x2, 0x4}));
    const auto log = LogAfterSelection();
    EXPECT_THAT(log, ::testing::Contains(std::string("Reserved block array too small, need:47 blocks on DUT2 \n")));
    EXPECT_THAT(log, ::testing::Contains(
                         std::string("No two adjacent good reserve blocks for the block map on DUT3 \n")));
    EXPECT_EQ(Map(145), (Phys{2000, 2000, 145, 145}));

    rig.state.socket_fail_answer = 0;
    rig.state.failed_masks.clear();
    EXPECT_TRUE(PowerUp({{}, Seq(100, 47), {}, {}}));
}

TEST_F(Scheme76, SettingsAndGeometryErrors) {
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(76, rig.Params(2048, 2049)); }, &msg), 553);
    EXPECT_EQ(msg, "Image blks exceed device blks");
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(76, rig.Params(2048, 40)); }, &msg), 553);
    EXPECT_EQ(msg, "Image of 40 blocks is smaller than the reserve of 48 blocks");
    auto p = rig.Params(8192);
    p.page_words = 128;  // 24 entries for a reserve of 192
    p.spare_words = 4;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(76, p); }), 553);
    ON_CALL(rig.host, HostMemoryAlloc(::testing::_)).WillByDefault(::testing::Return(nullptr));
    Build(76);
    EXPECT_EQ(bbrig::RaisedCode([&] { PowerUp({}); }, &msg), 553);
    EXPECT_EQ(msg, "Malloc is not successful.");
}

TEST_F(Scheme76, SixteenBitBus) {
    auto p = rig.Params();
    p.data_width = 16;
    p.page_words = 1024;
    p.spare_words = 32;
    Build(76, p);
    ASSERT_EQ(mgr->HasSpecialBBmark(), 1);
    const uint16_t* m = mgr->GetSpecialBBmark();
    EXPECT_EQ(std::vector<uint16_t>(m, m + 7), (std::vector<uint16_t>{3, 0, 3, 0, 0, 0, 15}));
    ASSERT_FALSE(PowerUp({}));
    ImageWindow w(0, 1);
    auto a = Page(2000, 0, w);
    EXPECT_EQ(std::vector<uint8_t>(a.data[0], a.data[0] + 16),
              (std::vector<uint8_t>{0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7, 0x07, 0xD0, 0x80, 0x00, 0x80,
                                    0x11, 0x00, 0x00}));
    EXPECT_EQ(mgr->NumWordsProgPerPageGet(2000, 1), 1056u);
}

}  // namespace
