// ID 214: the map sectors with their reserve entries and sums, the
// replacements from the top, the map blocks and their translation, the
// bad-block limit and the reserve blocks the image must leave blank.
#include <gmock/gmock.h>

#include "BBByteOrder.h"
#include "schemes/filesystem/BBMgr_TD_HIFFS.h"
#include "scheme_variant_rig.h"

using namespace skip2test;

namespace {

using Bytes = std::vector<uint8_t>;
using Entry = std::pair<uint32_t, Bytes>;  // reserve entry u and its four bytes

// The L2 sector of a 2048-block chip with K = 40 (R = 2006) written out from
// its parts: entries 0 to 41 FF FF FF 00 and the rest FF FF FF FF unless
// listed, 00 from byte 492, the sum as given.
Bytes ExpectedSector(const std::vector<Entry>& entries, uint32_t sum) {
    Bytes s = {0x0E, 0xC7, 0xB3, 0x5D, 0x01, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t u = 0; u < 120; ++u) {
        Bytes e = u < 42 ? Bytes{0xFF, 0xFF, 0xFF, 0x00} : Bytes{0xFF, 0xFF, 0xFF, 0xFF};
        for (const Entry& x : entries)
            if (x.first == u) e = x.second;
        s.insert(s.end(), e.begin(), e.end());
    }
    s.resize(508, 0x00);
    const Bytes sb = {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum >> 16),
                      static_cast<uint8_t>(sum >> 24)};
    s.insert(s.end(), sb.begin(), sb.end());
    return s;
}

const Bytes kMap = {0xFC, 0xFF, 0xFF, 0x00};
const Bytes kBad = {0xF9, 0xFF, 0xFF, 0x00};

TEST(HiffsSectors, EntriesSumsAndReplacements) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;
        uint32_t map1, map2;              // physical blocks of L1 and L2
        std::vector<Entry> entries;       // entries other than FF FF FF 00 / FF FF FF FF
        uint32_t sum;                     // of the L2 sector
        std::vector<uint32_t> replaced;   // replacement of each listed block
    };
    const Case cases[] = {
        {"no bad block", {}, 2007, 2006, {{0, kMap}, {1, kMap}}, 0x87B3C691, {}},
        {"bad 100", {100}, 2007, 2006, {{0, kMap}, {1, kMap}, {41, {0x64, 0, 0, 0}}}, 0x86B3C6F6, {2047}},
        {"bad 100 and 2047",
         {100, 2047},
         2007,
         2006,
         {{0, kMap}, {1, kMap}, {40, {0x64, 0, 0, 0}}, {41, kBad}},
         0x86B3C6F0,
         {2046, 2047}},
        {"bad 2006", {2006}, 2008, 2007, {{0, kBad}, {1, kMap}, {2, kMap}}, 0x87B3C68B, {2006}},
        {"a run of listed blocks at the top",
         {5, 6, 2046, 2047},
         2007,
         2006,
         {{0, kMap}, {1, kMap}, {38, {6, 0, 0, 0}}, {39, {5, 0, 0, 0}}, {40, kBad}, {41, kBad}},
         0x85B3C692,
         {2045, 2044, 2046, 2047}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BadBlockMgr::BadBlkTable> list;
        for (uint32_t b : c.bad) list.push_back({b, 0});
        const uint32_t n = static_cast<uint32_t>(list.size());
        hiffs::ReplacementsAssign(list.data(), n, 2048, 2006);
        for (uint32_t k = 0; k < n; ++k) EXPECT_EQ(list[k].replace_blk, c.replaced[k]) << k;
        Bytes l2(512), l1(512);
        hiffs::MapSectorsBuild(l2.data(), l1.data(), list.data(), n, 2006, 40, c.map1, c.map2);
        const Bytes want = ExpectedSector(c.entries, c.sum);
        EXPECT_EQ(l2, want);
        Bytes want1 = ExpectedSector(c.entries, c.sum - 1);
        want1[4] = 0x00;
        EXPECT_EQ(l1, want1);
    }
}

class Hiffs : public SchemeTest {
protected:
    BBMgr_TD_HIFFS& Scheme() { return *dynamic_cast<BBMgr_TD_HIFFS*>(mgr.get()); }
};

TEST_F(Hiffs, InitializeListsTheMapBlocks) {
    ::testing::InSequence seq;
    EXPECT_CALL(rig.host, BlockUsageFlagSet(1, 2007u, 1));
    EXPECT_CALL(rig.host, BlockUsageFlagSet(1, 2006u, 1));
    EXPECT_CALL(rig.host, BlockUsageCommit());
    Build(214);
    EXPECT_THAT(LogAfterSelection(),
                ::testing::Contains("The two sectors(#2007, #2006) of sector table are reserved as 'BBM map blocks' "
                                    "and there should be empty in your data file\n"));
    EXPECT_EQ(Scheme().m_Reserve_StartBlk, 2006u);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 2048u);
}

TEST_F(Hiffs, MapBlocksAndReplacementsPerSocket) {
    Build(214);
    ASSERT_FALSE(PowerUp({{}, {100, 2047}, {2006}, {5, 6, 2046, 2047}}));
    EXPECT_EQ(Map(2007), (Phys{2007, 2007, 2008, 2007}));  // L1
    EXPECT_EQ(Map(2006), (Phys{2006, 2006, 2007, 2006}));  // L2
    EXPECT_EQ(Map(100), (Phys{100, 2046, 100, 100}));
    EXPECT_EQ(Map(6), (Phys{6, 6, 6, 2044}));
    EXPECT_EQ(Map(2047), (Phys{2047, 2047, 2047, 2047}));
    EXPECT_EQ(Map(99), (Phys{99, 99, 99, 99}));

    ImageWindow w(2006, 2);
    const PageAnswer l1 = Page(2007, 0, w), l2 = Page(2006, 0, w);
    ASSERT_EQ(l1.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    ASSERT_EQ(l2.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(GetLE32(l2.data[0] + 508), 0x87B3C691u);
    EXPECT_EQ(GetLE32(l1.data[0] + 508), 0x87B3C690u);
    EXPECT_EQ(l1.data[0][4], 0x00);
    EXPECT_EQ(l2.data[0][4], 0x01);
    EXPECT_EQ(Bytes(l2.data[2] + 12, l2.data[2] + 24), (Bytes{0xF9, 0xFF, 0xFF, 0, 0xFC, 0xFF, 0xFF, 0, 0xFC, 0xFF, 0xFF, 0}));
    EXPECT_EQ(Bytes(l1.data[1] + 12 + 160, l1.data[1] + 12 + 168), (Bytes{0x64, 0, 0, 0, 0xF9, 0xFF, 0xFF, 0}));
    for (int d = 0; d < 4; ++d)
        for (uint32_t i = 512; i < 2112; ++i) ASSERT_EQ(l1.data[d][i], 0xFF) << d << " " << i;
    // Pages after page 0 come from the image.
    const PageAnswer p1 = Page(2007, 1, w);
    EXPECT_EQ(p1.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(p1.data[0], w.Page(2007, 1));

    // A later power-up rebuilds the sectors from the new lists.
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    EXPECT_EQ(Map(2006), (Phys{2006, 2006, 2006, 2006}));
    EXPECT_EQ(GetLE32(Page(2006, 0, w).data[3] + 508), 0x87B3C691u);
}

TEST_F(Hiffs, BadBlockLimit) {
    // K = 118: the reserve fills all 120 entries.
    Build(214, rig.Params(2048, 2048, 118));
    EXPECT_EQ(Scheme().m_Map_LogBlk_1, 2048u - 119u);
    ASSERT_FALSE(PowerUp({}));
    ImageWindow w(2048 - 120, 2);
    const uint8_t* s = Page(2048 - 120, 0, w).data[0];
    EXPECT_EQ(Bytes(s + 12 + 4 * 119, s + 12 + 4 * 120), (Bytes{0xFF, 0xFF, 0xFF, 0x00}));

    rig.state.evtlog.clear();
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(214, rig.Params(2048, 2048, 119)); }, &msg), 553);
    EXPECT_EQ(msg, "Too many bad block allowed");
    EXPECT_THAT(rig.state.evtlog,
                ::testing::Contains("ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #119\n"));

    EXPECT_EQ(bbrig::RaisedCode([&] { Build(214, rig.Params(2048, 41)); }, &msg), 553);
}

TEST_F(Hiffs, ReserveBlocksTheImageMustLeaveBlank) {
    Build(214);
    ASSERT_FALSE(PowerUp({{5}, {}, {}, {}}));
    ImageWindow w(2000, 48);
    for (uint32_t b = 2008; b < 2048; ++b)
        for (uint32_t p = 0; p < 64; ++p) std::fill_n(w.Page(b, p), 2112, 0xFF);
    struct Case {
        uint32_t blk, page;
        bool data;     // the image holds data there
        int outcome;   // 0 image page, 1 left out, 553 refused
    };
    const Case cases[] = {
        {2008, 0, false, 1}, {2047, 63, false, 1}, {2030, 7, false, 1},  // erased: not programmed anywhere
        {2008, 0, true, 553}, {2047, 5, true, 553},                       // data: the job stops
        {2005, 3, true, 0},                                               // below the reserve: the image's
        {2007, 9, true, 0}, {2006, 1, true, 0},                           // map blocks after page 0: the image's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blk << "/" << c.page);
        if (c.data) std::fill_n(w.Page(c.blk, c.page), 2112, 0x5A);
        std::string msg;
        PageAnswer a{};
        const int code = bbrig::RaisedCode([&] { a = Page(c.blk, c.page, w); }, &msg);
        if (c.outcome == 553) {
            EXPECT_EQ(code, 553);
            EXPECT_EQ(msg, "image data in block " + std::to_string(c.blk) + ", which must be empty");
        } else {
            ASSERT_EQ(code, -1);
            EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
            for (int d = 0; d < 4; ++d) EXPECT_EQ(a.data[d], c.outcome == 1 ? nullptr : w.Page(c.blk, c.page));
        }
        std::fill_n(w.Page(c.blk, c.page), 2112, 0xFF);
    }
    // A single non-FF spare byte is data too.
    w.Page(2040, 2)[2111] = 0xFE;
    EXPECT_EQ(bbrig::RaisedCode([&] { Page(2040, 2, w); }), 553);
}

}  // namespace
