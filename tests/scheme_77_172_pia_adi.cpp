// IDs 77 and 172 at scheme level: the partition list read until the first
// missing setting and its event-log lines, the entry count and the byte
// unit of the partition-information page, area checks and refusals, the
// control and replacement blocks, 172's boot area, translation and program
// list, the map limits, and the composed pages with each scheme's own
// sector code.
#include <gmock/gmock.h>

#include <cstring>
#include <map>
#include <string>

#include "schemes/pcb/XsrPartitionSchemes.h"
#include "scheme_variant_rig.h"
#include "support/xsr_pages.h"

using namespace skip2test;
using namespace xsr;
using namespace xsrtest;
using ::testing::_;
using ::testing::Return;

namespace {

struct Layout {
    uint32_t u = 1000, rba = 32, r = 2016, uba = 0;
};

class PiaAdi : public SchemeTest {
protected:
    PiaAdi() { ON_CALL(rig.host, SysValueGet(8)).WillByDefault(Return(1)); }
    // 77's settings, or 172's ("UBA area: Start block" is not one of them).
    void Settings(int id, const Layout& l, const std::vector<PartEntry>& parts = {}, uint32_t boot = 4) {
        rig.state.settings = {{"Unlocked area: Start block", l.u},
                              {"RBA area: Number of blocks", l.rba},
                              {"RBA area: Start block", l.r},
                              {"Partition Table Format start size", 0}};
        if (id == 77)
            rig.state.settings["UBA area: Start block"] = l.uba;
        else
            rig.state.settings["BootCode SizeBlock"] = boot;
        for (size_t j = 0; j < parts.size(); ++j) {
            const std::string n = "Partition " + std::to_string(j + 1);
            rig.state.settings[n + " ID"] = parts[j].id;
            rig.state.settings[n + " Attribute"] = parts[j].attribute;
            rig.state.settings[n + " Start"] = parts[j].start;
            rig.state.settings[n + " Length"] = parts[j].length;
        }
    }
    XsrScheme* X() { return dynamic_cast<XsrScheme*>(mgr.get()); }
    XsrPartitionListScheme* P() { return dynamic_cast<XsrPartitionListScheme*>(mgr.get()); }
    uint32_t N() { return X()->m_usUBABlkAmount; }
    const uint8_t* Kind(uint8_t kind, uint32_t d = 0) { return X()->m_page[kind][d]; }
};

// Partition j + 1 with nonzero Start and Length.
PartEntry Part(uint32_t j) { return {0x10 * (j + 1), j + 1, 0x100 * (j + 1), 0x20 + j}; }
std::vector<PartEntry> Parts(uint32_t n) {
    std::vector<PartEntry> v;
    for (uint32_t j = 0; j < n; ++j) v.push_back(Part(j));
    return v;
}

// "XSRPARTI", the version, n, the entries, then 0xFF (one sector).
Bytes PartInfoSector(uint32_t version, const std::vector<PartEntry>& entries) {
    Bytes s = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'};
    auto le = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(uint8_t(v >> (8 * i)));
    };
    le(version);
    le(static_cast<uint32_t>(entries.size()));
    for (const PartEntry& e : entries) le(e.id), le(e.attribute), le(e.start), le(e.length);
    s.resize(512, 0xFF);
    return s;
}

// A generated chunk with the scheme's own code of `sector`.
Bytes CodedChunk(int id, const Bytes& sector) {
    Bytes c = kLargeChunk;
    if (id == 77)
        PiaSectorCode(sector.data(), c.data() + 8);
    else
        AdiSectorCode(sector.data(), 1, c.data() + 8);
    return c;
}

}  // namespace

// ---- the partition list -----------------------------------------------------------------------------

TEST_F(PiaAdi, PartitionListEndsAtTheFirstMissingSetting) {
    auto first_at_zero = [](std::vector<PartEntry> v) {
        v[0].start = 0;
        return v;
    };
    std::vector<PartEntry> three = first_at_zero(Parts(3)), third_empty = three, all = first_at_zero(Parts(31));
    third_empty[2].length = 0;
    struct Case {
        const char* name;
        std::vector<PartEntry> parts;
        const char* missing;            // a setting taken out of them
        std::vector<std::string> lines;  // the partition lines
        std::vector<PartEntry> entries77, entries172;
    };
    const PartEntry zero{0, 0, 0, 0};
    const Case cases[] = {
        {"three, partition 1 at Start 0", three, nullptr,
         {"Partition info number is 3 \n",
          "Last partition info = 3, ID =   30, Attribute =    3, Start =  300, m_Length =   22, \n"},
         three, three},
        {"partition 3 of Length 0", third_empty, nullptr,
         {"Partition info number is 3 \n",
          "Last partition info = 3, ID =   30, Attribute =    3, Start =  300, m_Length =    0, \n"},
         {three[0], three[1]}, third_empty},
        {"all 124 settings", all, nullptr, {}, all, all},
        {"partition 2 read in part", Parts(2), "Partition 2 Start",
         {"Partition info number is 1 \n",
          "Last partition info = 1, ID =   10, Attribute =    1, Start =  100, m_Length =   20, \n"},
         {Part(0), zero}, {Part(0)}},
        {"no partition", {}, nullptr,
         {"Partition info number is 0 \n",
          "Last partition info = 0, ID =    0, Attribute =    0, Start =    0, m_Length =    0, \n"},
         {zero}, {}},
    };
    for (int id : {77, 172})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << id << " " << c.name);
            Layout l;
            Settings(id, l, c.parts);
            if (c.missing) rig.state.settings.erase(c.missing);
            rig.state.evtlog.clear();
            Build(id);
            const auto log = LogAfterSelection();
            EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + c.lines.size()), c.lines);
            EXPECT_NE(log.at(c.lines.size()).rfind("m_usRBAStartNo=2016", 0), std::string::npos);
            ASSERT_FALSE(PowerUp({}));
            const auto& entries = id == 77 ? c.entries77 : c.entries172;
            EXPECT_EQ(P()->m_partition_num, entries.size());
            EXPECT_EQ(Range(Kind(kKindPartInfo), 0, 512),
                      PartInfoSector(id == 77 ? 0x00011000 : 0x00010000, entries));
        }
    // 31 partitions that all count make 32 entries for 77; 172 takes 31.
    Settings(77, {}, Parts(31));
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(77); }, &msg), 553);
    EXPECT_EQ(msg, "Partition info: 32 entries do not fit the 31-entry page");
    Settings(172, {}, Parts(31));
    Build(172);
    EXPECT_EQ(P()->m_partition_num, 31u);
    // A later Initialize of the same scheme reads the list anew: 77's entry
    // past the one partition now read is all zero again.
    Settings(77, {}, Parts(3));
    Build(77);
    Settings(77, {}, Parts(1));
    mgr->Initialize();
    ASSERT_FALSE(PowerUp({}));
    EXPECT_EQ(Range(Kind(kKindPartInfo), 0, 512), PartInfoSector(0x00011000, {Part(0), {0, 0, 0, 0}}));
}

TEST_F(PiaAdi, ByteUnitIsReadAtEveryBuild) {
    // 64 pages of 2048 bytes: 131072 bytes a block.
    for (int id : {77, 172}) {
        SCOPED_TRACE(id);
        Settings(id, {}, {{0x10, 1, 4194304, 200000}});
        Build(id);
        ASSERT_FALSE(PowerUp({}));
        EXPECT_EQ(Range(Kind(kKindPartInfo), 16, 16),
                  (Bytes{0x10, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x00, 0x40, 0x00, 0x40, 0x0D, 0x03, 0x00}));
        rig.state.settings["Partition Table Format start size"] = 1;
        ASSERT_FALSE(PowerUp({}));
        EXPECT_EQ(Range(Kind(kKindPartInfo), 16, 16), (Bytes{0x10, 0, 0, 0, 1, 0, 0, 0, 32, 0, 0, 0, 1, 0, 0, 0}));
        // Required whenever an entry is built.
        rig.state.settings.erase("Partition Table Format start size");
        std::string msg;
        EXPECT_EQ(bbrig::RaisedCode([&] { PowerUp({}); }, &msg), 553);
        EXPECT_EQ(msg, "Missing parameter: Partition Table Format start size");
    }
    // 172 without partitions never asks for it.
    Settings(172, {});
    rig.state.settings.erase("Partition Table Format start size");
    Build(172);
    EXPECT_FALSE(PowerUp({}));
}

// ---- checks and refusals ------------------------------------------------------------------------------

TEST_F(PiaAdi, AreaChecksAndRefusalsRaiseAtInitialize) {
    struct Case {
        int id;
        const char* name;
        Layout l;
        uint32_t boot, image_blocks;  // image_blocks 0: the device's
        BadBlockMgr::BB_SCHEME_PARAMS g;
        int code;
        std::string message;
    };
    const auto chip = Geometry(2048, 64, 2048, 64, 8);
    const Case cases[] = {
        {77, "RBA not at the end", {1000, 32, 2000, 0}, 4, 0, chip, 553, "RBA area is not at the end of the device"},
        {77, "U below UBA", {1000, 32, 2016, 1001}, 4, 0, chip, 553, "Start of second partition is below UBA start"},
        {77, "image below UBA + RBA", {20, 32, 2016, 10}, 4, 41, chip, 553,
         "Image of 41 blocks is smaller than \"UBA area: Start block\" (10) + \"RBA area: Number of blocks\" (32)"},
        {172, "image past device", {}, 4, 2049, chip, 553, "Image blks exceed device blks"},
        {172, "RBA past device", {1000, 32, 2020, 0}, 4, 0, chip, 553, "RBA area exceeds device size."},
        {172, "U = 7", {7, 32, 2016, 0}, 4, 0, chip, 553, "Start of second partition is below UBA start"},
        {172, "U in RBA", {2016, 32, 2016, 0}, 4, 0, chip, 553, "Start of second partition overlaps with RBA area"},
        {172, "boot code of 8 blocks", {}, 8, 0, chip, 553, "bootloader block size overlaps with XSR area"},
        {172, "N below R", {1000, 32, 2000, 0}, 4, 0, chip, 553,
         "Image blocks less \"RBA area: Number of blocks\" give 2016, which differs from \"RBA area: Start block\" "
         "(2000): the control blocks would land on user blocks"},
        {172, "image below the RBA", {1000, 32, 2016, 0}, 4, 20, chip, 553,
         "Image blocks less \"RBA area: Number of blocks\" give -12, which differs from \"RBA area: Start block\" "
         "(2016): the control blocks would land on user blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " " << c.name);
        Settings(c.id, c.l, {}, c.boot);
        auto p = c.g;
        if (c.image_blocks) p.image_blocks = c.image_blocks;
        std::string msg;
        EXPECT_EQ(bbrig::RaisedCode([&] { Build(c.id, p); }, &msg), c.code);
        EXPECT_EQ(msg, c.message);
    }
    for (int id : {77, 172}) {
        SCOPED_TRACE(id);
        std::string msg;
        Settings(id, {1000, 5, 2043, 0});
        EXPECT_EQ(bbrig::RaisedCode([&] { Build(id); }, &msg), 553);
        EXPECT_EQ(msg, "\"RBA area: Number of blocks\" is 5; this scheme needs at least 6 for its control blocks");
        Settings(id, {});
        for (auto g : {Geometry(2048, 64, 1024, 32, 8), Geometry(2048, 64, 2048, 64, 16)}) {
            EXPECT_EQ(bbrig::RaisedCode([&] { Build(id, g); }, &msg), 552);
            EXPECT_EQ(msg, "Not defined spare area.");
        }
        rig.state.settings.erase(id == 77 ? "UBA area: Start block" : "BootCode SizeBlock");
        EXPECT_EQ(bbrig::RaisedCode([&] { Build(id); }, &msg), 553);
        EXPECT_EQ(msg, std::string("Missing parameter: ") + (id == 77 ? "UBA area: Start block" : "BootCode SizeBlock"));
    }
}

// ---- control blocks, boot area, translation, map limits ----------------------------------------------

TEST_F(PiaAdi, ControlBlocksAndReplacements) {
    struct Case {
        int id;
        const char* name;
        Layout l;
        std::vector<uint32_t> bad;  // DUT 0
        std::array<uint32_t, 6> ctrl;
        uint32_t upcb_named, lpcb_named;
        std::vector<std::pair<uint32_t, uint32_t>> repl;
    };
    const Case cases[] = {
        {77, "no bad block, R = D - 8", {1000, 8, 2040, 0}, {}, {2040, 2041, 2042, 2043, 2047, 2046}, 2043, 2047, {}},
        {77, "UBA above 0", {1000, 32, 2016, 100}, {50, 1000, 2047}, {2016, 2017, 2018, 2019, 2046, 2045}, 2019, 2046,
         {{50, 2044}, {1000, 2020}, {2047, 2047}}},
        {172, "no bad block, N = R = D - 8", {1000, 8, 2040, 0}, {}, {2040, 2041, 2042, 2043, 2047, 2046}, 2043, 2046,
         {}},
        {172, "blocks 5, 8 and U", {1000, 32, 2016, 0}, {5, 8, 1000}, {2016, 2017, 2018, 2019, 2047, 2046}, 2019, 2046,
         {{5, 0}, {8, 2045}, {1000, 2020}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " " << c.name);
        Settings(c.id, c.l);
        Build(c.id);
        ASSERT_FALSE(PowerUp({c.bad, {}, {}, {}}));
        EXPECT_TRUE(rig.state.failed_masks.empty());
        const uint32_t n = N(), first = c.id == 77 ? n : c.l.r;
        EXPECT_EQ(mgr->NumBlocksReadGet(), n + 6);
        std::array<uint32_t, 6> ctrl{};
        for (uint32_t k = 0; k < 6; ++k) ctrl[k] = Map(first + k)[0];
        EXPECT_EQ(ctrl, c.ctrl);
        EXPECT_EQ(Map(first + 4)[3], 2047u);
        std::vector<std::pair<uint32_t, uint32_t>> unlocked, locked;
        for (size_t i = 0; i < c.repl.size(); ++i) {
            EXPECT_EQ(mgr->m_pBadBlkTable[0][i].replace_blk, c.repl[i].second);
            const uint32_t b = c.repl[i].first;
            if (b >= c.l.r || c.repl[i].second == 0) continue;
            (b >= c.l.u ? unlocked : locked).push_back({b, c.repl[i].second - c.l.r});
            if (b >= c.l.uba) {
                EXPECT_EQ(Map(b - c.l.uba)[0], c.repl[i].second);
            }
        }
        EXPECT_EQ(Range(Kind(kKindUpcb), 0, 512), SigSector("ULOCKPCH", c.upcb_named));
        EXPECT_EQ(Range(Kind(kKindLpcb), 0, 512), SigSector("LOCKPCHD", c.lpcb_named));
        Bytes one_sector = MapSector(unlocked);
        one_sector.resize(2048, 0xFF);
        EXPECT_EQ(Range(Kind(kKindUnlockedMap), 0, 2048), one_sector);
        EXPECT_EQ(Range(Kind(kKindLockedMap), 0, 512), MapSector(locked));
        EXPECT_EQ(bbrig::RaisedCode([&] { Map(first + 6); }), 40);
    }
    // RBA of 6: no bad block may be listed.
    for (int id : {77, 172}) {
        rig.state.failed_masks.clear();
        Settings(id, {1000, 6, 2042, 0});
        Build(id);
        ASSERT_FALSE(PowerUp({{}, {}, {1500}, {}}));
        EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x4})) << id;
    }
}

TEST_F(PiaAdi, AdiBootAreaAndProgramList) {
    // "BootCode SizeBlock" 4, bad blocks 2 and 5: logical 0 to 3 on 0, 1, 3, 4;
    // blocks 4 to 7 and the RBA past the control blocks out of the program list.
    for (uint32_t b = 4; b < 8; ++b) EXPECT_CALL(rig.host, BlockUsageFlagSet(1, b, 0));
    for (uint32_t b = 2016; b < 2022; ++b) EXPECT_CALL(rig.host, BlockUsageFlagSet(1, b, 1));
    for (uint32_t b = 2022; b < 2048; ++b) EXPECT_CALL(rig.host, BlockUsageFlagSet(1, b, 0));
    EXPECT_CALL(rig.host, BlockUsageFlagSet(0, _, _)).Times(0);
    EXPECT_CALL(rig.host, BlockUsageCommit()).Times(1);
    Settings(172, {});
    rig.state.evtlog.clear();
    Build(172);
    EXPECT_EQ(LogAfterSelection().back(), "m_UnlockedAreaStartBlk=1000");
    EXPECT_THAT(LogAfterSelection(), ::testing::Contains("m_usRBAStartNo=2016, m_usRBABlkAmount=32 "
                                                         "m_dwBootLoaderBlks = 4"));
    ::testing::Mock::VerifyAndClearExpectations(&rig.host);
    ASSERT_FALSE(PowerUp({{2, 5}, {0}, {}, {}}));
    std::vector<Phys> got;
    for (uint32_t l = 0; l < 4; ++l) got.push_back(Map(l));
    EXPECT_EQ(got, (std::vector<Phys>{{0, 0, 0, 0}, {1, 1, 1, 1}, {3, 2, 2, 2}, {4, 3, 3, 3}}));
    EXPECT_EQ(mgr->m_pBadBlkTable[0][0].replace_blk, 0u);
    EXPECT_EQ(mgr->m_pBadBlkTable[0][1].replace_blk, 0u);
    EXPECT_EQ(Range(Kind(kKindLockedMap), 0, 512), MapSector({}));
    EXPECT_EQ(Map(9), (Phys{9, 9, 9, 9}));

    // "BootCode SizeBlock" 7 with two listed blocks below 8: DUT 1 (socket 3) fails.
    struct Case {
        uint32_t answer;
        bool none_left;
    };
    for (const Case c : {Case{1, false}, Case{0, true}}) {
        Settings(172, {}, {}, 7);
        Build(172);
        rig.state.evtlog.clear();
        rig.state.failed_masks.clear();
        rig.state.socket_fail_answer = static_cast<int>(c.answer);
        EXPECT_EQ(PowerUp({{3}, {1, 6}, {}, {}}), c.none_left);
        EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x2}));
        EXPECT_THAT(rig.state.evtlog,
                    ::testing::Contains(
                        "There are too many bad blocks in BootLoader Area on the device need:2 blocks of padding on DUT3 \n"));
    }
}

TEST_F(PiaAdi, MapLimitOfOneSector) {
    for (int id : {77, 172}) {
        SCOPED_TRACE(id);
        rig.state.failed_masks.clear();
        Settings(id, {100, 300, 1748, 0});
        Build(id);
        std::vector<uint32_t> over, at;
        for (uint32_t i = 0; i < 128; ++i) over.push_back(200 + i);
        at.assign(over.begin(), over.end() - 1);
        rig.state.evtlog.clear();
        ASSERT_FALSE(PowerUp({over, at, {}, {}}));
        EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1}));
        EXPECT_THAT(rig.state.evtlog, ::testing::Contains("Map table is too small for 128 blocks on DUT1 \n"));
        EXPECT_EQ(Range(Kind(kKindUnlockedMap, 0), 0, 2112), Bytes(2112, 0xFF));
        EXPECT_EQ(Range(Kind(kKindUnlockedMap, 1), 508, 8), (Bytes{0x46, 0x01, 0x82, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    }
}

// ---- composed pages ----------------------------------------------------------------------------------

TEST_F(PiaAdi, ComposedPagesWithEachSchemesCode) {
    for (int id : {77, 172}) {
        SCOPED_TRACE(id);
        Settings(id, {1000, 32, 2016, 0}, Parts(2));
        Build(id);
        ASSERT_FALSE(PowerUp({{10, 1500}, {}, {}, {}}));
        const uint32_t n = N();
        ImageWindow w(n, 1);
        const Bytes upcb = SigSector("ULOCKPCH", 2019), lpcb = SigSector("LOCKPCHD", id == 77 ? 2047 : 2046),
                    unlocked = MapSector({{1500, 4}}), locked = MapSector({{10, 29}}), head = MapSector({}),
                    parts = Range(Kind(kKindPartInfo), 0, 512), ff(512, 0xFF), ff_chunk(16, 0xFF);
        // 172's chunks of sectors 2 and 3 of a map page are the header-only page's.
        const Bytes map_tail_chunk = id == 77 ? Bytes{} : CodedChunk(id, head);
        struct Want {
            uint32_t k, page;
            Bytes s01, s23, c01, c23;
        };
        const Want want[] = {
            {2, 0, upcb, ff, CodedChunk(id, upcb), ff_chunk},
            {2, 1, unlocked, head, CodedChunk(id, unlocked), id == 77 ? CodedChunk(id, unlocked) : map_tail_chunk},
            {4, 0, lpcb, parts, CodedChunk(id, lpcb), CodedChunk(id, parts)},
            {4, 1, locked, head, CodedChunk(id, locked), id == 77 ? CodedChunk(id, locked) : map_tail_chunk},
        };
        for (const Want& x : want) {
            SCOPED_TRACE(::testing::Message() << "N + " << x.k << ", page " << x.page);
            auto a = Page(n + x.k, x.page, w);
            EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
            Bytes page;
            for (const Bytes* s : {&x.s01, &x.s01, &x.s23, &x.s23}) page.insert(page.end(), s->begin(), s->end());
            for (const Bytes* c : {&x.c01, &x.c01, &x.c23, &x.c23}) page.insert(page.end(), c->begin(), c->end());
            page.resize(2112, 0xFF);
            EXPECT_EQ(Range(a.data[0], 0, 2112), page);
        }
        if (id == 172) {
            EXPECT_EQ(Range(CodedChunk(id, head).data(), 8, 3), (Bytes{0xFF, 0x3F, 0x3F}));
        }
        for (auto [k, p] : {std::pair{0u, 0u}, {1u, 1u}, {2u, 2u}, {3u, 0u}, {4u, 2u}, {5u, 0u}}) {
            auto a = Page(n + k, p, w);
            EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
            EXPECT_EQ(Range(a.data[1], 0, 2112), Bytes(2112, 0xFF)) << k << "/" << p;
        }
    }
}
