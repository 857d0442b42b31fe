// ID 222 (Lexmark RBA): the sector slot and the info-page fields against
// values worked out by hand, the settings and their refusals, the
// replacements and their chains, block 0's pages per socket, the socket
// failures of the power-up, the table read-back and the verify allowances.
#include <gmock/gmock.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "scheme_skip_rig.h"
#include "schemes/filesystem/BBMgr_Lexmark_RBA.h"

using namespace skiprig;
using ::testing::_;

namespace {

using Bytes = std::vector<uint8_t>;

// ---- pure functions -------------------------------------------------------------------

TEST(LexmarkCodes, SectorSlot) {
    Bytes zeros(512, 0);
    unsigned int code = 1;
    unsigned char crc = 0;
    GenerateECCandCRC_512(zeros.data(), &code, &crc);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(crc, 0x68);
    uint8_t slot[16];
    lexrba::SectorSlotWrite(zeros.data(), slot);
    Bytes want(16, 0);
    want[1] = want[2] = want[3] = 0x68;
    EXPECT_EQ(Bytes(slot, slot + 16), want);

    // "abc": the work copy starts 00 63 62 61.
    Bytes abc(512, 0);
    abc[0] = 'a', abc[1] = 'b', abc[2] = 'c';
    const Bytes abc_before = abc;
    lexrba::SectorSlotWrite(abc.data(), slot);
    EXPECT_EQ(Bytes(slot, slot + 16),
              (Bytes{0x00, 0x8C, 0x8C, 0x8C, 0x0B, 0x00, 0x0B, 0x00, 0x0B, 0x00, 0x0B, 0x00, 0x0B, 0x00, 0x0B, 0x00}));
    EXPECT_EQ(abc, abc_before);
    EXPECT_TRUE(lexrba::SectorSlotMatches(abc.data(), slot));
    for (uint32_t i : {0u, 1u, 3u, 12u}) {
        uint8_t bad[16];
        std::memcpy(bad, slot, 16);
        bad[i] ^= 0x01;
        EXPECT_FALSE(lexrba::SectorSlotMatches(abc.data(), bad)) << i;
    }
    abc[511] ^= 0x10;
    EXPECT_FALSE(lexrba::SectorSlotMatches(abc.data(), slot));

    // One bit: bit m of byte i sets EVEN or ODD bits by the index and the position.
    Bytes one(512, 0);
    one[5] = 0x04;  // index 5 = 000000101b, position 2
    GenerateECCandCRC_512(one.data(), &code, &crc);
    // EVEN: index bits 1, 3-8 clear (0x1FA << 3), position bits 0 and 2 clear;
    // ODD: index bits 0 and 2 set, position bit 1 set.
    EXPECT_EQ(code, 0xFD5u << 16 | 0x02Au);
}

TEST(LexmarkCodes, InfoPageFieldsBySwapMode) {
    const lexrba::InfoFields f{0x2C, 0xDA, 2048 * 64, 2048u * 2048 * 64, 40, 130048, 2048};
    const BadBlockMgr::BadBlkTable list[2] = {{5, 0}, {2047, 0}};
    uint32_t replace[2];
    lexrba::Replacements(list, 2, 2048, replace);
    EXPECT_EQ(replace[0], 2047u);
    EXPECT_EQ(replace[1], 2046u);
    struct Case {
        uint32_t mode;
        Bytes id, words, bbmax_offset, main, entries;
    };
    const Case cases[] = {
        {2,
         {0x2C, 0xDA, 0, 0},
         {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x10},
         {40, 0, 0, 0, 0x00, 0xFC, 0x01, 0x00},
         {0x00, 0x08, 0x00, 0x00},
         {0xFF, 0x07, 0x05, 0x00, 0xFE, 0x07, 0xFF, 0x07}},
        {1,
         {0, 0, 0x2C, 0xDA},
         {0x02, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00},
         {0, 0, 40, 0, 0x01, 0x00, 0x00, 0xFC},
         {0x00, 0x00, 0x00, 0x08},
         {0x05, 0x00, 0xFF, 0x07, 0xFF, 0x07, 0xFE, 0x07}},
        {0,
         {0, 0, 0xDA, 0x2C},
         {0x00, 0x02, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00},
         {0, 0, 0, 40, 0x00, 0x01, 0xFC, 0x00},
         {0x00, 0x00, 0x08, 0x00},
         {0x00, 0x05, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFE}},
    };
    for (const Case& c : cases) {
        Bytes page(2112, 0);
        lexrba::InfoPageBuild(page.data(), 2112, f, c.mode, list, replace, 2);
        EXPECT_EQ(Bytes(&page[68], &page[72]), c.id) << c.mode;
        EXPECT_EQ(Bytes(&page[72], &page[80]), c.words) << c.mode;
        EXPECT_EQ(Bytes(&page[104], &page[112]), c.bbmax_offset) << c.mode;
        EXPECT_EQ(Bytes(&page[132], &page[136]), c.main) << c.mode;
        EXPECT_EQ(Bytes(&page[176], &page[184]), c.entries) << c.mode;
        EXPECT_EQ(page[67], 0xFF);
        EXPECT_EQ(page[80], 0xFF);
        EXPECT_EQ(page[184], 0xFF);
    }
    // Entries that do not fit the page are left out.
    Bytes small(180, 0);
    lexrba::InfoPageBuild(small.data(), 180, f, 2, list, replace, 2);
    EXPECT_EQ(Bytes(&small[176], &small[180]), (Bytes{0xFF, 0x07, 0x05, 0x00}));
}

TEST(LexmarkCodes, Layouts) {
    lexrba::Layout l{};
    ASSERT_TRUE(lexrba::LayoutFor(2048, 64, 64, &l));
    EXPECT_EQ(l.table_page, 63u);
    EXPECT_EQ(l.table_column, 1024u);
    EXPECT_EQ(l.table_sector, 2u);
    EXPECT_EQ(l.table_offset, 130048u);
    ASSERT_TRUE(lexrba::LayoutFor(512, 16, 32, &l));
    EXPECT_EQ(l.table_page, 30u);
    EXPECT_EQ(l.table_offset, 15360u);
    EXPECT_FALSE(lexrba::LayoutFor(4096, 128, 64, &l));
    EXPECT_FALSE(lexrba::LayoutFor(2048, 32, 64, &l));  // no room for four slots
    EXPECT_FALSE(lexrba::LayoutFor(512, 16, 16, &l));   // no page 30
}

// ---- the scheme -----------------------------------------------------------------------

class LexmarkTest : public SchemeTest {
protected:
    LexmarkTest() {
        rig.state.settings["Lex: Manufactory ID"] = 0x2C;
        rig.state.settings["Lex: Device ID"] = 0xDA;
        rig.state.settings["Lex: Number of Reserved blocks"] = 40;
        ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault([this](int list, uint32_t b, int on) {
            if (list == 1) program[b] = on;
        });
        ON_CALL(rig.host, BlockUsageFlagGet(_, _)).WillByDefault([this](int list, uint32_t b) {
            auto it = program.find(b);
            return list == 1 && (it == program.end() || it->second) ? 1 : 0;
        });
        ON_CALL(rig.host, BlockUsageCommit()).WillByDefault([this] { ++commits; });
    }
    BBMgrLexmarkRBA& Lex(BadBlockMgr::BB_SCHEME_PARAMS p) { return static_cast<BBMgrLexmarkRBA&>(Build(222, p)); }
    BBMgrLexmarkRBA& Lex() { return Lex(rig.Params()); }

    // Block 0's generated page `page` of DUT d, over an image whose table
    // area (page 63, bytes 1024 to 1279) is erased.
    Bytes Generated(uint32_t page, uint32_t d) {
        ImagePageInfo& w = Window(0);
        std::fill_n(&window_data[63 * kPageBytes + 1024], 256, 0xFF);
        PageData p{BadBlockMgr::DATA_MODE_COMMON, {}};
        mgr->PageDataGet(0, page, p.mode, p.ptr.data(), w);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        return Bytes(p.ptr[d], p.ptr[d] + kPageBytes);
    }
    static Bytes ImagePage0(uint32_t page) {
        Bytes b(kPageBytes);
        for (uint32_t i = 0; i < kPageBytes; ++i) b[i] = ImageByte(0, page * kPageBytes + i);
        if (page == 63) std::fill_n(&b[1024], 256, 0xFF);
        return b;
    }
    // A page as the engine reads it back: one bus word per byte.
    static std::vector<uint16_t> Words(const Bytes& page) { return std::vector<uint16_t>(page.begin(), page.end()); }
    int Analyze(std::vector<uint16_t> (&pages)[4]) {
        uint16_t* data[4];
        for (int d = 0; d < 4; ++d) data[d] = pages[d].empty() ? nullptr : pages[d].data();
        return mgr->BB_TableAnalyzeResult(0, data);
    }

    std::map<uint32_t, int> program;
    int commits = 0;
};

TEST_F(LexmarkTest, SettingsAndTheirRefusals) {
    rig.state.settings["Max Error Bits Per Block"] = 3;
    BBMgrLexmarkRBA& m = Lex();
    EXPECT_EQ(m.ReservedBlocks(), 40u);
    EXPECT_EQ(m.NextReservedBlock(), 2048u);
    EXPECT_EQ(m.NumBlocksProgGet(), 2008u);
    EXPECT_EQ(m.NumBlocksReadGet(), 2008u);
    EXPECT_EQ(m.TotallyErrorBitsAllowedInBlock(7), 3u);
    EXPECT_THAT(rig.state.evtlog, ::testing::Contains("Only #3 error-bits allowed at maximum per block\n"));
    EXPECT_THAT(rig.state.evtlog, ::testing::Contains("#0 Block(s) from #0 DO NOT allow error-bits\n"));
    // The reserve leaves the program list, once committed.
    for (uint32_t b = 2008; b < 2048; ++b) EXPECT_EQ(program[b], 0) << b;
    EXPECT_EQ(program.count(2007), 0u);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(m.BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
    EXPECT_EQ(m.BB_TableGetNumPages(), 1);

    struct Case {
        const char* drop;
        const char* set;
        uint32_t value;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"Lex: Manufactory ID", nullptr, 0, 553, "Missed Special Feature 'Lex: Manufactory ID'"},
        {"Lex: Device ID", nullptr, 0, 553, "Missed Special Feature 'Lex: Device ID'"},
        {"Lex: Number of Reserved blocks", nullptr, 0, 553,
         "Missed Special Feature 'Lex: Number of Reserved blocks'"},
        {nullptr, "Lex: Number of Reserved blocks", 2049, 553,
         "the value of 'Lex: Number of Reserved blocks' is over range!"},
    };
    for (const Case& c : cases) {
        auto saved = rig.state.settings;
        if (c.drop) rig.state.settings.erase(c.drop);
        if (c.set) rig.state.settings[c.set] = c.value;
        const Raised r = RaisedBy([&] { Lex(); });
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.file, "..\\BBMgr_Lexmark_RBA");
        rig.state.settings = saved;
    }
    // A reserve as large as the device is legal: no image block is left.
    rig.state.settings["Lex: Number of Reserved blocks"] = 2048;
    EXPECT_EQ(Lex().NumBlocksProgGet(), 0u);
}

TEST_F(LexmarkTest, ChainedReplacementsAndBlockZeroPages) {
    BBMgrLexmarkRBA& m = Lex();
    ASSERT_FALSE(PowerUp({{5, 2047}, {}, {3}, {}}));
    EXPECT_TRUE(rig.state.failed_masks.empty());
    // 5 -> 2047 -> 2046 on DUT 0; 3 -> 2047 on DUT 2.
    EXPECT_EQ(Map(5), (std::array<uint32_t, 4>{2046, 5, 5, 5}));
    EXPECT_EQ(Map(3), (std::array<uint32_t, 4>{3, 3, 2047, 3}));
    EXPECT_EQ(Map(0), (std::array<uint32_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(Bytes(m.InfoPage(0) + 176, m.InfoPage(0) + 184),
              (Bytes{0xFF, 0x07, 0x05, 0x00, 0xFE, 0x07, 0xFF, 0x07}));

    for (uint32_t d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        const Bytes image0 = ImagePage0(0), image63 = ImagePage0(63);
        Bytes want = image0;
        std::memcpy(&want[68], m.InfoPage(d) + 68, 12);
        std::memcpy(&want[104], m.InfoPage(d) + 104, 8);
        std::memcpy(&want[132], m.InfoPage(d) + 132, 4);
        EXPECT_EQ(Bytes(&want[72], &want[80]), (Bytes{0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x10}));
        lexrba::SectorSlotWrite(&want[0], &want[2048]);
        EXPECT_EQ(want[2048], 0x00);
        EXPECT_EQ(Generated(0, d), want);

        const uint32_t n = d == 0 ? 2 : d == 2 ? 1 : 0;
        want = image63;
        std::memcpy(&want[1024], m.InfoPage(d) + 176, 4 * n);
        lexrba::SectorSlotWrite(&want[1024], &want[2048 + 32]);
        const Bytes got = Generated(63, d);
        EXPECT_EQ(got, want);
        // Sectors 0, 1 and 3 keep the image's spare slots.
        EXPECT_EQ(Bytes(&got[2048], &got[2080]), Bytes(&image63[2048], &image63[2080]));
    }
    // Other pages of block 0 and other blocks: the image, mode 0.
    PageData p = Page(0, 1);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_TRUE(IsImagePage(p.ptr[0], 1));
    p = Page(7, 63);
    EXPECT_TRUE(IsImagePage(p.ptr[0], 63));
    EXPECT_EQ(RaisedBy([&] { Page(2008, 0); }).code, 40);
    EXPECT_EQ(RaisedBy([&] { Page(1, 64); }).code, 40);
    // The read path is the image's page.
    uint8_t* read = nullptr;
    mgr->PageDataGetRead(0, 63, read, Window(0));
    EXPECT_TRUE(IsImagePage(read, 63));
}

TEST_F(LexmarkTest, PowerUpFailures) {
    struct Case {
        const char* name;
        uint32_t next, reserved;
        std::vector<uint32_t> list;  // on DUT 1 (socket 3)
        const char* line;
    };
    const Case cases[] = {
        {"too many", 2048, 3, {4, 5, 6, 7}, "Found too many bad blocks: 4, on DUT3, max allowed is 3 \n"},
        // N = 12: 10 -> 11 -> 10.
        {"cycle", 12, 3, {10, 11}, "Replacement of block 10 lands in the image on DUT3 \n"},
        // N = 100: 5 -> 99, an image block the host programs.
        {"reserve in the image", 100, 3, {5}, "Replacement of block 5 lands in the image on DUT3 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state.settings["Lex: Next Block of Reserved Area"] = c.next;
        rig.state.settings["Lex: Number of Reserved blocks"] = c.reserved;
        rig.state.failed_masks.clear();
        SetActive(0xF);
        Lex();
        EXPECT_FALSE(PowerUp({{}, c.list, {}, {}}));
        EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x2});
        EXPECT_EQ(rig.state.evtlog, std::vector<std::string>{c.line});
        EXPECT_EQ(Map(c.list[0])[0], c.list[0]);
    }
    // A replacement on an image block the host leaves out is fine.
    program[99] = 0;
    rig.state.failed_masks.clear();
    SetActive(0xF);
    Lex();
    EXPECT_FALSE(PowerUp({{}, {5}, {}, {}}));
    EXPECT_TRUE(rig.state.failed_masks.empty());
    EXPECT_EQ(Map(5)[1], 99u);
    // The last socket failing ends the power-up.
    rig.state.settings["Lex: Next Block of Reserved Area"] = 12;
    SetActive(0x2);
    Lex();
    EXPECT_TRUE(PowerUp({{}, {10, 11}, {}, {}}));
}

TEST_F(LexmarkTest, TableHoldsAtMost64Blocks) {
    rig.state.settings["Lex: Number of Reserved blocks"] = 100;
    Lex(rig.Params(2048, 2048, 100));
    std::vector<uint32_t> many, enough;
    for (uint32_t b = 1; b <= 65; ++b) many.push_back(b);
    enough.assign(many.begin(), many.end() - 1);
    EXPECT_FALSE(PowerUp({enough, many, {}, {}}));
    EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x2});
    EXPECT_EQ(rig.state.evtlog, std::vector<std::string>{"Lexmark table holds 64 blocks, DUT3 lists 65 \n"});
    EXPECT_EQ(Map(64)[0], 2048u - 64);
    // DUT 0's 64 entries fill the table page's 256 bytes from column 1024.
    const Bytes p = Generated(63, 0);
    EXPECT_EQ(Bytes(&p[1024 + 252], &p[1024 + 256]), (Bytes{0xC0, 0x07, 0x40, 0x00}));
    EXPECT_EQ(p[1024 + 256], ImageByte(0, 63 * kPageBytes + 1024 + 256));
}

TEST_F(LexmarkTest, TableReadBack) {
    BBMgrLexmarkRBA& m = Lex();
    ASSERT_FALSE(PowerUp({{5, 2047}, {}, {3}, {}}));
    std::vector<uint16_t> pages[4];
    for (uint32_t d = 0; d < 4; ++d) pages[d] = Words(Generated(63, d));
    // DUT 3's page names blocks past the device (0x4040) and 9.
    Bytes dut3 = Generated(63, 3);
    const uint8_t entries[] = {0x00, 0x00, 0x40, 0x40, 0x01, 0x00, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(&dut3[1024], entries, sizeof entries);
    lexrba::SectorSlotWrite(&dut3[1024], &dut3[2048 + 32]);
    pages[3] = Words(dut3);

    EXPECT_EQ(m.BB_InitialHandleBBMark(), 1);
    int block = -1, page = -1;
    EXPECT_EQ(m.BB_TableQueryPage(0, block, page), 1);
    EXPECT_EQ(block, 0);
    EXPECT_EQ(page, 63);
    EXPECT_EQ(m.BB_TableQueryPage(1, block, page), 0);
    std::vector<uint8_t> info(2048, 0xEE);
    EXPECT_EQ(m.BB_GetBadBlockInfo(info.data()), 0);  // nothing read yet
    EXPECT_EQ(Analyze(pages), 1);
    EXPECT_EQ(m.BB_TableAnalyzeResult(1, nullptr), 0);
    ASSERT_EQ(m.BB_GetBadBlockInfo(info.data()), 1);
    EXPECT_EQ(m.BB_GetBadBlockInfo(nullptr), 0);
    std::map<uint32_t, int> bad;
    for (uint32_t b = 0; b < 2048; ++b)
        if (info[b]) bad[b] = info[b];
    EXPECT_EQ(bad, (std::map<uint32_t, int>{{5, 0x1}, {2047, 0x1}, {3, 0x4}, {9, 0x8}}));

    // A blank page on DUT 2, an inactive DUT 1 without data: DUT 2 is named,
    // and the scan answers 0, leaving the engine to its own scan.
    m.BB_InitialHandleBBMark();
    rig.state.evtlog.clear();
    SetActive(0xD);
    pages[2] = Words(Bytes(kPageBytes, 0xFF));
    pages[1].clear();
    EXPECT_EQ(Analyze(pages), 0);
    EXPECT_EQ(rig.state.evtlog, std::vector<std::string>{"Lexmark table not found on DUT2 \n"});
    EXPECT_EQ(m.BB_GetBadBlockInfo(info.data()), 0);
}

TEST_F(LexmarkTest, VerifyAllowances) {
    rig.state.settings["No Error Bits Area: Start Block"] = 10;
    rig.state.settings["No Error Bits Area: Num Blocks"] = 5;
    BBMgrLexmarkRBA& m = Lex();
    EXPECT_THAT(rig.state.evtlog, ::testing::Contains("#5 Block(s) from #10 DO NOT allow error-bits\n"));
    EXPECT_THAT(rig.state.evtlog, ::testing::Contains("Only #-1 error-bits allowed at maximum per block\n"));
    EXPECT_EQ(m.ErrorBitsAllowedPerSector(9), 0xFFFFFFFFu);
    for (int b = 10; b < 15; ++b) EXPECT_EQ(m.ErrorBitsAllowedPerSector(b), 0u) << b;
    EXPECT_EQ(m.ErrorBitsAllowedPerSector(15), 0xFFFFFFFFu);
    EXPECT_EQ(m.TotallyErrorBitsAllowedInBlock(12), 0xFFFFFFFFu);
}

TEST_F(LexmarkTest, RefusedAllocations) {
    // Per DUT the replacements and the info page, then the four page
    // buffers, then the bad-block information.
    for (uint64_t n : {1u, 2u, 5u, 10u}) {
        SCOPED_TRACE(n);
        allocs = 0;
        fail_alloc_at = n;
        const Raised r = RaisedBy([&] { Lex(); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, "No Enough memory allocated\n");
    }
    allocs = 0;
    fail_alloc_at = 13;
    const Raised r = RaisedBy([&] { Lex(); });
    EXPECT_EQ(r.code, 32);
    EXPECT_EQ(r.message, "assert failed: m_BadBlockInfo_p");
    fail_alloc_at = 0;
}

}  // namespace
