// ID 174: the user area with replacements from the pool at N - K - 5, five
// table slots on the highest good blocks, the BBM, BBT and NFI pages with
// their sector codes and tags, the special mark, and the sector code itself.
#include <gmock/gmock.h>

#include "BBByteOrder.h"
#include "scheme_variant_rig.h"
#include "schemes/filesystem/BBMgr_Motorola_NAND.h"

using namespace skip2test;
using ::testing::_;

namespace {

using Bytes = std::vector<uint8_t>;

// From the definition: parities of bit sets over the 256 words.
Bytes HammingReference(const Bytes& s, int type) {
    auto word = [&](uint32_t k) -> uint32_t {
        return type == 2 ? (s[2 * k] << 8 | s[2 * k + 1]) : (s[2 * k + 1] << 8 | s[2 * k]);
    };
    auto cp = [&](uint32_t i) {
        uint32_t x = 0;
        for (uint32_t k = 0; k < 256; ++k)
            for (uint32_t j = 0; j < 16; ++j)
                if (((j >> (i / 2)) & 1u) == i % 2) x ^= (word(k) >> j) & 1u;
        return x;
    };
    auto lp = [&](uint32_t i) {
        uint32_t x = 0;
        for (uint32_t k = 0; k < 256; ++k)
            if (((k >> (i / 2)) & 1u) == i % 2) x ^= static_cast<uint32_t>(__builtin_popcount(word(k)) & 1);
        return x;
    };
    auto byte = [](std::initializer_list<uint32_t> bits) {
        uint32_t v = 0;
        for (uint32_t b : bits) v = v << 1 | b;
        return static_cast<uint8_t>(v);
    };
    return {byte({lp(6), lp(4), lp(2), lp(0), cp(6), cp(4), cp(2), cp(0)}),
            byte({lp(7), lp(5), lp(3), lp(1), cp(7), cp(5), cp(3), cp(1)}),
            byte({lp(15), lp(13), lp(11), lp(9), lp(14), lp(12), lp(10), lp(8)})};
}

Bytes Code(const Bytes& s, uint8_t type) {
    Bytes e(3);
    ECC_Hamming_3BYTE(s.data(), e.data(), type);
    return e;
}

TEST(MotorolaSectorCode, KnownAnswers) {
    struct Case {
        uint32_t at;
        uint8_t value, type;
        Bytes code;
    };
    const Case cases[] = {
        {0, 0x00, 1, {0x00, 0x00, 0x00}},
        {0, 0x01, 1, {0xFF, 0x00, 0x0F}},    // bit 0 of word 0
        {0, 0x01, 2, {0xF7, 0x08, 0x0F}},    // bit 8 of word 0
        {511, 0x80, 1, {0x00, 0xFF, 0xF0}},  // bit 15 of word 255
    };
    for (const Case& c : cases) {
        Bytes s(512, 0);
        s[c.at] = c.value;
        EXPECT_EQ(Code(s, c.type), c.code) << c.at << " " << int{c.type};
    }
    // The BBT page with block 100 bad.
    Bytes bbt(512, 0xFF);
    bbt[25] = 0xFC;
    EXPECT_EQ(Code(bbt, 1), (Bytes{0x01, 0x01, 0x00}));
    EXPECT_EQ(Code(Bytes(512, 0xFF), 2), (Bytes{0x00, 0x00, 0x00}));
    Bytes s(512);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i * 37 + (i >> 3) * 11);
    for (uint8_t type : {1, 2}) EXPECT_EQ(Code(s, type), HammingReference(s, type)) << int{type};
}

constexpr const char* kTags[5] = {"m1Bb", "bB0m", "t1Bb", "bB0t", "fN0i"};

class Scheme174 : public SchemeTest {
protected:
    // Page `page` of table slot j (logical 2007 - j) as DUT d gets it.
    Bytes Slot(uint32_t j, uint32_t page, int d = 0) {
        ImageWindow w(0, 1);
        auto a = Page(2007 - j, page, w);
        EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        return Bytes(a.data[d], a.data[d] + 2112);
    }
    static Bytes Data(const Bytes& p) { return Bytes(p.begin(), p.begin() + 2048); }
    static std::string Tag(const Bytes& p) { return std::string(p.end() - 4, p.end()); }
};

TEST_F(Scheme174, TablesWithoutBadBlocks) {
    Build(174);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);
    ASSERT_FALSE(PowerUp({}));
    for (uint32_t l : {0u, 1000u, 2002u}) EXPECT_EQ(Map(l), (Phys{l, l, l, l})) << l;
    for (uint32_t j = 0; j < 5; ++j) EXPECT_EQ(Map(2007 - j), (Phys{2047 - j, 2047 - j, 2047 - j, 2047 - j})) << j;

    for (uint32_t j = 0; j < 5; ++j) {
        SCOPED_TRACE(j);
        const Bytes p = Slot(j, 0, 2);
        EXPECT_EQ(Data(p), Bytes(2048, 0xFF));
        Bytes spare(64, 0xFF);
        spare[1] = 0x00;
        std::fill(spare.begin() + 40, spare.begin() + 52, 0x00);  // four sector codes of FF data
        std::copy_n(kTags[j], 4, spare.begin() + 60);
        EXPECT_EQ(Bytes(p.begin() + 2048, p.end()), spare);
    }
    // BBM pages 1 and 2 carry codes and no tag; pages from 3 (BBM) and 1
    // (BBT, NFI) are blank.
    for (uint32_t page : {1u, 2u}) {
        const Bytes p = Slot(1, page);
        Bytes spare(64, 0xFF);
        std::fill(spare.begin() + 40, spare.begin() + 52, 0x00);
        EXPECT_EQ(Bytes(p.begin() + 2048, p.end()), spare) << page;
    }
    for (auto [j, page] : {std::pair{0u, 3u}, {1u, 63u}, {2u, 1u}, {4u, 1u}})
        EXPECT_EQ(Slot(j, page), Bytes(2112, 0xFF)) << j << " " << page;
    // The three BBT slots share their pages and differ in the tag served.
    EXPECT_EQ(Tag(Slot(3, 0)), "bB0t");
    EXPECT_EQ(Tag(Slot(2, 0)), "t1Bb");
    EXPECT_EQ(Tag(Slot(4, 0)), "fN0i");
    ImageWindow w(2002, 1);
    EXPECT_EQ(Page(2002, 0, w).mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST_F(Scheme174, ReplacementsAndTableEntries) {
    Build(174);
    ASSERT_FALSE(PowerUp({{100}, {100, 150, 2047}, {100, 2003}, {1, 2, 2040, 2045}}));
    EXPECT_EQ(Map(100), (Phys{2003, 2003, 2004, 100}));
    EXPECT_EQ(Map(150), (Phys{150, 2004, 150, 150}));
    EXPECT_EQ(Map(2), (Phys{2, 2, 2, 2004}));
    for (uint32_t j = 0; j < 5; ++j)
        EXPECT_EQ(Map(2007 - j), (Phys{2047 - j, 2046 - j, 2047 - j, j < 2 ? 2047 - j : 2046 - j})) << j;

    const Bytes bbm = Slot(0, 0, 0), bbt = Slot(2, 0, 0);
    EXPECT_EQ(Bytes(bbm.begin() + 200, bbm.begin() + 202), (Bytes{0x00, 0x00}));
    EXPECT_EQ(bbt[25], 0xFC);
    EXPECT_EQ(Bytes(bbt.begin() + 2088, bbt.begin() + 2091), (Bytes{0x01, 0x01, 0x00}));
    Bytes rest = Data(bbt);
    rest[25] = 0xFF;
    EXPECT_EQ(rest, Bytes(2048, 0xFF));

    // 2047 is marked in the table and gets no map entry; 150 gets 2004.
    const Bytes bbm1 = Slot(1, 0, 1), bbm1p1 = Slot(1, 1, 1), bbt1 = Slot(3, 0, 1);
    EXPECT_EQ(Bytes(bbm1.begin() + 300, bbm1.begin() + 302), (Bytes{0x01, 0x00}));
    EXPECT_EQ(Bytes(bbm1p1.begin() + 2046, bbm1p1.begin() + 2048), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(bbt1[511], 0x3F);
    // A bad pool block is passed over and marked; no entry for it.
    const Bytes bbt2 = Slot(2, 0, 2), bbm2 = Slot(0, 0, 2);
    EXPECT_EQ(Bytes(bbm2.begin() + 200, bbm2.begin() + 202), (Bytes{0x01, 0x00}));
    EXPECT_EQ(bbt2[500], 0x3F);
    EXPECT_EQ(Bytes(bbm2.begin() + 2048 + 40, bbm2.begin() + 2048 + 43), Code(Data(bbm2), 1));
}

TEST_F(Scheme174, HostListsAtPowerUp) {
    Build(174);
    std::vector<std::array<uint32_t, 3>> flags;
    ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault([&](int list, uint32_t b, int on) {
        flags.push_back({static_cast<uint32_t>(list), b, static_cast<uint32_t>(on)});
    });
    EXPECT_CALL(rig.host, BlockUsageCommit()).Times(2);
    ASSERT_FALSE(PowerUp({}));
    std::vector<std::array<uint32_t, 3>> want;
    for (uint32_t b = 2003; b < 2008; ++b) want.push_back({1, b, 1});
    for (uint32_t b = 2008; b < 2048; ++b) {
        want.push_back({0, b, 1});
        want.push_back({1, b, 0});
    }
    EXPECT_EQ(flags, want);
    // No socket left: no tables, the lists are still committed.
    flags.clear();
    rig.state.socket_fail_answer = 0;
    EXPECT_TRUE(PowerUp({{0}, {}, {}, {}}));
    EXPECT_TRUE(flags.empty());
}

TEST_F(Scheme174, SixteenBitBus) {
    auto p = rig.Params();
    p.data_width = 16;
    p.page_words = 1024;
    p.spare_words = 32;
    Build(174, p);
    EXPECT_EQ(mgr->GetSpecialBBmark()[0], SPBM_WORD_ANY);
    ASSERT_FALSE(PowerUp({{1, 2, 12}, {}, {}, {}}));
    const Bytes bbm = Slot(0, 0), bbt = Slot(3, 0);
    EXPECT_EQ(Bytes(bbm.begin() + 2, bbm.begin() + 6), (Bytes{0x00, 0x00, 0x00, 0x01}));
    // Word 0: blocks 1 and 2 in its low byte; word 1: block 12 in its high byte.
    EXPECT_EQ(Bytes(bbt.begin(), bbt.begin() + 4), (Bytes{0xFF, 0xC3, 0xFC, 0xFF}));
    for (const Bytes& page : {bbm, bbt}) {
        const Bytes s0 = Code(Bytes(page.begin(), page.begin() + 512), 2);
        const Bytes s1 = Code(Bytes(page.begin() + 512, page.begin() + 1024), 2);
        EXPECT_EQ(Bytes(page.begin() + 2088, page.begin() + 2094), (Bytes{s0[1], s0[0], s1[0], s0[2], s1[2], s1[1]}));
    }
    EXPECT_NE(Code(Bytes(bbt.begin(), bbt.begin() + 512), 2), (Bytes{0, 0, 0}));
}

TEST_F(Scheme174, SpecialMark) {
    struct Case {
        uint8_t width;
        uint32_t page_words;
        std::map<std::string, uint32_t> settings;
        std::map<uint32_t, uint16_t> codes;  // entries other than SPBM_SKIP below 63
    };
    const Case cases[] = {
        {8, 2048, {}, {{0, SPBM_LOW_BYTE_ANY}}},
        {8, 2048, {{"Bad Block Marker Offset", 10}}, {{0, SPBM_LOW_BYTE_ANY}}},
        {8,
         2048,
         {{"Bad Block Marker Offset", 10}, {"Special BB Mark Valid", 1}, {"Bad Block Mark Masks", 2}},
         {{0, SPBM_LOW_BYTE_ANY}, {10, SPBM_LOW_BYTE_ANY}}},
        {8, 512, {}, {{0, SPBM_LOW_BYTE_ANY}, {5, SPBM_LOW_BYTE_ANY}}},
        {16,
         1024,
         {{"Bad Block Marker Offset", 62}, {"Special BB Mark Valid", 1}},
         {{0, SPBM_WORD_ANY}, {62, SPBM_WORD_ANY}}},
        {16,
         1024,
         {{"Bad Block Marker Offset", 3}, {"Special BB Mark Valid", 1}, {"Bad Block Mark Masks", 1}},
         {{0, SPBM_LOW_BYTE_ANY}, {3, SPBM_LOW_BYTE_ANY}}},
        {16,
         256,
         {{"Bad Block Marker Offset", 3}, {"Special BB Mark Valid", 1}, {"Bad Block Mark Masks", 2}},
         {{0, SPBM_HIGH_BYTE_ANY}, {3, SPBM_HIGH_BYTE_ANY}, {5, SPBM_HIGH_BYTE_ANY}}},
        {16, 256, {{"Bad Block Mark Masks", 2}}, {{0, SPBM_WORD_ANY}, {5, SPBM_WORD_ANY}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.width} * 10000 + static_cast<int>(c.page_words));
        rig.state.settings = c.settings;
        auto p = rig.Params(2048, 2048);
        p.data_width = c.width;
        p.page_words = c.page_words;
        // Spare room for the codes and the tag on every page size.
        p.spare_words = c.width == 16 ? 32 : 64;
        if (c.page_words * c.width / 8 == 512) p.spare_words = c.width == 16 ? 28 : 56;
        Build(174, p);
        EXPECT_EQ(mgr->HasSpecialBBmark(), 1);
        const uint16_t* mark = mgr->GetSpecialBBmark();
        for (uint32_t i = 0; i < 63; ++i) {
            auto it = c.codes.find(i);
            EXPECT_EQ(mark[i], it == c.codes.end() ? uint16_t{SPBM_SKIP} : it->second) << i;
        }
        EXPECT_EQ(mark[63], SPBM_END);
    }
}

TEST_F(Scheme174, Refusals) {
    struct Case {
        std::map<std::string, uint32_t> settings;
        uint32_t image_blocks, spare_words;
        std::string message;  // empty: accepted
    };
    const Case cases[] = {
        {{{"Bad Block Marker Offset", 63}, {"Special BB Mark Valid", 1}},
         2048,
         64,
         "Bad Block Marker Offset 63 is at or past the special mark's end code at entry 63"},
        {{{"Bad Block Marker Offset", 63}}, 2048, 64, ""},
        {{},
         2004,
         64,
         "Image of 2004 blocks on a 2048-block device: image must cover the device or end below block 2003"},
        {{},
         2047,
         64,
         "Image of 2047 blocks on a 2048-block device: image must cover the device or end below block 2003"},
        {{}, 2003, 64, ""},
        {{}, 45, 64, ""},
        {{}, 44, 64, "Image of 44 blocks is too small for the 5 table blocks below its last 40 blocks"},
        {{}, 2049, 64, "Image blks exceed device blks"},
        {{}, 2048, 55, "Sector codes and table tag need 56 spare bytes, the page has 55"},
    };
    for (const Case& c : cases) {
        rig.state.settings = c.settings;
        auto p = rig.Params(2048, c.image_blocks);
        p.spare_words = c.spare_words;
        std::string msg;
        EXPECT_EQ(bbrig::RaisedCode([&] { Build(174, p); }, &msg), c.message.empty() ? -1 : 553) << c.message;
        EXPECT_EQ(msg, c.message);
    }
}

TEST_F(Scheme174, SmallImageKeepsItsTopBlocks) {
    Build(174, rig.Params(2048, 50));
    EXPECT_EQ(mgr->NumBlocksProgGet(), 50u);
    ASSERT_FALSE(PowerUp({{3}, {}, {}, {2047}}));
    EXPECT_EQ(Map(3), (Phys{2003, 3, 3, 3}));
    EXPECT_EQ(Map(9), (Phys{2047, 2047, 2047, 2046}));
    EXPECT_EQ(Map(5), (Phys{2043, 2043, 2043, 2042}));
    EXPECT_EQ(Map(10), (Phys{10, 10, 10, 10}));
    EXPECT_EQ(Map(49), (Phys{49, 49, 49, 49}));
    ImageWindow w(0, 50);
    const auto a = Page(9, 0, w);
    EXPECT_EQ(std::string(a.data[3] + 2108, a.data[3] + 2112), "m1Bb");
    EXPECT_EQ(Page(10, 0, w).mode, BadBlockMgr::DATA_MODE_COMMON);
}

}  // namespace
