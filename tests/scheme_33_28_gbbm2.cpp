// IDs 33 and 28 at scheme level: settings, area checks and refusals, the
// control and replacement blocks per DUT, translation, the map limit, the
// LPCB location, and the page tables for small pages, the 16-bit bus and
// composed pages on synthetic geometries.
#include <gmock/gmock.h>

#include <cstring>

#include "BBHammingEcc.h"
#include "schemes/pcb/XsrScheme.h"
#include "scheme_variant_rig.h"
#include "support/xsr_pages.h"

using namespace skip2test;
using namespace xsr;
using namespace xsrtest;
using ::testing::_;
using ::testing::Invoke;
using ::testing::Return;

namespace {

using Bytes = std::vector<uint8_t>;

struct Layout {
    uint32_t u = 1000, rba = 32, r = 2016, uba = 0;
};

Bytes Swapped(Bytes b) {
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}

class Gbbm2 : public SchemeTest {
protected:
    void Settings(const Layout& l, int location = 0) {
        rig.state.settings = {{"Unlocked area: Start block", l.u}, {"RBA area: Number of blocks", l.rba},
                              {"RBA area: Start block", l.r},      {"UBA area: Start block", l.uba},
                              {"OS: Start block", 0},              {"OS: Number of blocks", 0},
                              {"LPCB location in image file", static_cast<uint32_t>(location)}};
    }
    XsrScheme* X() { return dynamic_cast<XsrScheme*>(mgr.get()); }
    uint32_t N() { return X()->m_usUBABlkAmount; }
    void SysValue8(uint32_t v) { ON_CALL(rig.host, SysValueGet(8)).WillByDefault(Return(v)); }
    Gbbm2() { SysValue8(0); }
};

// ---- settings, checks, refusals --------------------------------------------------------------

TEST_F(Gbbm2, InitializeReadsLogsAndFlags) {
    Settings({});
    // 33 flags its three control blocks in both lists; 28's read covers them, so none.
    for (uint32_t b = 2016; b < 2019; ++b) {
        EXPECT_CALL(rig.host, BlockUsageFlagSet(1, b, 1));
        EXPECT_CALL(rig.host, BlockUsageFlagSet(0, b, 1));
    }
    EXPECT_CALL(rig.host, BlockUsageCommit()).Times(1);
    Build(33);
    EXPECT_EQ(LogAfterSelection(), (std::vector<std::string>{"m_usRBAStartNo=2016, m_usRBABlkAmount=32",
                                                             "m_usUBAStartNo=0", "m_UnlockedAreaStartBlk=1000"}));
    EXPECT_EQ(mgr->m_blk_bad_max, 29u);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2019u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 2016u);
    EXPECT_EQ(mgr->NumWordsReadPerPageGet(0, 0), 2112u);

    ::testing::Mock::VerifyAndClearExpectations(&rig.host);
    EXPECT_CALL(rig.host, BlockUsageFlagSet(_, _, _)).Times(0);
    EXPECT_CALL(rig.host, BlockUsageCommit()).Times(1);
    rig.state.evtlog.clear();
    Build(28);
    EXPECT_EQ(LogAfterSelection().back(), "m_LPCB_Location=0, Next block after UPCB#2");
    EXPECT_EQ(mgr->NumBlocksReadGet(), 2019u);
}

TEST_F(Gbbm2, AreaChecksAndRefusalsRaiseAtInitialize) {
    struct Case {
        const char* name;
        Layout l;
        uint32_t image_blocks, page_words;  // 0: the chip's
        const char* missing;                // a setting left out
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"image past device", {}, 2049, 0, nullptr, 553, "Image blks exceed device blks"},
        {"UBA past device", {1000, 32, 2016, 2048}, 0, 0, nullptr, 553, "UBA area exceeds device size."},
        {"RBA past device", {1000, 32, 2020, 0}, 0, 0, nullptr, 553, "RBA area exceeds device size."},
        {"RBA not at the end", {1000, 32, 2000, 0}, 0, 0, nullptr, 553, "RBA area is not at the end of the device"},
        {"UBA in RBA", {1000, 32, 2016, 2016}, 0, 0, nullptr, 553, "UBA start block is in RBA area."},
        {"U below UBA", {1000, 32, 2016, 1001}, 0, 0, nullptr, 553, "Start of second partition is below UBA start"},
        {"U in RBA", {2016, 32, 2016, 0}, 0, 0, nullptr, 553, "Start of second partition overlaps with RBA area"},
        {"RBA of 2", {1000, 2, 2046, 0}, 0, 0, nullptr, 553,
         "\"RBA area: Number of blocks\" is 2; this scheme needs at least 3 for its control blocks"},
        {"image below UBA + RBA", {20, 32, 2016, 10}, 41, 0, nullptr, 553,
         "Image of 41 blocks is smaller than \"UBA area: Start block\" (10) + \"RBA area: Number of blocks\" (32)"},
        {"OS setting missing", {}, 0, 0, "OS: Start block", 553, "Missing parameter: OS: Start block"},
        {"W 1024 on 8 bits", {}, 0, 1024, nullptr, 552, "Not defined spare area."},
    };
    for (int id : {33, 28})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(id));
            Settings(c.l);
            if (c.missing) rig.state.settings.erase(c.missing);
            auto p = rig.Params(2048, c.image_blocks ? c.image_blocks : 2048);
            if (c.page_words) p.page_words = c.page_words, p.spare_words = c.page_words / 32;
            std::string msg;
            EXPECT_EQ(bbrig::RaisedCode([&] { Build(id, p); }, &msg), c.code);
            EXPECT_EQ(msg, c.message);
        }
    // The RBA size is refused before the lists are sized from it.
    Layout l;
    l.rba = 2, l.r = 2046;
    Settings(l);
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(33); }), 553);
    EXPECT_EQ(mgr->m_blk_bad_max, 40u);
    EXPECT_EQ(mgr->m_pBadBlkTable[0], nullptr);
    // 28 also needs its location setting; on a 16-bit bus its W = 2048 pages do not fit.
    Settings({});
    rig.state.settings.erase("LPCB location in image file");
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(28); }, &msg), 553);
    EXPECT_EQ(msg, "Missing parameter: LPCB location in image file");
    Settings({});
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(28, Geometry(2048, 64, 2048, 64, 16)); }, &msg), 552);
    EXPECT_EQ(msg, "Not defined spare area.");
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(33, Geometry(2048, 64, 2048, 64, 16)); }), -1);
}

TEST_F(Gbbm2, LpcbLocationValues) {
    struct Case {
        uint32_t value;
        const char* line;
        bool from_last_block;
    };
    const Case cases[] = {
        {0, "m_LPCB_Location=0, Next block after UPCB#2", false},
        {1, "m_LPCB_Location=1, Last block of device image", true},
        {2, "m_LPCB_Location=2, Last block of device image (DLL handle)", false},
        {7, "Error: m_LPCB_Location = 7 is larger than 2", false},
    };
    // A 64-block device of 4-page blocks, N = 8: the window holds the whole image.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Settings({44, 16, 48, 40}, static_cast<int>(c.value));
        rig.state.evtlog.clear();
        Build(28, Geometry(64, 4, 2048, 64, 8));
        const auto log = LogAfterSelection();
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[2], "m_UnlockedAreaStartBlk=44");
        EXPECT_EQ(log[3], c.line);
        ASSERT_FALSE(PowerUp({}));
        ImageWindow w(0, 64, 4);
        const uint8_t* lpcb = Page(N() + 2, 0, w).data[1];
        const uint8_t* image = w.Page(c.from_last_block ? 63 : N() + 2, 0);
        EXPECT_EQ(std::memcmp(lpcb + 1024, image + 1024, 1024), 0);
        EXPECT_EQ(std::memcmp(lpcb + 2048 + 32, image + 2048 + 32, 32), 0);
        EXPECT_EQ(Range(lpcb, 0, 512), SigSector("LOCKPCHD", 63));
        // 8-bit bus, SysValueGet (8) answering 0: nothing exchanged, the patched field included.
        EXPECT_EQ(Range(Page(N() + 1, 0, w).data[0], 512, 512), SigSector("ULOCKPCH", 48));
    }
}

// ---- control blocks, replacements, translation ----------------------------------------------

TEST_F(Gbbm2, ControlAndReplacementBlocks) {
    struct Case {
        const char* name;
        Layout l;
        std::vector<uint32_t> bad;               // DUT 0
        uint32_t upcb1, upcb2, lpcb;             // DUT 0
        std::vector<std::pair<uint32_t, uint32_t>> repl;  // bad block -> replacement, list order
    };
    const Case cases[] = {
        {"no bad block, R = D - 4", {1000, 4, 2044, 0}, {}, 2044, 2045, 2047, {}},
        {"RBA of 3", {1000, 3, 2045, 0}, {}, 2045, 2046, 2047, {}},
        {"RBA of 4, one unlocked", {1000, 4, 2044, 0}, {1500}, 2044, 2045, 2047, {{1500, 2046}}},
        {"bad D - 1 and R", {1000, 8, 2040, 0}, {2040, 2047}, 2041, 2042, 2046, {{2040, 2040}, {2047, 2047}}},
        {"two locked, two unlocked", {1000, 32, 2016, 0}, {10, 20, 1500, 1600}, 2016, 2017, 2047,
         {{10, 2046}, {20, 2045}, {1500, 2018}, {1600, 2019}}},
        {"cursors pass listed RBA blocks", {1000, 32, 2016, 0}, {10, 1500, 2018, 2046}, 2016, 2017, 2047,
         {{10, 2045}, {1500, 2019}, {2018, 2018}, {2046, 2046}}},
        {"bad block at U", {1000, 32, 2016, 0}, {1000}, 2016, 2017, 2047, {{1000, 2018}}},
        {"bad block below UBA", {1000, 32, 2016, 100}, {50, 150}, 2016, 2017, 2047, {{50, 2046}, {150, 2045}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings(c.l);
        Build(33);
        ASSERT_FALSE(PowerUp({c.bad, {}, {}, {}}));
        EXPECT_TRUE(rig.state.failed_masks.empty());
        XsrScheme* x = X();
        EXPECT_EQ((Phys{x->ControlBlock(0, 0), x->ControlBlock(1, 0), x->ControlBlock(2, 0), 0}),
                  (Phys{c.upcb1, c.upcb2, c.lpcb, 0}));
        EXPECT_EQ(x->ControlBlock(2, 1), 2047u);  // DUT 1 has no bad block
        std::vector<std::pair<uint32_t, uint32_t>> unlocked, locked;
        for (size_t i = 0; i < c.repl.size(); ++i) {
            EXPECT_EQ(mgr->m_pBadBlkTable[0][i].bad_blk, c.repl[i].first);
            EXPECT_EQ(mgr->m_pBadBlkTable[0][i].replace_blk, c.repl[i].second);
            const uint32_t b = c.repl[i].first;
            if (b >= c.l.r) continue;
            (b >= c.l.u ? unlocked : locked).push_back({b, c.repl[i].second - c.l.r});
            if (b >= c.l.uba) {
                EXPECT_EQ(Map(b - c.l.uba)[0], c.repl[i].second);
            }
        }
        EXPECT_EQ(Range(x->m_page[3][0], 0, 512), MapSector(unlocked));
        EXPECT_EQ(Range(x->m_page[4][0], 0, 512), MapSector(locked));
        EXPECT_EQ(Range(x->m_page[0][0], 0, 512), SigSector("ULOCKPCH", c.upcb2));
        EXPECT_EQ(Range(x->m_page[2][0], 0, 512), SigSector("LOCKPCHD", c.lpcb));
        EXPECT_EQ(Range(x->m_page[3][0], 2048, 16), kLargeChunk);
    }
    // RBA of 3: no bad block may be listed.
    Settings({1000, 3, 2045, 0});
    Build(33);
    ASSERT_FALSE(PowerUp({{10}, {}, {}, {}}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1}));
}

TEST_F(Gbbm2, Translation) {
    Settings({1000, 32, 2016, 100});
    Build(33);
    ASSERT_FALSE(PowerUp({{150, 1500, 2047}, {}, {}, {2016}}));
    const uint32_t n = N();
    ASSERT_EQ(n, 1916u);
    EXPECT_EQ(Map(0), (Phys{100, 100, 100, 100}));
    EXPECT_EQ(Map(50), (Phys{2045, 150, 150, 150}));
    EXPECT_EQ(Map(1400), (Phys{2018, 1500, 1500, 1500}));
    EXPECT_EQ(Map(n - 1), (Phys{2015, 2015, 2015, 2015}));
    EXPECT_EQ(Map(n), (Phys{2016, 2016, 2016, 2017}));
    EXPECT_EQ(Map(n + 1), (Phys{2017, 2017, 2017, 2018}));
    EXPECT_EQ(Map(n + 2), (Phys{2046, 2047, 2047, 2047}));
    EXPECT_EQ(bbrig::RaisedCode([&] { Map(n + 3); }), 40);
    ImageWindow w(n, 1);
    EXPECT_EQ(bbrig::RaisedCode([&] { Page(n + 3, 0, w); }), 40);
    EXPECT_EQ(bbrig::RaisedCode([&] { Page(n, 64, w); }), 40);
}

TEST_F(Gbbm2, MapLimitFailsOnlyTheSocketOverIt) {
    Settings({1000, 200, 1848, 0});
    Build(28);
    std::vector<uint32_t> over, at;
    for (uint32_t i = 0; i < 128; ++i) over.push_back(1100 + i);
    at.assign(over.begin(), over.end() - 1);
    ASSERT_FALSE(PowerUp({over, at, {}, {}}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1}));
    EXPECT_THAT(LogAfterSelection(), ::testing::Contains("Map table is too small for 128 blocks on DUT1 \n"));
    XsrScheme* x = X();
    for (uint32_t k = 0; k <= 4; ++k)
        EXPECT_EQ(Range(x->m_page[k][0], 0, 2112), Bytes(2112, 0xFF)) << k;
    const uint8_t* map = x->m_page[3][1];
    EXPECT_EQ(Range(map, 4 + 4 * 126, 8), (Bytes{0xCA, 0x04, 0x80, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));  // 1226 -> R + 128
    rig.state.socket_fail_answer = 0;
    EXPECT_TRUE(PowerUp({over, {}, {}, {}}));
}

// ---- page tables -----------------------------------------------------------------------------

TEST_F(Gbbm2, SmallPageTable) {
    // D = 1024, P = 32, W = 512 + 16: N = 1000; DUT 0 has bad blocks 100 and 600.
    for (int id : {33, 28}) {
        SCOPED_TRACE(id);
        Settings({500, 24, 1000, 0});
        Build(id, Geometry(1024, 32, 512, 16, 8));
        ASSERT_FALSE(PowerUp({{100, 600}, {}, {}, {}}));
        ImageWindow w(1000, 3, 32, 528);
        auto spare = [](uint32_t address, const uint8_t* page) {
            uint8_t ecc[3];
            HammingEcc3(page, HammingLayout::kStandard, false, ecc);
            Bytes s = {uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), 0xFE, 0xFF, 0xFF,
                       ecc[0],           ecc[1],                ecc[2],                 0x00, 0x00};
            s.resize(16, 0xFF);
            return s;
        };
        struct Row {
            uint32_t block, page;
            Bytes sector;     // DUT 0's first sector; empty: the all-0xFF page or the image
            uint32_t address;  // spare page address (kinds 0, 2, 3)
        };
        const Bytes unlocked = MapSector({{600, 2}});
        Bytes locked_spare = {0xFE, 0xFF, 0xFF};
        const Row rows[] = {
            {1000, 0, SigSector("ULOCKPCH", 1001), 32000}, {1000, 1, SigSector("ULOCKPCH", 1001), 32000},
            {1000, 4, unlocked, 32002},                    {1000, 31, unlocked, 32002},
            {1002, 1, SigSector("LOCKPCHD", 1023), 32736}, {1002, 5, MapSector({{100, 22}}), 0},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(::testing::Message() << r.block << "/" << r.page);
            auto a = Page(r.block, r.page, w);
            EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
            EXPECT_EQ(Range(a.data[0], 0, 512), r.sector);
            if (r.address)
                EXPECT_EQ(Range(a.data[0], 512, 16), spare(r.address, a.data[0]));
            else
                EXPECT_EQ(Range(a.data[0], 512, 3), locked_spare);  // no page address on kind 4
        }
        for (auto [b, p] : {std::pair{1000u, 2u}, {1000u, 3u}, {1001u, 0u}, {1001u, 31u}}) {
            auto a = Page(b, p, w);
            EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
            EXPECT_EQ(Range(a.data[0], 0, 528), Bytes(528, 0xFF)) << b << "/" << p;
        }
        for (uint32_t p : {2u, 3u}) {
            auto a = Page(1002, p, w);
            EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
            EXPECT_EQ(a.data[0], w.Page(1002, p));
        }
    }
}

TEST_F(Gbbm2, SixteenBitSmallPagesAndTheExchange) {
    // W = 512 words on a 16-bit bus: 1024 + 32 bytes; UPCB2 = 1001 (E9 03).
    struct Case {
        int id;
        uint32_t sys8;
    };
    for (const Case c : {Case{33, 1}, Case{33, 0}, Case{28, 1}, Case{28, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.id << " sys8=" << c.sys8);
        SysValue8(c.sys8);
        Settings({500, 24, 1000, 0});
        Build(c.id, Geometry(1024, 32, 512, 16, 16));
        ASSERT_FALSE(PowerUp({}));
        ImageWindow w(1000, 3, 32, 1056);
        const uint8_t* page = Page(1000, 0, w).data[2];
        Bytes built = SigSector("ULOCKPCH", 1001);
        built.resize(1024, 0xFF);
        Bytes spare(32, 0xFF);
        if (c.id == 28) {
            uint8_t ecc[3];
            HammingEcc3(built.data(), HammingLayout::kStandard, false, ecc);
            const uint8_t s[11] = {0x00, 0x7D, 0x00, 0xFE, 0xFF, 0xFF, ecc[0], ecc[1], ecc[2], 0x00, 0x00};
            std::copy(s, s + 11, spare.begin());
        }
        built.insert(built.end(), spare.begin(), spare.end());
        if (c.sys8 == 0) built = Swapped(built);
        EXPECT_EQ(Range(page, 0, 1056), built);
        if (c.sys8 == 0) {
            EXPECT_EQ(Range(page, 0, 12),
                      (Bytes{0x4C, 0x55, 0x43, 0x4F, 0x50, 0x4B, 0x48, 0x43, 0x00, 0x01, 0x03, 0xE9}));
        }
    }
}

TEST_F(Gbbm2, ComposedPages) {
    // W = 1024 words on a 16-bit bus: 2048 + 64 bytes. UBA 2000, N = 16;
    // DUT 0: locked 2003 -> 2046 (offset 30), unlocked 2010 -> 2018 (2).
    for (int id : {33, 28})
        for (uint32_t sys8 : {1u, 0u}) {
            SCOPED_TRACE(::testing::Message() << id << " sys8=" << sys8);
            SysValue8(sys8);
            Settings({2006, 32, 2016, 2000});
            Build(id, Geometry(2048, 64, 1024, 32, 16));
            ASSERT_FALSE(PowerUp({{2003, 2010}, {}, {}, {}}));
            ImageWindow w(16, 3);
            auto ex = [&](Bytes b) { return sys8 == 0 ? Swapped(b) : b; };
            const Bytes ff_sector(512, 0xFF), ff_chunk(16, 0xFF), chunk = ex(kLargeChunk);
            // {block, page, image start, S0 = S1, S2 = S3 (empty: image), C0 = C1, C2 = C3 (empty: image)}
            struct Want {
                uint32_t block, page;
                bool image;
                Bytes s01, s23, c01, c23;
            };
            const Bytes upcb = ex(SigSector("ULOCKPCH", 2017)), lpcb = ex(SigSector("LOCKPCHD", 2047));
            const Bytes unlocked = ex(MapSector({{2010, 2}})), locked = ex(MapSector({{2003, 30}})),
                        head = ex(MapSector({}));
            std::vector<Want> want;
            if (id == 33) {
                want = {{16, 0, false, upcb, ff_sector, chunk, ff_chunk},
                        {16, 1, false, unlocked, head, chunk, chunk},
                        {18, 0, true, lpcb, {}, chunk, {}},
                        {18, 1, false, locked, head, chunk, chunk}};
            } else {
                Bytes named_upcb1 = SigSector("ULOCKPCH", 2016);
                want = {{16, 0, true, upcb, {}, chunk, {}},
                        {17, 0, true, ex(named_upcb1), {}, chunk, {}},
                        {18, 0, true, lpcb, {}, chunk, {}},
                        {16, 1, false, unlocked, head, chunk, chunk},
                        {17, 1, false, unlocked, head, chunk, chunk},
                        {18, 1, false, locked, head, chunk, chunk}};
            }
            for (const Want& x : want) {
                SCOPED_TRACE(::testing::Message() << x.block << "/" << x.page);
                auto a = Page(x.block, x.page, w);
                ASSERT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
                const uint8_t* got = a.data[0];
                Bytes page = x.image ? Range(w.Page(x.block, x.page), 0, 2112) : Bytes(2112, 0xFF);
                for (uint32_t s = 0; s < 4; ++s) {
                    const Bytes& src = s < 2 ? x.s01 : x.s23;
                    if (!src.empty()) std::copy(src.begin(), src.end(), page.begin() + 512 * s);
                    const Bytes& cs = s < 2 ? x.c01 : x.c23;
                    if (!cs.empty()) std::copy(cs.begin(), cs.end(), page.begin() + 2048 + 16 * s);
                }
                EXPECT_EQ(Range(got, 0, 2112), page);
            }
            for (auto [b, p] : {std::pair{17u, id == 33 ? 0u : 2u}, {16u, 2u}, {18u, 63u}}) {
                auto a = Page(b, p, w);
                EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
                EXPECT_EQ(Range(a.data[0], 0, 2112), Bytes(2112, 0xFF)) << b << "/" << p;
            }
        }
}

TEST_F(Gbbm2, UnsupportedPageSizes) {
    Settings({2006, 32, 2016, 2000});
    // This chip: 33 builds its pages, serves the image blocks and refuses the control pages.
    Build(33);
    ASSERT_FALSE(PowerUp({}));
    ImageWindow w(15, 2);
    EXPECT_EQ(Page(15, 0, w).data[0], w.Page(15, 0));
    try {
        Page(16, 0, w);
        ADD_FAILURE() << "no error";
    } catch (const HostError& e) {
        EXPECT_EQ(e.code, 552u);
        EXPECT_STREQ(e.file, "..\\BBMgr_GBBM2");
        EXPECT_STREQ(e.message, "Under development.");
    }
    // Page sizes no layout serves raise at the first page built.
    struct Case {
        uint32_t words, spare;
        const char* message;
    };
    for (int id : {33, 28})
        for (const Case& c : {Case{256, 8, "Under development."}, Case{4096, 128, "Not defined spare area."}}) {
            SCOPED_TRACE(::testing::Message() << id << " W=" << c.words);
            Build(id, Geometry(2048, 64, c.words, c.spare, 8));
            std::string msg;
            EXPECT_EQ(bbrig::RaisedCode([&] { PowerUp({}); }, &msg), 552);
            EXPECT_EQ(msg, c.message);
        }
}

TEST_F(Gbbm2, LocationOneFetchesOutsideTheWindowIntoItsOwnBuffer) {
    // 64 blocks of 4 pages, N = 8: block D - 1 = 63 is outside a window of blocks 8 to 10.
    Settings({44, 16, 48, 40}, 1);
    Build(28, Geometry(64, 4, 2048, 64, 8));
    ASSERT_FALSE(PowerUp({}));
    constexpr size_t kGuard = 4096;
    ImageWindow inner(8, 3, 4);
    Bytes host(kGuard + inner.bytes.size() + kGuard, 0x33);
    std::copy(inner.bytes.begin(), inner.bytes.end(), host.begin() + kGuard);
    ImagePageInfo info = inner.info;
    info.beg_data_p = host.data() + kGuard;
    info.end_data_p = info.beg_data_p + inner.bytes.size() - 1;
    const Bytes before = host;
    std::vector<std::pair<uint32_t, uint8_t*>> calls;
    uint32_t answer = 2112;
    ON_CALL(rig.host, ImageBufGet(_, _, _)).WillByDefault(Invoke([&](uint32_t off, uint8_t** buf, uint32_t n) {
        calls.push_back({off, *buf});
        std::memset(*buf, 0x5A, n);
        return answer;
    }));
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* data[4] = {};
    mgr->PageDataGet(10, 0, mode, data, info);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 63u * 4 * 2112);
    const uint8_t* own = calls[0].second;
    EXPECT_TRUE(own < host.data() || own >= host.data() + host.size());
    EXPECT_EQ(host, before);
    EXPECT_EQ(Range(data[3], 1024, 1024), Bytes(1024, 0x5A));
    EXPECT_EQ(Range(data[3], 2048 + 32, 32), Bytes(32, 0x5A));
    EXPECT_EQ(Range(data[3], 512, 512), SigSector("LOCKPCHD", 63));

    answer = 100;  // a short answer
    EXPECT_EQ(bbrig::RaisedCode([&] { mgr->PageDataGet(10, 0, mode, data, info); }), 40);
    // A read of block N + 2 lands at D - 1, which must lie in the window.
    uint8_t* dst = nullptr;
    EXPECT_EQ(bbrig::RaisedCode([&] { mgr->PageDataGetRead(10, 1, dst, info); }), 40);
    ImageWindow last(63, 1, 4);
    mgr->PageDataGetRead(10, 1, dst, last.info);
    EXPECT_EQ(dst, last.Page(63, 1));
    mgr->PageDataGetRead(9, 1, dst, info);
    EXPECT_EQ(dst, info.beg_data_p + 5 * 2112);
}

constexpr XsrPageRow kSixBlockPages[] = {
    ComposedPage(kLarge2048, 2, 2, 0, false, {Kind(kKindUpcb), Kind(kKindUpcb), Kind(kKindEpia), Kind(kKindEpia)},
                 {Kind(kKindUpcb), Kind(kKindUpcb), Kind(kKindUpcb), kFF}),
};
constexpr XsrSchemeParams kSixBlockRow{.file = "..\\Test",
                                       .upcb_blocks = 4,
                                       .lpcb_blocks = 2,
                                       .upcb_named = 3,
                                       .lpcb_named = 1,
                                       .rba_min = 6,
                                       .locked_floor = 8,
                                       .highest_kind = kKindEpia,
                                       .part_info_version = kPartInfoVersion11,
                                       .kind5 = XsrKind5::kSecondUpcb,
                                       .map_sectors = 4,
                                       .map_limit = 254,
                                       .x16_spare = X16Spare::kPattern,
                                       .large_code = nullptr,
                                       .large_kind_check = true,
                                       .chunk_ecc = true,
                                       .os_settings = false,
                                       .read_covers_control = false,
                                       .usage = XsrUsage::kRbaStart,
                                       .pages = {kSixBlockPages, {}, {}}};

// The columns only the other members of the family use, on one synthetic
// member: six control blocks, a boot area below block 8, kinds 5 and 6,
// the partition-information page, four-sector maps, the chunk code of
// composed pages and the flags on R to R + 5.
class SixBlockScheme : public XsrScheme {
public:
    using XsrScheme::XsrScheme;

protected:
    void PreparePartitionEntries() override {
        m_PartEntries[0] = {0x10, 1, 5, 100};
        m_PartEntries[1] = {0x20, 2, 105, 50};
        m_PartEntryCount = 2;
        m_EPIAID = 0x11223344;
    }
};

TEST_F(Gbbm2, FamilyColumnsOfTheSixBlockLayouts) {
    Settings({});
    rig.state.settings.erase("OS: Start block");
    for (uint32_t b = 2016; b < 2022; ++b) {
        EXPECT_CALL(rig.host, BlockUsageFlagSet(1, b, 1));
        EXPECT_CALL(rig.host, BlockUsageFlagSet(0, b, 1));
    }
    auto p = rig.Params();
    auto* s = new (BadBlockMgr::ALIGNED_BUF_POOL)
        SixBlockScheme(kSixBlockRow, p.dev_blocks, p.image_blocks, p.pages_per_block, p.blk_bad_max, p.page_words,
                       p.spare_words, &rig.host, p.data_width, 0, 0, 0, 0, 0, 0);
    mgr.reset(s);
    s->Initialize();
    EXPECT_EQ(s->m_blk_bad_max, 26u);
    ASSERT_FALSE(PowerUp({{5, 10, 1500, 2016}, {}, {}, {}}));
    const uint32_t n = 2016;
    EXPECT_EQ(s->NumBlocksProgGet(), n + 6);
    std::vector<uint32_t> ctrl;
    for (uint32_t k = 0; k < 6; ++k) ctrl.push_back(Map(n + k)[0]);
    EXPECT_EQ(ctrl, (std::vector<uint32_t>{2017, 2018, 2019, 2020, 2047, 2046}));
    EXPECT_EQ(Map(n + 4)[1], 2047u);
    EXPECT_EQ(mgr->m_pBadBlkTable[0][0].replace_blk, 0u);  // block 5: boot area
    EXPECT_EQ(Map(10)[0], 2045u);
    EXPECT_EQ(Map(1500)[0], 2021u);
    EXPECT_EQ(Range(s->m_page[kKindUpcb][0], 0, 512), SigSector("ULOCKPCH", 2020));
    EXPECT_EQ(Range(s->m_page[kKindLpcb][0], 0, 512), SigSector("LOCKPCHD", 2046));
    EXPECT_EQ(Range(s->m_page[kKindFive][0], 0, 512), SigSector("ULOCKPCH", 2019));
    EXPECT_EQ(Range(s->m_page[kKindPartInfo][0], 8, 12), (Bytes{0x00, 0x10, 0x01, 0x00, 2, 0, 0, 0, 0x10, 0, 0, 0}));
    EXPECT_EQ(Range(s->m_page[kKindEpia][0], 0, 12), (Bytes{0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Range(s->m_page[kKindLockedMap][0], 0, 512), MapSector({{10, 29}}));
    for (uint32_t sec = 1; sec < 4; ++sec)
        EXPECT_EQ(Range(s->m_page[kKindUnlockedMap][0], 512 * sec, 512), MapSector({})) << sec;

    ImageWindow w(n, 3);
    EXPECT_EQ(Page(n + 5, 63, w).data[0], Page(n, 0, w).data[3]);  // no line: the all-0xFF page
    const uint8_t* page = Page(n + 2, 0, w).data[0];
    EXPECT_EQ(Range(page, 0, 512), SigSector("ULOCKPCH", 2020));
    EXPECT_EQ(Range(page, 1536, 512), Range(s->m_page[kKindEpia][0], 0, 512));
    uint8_t sig_ecc[3], epia_ecc[3];
    HammingEcc3(page, HammingLayout::kStandard, true, sig_ecc);
    HammingEcc3(page + 1024, HammingLayout::kStandard, true, epia_ecc);
    for (uint32_t c = 0; c < 4; ++c) {
        Bytes chunk(16, 0xFF);  // C3 is a 0xFF chunk: no code
        if (c < 3) {
            std::copy(kLargeChunk.begin(), kLargeChunk.begin() + 8, chunk.begin());
            const uint8_t* code = c < 2 ? sig_ecc : epia_ecc;
            std::copy(code, code + 3, chunk.begin() + 8);
        }
        EXPECT_EQ(Range(page, 2048 + 16 * c, 16), chunk) << c;
    }
}

// A scheme of the family whose heap gives out after a number of buffers.
class ShortHeapScheme : public XsrScheme {
public:
    using XsrScheme::XsrScheme;
    int left = 0;

protected:
    uint8_t* NewPageBuffer(size_t bytes) override { return left-- > 0 ? XsrScheme::NewPageBuffer(bytes) : nullptr; }
};

TEST_F(Gbbm2, FailedPageAllocationRaises553) {
    Settings({});
    for (int left : {0, 20, 32}) {
        SCOPED_TRACE(left);
        auto p = rig.Params();
        mgr.reset(nullptr);
        auto* s = new (BadBlockMgr::ALIGNED_BUF_POOL)
            ShortHeapScheme(kSixBlockRow, p.dev_blocks, p.image_blocks, p.pages_per_block, p.blk_bad_max, p.page_words,
                            p.spare_words, &rig.host, p.data_width, 0, 0, 0, 0, 0, 0);
        mgr.reset(s);
        s->left = left;
        std::string msg;
        EXPECT_EQ(bbrig::RaisedCode([&] { s->Initialize(); }, &msg), 553);
        EXPECT_EQ(msg, "No Enough memory allocated\n");
    }
}

}  // namespace
