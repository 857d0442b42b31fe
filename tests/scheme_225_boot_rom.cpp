// ID 225 (Boot Rom) through the registry: the reserve's placement and both
// replacement directions, the 0xFFFF rule, the table page with its BCH code
// on both buses, the refusals and the socket failures.
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BBBch.h"
#include "scheme_variant_rig.h"

namespace {

using namespace skip2test;
using ::testing::_;

// Fixture whose two mocked host calls share one map, so a block the scheme clears through
// BlockUsageFlagSet reads back as 0 through BlockUsageFlagGet. Tests can also write the map by
// hand to play a host that leaves blocks out.
class BootRomTest : public SchemeTest {
protected:
    BootRomTest() {
        // The host's program list: every block set until the scheme clears it.
        ON_CALL(rig.host, BlockUsageFlagSet(1, _, _)).WillByDefault(::testing::Invoke([this](int, uint32_t b, int on) {
            cleared[b] = on == 0;
        }));
        ON_CALL(rig.host, BlockUsageFlagGet(1, _)).WillByDefault(::testing::Invoke([this](int, uint32_t b) {
            // The count test comes first because operator[] would insert an entry for each block
            // that is merely asked about.
            return cleared.count(b) && cleared[b] ? 0 : 1;
        }));
    }
    // Erases the three reserve settings before applying s, so a key left out of s is really absent
    // and the scheme's default or its missing-setting refusal is exercised. Other settings stay as
    // they are.
    void Settings(std::map<std::string, uint32_t> s) {
        for (const char* k : {"RBA area: Number of blocks", "Reserved block direction", "RBA area: Start block"})
            rig.state.settings.erase(k);
        for (const auto& [k, v] : s) rig.state.settings[k] = v;
    }
    // Same page in bytes as the 8-bit case: 1024 + 32 words of two bytes are 2048 + 64 bytes, so
    // the byte offsets in the tests hold for both buses.
    static BadBlockMgr::BB_SCHEME_PARAMS Wide(BadBlockMgr::BB_SCHEME_PARAMS p) {
        p.data_width = 16;
        p.page_words = 1024;
        p.spare_words = 32;
        return p;
    }
    static std::vector<uint8_t> Bytes(const uint8_t* p, size_t from, size_t n) { return {p + from, p + from + n}; }

    // Outlives Build, so a test that builds several schemes must clear it or blocks cleared for an
    // earlier reserve still count as left out.
    std::map<uint32_t, bool> cleared;
};

// The table bytes of an 8-bit bus: header and {bad, shown replacement} pairs.
std::vector<uint8_t> Table(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    std::vector<uint8_t> t = {0x4E, 0x52, static_cast<uint8_t>(entries.size()), 0};
    for (auto [b, r] : entries)
        for (uint32_t v : {b, r}) {
            t.push_back(static_cast<uint8_t>(v));
            t.push_back(static_cast<uint8_t>(v >> 8));
        }
    return t;
}

TEST_F(BootRomTest, ReserveDirectionAndTableEntries) {
    constexpr uint32_t kNone = 0xFFFF;
    struct Case {
        const char* name;
        std::map<std::string, uint32_t> settings;
        std::vector<uint32_t> bad;
        // Differs from entries for a bad block inside the reserve: it still translates to a
        // replacement, while the table shows 0xFFFF for it.
        std::vector<uint32_t> repl;                            // translation of each bad block
        std::vector<std::pair<uint32_t, uint32_t>> entries;    // as the table shows them
    };
    // Replacements pass over reserve blocks that are bad themselves. With R = 100 upward the
    // reserve starts at 1948; as 1948 is bad, block 5 gets 1949 and 1948 gets 1950. Bad blocks
    // just outside and just inside the reserve pin its lower edge: with start 1000, 999 shows its
    // replacement 1038 and 1000 shows 0xFFFF.
    const Case cases[] = {
        {"defaults downward", {{"RBA area: Number of blocks", 40}}, {5, 2009}, {2047, 2046}, {{5, 2047}, {2009, kNone}}},
        {"defaults upward", {{"RBA area: Number of blocks", 40}, {"Reserved block direction", 0}}, {5, 2009},
         {2008, 2010}, {{5, 2008}, {2009, kNone}}},
        {"direction 2 is upward", {{"RBA area: Number of blocks", 40}, {"Reserved block direction", 2}}, {5},
         {2008}, {{5, 2008}}},
        {"direction 1 is downward", {{"RBA area: Number of blocks", 40}, {"Reserved block direction", 1}}, {5},
         {2047}, {{5, 2047}}},
        {"R 100 downward", {{"RBA area: Number of blocks", 100}}, {5, 1947, 1948}, {2047, 2046, 2045},
         {{5, 2047}, {1947, 2046}, {1948, kNone}}},
        {"R 100 upward", {{"RBA area: Number of blocks", 100}, {"Reserved block direction", 0}}, {5, 1948},
         {1949, 1950}, {{5, 1949}, {1948, kNone}}},
        {"start 1000 ends the reserve at 1040", {{"RBA area: Number of blocks", 40}, {"RBA area: Start block", 1000}},
         {5, 999, 1000}, {1039, 1038, 1037}, {{5, 1039}, {999, 1038}, {1000, kNone}}},
        {"start 2020 keeps the end", {{"RBA area: Number of blocks", 40}, {"RBA area: Start block", 2020}},
         {5, 2007, 2008}, {2047, 2046, 2045}, {{5, 2047}, {2007, 2046}, {2008, kNone}}},
        {"start 2020 upward", {{"RBA area: Number of blocks", 40}, {"RBA area: Start block", 2020},
                               {"Reserved block direction", 0}},
         {5, 2020}, {2021, 2022}, {{5, 2021}, {2020, kNone}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings(c.settings);
        cleared.clear();
        // An image of 1000 blocks ends at 999, so the reserve from block 1000 stays clear of it; a
        // replacement inside the image would fail the socket.
        Build(225, rig.Params(2048, 1000));
        ASSERT_FALSE(PowerUp({c.bad, {}, {}, {}}));
        EXPECT_TRUE(rig.state.failed_masks.empty());
        for (size_t i = 0; i < c.bad.size(); ++i) {
            // Only DUT 0 is given bad blocks, so the other three must translate each block to
            // itself.
            const Phys want = {c.repl[i], c.bad[i], c.bad[i], c.bad[i]};
            EXPECT_EQ(Map(c.bad[i]), want) << c.bad[i];
        }
        ImageWindow w(0, 1);
        const PageAnswer a = Page(0, 63, w);
        ASSERT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        const uint32_t r = c.settings.at("RBA area: Number of blocks");
        const std::vector<uint8_t> t = Table(c.entries);
        EXPECT_EQ(Bytes(a.data[0], 0, t.size()), t);
        // With R = 40 the table area is 4 + 4 * 40 = 164 bytes, and what the entries leave free
        // must be 0xFF instead of image data.
        for (size_t i = t.size(); i < 4 + 4 * r; ++i) ASSERT_EQ(a.data[0][i], 0xFF) << i;
        EXPECT_EQ(Bytes(a.data[1], 0, 5), (std::vector<uint8_t>{0x4E, 0x52, 0, 0, 0xFF}));
    }
}

TEST_F(BootRomTest, ReserveLeavesProgramListAndBlockCounts) {
    // The last R device blocks leave the list whatever the start block.
    Settings({{"RBA area: Number of blocks", 40}, {"RBA area: Start block", 1000}});
    // These expectations name no action, so the fixture's defaults still run and fill the map.
    // Once they exist, a flag call for a block that none of them matches fails the test.
    for (uint32_t b = 2008; b < 2048; ++b) EXPECT_CALL(rig.host, BlockUsageFlagSet(1, b, 0));
    EXPECT_CALL(rig.host, BlockUsageFlagSet(1, 2007, _)).Times(0);
    EXPECT_CALL(rig.host, BlockUsageFlagSet(1, 1039, _)).Times(0);
    EXPECT_CALL(rig.host, BlockUsageCommit()).Times(::testing::AtLeast(1));
    // The verification after this build drops the expectations but keeps the ON_CALL defaults,
    // which the next Build relies on.
    Build(225, rig.Params(2048, 1000));
    ::testing::Mock::VerifyAndClearExpectations(&rig.host);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 1000u);
    Build(225);
    // With the image no longer the limit, the count is the device less the reserve: 2048 - 40 =
    // 2008.
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 2008u);

    // Before Initialize: R = 2 % of the device.
    rig.state.settings["Bad block handling type"] = 225;
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.flashapi_p = &rig.host;
    // The old manager goes first, because the argument of the next reset is evaluated before that
    // reset destroys anything; two managers would otherwise exist at once on the same host.
    mgr.reset(nullptr);
    mgr.reset(BadBlockMgr::Construct(&p, nullptr));
    // 2 % of 2048 is 40.96, cut to 40, which leaves 2008.
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);
}

TEST_F(BootRomTest, TablePageCarriesTheCodeOnBothBuses) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "16-bit" : "8-bit");
        Settings({{"RBA area: Number of blocks", 40}});
        Build(225, wide ? Wide(rig.Params()) : rig.Params());
        ImageWindow w(0, 1);
        uint8_t* img = w.Page(0, 63);
        for (size_t i = 0; i < 2112; ++i) img[i] = static_cast<uint8_t>(i * 13 + 1);
        ASSERT_FALSE(PowerUp({{9}, {}, {}, {}}));
        const PageAnswer a = Page(0, 63, w);
        for (int d = 0; d < 4; ++d) {
            const uint8_t* page = a.data[d];
            ASSERT_NE(page, nullptr);
            // On the 16-bit bus the two bytes of each word change places, so 'R' comes before 'N'.
            EXPECT_EQ(page[0], wide ? 0x52 : 0x4E);
            // The image's bytes behind the table, spare bytes 0 to 31, 62 and 63.
            EXPECT_EQ(std::memcmp(page + 164, img + 164, 2048 + 32 - 164), 0) << d;
            EXPECT_EQ(Bytes(page, 2110, 2), Bytes(img, 2110, 2)) << d;
            uint8_t ecc[30];
            // The expected code is computed from the page as served, table included, so it has to
            // be worked out for each DUT.
            CalBootRomEcc(page, ecc);
            std::vector<uint8_t> want(30);
            for (int m = 0; m < 30; ++m) want[m] = ecc[29 - m];
            if (wide)
                for (int i = 0; i < 15; ++i) want[2 * i] = ecc[28 - 2 * i], want[2 * i + 1] = ecc[29 - 2 * i];
            EXPECT_EQ(Bytes(page, 2048 + 32, 30), want) << d;
            EXPECT_EQ(page[2048 + 32], wide ? ecc[28] : ecc[29]);
            EXPECT_EQ(page[2048 + (wide ? 33 : 61)], wide ? ecc[29] : ecc[0]);
        }
        // DUT 0's entry changes the code.
        EXPECT_NE(Bytes(a.data[0], 2080, 30), Bytes(a.data[1], 2080, 30));
        // Every other page is the image's, pages 40 to 62 of block 0 included.
        for (uint32_t pg : {0u, 40u, 62u}) EXPECT_EQ(Page(0, pg, w).data[0], w.Page(0, pg)) << pg;
        EXPECT_EQ(bbrig::RaisedCode([&] { Page(0, 64, w); }), 40);
        // Block 2008 is the first one past the 2008 programmable blocks, just as page 64 is the
        // first past the block's end.
        EXPECT_EQ(bbrig::RaisedCode([&] { Page(2008, 0, w); }), 40);
    }
}

TEST_F(BootRomTest, Refusals) {
    struct Case {
        const char* name;
        int64_t reserved;  // -1: absent
        uint32_t page_words, spare_words;
        const char* message;  // null: accepted
    };
    // The table needs 4 + 4R bytes: 511 gives exactly 2048 and is accepted, 512 gives 2052 and is
    // refused.
    const Case cases[] = {
        {"missing", -1, 2048, 64, "Missed Special Feature 'RBA area: Number of blocks'"},
        {"over the device", 2049, 2048, 64, "the value of 'RBA area: Number of blocks' is over range!"},
        {"table past the data area", 512, 2048, 64, "No Enough space for the BB table\n"},
        {"table fills the data area", 511, 2048, 64, nullptr},
        {"small spare", 16, 2048, 16, "Only Large page devices supportted by this BBM now"},
        {"page too short for the code", 16, 512, 64, "Only Large page devices supportted by this BBM now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings({});
        if (c.reserved >= 0) rig.state.settings["RBA area: Number of blocks"] = static_cast<uint32_t>(c.reserved);
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
        p.page_words = c.page_words;
        p.spare_words = c.spare_words;
        std::string msg;
        // RaisedCode answers -1 when nothing was raised, and msg then stays empty.
        EXPECT_EQ(bbrig::RaisedCode([&] { Build(225, p); }, &msg), c.message ? 553 : -1);
        EXPECT_EQ(msg, c.message ? c.message : "");
    }
    // A bus of 32 bits has no table layout.
    Settings({{"RBA area: Number of blocks", 16}});
    // 512 + 16 words of four bytes again make 2048 + 64 bytes, so the size checks in Build pass
    // and the bus width is refused only at power-up, when the tables are made.
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.data_width = 32;
    p.page_words = 512;
    p.spare_words = 16;
    Build(225, p);
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { PowerUp({{}, {}, {}, {}}); }, &msg), 553);
    EXPECT_EQ(msg, "Not Supportted A\n");
    // A host without memory for the tables.
    ON_CALL(rig.host, HostMemoryAlloc(_)).WillByDefault(::testing::Return(nullptr));
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(225); }, &msg), 553);
    EXPECT_EQ(msg, "No Enough memory allocated\n");
}

TEST_F(BootRomTest, SocketFailures) {
    // Too many bad blocks, and a replacement inside the programmed image.
    Settings({{"RBA area: Number of blocks", 3}, {"RBA area: Start block", 1000}});
    Build(225, rig.Params(2048, 1500));
    // The reserve is 1000 to 1002, filled downward, and the image covers it. DUTs 0 and 2 fail on
    // their first replacement, 1002; DUT 1 has four bad blocks for three places; DUT 3 needs no
    // replacement and passes. The log counts sockets the other way round, so DUT 0 appears as
    // DUT4.
    const Lists lists = {{1, 2}, {1, 2, 3, 4}, {7}, {}};
    EXPECT_FALSE(PowerUp(lists));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1, 0x2, 0x4}));
    EXPECT_THAT(LogAfterSelection(),
                ::testing::IsSupersetOf({std::string("Replacement block 1002 lies in the image on DUT4 \n"),
                                         std::string("Found too many bad blocks: 4, on DUT3, max allowed is 3 \n"),
                                         std::string("Replacement block 1002 lies in the image on DUT2 \n")}));
    EXPECT_EQ(Map(1), (Phys{1, 1, 1, 1}));  // failed DUTs keep no replacements
    ImageWindow w(0, 1);
    const PageAnswer a = Page(0, 63, w);
    // A failed DUT is served no data, while the one still active gets its table page.
    EXPECT_EQ(a.data[0], nullptr);
    EXPECT_NE(a.data[3], nullptr);

    // The same reserve left out of the program list by the host is accepted.
    for (uint32_t b = 1000; b < 1003; ++b) cleared[b] = true;
    rig.state.failed_masks.clear();
    EXPECT_FALSE(PowerUp({{1, 2}, {}, {}, {}}));
    EXPECT_TRUE(rig.state.failed_masks.empty());
    EXPECT_EQ(Map(2), (Phys{1001, 2, 2, 2}));

    rig.state.socket_fail_answer = 0;
    // Blocks 1000 to 1002 are still cleared, so DUT 1 with its four bad blocks is the one left to
    // fail; the answer 0 makes that failure end the power-up.
    EXPECT_TRUE(PowerUp(lists));

    // Upward from 2020: the 29th replacement lies past the device end.
    Settings({{"RBA area: Number of blocks", 40}, {"RBA area: Start block", 2020}, {"Reserved block direction", 0}});
    rig.state.socket_fail_answer = 1;
    Build(225);
    std::vector<uint32_t> bad;
    for (uint32_t b = 1; b <= 29; ++b) bad.push_back(b);
    // Power-up accepts 29 bad blocks, being under the limit of 40, although only 28 blocks, 2020
    // to 2047, remain up to the device end. Block 28 gets the last of them; block 29 would need
    // 2048, which is raised only when it is translated.
    ASSERT_FALSE(PowerUp({bad, {}, {}, {}}));
    EXPECT_EQ(Map(28)[0], 2047u);
    EXPECT_EQ(bbrig::RaisedCode([&] { Map(29); }), 40);
}

}  // namespace
