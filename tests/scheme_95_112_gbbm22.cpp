// IDs 95 and 112 at scheme level: settings, partition and EPIA pages, area
// checks and refusals (work space, heap, entry count), the six control
// blocks and replacements per DUT, translation, the map limits on large and
// small pages, the page tables for 512-word pages on both buses and the
// composed pages with their chunk code, and 112's rebuild at page 0 of
// block 0.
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
using ::testing::Invoke;
using ::testing::Return;

namespace {

// The defaults suit a 2048-block device: the RBA area must end at the device end, and 2016 + 32 =
// 2048. A test that changes rba has to move r with it.
struct Layout {
    uint32_t u = 1000, rba = 32, r = 2016, uba = 0;
};

// Part j + 1: ID 0x10 (j + 1), Attribute j + 1, Start 5 + 100 j, Length 100.
PartEntry PartitionOf(uint32_t j) { return {0x10 * (j + 1), j + 1, 5 + 100 * j, 100}; }

// Fixture that plays the host for the scheme. Tests fill in settings, strings and work space
// first, then call Build and PowerUp, and after that look at the scheme's pages and block numbers.
class Gbbm22 : public SchemeTest {
protected:
    Gbbm22() {
        SysValue8(1);
        // The lambda looks at scratch at call time, so a test can resize it before Build. Resizing
        // it later would leave the scheme's page pointers dangling, since its pages lie inside
        // this buffer.
        ON_CALL(rig.host, ScratchBufferGet(_)).WillByDefault(Invoke([this](void** p) {
            if (p != nullptr) *p = scratch.empty() ? nullptr : scratch.data();
            return static_cast<uint32_t>(scratch.size());
        }));
        // An absent string returns 0 and leaves *text as it was; a found one hands out the
        // fixture's own buffer, which lasts until strings is changed.
        ON_CALL(rig.host, SFStringGet(_, _)).WillByDefault(Invoke([this](const char* name, char** text) {
            auto it = strings.find(name);
            if (it == strings.end()) return 0;
            *text = it->second.data();
            return 1;
        }));
    }
    // Replaces the whole settings map, so a test that alters or erases one setting must do so
    // after this call and before Build.
    void Settings(const Layout& l, uint32_t parts = 0) {
        rig.state.settings = {{"Unlocked area: Start block", l.u}, {"RBA area: Number of blocks", l.rba},
                              {"RBA area: Start block", l.r},      {"UBA area: Start block", l.uba},
                              {"NumOfPartEntry", parts},           {"EPIAID", 0x11223344},
                              {"EPIASize", 0x200}};
        for (uint32_t j = 0; j < parts; ++j) {
            const PartEntry e = PartitionOf(j);
            const std::string n = "Partition " + std::to_string(j + 1);
            rig.state.settings[n + " ID"] = e.id;
            rig.state.settings[n + " Attribute"] = e.attribute;
            rig.state.settings[n + " Start"] = e.start;
            rig.state.settings[n + " Length"] = e.length;
        }
    }
    // With 0 the 16-bit bus test expects the two bytes of every word exchanged in the composed
    // pages; the fixture starts with 1.
    void SysValue8(uint32_t v) { ON_CALL(rig.host, SysValueGet(8)).WillByDefault(Return(v)); }
    XsrScheme* X() { return dynamic_cast<XsrScheme*>(mgr.get()); }
    // N is the number of image blocks, R minus the UBA start. The control blocks are addressed
    // right after them, as N to N + 5.
    uint32_t N() { return X()->m_usUBABlkAmount; }
    // Returns the page of one kind built for DUT d. Seven kinds for four DUTs make the 28 pages
    // that the work space must hold.
    const uint8_t* Kind(uint8_t kind, uint32_t d = 0) { return X()->m_page[kind][d]; }

    Bytes scratch = Bytes(28 * 4224, 0x5A);  // 28 pages of the largest geometry used here
    std::map<std::string, std::string> strings;
};

}  // namespace

// ---- settings, pages of the settings, refusals ----------------------------------------------------

TEST_F(Gbbm22, InitializeReadsLogsFlagsAndBuildsThePartitionPage) {
    struct Case {
        uint32_t parts;
        Bytes head;  // bytes 0 to 47 of the partition-information page
    };
    Bytes none = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The header takes 16 bytes and an entry 16 more, so with no partitions the room of the first
    // two entries stays 0xFF.
    none.resize(48, 0xFF);
    // Each entry is ID, Attribute, Start and Length as little-endian 32-bit values: the second one
    // starts at 105 (0x69) and is 100 (0x64) blocks long.
    const Bytes two = {'X',  'S',  'R',  'P',  'A',  'R',  'T',  'I',  0x00, 0x10, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00,
                       0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00,
                       0x20, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x69, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00};
    for (int id : {95, 112})
        for (const Case& c : {Case{0, none}, Case{2, two}}) {
            SCOPED_TRACE(::testing::Message() << id << " parts=" << c.parts);
            ::testing::Mock::VerifyAndClearExpectations(&rig.host);
            // The six control blocks are numbered from N = 2016, so 2016 to 2021 must be flagged
            // once for each value of the first argument, before a single commit.
            for (uint32_t b = 2016; b < 2022; ++b) {
                EXPECT_CALL(rig.host, BlockUsageFlagSet(1, b, 1));
                EXPECT_CALL(rig.host, BlockUsageFlagSet(0, b, 1));
            }
            EXPECT_CALL(rig.host, BlockUsageCommit()).Times(1);
            Settings({}, c.parts);
            rig.state.evtlog.clear();
            Build(id);
            EXPECT_EQ(LogAfterSelection(), (std::vector<std::string>{"m_usRBAStartNo=2016, m_usRBABlkAmount=32",
                                                                     "m_usUBAStartNo=0", "m_UnlockedAreaStartBlk=1000"}));
            // Six of the 32 RBA blocks are taken by control blocks, which leaves 26 for
            // replacements.
            EXPECT_EQ(mgr->m_blk_bad_max, 26u);
            // Programming covers the image blocks plus the six control blocks, while reading stops
            // at the image blocks.
            EXPECT_EQ(mgr->NumBlocksProgGet(), 2022u);
            EXPECT_EQ(mgr->NumBlocksReadGet(), 2016u);
            ASSERT_FALSE(PowerUp({}));
            EXPECT_EQ(Range(Kind(kKindPartInfo), 0, 48), c.head);
            EXPECT_EQ(Range(Kind(kKindPartInfo, 3), 48, 2000), Bytes(2000, 0xFF));
            // The kind pages live in the host's work space.
            EXPECT_GE(Kind(kKindUpcb), scratch.data());
            // The upper bound uses the 2112-byte page of this chip, not the 4224 bytes per page
            // that the fixture reserves.
            EXPECT_LT(Kind(kKindEpia, 3), scratch.data() + 28 * 2112);
        }
}

TEST_F(Gbbm22, EpiaPageFromTheStringSettings) {
    // 300 characters overrun the 252-byte field, so this string shows the cut; the 10-byte one
    // shows the padding.
    std::string long_text(300, ' ');
    for (size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<char>('a' + i % 26);
    struct Case {
        const char* name;
        std::map<std::string, std::string> strings;
        Bytes info1, info2;  // the bytes each string contributes; the rest of its 252 stay 0xFF
    };
    const Case cases[] = {
        {"300 and 10 bytes", {{"EPIAInf1", long_text}, {"EPIAInf2", "0123456789"}},
         Bytes(long_text.begin(), long_text.begin() + 252), Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}},
        {"missing", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        strings = c.strings;
        Settings({});
        Build(95);
        ASSERT_FALSE(PowerUp({}));
        // EPIAID and EPIASize come first, little-endian. With the two 252-byte strings they fill
        // exactly one sector: 8 + 252 + 252 = 512.
        Bytes want = {0x44, 0x33, 0x22, 0x11, 0x00, 0x02, 0x00, 0x00};
        Bytes info1 = c.info1, info2 = c.info2;
        // A short or missing string is padded with 0xFF, with no terminating zero.
        info1.resize(252, 0xFF);
        info2.resize(252, 0xFF);
        want.insert(want.end(), info1.begin(), info1.end());
        want.insert(want.end(), info2.begin(), info2.end());
        want.resize(2048, 0xFF);
        EXPECT_EQ(Range(Kind(kKindEpia, 2), 0, 2048), want);
        EXPECT_EQ(Range(Kind(kKindEpia, 2), 2048, 16), kLargeChunk);
    }
}

// Each refusal case breaks one rule and keeps the others, so its code and message point to that
// rule. The case of exactly 28 pages is the counterpart of the one that is a byte short and must
// raise nothing.
TEST_F(Gbbm22, RefusalsRaiseAtInitialize) {
    struct Case {
        const char* name;
        Layout l;
        uint32_t parts;
        const char* missing;   // a setting left out
        size_t scratch_bytes;  // SIZE_MAX: as the fixture has it
        uint32_t page_words;   // 0: the chip's
        int code;
        std::string message;
    };
    constexpr size_t kKeep = SIZE_MAX;
    // The limit of 31 entries follows from the page layout: 16 header bytes + 31 x 16 = 512. The
    // RBA of 5 starts at 2043 so that it still ends at 2048 and only its size is wrong, while 2000
    // + 32 = 2032 misses the device end.
    const Case cases[] = {
        {"32 partition entries", {}, 32, nullptr, kKeep, 0, 553,
         "\"NumOfPartEntry\" is 32; the partition-information page holds at most 31 entries"},
        {"entry setting missing", {}, 2, "Partition 2 Length", kKeep, 0, 553, "Missing parameter: Partition 2 Length"},
        {"NumOfPartEntry missing", {}, 0, "NumOfPartEntry", kKeep, 0, 553, "Missing parameter: NumOfPartEntry"},
        {"EPIAID missing", {}, 0, "EPIAID", kKeep, 0, 553, "Missing parameter: EPIAID"},
        {"RBA of 5", {1000, 5, 2043, 0}, 0, nullptr, kKeep, 0, 553,
         "\"RBA area: Number of blocks\" is 5; this scheme needs at least 6 for its control blocks"},
        {"RBA not at the end", {1000, 32, 2000, 0}, 0, nullptr, kKeep, 0, 553, "RBA area is not at the end of the device"},
        {"U in RBA", {2016, 32, 2016, 0}, 0, nullptr, kKeep, 0, 553, "Start of second partition overlaps with RBA area"},
        {"work space one byte short", {}, 0, nullptr, 28 * 2112 - 1, 0, 545,
         "Work Space not large enough, check Database !!!"},
        {"no work space", {}, 0, nullptr, 0, 0, 545, "Work Space not large enough, check Database !!!"},
        {"work space of 28 pages", {}, 0, nullptr, 28 * 2112, 0, -1, ""},
        {"W 1024 on 8 bits", {}, 0, nullptr, kKeep, 1024, 552, "Not defined spare area."},
    };
    for (int id : {95, 112})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(id));
            // An entry count over 31 is refused before any entry setting is read.
            Settings(c.l, c.parts > 31 ? 0 : c.parts);
            // Puts back the real count, since Settings was given 0 for the 32-entry case. Without
            // any entry settings, a scheme that read the entries first would report a missing
            // parameter instead.
            rig.state.settings["NumOfPartEntry"] = c.parts;
            if (c.missing) rig.state.settings.erase(c.missing);
            // The work space must have its size before Build, because the scheme asks for it
            // during Initialize.
            scratch.assign(c.scratch_bytes == kKeep ? 28 * 4224 : c.scratch_bytes, 0x5A);
            auto p = rig.Params();
            // The spare size follows the page size, 32 words for 1024, so the geometry stays in
            // proportion and the refusal comes from the page size on this bus.
            if (c.page_words) p.page_words = c.page_words, p.spare_words = c.page_words / 32;
            std::string msg;
            // A code of -1 with an empty message stands for a build that raised nothing.
            EXPECT_EQ(bbrig::RaisedCode([&] { Build(id, p); }, &msg), c.code);
            EXPECT_EQ(msg, c.message);
        }
    // The image must hold the UBA start and the RBA.
    Settings({20, 32, 2016, 10});
    std::string msg;
    // 10 + 32 = 42 blocks are needed, so 41 is the largest image that must be refused.
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(95, rig.Params(2048, 41)); }, &msg), 553);
    EXPECT_EQ(msg,
              "Image of 41 blocks is smaller than \"UBA area: Start block\" (10) + \"RBA area: Number of blocks\" (32)");
}

// A member whose heap gives out at once.
class NoHeapGbbm22 : public Gbbm22Scheme {
public:
    using Gbbm22Scheme::Gbbm22Scheme;

protected:
    // Replaces the allocation hook, which lets the test reach the out-of-memory path without using
    // up real memory.
    uint8_t* NewPageBuffer(size_t) override { return nullptr; }
};
constexpr XsrSchemeParams kTestRow = Gbbm22Row("..\\Test");

TEST_F(Gbbm22, FailedHeapAllocationRaises553) {
    Settings({});
    auto p = rig.Params();
    // Build selects a scheme by ID, so this subclass is constructed by hand with the parameters
    // the rig would supply.
    auto* s = new (BadBlockMgr::ALIGNED_BUF_POOL)
        NoHeapGbbm22(kTestRow, p.dev_blocks, p.image_blocks, p.pages_per_block, p.blk_bad_max, p.page_words,
                     p.spare_words, &rig.host, p.data_width, 0, 0, 0, 0, 0, 0);
    // mgr takes ownership before Initialize runs, so the object is still freed when Initialize
    // raises.
    mgr.reset(s);
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { s->Initialize(); }, &msg), 553);
    EXPECT_EQ(msg, "No Enough memory allocated\n");
}

// ---- control blocks, replacements, translation, map limits ----------------------------------------

TEST_F(Gbbm22, ControlBlocksReplacementsAndTranslation) {
    // The RBA area is used from both ends: UPCB1 to UPCB4 and then the unlocked replacements go up
    // from R, LPCB1, LPCB2 and then the locked replacements go down from the device end. Bad RBA
    // blocks are passed over and listed as their own replacement.
    struct Case {
        const char* name;
        Layout l;
        std::vector<uint32_t> bad;  // DUT 0
        std::array<uint32_t, 6> ctrl;  // UPCB1 to UPCB4, LPCB1, LPCB2 of DUT 0
        std::vector<std::pair<uint32_t, uint32_t>> repl;
    };
    // In the third case 2017 and 2047 are bad, so the UPCBs take 2016, 2018, 2019 and 2020, and
    // the LPCBs 2046 and 2045. Block 1500 is unlocked and gets the next one up, 2021; block 10 is
    // locked and gets the next one down, 2044.
    const Case cases[] = {
        {"no bad block, R = D - 8", {1000, 8, 2040, 0}, {}, {2040, 2041, 2042, 2043, 2047, 2046}, {}},
        {"RBA of 6", {1000, 6, 2042, 0}, {}, {2042, 2043, 2044, 2045, 2047, 2046}, {}},
        {"locked, unlocked and RBA blocks", {1000, 32, 2016, 0}, {10, 1500, 2017, 2047},
         {2016, 2018, 2019, 2020, 2046, 2045}, {{10, 2044}, {1500, 2021}, {2017, 2017}, {2047, 2047}}},
        {"UBA above 0", {1000, 32, 2016, 100}, {50, 150, 1000}, {2016, 2017, 2018, 2019, 2047, 2046},
         {{50, 2045}, {150, 2044}, {1000, 2020}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings(c.l);
        Build(95);
        ASSERT_FALSE(PowerUp({c.bad, {}, {}, {}}));
        EXPECT_TRUE(rig.state.failed_masks.empty());
        const uint32_t n = N();
        EXPECT_EQ(n, c.l.r - c.l.uba);
        std::array<uint32_t, 6> ctrl{};
        for (uint32_t k = 0; k < 6; ++k) ctrl[k] = Map(n + k)[0];
        EXPECT_EQ(ctrl, c.ctrl);
        EXPECT_EQ(Map(n + 4)[1], 2047u);  // DUT 1 has no bad block
        // Map entries pair a bad block with its replacement counted from R: 1500 with 2021 becomes
        // {1500, 5} when R is 2016.
        std::vector<std::pair<uint32_t, uint32_t>> unlocked, locked;
        for (size_t i = 0; i < c.repl.size(); ++i) {
            EXPECT_EQ(mgr->m_pBadBlkTable[0][i].replace_blk, c.repl[i].second);
            const uint32_t b = c.repl[i].first;
            // A bad block inside the RBA area stands in neither map.
            if (b >= c.l.r) continue;
            (b >= c.l.u ? unlocked : locked).push_back({b, c.repl[i].second - c.l.r});
            // Blocks below the UBA start have no image block to translate. With the UBA at 100,
            // bad block 50 is skipped here and 150 is image block 50.
            if (b >= c.l.uba) {
                EXPECT_EQ(Map(b - c.l.uba)[0], c.repl[i].second);
            }
        }
        // Each signature sector names the partner block, not its own: UPCB3's page carries the
        // number of UPCB4, UPCB4's that of UPCB3, and LPCB1's that of LPCB2.
        EXPECT_EQ(Range(Kind(kKindUpcb), 0, 512), SigSector("ULOCKPCH", c.ctrl[3]));
        EXPECT_EQ(Range(Kind(kKindFive), 0, 512), SigSector("ULOCKPCH", c.ctrl[2]));
        EXPECT_EQ(Range(Kind(kKindLpcb), 0, 512), SigSector("LOCKPCHD", c.ctrl[5]));
        EXPECT_EQ(Range(Kind(kKindUnlockedMap), 0, 512), MapSector(unlocked));
        EXPECT_EQ(Range(Kind(kKindLockedMap), 0, 512), MapSector(locked));
        // The sectors behind the last used one are still valid empty maps, not blank 0xFF.
        for (uint32_t s = 1; s < 4; ++s) EXPECT_EQ(Range(Kind(kKindLockedMap), 512 * s, 512), MapSector({})) << s;
        // N + 5 is the last valid block number and 63 the last valid page; one step beyond either
        // must raise 40.
        EXPECT_EQ(bbrig::RaisedCode([&] { Map(n + 6); }), 40);
        ImageWindow w(n, 1);
        EXPECT_EQ(bbrig::RaisedCode([&] { Page(n + 6, 0, w); }), 40);
        EXPECT_EQ(bbrig::RaisedCode([&] { Page(n, 64, w); }), 40);
    }
    // RBA of 6: no bad block may be listed.
    Settings({1000, 6, 2042, 0});
    Build(95);
    ASSERT_FALSE(PowerUp({{}, {10}, {}, {}}));
    // All six RBA blocks are control blocks, so a single bad block on DUT 1 has no replacement.
    // The failure shows in the mask, while PowerUp still returns false.
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x2}));
}

// A map sector has 4 header bytes and 127 entries of 4 bytes, 512 in all. Large pages carry two
// different map sectors, which gives 254 entries, and small pages one, even on the 16-bit bus,
// where the page repeats the same sector.
TEST_F(Gbbm22, MapLimitsOnLargeAndSmallPages) {
    struct Case {
        const char* name;
        BadBlockMgr::BB_SCHEME_PARAMS g;
        uint32_t limit;
    };
    const Case cases[] = {
        {"W 2048", Geometry(2048, 64, 2048, 64, 8), 254},
        {"W 512, 8-bit", Geometry(2048, 32, 512, 16, 8), 127},
        {"W 512, 16-bit", Geometry(2048, 32, 512, 16, 16), 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The RBA area has 300 - 6 = 294 blocks for replacements, so the map runs out before they
        // do.
        Settings({100, 300, 1748, 0});
        Build(112, c.g);
        std::vector<uint32_t> over, at;
        // The loop includes c.limit, so over holds one block too many and at, without its last
        // element, exactly fills the map. All of them are above U = 100 and go to the unlocked
        // map.
        for (uint32_t i = 0; i <= c.limit; ++i) over.push_back(200 + i);
        at.assign(over.begin(), over.end() - 1);
        rig.state.evtlog.clear();
        rig.state.failed_masks.clear();
        ASSERT_FALSE(PowerUp({at, over, {}, {}}));
        EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x2}));
        EXPECT_THAT(rig.state.evtlog, ::testing::Contains("Map table is too small for " + std::to_string(c.limit + 1) +
                                                          " blocks on DUT2 \n"));
        const uint32_t mb = c.g.page_words * c.g.data_width / 8;
        // A DUT that is over the limit keeps blank pages of every kind, not a map cut short.
        for (uint32_t k = 0; k <= 6; ++k)
            EXPECT_EQ(Range(Kind(k, 1), 0, mb), Bytes(mb, 0xFF)) << k;
        // DUT 0 at the limit: its last entry ends the last sector handed out.
        const uint8_t* map = Kind(kKindUnlockedMap, 0);
        // For 254 blocks the last one is 453 in sector 253 / 127 = 1; for 127 blocks it is 326 in
        // sector 0. Offset 508 is the last entry of a sector.
        const uint32_t last = 200 + c.limit - 1, sector = (c.limit - 1) / 127;
        EXPECT_EQ(Range(map, 512 * sector + 508, 2), (Bytes{uint8_t(last), uint8_t(last >> 8)}));
        EXPECT_EQ(Range(map, 0, 4), (Bytes{0xFE, 0xFC, 0x01, 0x00}));
    }
}

// ---- page tables ----------------------------------------------------------------------------------

TEST_F(Gbbm22, ComposedPagesOnLargePages) {
    // 2048-byte pages: DUT 0 has 150 unlocked-area bad blocks and one locked one.
    Settings({1000, 200, 1848, 0}, 2);
    Build(95);
    std::vector<uint32_t> bad = {10};
    // 150 entries are more than one sector holds, so the unlocked map must run on into its second
    // sector, with 127 and 23 entries.
    for (uint32_t i = 0; i < 150; ++i) bad.push_back(1100 + i);
    ASSERT_FALSE(PowerUp({bad, {}, {}, {}}));
    const uint32_t n = N();
    ImageWindow w(n, 2);
    std::vector<std::pair<uint32_t, uint32_t>> unlocked;
    // The four UPCBs take offsets 0 to 3 of the RBA area, so the first unlocked replacement has
    // offset 4.
    for (uint32_t i = 0; i < 150; ++i) unlocked.push_back({1100 + i, 4 + i});
    const Bytes map0 = MapSector({unlocked.begin(), unlocked.begin() + 127}),
                map1 = MapSector({unlocked.begin() + 127, unlocked.end()});
    // Block 10 gets 2045, the first one below the two LPCBs, and 2045 - 1848 = 197.
    const Bytes locked = MapSector({{10, 197}}), upcb = SigSector("ULOCKPCH", 1851),
                second = SigSector("ULOCKPCH", 1850), lpcb = SigSector("LOCKPCHD", 2046);
    const Bytes epia = Range(Kind(kKindEpia), 0, 512), parts = Range(Kind(kKindPartInfo), 0, 512);
    const bool all[4] = {true, true, true, true};
    struct Want {
        uint32_t k, page;
        Bytes page_bytes;
    };
    // On the 8-bit bus a page holds two different sectors, each written twice in a row. N + 2 and
    // N + 3 share their map page and differ in the signature on page 0.
    const Want want[] = {
        {2, 0, Composed({upcb, upcb, epia, epia}, all)},
        {3, 0, Composed({second, second, epia, epia}, all)},
        {2, 1, Composed({map0, map0, map1, map1}, all)},
        {3, 1, Composed({map0, map0, map1, map1}, all)},
        {4, 0, Composed({lpcb, lpcb, parts, parts}, all)},
        {4, 1, Composed({locked, locked, MapSector({}), MapSector({})}, all)},
    };
    for (const Want& x : want) {
        SCOPED_TRACE(::testing::Message() << "N + " << x.k << ", page " << x.page);
        auto a = Page(n + x.k, x.page, w);
        // Signatures and maps depend on the bad blocks of a DUT, so these pages are handed out per
        // socket.
        EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        EXPECT_EQ(Range(a.data[0], 0, 2112), x.page_bytes);
    }
    // Samples pages that hold no data: UPCB1, UPCB2 and LPCB2, and the pages from 2 on in the
    // others. They are the same for all DUTs and so come in common mode.
    for (auto [k, p] : {std::pair{0u, 0u}, {1u, 5u}, {2u, 2u}, {3u, 2u}, {4u, 2u}, {5u, 0u}, {2u, 63u}}) {
        auto a = Page(n + k, p, w);
        EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_EQ(Range(a.data[2], 0, 2112), Bytes(2112, 0xFF)) << k << "/" << p;
    }
}

TEST_F(Gbbm22, ComposedPagesOnTheSixteenBitBus) {
    // W = 1024 words on a 16-bit bus: UPCB3's page 0 has 0xFF sectors 2 and 3
    // with uncoded 0xFF chunks, UPCB4 is all 0xFF; with the exchange the
    // chunk code is that of the exchanged sectors.
    for (uint32_t sys8 : {1u, 0u}) {
        SCOPED_TRACE(sys8);
        SysValue8(sys8);
        Settings({1000, 32, 2016, 0});
        Build(95, Geometry(2048, 64, 1024, 32, 16));
        ASSERT_FALSE(PowerUp({{1500}, {}, {}, {}}));
        const uint32_t n = N();
        ImageWindow w(n, 1);
        // Exchanges the two bytes of each word when system value 8 is 0, and otherwise returns the
        // bytes as they are.
        auto ex = [&](Bytes b) {
            if (sys8 == 0)
                for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
            return b;
        };
        const Bytes ff(512, 0xFF), upcb = ex(SigSector("ULOCKPCH", 2019)), map = ex(MapSector({{1500, 4}})),
                   head = ex(MapSector({}));
        // The flags tell which sectors get a chunk code. Sectors 2 and 3 are blank here, and their
        // chunks stay 0xFF.
        Bytes page0 = Composed({upcb, upcb, ff, ff}, {true, true, false, false});
        Bytes page1 = Composed({map, map, head, head}, {true, true, true, true});
        // Composed computes the code from the sectors already exchanged but writes its fixed bytes
        // in plain order, so bytes 4 and 5 of each coded chunk are swapped here. Page 0 has two
        // such chunks, page 1 four.
        if (sys8 == 0)  // the chunks' fixed bytes come exchanged with their page
            for (Bytes* p : {&page0, &page1})
                for (uint32_t c = 0; c < 4; ++c)
                    if (p == &page1 || c < 2) std::swap((*p)[2048 + 16 * c + 4], (*p)[2048 + 16 * c + 5]);
        EXPECT_EQ(Range(Page(n + 2, 0, w).data[1], 0, 2112), page0);
        EXPECT_EQ(Range(Page(n + 2, 1, w).data[0], 0, 2112), page1);
        // Unlike on the 8-bit bus, UPCB4 holds neither a signature nor a map here.
        for (uint32_t p : {0u, 1u}) {
            auto a = Page(n + 3, p, w);
            EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
            EXPECT_EQ(Range(a.data[0], 0, 2112), Bytes(2112, 0xFF)) << p;
        }
    }
}

TEST_F(Gbbm22, SmallPageTablesOnBothBuses) {
    // D = 1024, P = 32, W = 512: N = 1000; DUT 0 has bad blocks 100 and 600.
    for (uint8_t width : {8, 16}) {
        SCOPED_TRACE(int(width));
        Settings({500, 24, 1000, 0}, 1);
        Build(95, Geometry(1024, 32, 512, 16, width));
        ASSERT_FALSE(PowerUp({{100, 600}, {}, {}, {}}));
        // The same 512-word page is 512 + 16 bytes on the 8-bit bus and 1024 + 32 on the 16-bit
        // one.
        const uint32_t mb = 512 * width / 8, sb = 16 * width / 8;
        ImageWindow w(1000, 1, 32, mb + sb);
        // With R = 1000, UPCB4 is 1003 and LPCB2 is 1022. Block 600 gets offset 4 after the UPCBs,
        // and block 100 gets 1021, which is offset 21.
        const Bytes upcb = SigSector("ULOCKPCH", 1003), lpcb = SigSector("LOCKPCHD", 1022),
                    unlocked = MapSector({{600, 4}}), locked = MapSector({{100, 21}}),
                    parts = Range(Kind(kKindPartInfo), 0, 512);
        // {k, page, first sector, kind whose spare follows}
        struct Row {
            uint32_t k, page;
            const Bytes* sector;
            uint8_t kind;
        };
        std::vector<Row> rows;
        // A 16-bit page spans two sectors, so the signature needs only page 0 there against pages
        // 0 and 1 on the 8-bit bus, and the maps start at page 2 instead of 4.
        if (width == 8)
            rows = {{2, 0, &upcb, kKindUpcb},          {2, 1, &upcb, kKindUpcb},     {2, 4, &unlocked, kKindUnlockedMap},
                    {2, 31, &unlocked, kKindUnlockedMap}, {4, 1, &lpcb, kKindLpcb},     {4, 2, &parts, kKindPartInfo},
                    {4, 3, &parts, kKindPartInfo},     {4, 4, &locked, kKindLockedMap}};
        else
            rows = {{2, 0, &upcb, kKindUpcb},          {2, 2, &unlocked, kKindUnlockedMap},
                    {2, 3, &unlocked, kKindUnlockedMap}, {4, 0, &lpcb, kKindLpcb},
                    {4, 1, &parts, kKindPartInfo},     {4, 3, &locked, kKindLockedMap}};
        for (const Row& r : rows) {
            SCOPED_TRACE(::testing::Message() << "N + " << r.k << ", page " << r.page);
            auto a = Page(1000 + r.k, r.page, w);
            EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
            Bytes want = *r.sector;
            // The 16-bit page is the same sector twice, not two different ones.
            if (width == 16) want.insert(want.end(), r.sector->begin(), r.sector->end());
            // The expected spare comes from the scheme's own kind page, so this loop checks which
            // page is served; the spare's content is checked for two kinds below.
            const Bytes spare = Range(Kind(r.kind), mb, sb);
            want.insert(want.end(), spare.begin(), spare.end());
            EXPECT_EQ(Range(a.data[0], 0, mb + sb), want);
        }
        if (width == 16) {
            Bytes x16(32, 0xFF);
            x16[5] = x16[21] = 0xFE;
            EXPECT_EQ(Range(Kind(kKindUpcb), mb, sb), x16);
        } else {
            // 32002 is 0x7D02, stored with its low byte first.
            EXPECT_EQ(Range(Kind(kKindUnlockedMap), mb, 3), (Bytes{0x02, 0x7D, 0x00}));  // R x P + 2 = 32002
        }
        std::vector<std::pair<uint32_t, uint32_t>> blank = {{0, 0}, {1, 3}, {3, 0}, {5, 4}, {2, 2}};
        // The blank pages differ by bus: page 4 of N + 2 holds the map on 8 bits and nothing on
        // 16.
        if (width == 16) blank = {{2, 1}, {2, 4}, {4, 4}, {3, 0}, {5, 1}};
        for (auto [k, p] : blank) {
            auto a = Page(1000 + k, p, w);
            EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
            EXPECT_EQ(Range(a.data[0], 0, mb + sb), Bytes(mb + sb, 0xFF)) << k << "/" << p;
        }
    }
}

// ---- 112's rebuild ----------------------------------------------------------------------------------

TEST_F(Gbbm22, AmaxRebuildsAtPageZeroOfBlockZeroOnly) {
    // ID 95 goes through the same steps as the counterpart that does not rebuild.
    for (int id : {112, 95}) {
        SCOPED_TRACE(id);
        Settings({1000, 32, 2016, 0}, 2);
        Build(id);
        ASSERT_FALSE(PowerUp({{10, 1500}, {}, {}, {}}));
        // Keeps a copy of all 28 pages as power-up built them. Zeroing the work space afterwards
        // makes a rebuild visible, because only a full rebuild brings back the same bytes.
        const Bytes built(scratch.begin(), scratch.begin() + 28 * 2112);
        auto scribble = [&] { std::fill_n(scratch.begin(), 28 * 2112, 0x00); };
        auto rebuilt = [&] { return Bytes(scratch.begin(), scratch.begin() + 28 * 2112) == built; };
        ImageWindow from0(0, 2), from5(5, 1);
        // Nothing but page 0 of block 0 of a pass rebuilds; reads never do.
        scribble();
        // Each of these three calls misses one condition: page 0 of another block, another page of
        // block 0, and a read instead of a program access.
        Page(5, 0, from5);
        Page(0, 1, from0);
        uint8_t* data = nullptr;
        mgr->PageDataGetRead(0, 0, data, from0.info);
        EXPECT_EQ(data, from0.Page(0, 0));
        EXPECT_FALSE(rebuilt());
        auto a = Page(0, 0, from0);
        EXPECT_EQ(a.data[0], from0.Page(0, 0));  // block 0 itself is an image block
        EXPECT_EQ(rebuilt(), id == 112);
        // The pages are not zeroed again before this call, so it shows that a rebuild on top of
        // finished pages leaves them unchanged.
        Page(0, 0, from0);  // a second pass gives the same pages
        EXPECT_EQ(rebuilt(), id == 112);
    }
    // A socket over the map limit is failed again at every pass.
    Settings({100, 300, 1748, 0});
    Build(112);
    std::vector<uint32_t> over;
    // 255 blocks are one more than the 254 that the map of a large page can hold.
    for (uint32_t i = 0; i < 255; ++i) over.push_back(200 + i);
    ASSERT_FALSE(PowerUp({{}, {}, over, {}}));
    ImageWindow w(0, 1);
    rig.state.socket_fail_answer = 0;  // the host's answer does not stop the pass
    Page(0, 0, w);
    Page(0, 0, w);
    // Power-up fails the socket once and each of the two passes once more, always DUT 2 with mask
    // 0x4, which the log calls DUT3.
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x4, 0x4, 0x4}));
    EXPECT_EQ(std::count(rig.state.evtlog.begin(), rig.state.evtlog.end(),
                         "Map table is too small for 255 blocks on DUT3 \n"),
              3);
}
