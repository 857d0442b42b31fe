// ID 118: the Reed-Solomon parity and the written pages of the system
// block, the area maps with their bad-block records, the settings and their
// limits, the record overflow and the padding blocks.
#include <gmock/gmock.h>

#include <set>

#include "BBByteOrder.h"
#include "schemes/filesystem/BBMgr_PantechH9_Skip.h"
#include "scheme_variant_rig.h"

using namespace skip2test;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kB0 = "Pantech_Skip: Boot and DMSS Size (in blocks)";
constexpr const char* kB1 = "Pantech_Skip: Data 1 Size (in blocks)";
constexpr const char* kB2 = "Pantech_Skip: Data 2 Size (in blocks)";
constexpr const char* kPaddingError = "A bad block (unused) padding sector is being translated.";

TEST(PantechCode, ParityAndSymbols) {
    const BinaryGaloisField gf;
    Bytes out(8);
    const Bytes ones(520, 0xFF), zeros(520, 0x00);
    pantech::Parity(gf, ones.data(), ones.size(), out.data());
    EXPECT_EQ(out, (Bytes{0x0A, 0xDD, 0xC5, 0xF4, 0x61, 0x41, 0xF2, 0xCB}));
    pantech::Parity(gf, zeros.data(), zeros.size(), out.data());
    EXPECT_EQ(out, Bytes(8, 0x00));

    uint16_t g[7];
    pantech::Generator(gf, g);
    const uint32_t powers[7] = {15, 976, 308, 603, 303, 966, 0};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(g[k], gf.AlphaFromIndex(powers[k])) << k;

    EXPECT_EQ(pantech::SymbolFromByte(0x01), 0x200);
    EXPECT_EQ(pantech::SymbolFromByte(0x80), 0x004);
    EXPECT_EQ(pantech::SymbolFromByte(0xA0), 0x014);
}

TEST(PantechCode, SystemBlockAndWrittenPages) {
    Bytes sys(pantech::kSysBlockBytes);
    pantech::SystemBlockInit(sys.data());
    const std::string ver = "OKNFS_SYS_FAT_100S";
    EXPECT_EQ(std::string(sys.begin(), sys.begin() + 19), ver + '\0');
    EXPECT_EQ(std::string(sys.begin() + 0x3E00, sys.begin() + 0x3E13), ver + '\0');
    const std::pair<uint32_t, uint32_t> words[] = {{0x200, 3},       {0x204, 13},      {0x208, 11},
                                                   {0x210, 0x10001}, {0x214, 0x10},    {0x218, 0x17F0},
                                                   {0x2B4, 0x10001}, {0x2B8, 0x1800},  {0x2BC, 0x2800},
                                                   {0x358, 0x10001}, {0x35C, 0x4000},  {0x360, 0x4000},
                                                   {0xA08, 0},       {0x1208, 0},      {0x1A08, 0}};
    std::set<uint32_t> written;
    for (auto [at, v] : words) {
        EXPECT_EQ(GetLE32(sys.data() + at), v) << std::hex << at;
        for (uint32_t i = 0; i < 4; ++i) written.insert(at + i);
    }
    for (uint32_t a = 0; a < 3; ++a)
        for (uint32_t at : {0xA00 + 0x800 * a, 0x11F8 + 0x800 * a}) {
            EXPECT_EQ(std::string(sys.begin() + at, sys.begin() + at + 8), "OKNFS1S0") << std::hex << at;
            for (uint32_t i = 0; i < 8; ++i) written.insert(at + i);
        }
    for (uint32_t i = 0; i < 19; ++i) written.insert(i), written.insert(0x3E00 + i);
    for (uint32_t i = 0; i < sys.size(); ++i)
        if (!written.count(i)) {
            ASSERT_EQ(sys[i], 0xFF) << std::hex << i;
        }

    // Bytes 2000 to 2003 of pages 0 and 1 also go, reversed, behind sector 0.
    for (uint32_t p : {0u, 1u, 2u}) {
        const uint8_t q[4] = {0x11, 0x22, 0x33, static_cast<uint8_t>(0x40 + p)};
        std::copy(q, q + 4, sys.begin() + 2048 * p + 2000);
    }
    sys[2048 * 5 + 512 * 2 + 4] = 0xA7;
    Bytes out(pantech::kWrittenBytes);
    const BinaryGaloisField gf;
    pantech::WrittenPagesBuild(gf, sys.data(), out.data());
    for (uint32_t p = 0; p < 8; ++p)
        for (uint32_t c = 0; c < 4; ++c) {
            SCOPED_TRACE(testing::Message() << "page " << p << " sector " << c);
            const uint8_t* s = out.data() + 2112 * p + 528 * c;
            const uint8_t* src = sys.data() + 2048 * p + 512 * c;
            for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(s[i], src[(i & ~3u) + 3 - (i & 3u)]) << i;
            Bytes tail(8, 0xFF);
            if (c == 0 && p < 2) tail = {static_cast<uint8_t>(0x40 + p), 0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF, 0xFF};
            EXPECT_EQ(Bytes(s + 512, s + 520), tail);
            Bytes parity(8);
            pantech::Parity(gf, s, 520, parity.data());
            EXPECT_EQ(Bytes(s + 520, s + 528), parity);
        }
    // Sector 2 of page 5: its byte 4 sits at byte 7 once reversed.
    EXPECT_EQ(out[2112 * 5 + 528 * 2 + 7], 0xA7);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), (Bytes{'F', 'N', 'K', 'O', 'Y', 'S', '_', 'S'}));
}

class Pantech : public SchemeTest {
protected:
    Pantech() { Sizes(10, 20, 30); }
    void Sizes(uint32_t b0, uint32_t b1, uint32_t b2) {
        rig.state.settings[kB0] = b0;
        rig.state.settings[kB1] = b1;
        rig.state.settings[kB2] = b2;
    }
    BBMgr_PantechH9_Skip& Scheme() { return *dynamic_cast<BBMgr_PantechH9_Skip*>(mgr.get()); }
    // Area a's record of DUT d: the recorded blocks (entry / 16).
    std::vector<uint32_t> Record(int d, uint32_t a) {
        const uint8_t* rec = Scheme().m_pSysBlock[d] + 0xA00 + 0x800 * a;
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < GetLE32(rec + 8); ++i) out.push_back(GetLE32(rec + 12 + 4 * i) / 16);
        return out;
    }
    int TranslateCode(uint32_t logical, std::string* msg = nullptr) {
        return bbrig::RaisedCode([&] { Map(logical); }, msg);
    }
};

TEST_F(Pantech, ProgramListAndCounts) {
    std::set<uint32_t> cleared, set;
    ON_CALL(rig.host, BlockUsageFlagSet(1, ::testing::_, ::testing::_))
        .WillByDefault(::testing::Invoke([&](int, uint32_t b, int on) {
            (on ? set : cleared).insert(b);
            (on ? cleared : set).erase(b);
        }));
    EXPECT_CALL(rig.host, BlockUsageCommit());
    Sizes(0, 20, 30);
    Build(118);
    std::set<uint32_t> want;
    for (uint32_t b = 1; b < 384; ++b) want.insert(b);
    for (uint32_t b = 404; b < 1024; ++b) want.insert(b);
    for (uint32_t b = 1054; b < 2047; ++b) want.insert(b);
    EXPECT_EQ(cleared, want);
    EXPECT_EQ(set, std::set<uint32_t>{0});
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 2008u);
    // Area 0 of size 0: block 0 is padding, so its system-block pages stop the job.
    ASSERT_FALSE(PowerUp({}));
    std::string msg;
    EXPECT_EQ(TranslateCode(0, &msg), 553);
    EXPECT_EQ(msg, kPaddingError);
}

TEST_F(Pantech, AreaMapsAndRecords) {
    struct Case {
        const char* name;
        uint32_t b0, b1;
        std::vector<uint32_t> bad;                           // DUT 1's list
        std::vector<std::pair<uint32_t, uint32_t>> places;   // logical, physical on DUT 1
        std::vector<uint32_t> records[3];                    // DUT 1's records
    };
    const Case cases[] = {
        {"no bad block", 10, 20, {}, {{0, 0}, {9, 9}, {384, 384}, {403, 403}, {1024, 1024}, {2007, 2007}}, {}},
        {"bad 5", 10, 20, {5}, {{4, 4}, {5, 6}, {9, 10}, {384, 384}}, {{5}, {}, {}}},
        {"bad 384", 10, 1, {384}, {{384, 385}, {1024, 1024}}, {{}, {384}, {}}},
        {"bad 300 and 400", 10, 20, {300, 400}, {{9, 9}, {399, 399}, {400, 401}, {403, 404}}, {{}, {400}, {}}},
        // 2040 lies past the last block area 2 places: recorded nowhere.
        {"area 2 and a bad run", 10, 20, {1500, 1501, 2040}, {{1499, 1499}, {1500, 1502}, {2007, 2009}},
         {{}, {}, {1500, 1501}}},
        {"areas to their ends", 384, 639, {1023}, {{383, 383}, {1022, 1022}, {1024, 1024}}, {{}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sizes(c.b0, c.b1, 30);
        Build(118);
        ASSERT_FALSE(PowerUp({{}, c.bad, {}, {}}));
        for (auto [l, p] : c.places) EXPECT_EQ(Map(l), (Phys{l, p, l, l})) << l;
        for (uint32_t a = 0; a < 3; ++a) {
            EXPECT_EQ(Record(1, a), c.records[a]) << a;
            EXPECT_TRUE(Record(0, a).empty());
        }
        std::string msg;
        if (c.b0 < 384) {
            EXPECT_EQ(TranslateCode(c.b0, &msg), 553);
            EXPECT_EQ(msg, kPaddingError);
            EXPECT_EQ(TranslateCode(383), 553);
        }
        if (c.b1 < 640) {
            EXPECT_EQ(TranslateCode(384 + c.b1), 553);
        }
    }
}

TEST_F(Pantech, SystemBlockPages) {
    Build(118);
    ASSERT_FALSE(PowerUp({{}, {5}, {}, {}}));
    ImageWindow w(0, 1);
    for (uint32_t p = 0; p < 8; ++p) {
        const PageAnswer a = Page(0, p, w);
        ASSERT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(a.data[d], Scheme().m_pSysBlockEcc[d] + 2112 * p);
    }
    // The record of DUT 1 sits in page 1 (0xA00 to 0x11FF), reversed by 4-byte groups.
    const uint8_t* s = Scheme().m_pSysBlockEcc[1] + 2112 + 528 + (0xA08 - 0x800 - 512);
    EXPECT_EQ(Bytes(s, s + 8), (Bytes{0, 0, 0, 0x01, 0, 0, 0, 0x50}));
    const PageAnswer image = Page(0, 8, w);
    EXPECT_EQ(image.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(image.data[0], w.Page(0, 8));
    EXPECT_EQ(bbrig::RaisedCode([&] { Page(2008, 0, w); }), 40);
}

TEST_F(Pantech, SettingsAreRequiredAndBounded) {
    struct Case {
        uint32_t b0, b1, b2;
        const char* message;  // null: accepted
    };
    const Case cases[] = {
        {384, 640, 1023, nullptr},
        {385, 0, 0, "Too many bytes in Boot and DMSS Code"},
        {10, 641, 30, "Data 1 Size too large"},
        {10, 20, 1024, "Data 2 Size too large"},
    };
    for (const Case& c : cases) {
        Sizes(c.b0, c.b1, c.b2);
        std::string msg;
        const int code = bbrig::RaisedCode([&] { Build(118); }, &msg);
        EXPECT_EQ(code, c.message ? 553 : -1) << c.b0 << " " << c.b1 << " " << c.b2;
        if (c.message) {
            EXPECT_EQ(msg, c.message);
        }
    }
    for (const char* name : {kB0, kB1, kB2}) {
        Sizes(10, 20, 30);
        rig.state.settings.erase(name);
        std::string msg;
        EXPECT_EQ(bbrig::RaisedCode([&] { Build(118); }, &msg), 553);
        EXPECT_EQ(msg, std::string("Missing parameter: ") + name);
    }
    Sizes(10, 20, 30);
    auto p = rig.Params();
    p.page_words = 4096;
    p.spare_words = 128;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(118, p); }), 553);
}

TEST_F(Pantech, MapOverrunStopsTheJob) {
    struct Case {
        uint32_t b0, b1;
        std::vector<uint32_t> bad;
    };
    const Case cases[] = {{384, 20, {5}}, {10, 640, {400}}};
    for (const Case& c : cases) {
        Sizes(c.b0, c.b1, 30);
        Build(118);
        std::string msg;
        EXPECT_EQ(bbrig::RaisedCode([&] { PowerUp({{}, {}, c.bad, {}}); }, &msg), 553);
        EXPECT_EQ(msg, "Device Block in block map exceeds device FS start.");
    }
}

TEST_F(Pantech, RecordOverflowFailsTheSocket) {
    // 508 bad blocks in area 1 on DUT 0 (socket 4): one more than a record holds.
    std::vector<uint32_t> bad;
    for (uint32_t b = 400; b < 908; ++b) bad.push_back(b);
    Sizes(10, 100, 30);
    Build(118, rig.Params(2048, 2048, 600));
    ASSERT_FALSE(PowerUp({bad, {}, {}, {}}));
    EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x1});
    EXPECT_THAT(LogAfterSelection(), ::testing::Contains("Too many bad blocks in area 1 on DUT4 \n"));
    EXPECT_EQ(Record(0, 1).size(), 507u);
    EXPECT_EQ(std::string(Scheme().m_pSysBlock[0] + 0x11F8 + 0x800, Scheme().m_pSysBlock[0] + 0x1200 + 0x800),
              "OKNFS1S0");
    EXPECT_EQ(Map(400)[0], 908u);

    rig.state.socket_fail_answer = 0;
    EXPECT_TRUE(PowerUp({bad, {}, {}, {}}));
}

TEST_F(Pantech, HostAllocationsAreChecked) {
    // Allocations: four maps at Initialize, then a system block and its
    // written pages per DUT at power-up.
    int n = 0;
    for (int fail_at : {1, 4, 5, 6, 12}) {
        SCOPED_TRACE(fail_at);
        mgr.reset(nullptr);
        n = 0;
        ON_CALL(rig.host, HostMemoryAlloc(::testing::_)).WillByDefault(::testing::Invoke([&](uint32_t bytes) {
            return ++n == fail_at ? nullptr : std::calloc(bytes, 1);
        }));
        std::string msg;
        const int code = bbrig::RaisedCode(
            [&] {
                Build(118);
                PowerUp({});
            },
            &msg);
        EXPECT_EQ(code, 553);
        EXPECT_EQ(msg, "No Enough memory allocated\n");
    }
}

}  // namespace
