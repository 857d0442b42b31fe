// IDs 51 and 65 (Voicemate2): the parity ECC and the management block as
// pure functions, then the schemes: region placement, the block map, the
// table rewriting per socket, the language-region count of 65, the blocks
// that must be blank, and the refusals.
#include <gmock/gmock.h>

#include <map>
#include <set>

#include "BBByteOrder.h"
#include "scheme_variant_rig.h"
#include "schemes/filesystem/Voicemate2Model.h"

using namespace skip2test;
using ::testing::_;
using ::testing::Invoke;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kBlockBytes = 64 * 2112;
constexpr uint32_t kUnit = 131072;  // block address of block 1

constexpr uint32_t A(uint32_t block) { return block * kUnit; }

// ---- pure ------------------------------------------------------------------

TEST(Voicemate2Ecc, KnownAnswers) {
    struct Case {
        Bytes data;
        uint32_t ecc;
    };
    Bytes ff(128, 0xFF), last(128, 0x00), first(128, 0x00), five(5, 0x00);
    last[127] = 0x80;  // CP1, CP3, CP5; the set line parities of index 127
    first[0] = 0x01;   // CP0, CP2, CP4; the clear line parities LP0 .. LP12
    five[0] = 0x01;
    const Case cases[] = {
        {{0x00, 0x82, 0x00, 0x00}, 0x003C0000},
        {ff, 0x00000000},
        {{0x00, 0x00, 0x01, 0x00}, 0x00150009},  // index 2: LP0 and LP3
        {{0x01, 0x00, 0x00, 0x00}, 0x00150005},  // four bytes: LP4 .. LP13 stay 0
        {five, 0x00151555},                      // five bytes: all seven index bits count
        {last, 0x002A2AAA},
        {first, 0x00151555},
        {{0x5A, 0x5A, 0x00, 0x00}, 0x00000000},  // equal bytes cancel, even parities
    };
    for (const Case& c : cases)
        EXPECT_EQ(vm2::tools_calculate_ecc(c.data.data(), static_cast<uint32_t>(c.data.size())), c.ecc)
            << c.data.size() << " bytes";
}

TEST(Voicemate2Layout, SearchesOverOneList) {
    const BadBlockMgr::BadBlkTable list[] = {{70, 0}, {71, 0}, {100, 0}, {102, 0}, {103, 0}};
    const vm2::BadList bad{list, 5};
    struct Case {
        uint32_t start, n, region, valid;
    };
    const Case cases[] = {
        {69, 2, 72, 69},    // past 70, then past 71
        {70, 1, 72, 72},
        {98, 2, 98, 98},
        {99, 2, 104, 99},   // 100 in the window, then 102 and 103
        {101, 3, 104, 101},
        {104, 3, 104, 104},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vm2::Assign_Dynamic_Region(bad, c.start, c.n), c.region) << c.start << "+" << c.n;
        EXPECT_EQ(vm2::Search_Valid_Block(bad, c.start), c.valid) << c.start;
    }
}

struct MgmtBlock {
    vm2::Plan plan;
    Bytes page = Bytes(2112);

    MgmtBlock(const vm2::Descriptor& desc, uint32_t lang, const std::vector<uint32_t>& bad) {
        EXPECT_TRUE(vm2::MakePlan(desc, 2048, lang, kUnit, &plan));
        std::vector<BadBlockMgr::BadBlkTable> list;
        for (uint32_t b : bad) list.push_back({b, 0});
        const vm2::BadList bl{list.data(), static_cast<uint32_t>(list.size())};
        vm2::MgmtBlockStart(plan, page.data(), 2112);
        vm2::MgmtBlockFinish(plan, vm2::Place(plan, bl), bl, page.data(), 2112);
    }
    uint32_t At(uint32_t byte) const { return GetBE32(page.data() + byte); }
    bool Blank(uint32_t from, uint32_t to) const {
        return std::all_of(page.begin() + from, page.begin() + to, [](uint8_t b) { return b == 0xFF; });
    }
};

TEST(Voicemate2Layout, ManagementBlockWithoutBadBlocks) {
    const MgmtBlock m(vm2::kVoicemate2, 3, {});
    EXPECT_EQ(Bytes(m.page.begin(), m.page.begin() + 10), (Bytes{'V', 'o', 'i', 'c', 'e', 'm', 'a', 't', 'e', '2'}));
    const std::map<uint32_t, uint32_t> words = {
        {10, 0x00020000},  // entry 0: A(1)
        {14, 0x00820000},  // 1: A(65)
        {18, 0x00820000},  // 2: A(65)
        {22, 0x00860000},  // 3: A(67)
        {62, 0x009A0000},  // 13: A(77)
        {70, 0x009E0000},  // 15: A(79)
        {74, 0x009E0000},  // 16: A(79)
        {78, 0x00A40000}, {82, 0x00A40000},  // 17, 18: A(82)
        {86, 0x01820000}, {90, 0x01820000},  // 19, 20: A(193)
        {94, 0x03820000}, {98, 0x03820000},  // 21, 22: A(449)
        {102, 0x04020000},                   // 23: A(513)
        {106, 0x0D6C0000},                   // 24: A(1718)
        {110, 0x10000000},                   // 25: A(2048)
        {128, 0x04180000}, {132, 0x041C0000},  // 100, 101: A(524), A(526)
        {136, 0x04A00000}, {140, 0x04A00000}, {144, 0x04A20000}, {148, 0x07340000},  // A(592), A(592), A(593), A(922)
        {176, 0x0A500000}, {196, 0x0D6C0000},  // 112: A(1320), 117: A(1718)
    };
    for (auto [at, w] : words) EXPECT_EQ(m.At(at), w) << "byte " << at;
    EXPECT_TRUE(m.Blank(114, 124));
    EXPECT_TRUE(m.Blank(200, 252));
    EXPECT_TRUE(m.Blank(256, 2112));
    // The halves' codes were taken with their own four bytes still 0xFF.
    Bytes h0(m.page.begin(), m.page.begin() + 128), h1(m.page.begin() + 128, m.page.begin() + 256);
    std::fill_n(h0.begin() + 124, 4, 0xFF);
    std::fill_n(h1.begin() + 124, 4, 0xFF);
    EXPECT_EQ(m.At(124), vm2::tools_calculate_ecc(h0.data(), 128));
    EXPECT_EQ(m.At(252), vm2::tools_calculate_ecc(h1.data(), 128));
}

TEST(Voicemate2Layout, FortyListedBlocksAndTheOtherEntryPlan) {
    std::vector<uint32_t> bad;
    for (uint32_t k = 0; k < 40; ++k) bad.push_back(1000 + 7 * k);
    const MgmtBlock m(vm2::kVoicemate2, 3, bad);
    for (uint32_t k = 0; k < 40; ++k) EXPECT_EQ(m.At(256 + 4 * k), (1000 + 7 * k) * kUnit) << k;
    EXPECT_TRUE(m.Blank(416, 2112));

    // ID 65 with four regions: a single block, seven pairs, two runs of four.
    const MgmtBlock n(vm2::kVoicemate2_1, 4, {});
    const std::map<uint32_t, uint32_t> words = {
        {18, A(65)}, {22, A(66)}, {26, A(68)}, {74, A(80)}, {78, A(80)}, {82, A(84)}, {86, A(84)}, {90, A(88)},
        {94, A(88)}, {98, A(129)}, {102, A(129)}, {106, A(385)}, {110, A(385)}, {114, A(449)},
        {128, A(456)}, {132, A(458)}, {136, A(524)}, {148, A(854)}, {200, A(1650)}, {220, A(2048)},
    };
    for (auto [at, w] : words) EXPECT_EQ(n.At(at), w) << "byte " << at;
    EXPECT_TRUE(n.Blank(118, 124));
    EXPECT_TRUE(n.Blank(224, 252));
}

// ---- the schemes -------------------------------------------------------------

class Voicemate2 : public SchemeTest {
protected:
    Voicemate2() {
        rig.state.settings["Voicemate2 - language cnt"] = 4;  // read by ID 65 only
        ON_CALL(rig.host, ScratchBufferGet(_)).WillByDefault(Invoke([this](void** p) {
            *p = work.data();
            return static_cast<uint32_t>(work.size());
        }));
        ON_CALL(rig.host, ImageBufGet(_, _, _)).WillByDefault(Invoke([this](uint32_t off, uint8_t** buf, uint32_t n) {
            reads.push_back(off / kBlockBytes);
            if (off % kBlockBytes != 0 || n != kBlockBytes || off / kBlockBytes >= image_blocks) return 0u;
            auto it = image.find(off / kBlockBytes);
            if (it == image.end())
                std::fill_n(*buf, n, 0xFF);
            else
                std::copy(it->second.begin(), it->second.end(), *buf);
            return n;
        }));
    }

    // A word of image block b (written blocks start blank).
    void Word(uint32_t b, uint32_t at, uint32_t w) {
        Bytes& blk = image[b];
        if (blk.empty()) blk.assign(kBlockBytes, 0xFF);
        PutBE32(blk.data() + at, w);
    }
    // The word at byte `at` of DUT d's page data of block b (a table block).
    uint32_t Copy(uint32_t b, uint32_t at, int d) {
        ImagePageInfo none{};
        PageAnswer a{BadBlockMgr::DATA_MODE_COMMON, {}};
        mgr->PageDataGet(b, at / 2112, a.mode, a.data.data(), none);
        EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        return GetBE32(a.data[d] + at % 2112);
    }
    uint32_t Entry(int d, uint32_t entry) {
        ImagePageInfo none{};
        PageAnswer a{BadBlockMgr::DATA_MODE_COMMON, {}};
        mgr->PageDataGet(0, 0, a.mode, a.data.data(), none);
        return GetBE32(a.data[d] + vm2::EntryOffset(entry));
    }
    struct EntryCase {
        int dut;
        uint32_t entry, block;
    };
    void ExpectEntries(const std::vector<EntryCase>& cases) {
        for (const EntryCase& c : cases) EXPECT_EQ(Entry(c.dut, c.entry), A(c.block)) << c.dut << " entry " << c.entry;
    }
    Voicemate2Model& Vm() { return *static_cast<Voicemate2Model*>(mgr.get()); }
    std::vector<uint32_t> Dyn(int d, uint32_t n) { return {Vm().m_DynRegion[d], Vm().m_DynRegion[d] + n}; }
    static uint32_t Ecc(uint32_t w) {
        uint8_t b[4];
        PutBE32(b, w);
        return vm2::tools_calculate_ecc(b, 4);
    }
    BadBlockMgr* Build65(uint32_t lang) {
        rig.state.settings["Voicemate2 - language cnt"] = lang;
        return Build(65);
    }

    Bytes work = Bytes(19u << 20);  // 140 slots of ID 65 with four regions
    uint32_t image_blocks = 2048;
    std::map<uint32_t, Bytes> image;
    std::vector<uint32_t> reads;
};

TEST_F(Voicemate2, InitializeReadsTheTableBlocksAndListsBlock65) {
    struct Case {
        int id;
        std::set<uint32_t> blocks;
    };
    const Case cases[] = {
        {51, {79, 80, 524, 525, 526, 527, 592, 593, 922, 923, 924, 925, 990, 991, 1320, 1321, 1322, 1323, 1388, 1389}},
        {65, {80,   81,   84,   85,   456,  457,  458,  459,  524,  525,  854,  855,  856,  857,
              922,  923,  1252, 1253, 1254, 1255, 1320, 1321, 1650, 1651, 1652, 1653, 1718, 1719}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        reads.clear();
        rig.state.evtlog.clear();
        ::testing::Mock::VerifyAndClearExpectations(&rig.host);
        EXPECT_CALL(rig.host, BlockUsageFlagSet(1, 65u, 1));
        EXPECT_CALL(rig.host, BlockUsageCommit());
        Build(c.id);
        EXPECT_EQ(reads.size(), c.blocks.size());
        EXPECT_EQ(std::set<uint32_t>(reads.begin(), reads.end()), c.blocks);
        EXPECT_EQ(mgr->NumBlocksProgGet(), 2048u);
        EXPECT_EQ(mgr->NumBlocksReadGet(), 2048u);
        EXPECT_TRUE(LogAfterSelection().empty());
    }
}

TEST_F(Voicemate2, BlockMapWithoutBadBlocks) {
    struct Case {
        int id;
        uint32_t shared_first, shared_last;
    };
    for (const Case& c : {Case{51, 82, 192}, Case{65, 88, 128}}) {
        Build(c.id);
        ASSERT_FALSE(PowerUp({}));
        for (uint32_t b = 0; b < 2048; ++b) {
            const uint32_t want = b >= c.shared_first && b <= c.shared_last ? c.shared_last : b;
            ASSERT_EQ(Map(b), (Phys{want, want, want, want})) << c.id << " block " << b;
        }
    }
}

TEST_F(Voicemate2, RegionPlacementAndTheTableRedirectedIntoTheTriple) {
    Word(79, 0, A(81) + 0x40);
    Word(79, 3 * 2112 + 8, A(81) + 0x1234);
    Word(80, 0, 0x11223344);  // the image's ECC word, kept where the word does not move
    Build(51);
    ASSERT_FALSE(PowerUp({{}, {66}, {70, 71}, {}}));
    EXPECT_EQ(Dyn(0, 8), (std::vector<uint32_t>{65, 67, 69, 71, 73, 75, 77, 79}));
    EXPECT_EQ(Dyn(1, 8), (std::vector<uint32_t>{67, 69, 71, 73, 75, 77, 79, 81}));
    EXPECT_EQ(Dyn(2, 8), (std::vector<uint32_t>{65, 67, 72, 74, 76, 78, 80, 82}));
    EXPECT_EQ(Map(65), (Phys{65, 67, 65, 65}));
    EXPECT_EQ(Map(66), (Phys{66, 68, 66, 66}));
    EXPECT_EQ(Map(70), (Phys{70, 72, 73, 70}));
    EXPECT_EQ(Map(81), (Phys{81, 83, 84, 81}));
    EXPECT_EQ(Map(150), (Phys{192, 192, 192, 192}));

    // Every word of block 79 goes to the same offset in T + 2.
    for (int d : {0, 3}) {
        EXPECT_EQ(Copy(79, 0, d), A(81) + 0x40);
        EXPECT_EQ(Copy(80, 0, d), 0x11223344u);
    }
    EXPECT_EQ(Copy(79, 0, 1), A(83) + 0x40);
    EXPECT_EQ(Copy(80, 0, 1), Ecc(A(83) + 0x40));
    EXPECT_EQ(Copy(79, 3 * 2112 + 8, 2), A(84) + 0x1234);
    EXPECT_EQ(Copy(80, 3 * 2112 + 8, 2), Ecc(A(84) + 0x1234));
    EXPECT_EQ(Copy(79, 4, 2), vm2::kEmptyWord);
    EXPECT_EQ(Copy(80, 4, 2), vm2::kEmptyWord);

    ExpectEntries({{1, 2, 67}, {1, 16, 81}, {1, 17, 84}, {1, 18, 84}, {2, 6, 72}, {2, 16, 82}, {2, 17, 85},
                   {0, 16, 79}});

    // The next power-up starts again from the image values.
    ASSERT_FALSE(PowerUp({}));
    EXPECT_EQ(Copy(79, 0, 1), A(81) + 0x40);
    EXPECT_EQ(Copy(80, 0, 1), 0x11223344u);
    EXPECT_EQ(Entry(1, 16), A(79));
}

TEST_F(Voicemate2, LanguageTablesRewrittenPerSocket) {
    // Region 0 from 524: tables 524, 525 and 592, ECC words in 526, 527, 593.
    Word(524, 0, A(300) + 0x24);     // block 300 moves on DUTs 1 and 3 only
    Word(524, 2112 + 4, A(70) + 8);  // a dynamic pair: moves on DUT 2 only
    Word(526, 0, 0xA5A5A5A5);
    Word(525, 12, A(540));    // region 0's body, behind the moved pairs on DUT 0
    Word(592, 16, A(600) + 1);  // region 0's upper part
    Word(592, 20, A(40));     // block 40 stays everywhere
    Word(593, 20, 0x01020304);
    Build(51);
    ASSERT_FALSE(PowerUp({{525}, {250, 595}, {70}, {250, 592}}));

    EXPECT_EQ(Map(300), (Phys{300, 301, 300, 301}));
    for (int d : {0, 2}) {
        EXPECT_EQ(Copy(524, 0, d), A(300) + 0x24) << d;
        EXPECT_EQ(Copy(526, 0, d), 0xA5A5A5A5u) << d;
    }
    for (int d : {1, 3}) {
        EXPECT_EQ(Copy(524, 0, d), A(301) + 0x24) << d;
        EXPECT_EQ(Copy(526, 0, d), Ecc(A(301) + 0x24)) << d;
    }
    EXPECT_EQ(Copy(524, 2112 + 4, 2), A(72) + 8);  // D_2 = 71 past the bad 70
    EXPECT_EQ(Copy(526, 2112 + 4, 2), Ecc(A(72) + 8));
    EXPECT_EQ(Copy(524, 2112 + 4, 1), A(70) + 8);

    // DUT 0: 525 bad, so P1 = 526, P2 = 528 and the body starts at 530.
    EXPECT_EQ(Map(524), (Phys{526, 524, 524, 524}));
    EXPECT_EQ(Map(527), (Phys{529, 527, 527, 527}));
    EXPECT_EQ(Map(540), (Phys{542, 540, 540, 540}));
    EXPECT_EQ(Copy(525, 12, 0), A(542));
    EXPECT_EQ(Copy(527, 12, 0), Ecc(A(542)));

    EXPECT_EQ(Map(600), (Phys{600, 601, 600, 601}));
    EXPECT_EQ(Copy(592, 16, 3), A(601) + 1);
    EXPECT_EQ(Copy(593, 16, 3), Ecc(A(601) + 1));
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(Copy(592, 20, d), A(40));
        EXPECT_EQ(Copy(593, 20, d), 0x01020304u);
    }

    // Region entries: the pairs, then the first two good blocks from 592.
    ExpectEntries({{0, 100, 526}, {0, 101, 528}, {0, 102, 592}, {0, 103, 592}, {0, 104, 593}, {0, 105, 922},
                   {3, 100, 524}, {3, 101, 526}, {3, 102, 592}, {3, 103, 593}, {3, 104, 594}, {3, 105, 922}});
}

TEST_F(Voicemate2, LanguageCountOf65) {
    struct Case {
        uint32_t value;
        const char* message;
    };
    const Case refused[] = {
        {3, "Parameter out of range: Voicemate2 - language cnt "},
        {6, "Parameter out of range: Voicemate2 - language cnt "},
        {0, "Parameter out of range: Voicemate2 - language cnt "},
        {5, "Voicemate2 - language cnt 5 does not fit the device"},
    };
    for (const Case& c : refused) {
        std::string msg;
        EXPECT_EQ(bbrig::RaisedCode([&] { Build65(c.value); }, &msg), 553) << c.value;
        EXPECT_EQ(msg, c.message);
    }
    rig.state.settings.erase("Voicemate2 - language cnt");
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(65); }, &msg), 553);
    EXPECT_EQ(msg, "Missing parameter: Voicemate2 - language cnt");

    // Four regions from 456; 449 to 455 are the last skip area.
    Word(80, 0, A(82) + 0x10);
    Word(84, 8, A(86) + 0x20);
    Word(456, 0, A(460));
    Build65(4);
    ASSERT_FALSE(PowerUp({{82}, {450, 457}, {65}, {}}));
    EXPECT_EQ(Dyn(0, 10), (std::vector<uint32_t>{65, 66, 68, 70, 72, 74, 76, 78, 83, 87}));
    EXPECT_EQ(Dyn(2, 10), (std::vector<uint32_t>{66, 67, 69, 71, 73, 75, 77, 79, 81, 85}));
    EXPECT_EQ(Map(80), (Phys{83, 80, 81, 80}));
    EXPECT_EQ(Map(87), (Phys{90, 87, 88, 87}));
    EXPECT_EQ(Map(100), (Phys{128, 128, 128, 128}));
    EXPECT_EQ(Map(454), (Phys{454, 455, 454, 454}));
    EXPECT_EQ(Map(455), (Phys{455, 455, 455, 455}));
    EXPECT_EQ(Map(456), (Phys{456, 458, 456, 456}));
    EXPECT_EQ(Copy(80, 0, 0), A(85) + 0x10);
    EXPECT_EQ(Copy(81, 0, 0), Ecc(A(85) + 0x10));
    EXPECT_EQ(Copy(80, 0, 2), A(83) + 0x10);
    EXPECT_EQ(Copy(80, 0, 1), A(82) + 0x10);
    EXPECT_EQ(Copy(84, 8, 0), A(89) + 0x20);
    EXPECT_EQ(Copy(85, 8, 0), Ecc(A(89) + 0x20));
    EXPECT_EQ(Copy(84, 8, 2), A(87) + 0x20);
    // DUT 1: 457 bad, so the pairs are 458 and 460, and logical 460 lands on 462.
    EXPECT_EQ(Copy(456, 0, 1), A(462));
    EXPECT_EQ(Copy(458, 0, 1), Ecc(A(462)));
    ExpectEntries({{2, 2, 66}, {0, 17, 83}, {0, 19, 87}, {0, 20, 91}, {1, 100, 458}, {1, 118, 1650}, {1, 123, 2048}});
}

TEST_F(Voicemate2, BlocksThatMustBeBlank) {
    Build(51);
    ASSERT_FALSE(PowerUp({{200, 300}, {525}, {30}, {600}}));
    struct Case {
        uint32_t block;
        uint8_t mask;
    };
    const Case cases[] = {
        {63, 0},    {64, 0x4},   {81, 0},    {82, 0xF},  {192, 0xF}, {193, 0},  {446, 0},
        {447, 0x1}, {448, 0x1},  {589, 0},   {590, 0x2}, {591, 0x2}, {592, 0},  {920, 0},
        {921, 0x8}, {1717, 0},   {2047, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Vm().BlankMask(c.block), c.mask) << c.block;

    ImageWindow w(60, 30);
    std::fill_n(w.Page(64, 0), 2112, 0xFF);
    std::fill_n(w.Page(83, 5), 2112, 0xFF);
    for (auto [b, p] : {std::pair<uint32_t, uint32_t>{64, 0}, {83, 5}}) {
        const PageAnswer a = Page(b, p, w);
        EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_EQ(a.data, (std::array<uint8_t*, 4>{})) << b;
    }
    for (uint32_t b : {64u, 83u}) {
        std::string msg;
        EXPECT_EQ(bbrig::RaisedCode([&] { Page(b, 1, w); }, &msg), 553) << b;
        EXPECT_EQ(msg, "image data in block " + std::to_string(b) + ", which must be empty");
    }
    EXPECT_EQ(Page(63, 1, w).data[0], w.Page(63, 1));
    // A socket out of the job does not hold the image back.
    rig.SetActiveDuts(0xB);
    EXPECT_EQ(Page(64, 1, w).data[2], w.Page(64, 1));
    EXPECT_EQ(bbrig::RaisedCode([&] { Page(83, 1, w); }), 553);
}

TEST_F(Voicemate2, ManagementPagesAndTablePagesPerSocket) {
    Word(79, 2112 * 63, A(81));
    Build(51);
    ASSERT_FALSE(PowerUp({{}, {66}, {}, {}}));
    ImageWindow w(0, 2);
    const PageAnswer m = Page(0, 0, w);
    EXPECT_EQ(m.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(m.data[d], Vm().m_pMgmtBlock[d]);
    EXPECT_EQ(Page(0, 1, w).data[0], w.Page(0, 1));
    EXPECT_EQ(Copy(79, 2112 * 63, 1), A(83));
    EXPECT_EQ(bbrig::RaisedCode([&] { Copy(79, 2112 * 64, 0); }), 40);
}

TEST_F(Voicemate2, TopBlocksPastTheDeviceRaise40) {
    struct Case {
        int id;
        std::vector<uint32_t> bad;
        uint32_t logical;
        int code;
    };
    const Case cases[] = {
        {51, {1800}, 2047, 40},  // the tail area has no limit
        {51, {1800}, 2046, -1},
        {51, {1700}, 1717, -1},  // region 2's upper part has one
        {65, {1800}, 2047, 40},  // the last region's upper part ends at the device end
        {65, {1700}, 1717, -1},  // the last region's body has a limit
    };
    for (const Case& c : cases) {
        Build(c.id);
        ASSERT_FALSE(PowerUp({{}, {}, {}, c.bad}));
        EXPECT_EQ(bbrig::RaisedCode([&] { Map(c.logical); }), c.code) << c.id << " " << c.logical;
    }
}

TEST_F(Voicemate2, Refusals) {
    std::string msg;
    // Work space: 100 slots hold ID 51 but not ID 65's 140.
    work.assign(100 * kBlockBytes, 0);
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(51); }), -1);
    EXPECT_EQ(bbrig::RaisedCode([&] { Build65(4); }, &msg), 545);
    EXPECT_EQ(msg, "Work Space not large enough, check Database !!!");
    work.assign(100 * kBlockBytes - 1, 0);
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(51); }), 545);

    // Geometry: the regions below 513, a bad-block list past the page.
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(51, rig.Params(2036)); }, &msg), 553);
    EXPECT_THAT(msg, ::testing::HasSubstr("do not fit"));
    work.assign(100 * kBlockBytes, 0);
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(51, rig.Params(2037)); }), -1);
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(51, rig.Params(2048, 2048, 500)); }, &msg), 553);
    EXPECT_EQ(msg, "The management block needs 2256 bytes, a page holds 2112");

    // A null management buffer.
    int calls = 0;
    ON_CALL(rig.host, HostMemoryAlloc(_)).WillByDefault(Invoke([&](uint32_t n) {
        return ++calls == 3 ? nullptr : std::calloc(n, 1);
    }));
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(51); }, &msg), 553);
    EXPECT_EQ(msg, "No Enough memory allocated\n");
}

TEST_F(Voicemate2, ImageSideFaults) {
    std::string msg;
    // A table word past the device stops the power-up.
    Word(922, 0, A(100));
    Word(922, 8, A(2048) + 4);
    Build(51);
    EXPECT_EQ(bbrig::RaisedCode([&] { PowerUp({}); }, &msg), 553);
    EXPECT_EQ(msg, "Address table in block 922: the word at byte 8 names block 2048, past the device");

    // An image that ends inside the table blocks: their slots read blank,
    // and a page taken from one is refused.
    image.clear();
    image_blocks = 80;
    Word(79, 0, A(81));
    Build(51);
    ASSERT_FALSE(PowerUp({{66}, {}, {}, {}}));
    EXPECT_EQ(Copy(79, 0, 0), A(83));
    EXPECT_EQ(bbrig::RaisedCode([&] { Copy(80, 0, 0); }, &msg), 553);
    EXPECT_EQ(msg, "Image block 80 could not be read");
    EXPECT_EQ(bbrig::RaisedCode([&] { Copy(524, 0, 0); }, &msg), 553);
    EXPECT_EQ(msg, "Image block 524 could not be read");
}

// The table readers straight on bytes, as a fuzz target would call them.
TEST(Voicemate2Tables, ReadersOnBytes) {
    Bytes table(64, 0xFF), copy[4], ecc[4];
    PutBE32(table.data() + 0, A(5) + 3);
    PutBE32(table.data() + 8, A(9));
    PutBE32(table.data() + 12, 0xFFFFFFFE);  // block 32767
    uint8_t* copies[4];
    uint8_t* eccs[4];
    for (int d = 0; d < 4; ++d) {
        copy[d] = table;
        ecc[d] = Bytes(64, 0xEE);
        copies[d] = copy[d].data();
        eccs[d] = ecc[d].data();
    }
    copies[2] = eccs[2] = nullptr;
    const auto shift_odd = [](void*, uint32_t b, uint32_t* phys) {
        for (int d = 0; d < 4; ++d) phys[d] = d % 2 ? b + 1 : b;
    };
    uint32_t bad = 0, at = 0;
    EXPECT_FALSE(vm2::RewriteTable(table.data(), 62, kUnit, 2048, shift_odd, nullptr, copies, eccs, &bad, &at));
    EXPECT_EQ(bad, 32767u);
    EXPECT_EQ(at, 12u);
    EXPECT_EQ(GetBE32(copy[1].data()), A(6) + 3);
    EXPECT_EQ(GetBE32(copy[3].data() + 8), A(10));
    EXPECT_EQ(copy[0], table);
    EXPECT_EQ(GetBE32(ecc[0].data()), 0xEEEEEEEEu);
    EXPECT_TRUE(vm2::RewriteTable(table.data(), 15, kUnit, 2048, shift_odd, nullptr, copies, eccs, &bad, &at));
    EXPECT_FALSE(vm2::RewriteTable(table.data(), 64, 0, 2048, shift_odd, nullptr, copies, eccs, &bad, &at));

    const uint32_t target[4] = {9, 9, 9, 2};
    vm2::RedirectTable(table.data(), 64, kUnit, target, copies, eccs);
    EXPECT_EQ(GetBE32(copy[0].data()), A(9) + 3);
    EXPECT_EQ(GetBE32(copy[0].data() + 8), A(9));
    EXPECT_EQ(GetBE32(ecc[0].data() + 8), 0xEEEEEEEEu);  // already in block 9
    EXPECT_EQ(GetBE32(copy[3].data() + 12), A(2) + kUnit - 2);
    EXPECT_EQ(GetBE32(copy[0].data() + 4), vm2::kEmptyWord);
}

}  // namespace
