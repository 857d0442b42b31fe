// WSP NAND Training (ID 148): the spare code against known answers, the
// per-socket tables as a pure function, the settings and refusals, the
// translation and the generated table pages.
#include "BBByteOrder.h"
#include "partition_skip_rig.h"
#include "schemes/mtk/BBMgr_MTK_WSP.h"

using partrig::Span;
using skiprig::RaisedBy;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Code(const Bytes& chunk) {
    Bytes out(4);
    WspParityEcc(chunk.data(), out.data());
    return out;
}

Bytes Chunk(std::initializer_list<std::pair<uint32_t, uint8_t>> set, uint8_t fill = 0) {
    Bytes c(256, fill);
    for (auto [i, v] : set) c[i] = v;
    return c;
}

}  // namespace

TEST(WspParityEcc, KnownAnswers) {
    struct Case {
        Bytes chunk, code;
    };
    const Case cases[] = {
        {Chunk({}), {0, 0, 0, 0}},
        {Chunk({}, 0xFF), {0, 0, 0, 0}},
        {Chunk({{0, 0x01}}), {0x00, 0x00, 0xFF, 0x07}},
        {Chunk({{44, 0x80}}), {0x67, 0x01, 0x98, 0x06}},
        // Bit address 2047: every P1 bit.
        {Chunk({{255, 0x80}}), {0xFF, 0x07, 0x00, 0x00}},
        // Addresses 0 and 1: P1 bit 0, and P2 all but bit 0 twice.
        {Chunk({{0, 0x03}}), {0x01, 0x00, 0x01, 0x00}},
        // Addresses 8 and 16 (bytes 1 and 2, bit 0): P1 bits 3 and 4, P2 bits 3 and 4.
        {Chunk({{1, 0x01}, {2, 0x01}}), {0x18, 0x00, 0x18, 0x00}},
    };
    for (const Case& c : cases) EXPECT_EQ(Code(c.chunk), c.code);
}

namespace {

struct Placed {
    WspSocketTables t;
    std::vector<uint32_t> replace;
    Bytes mask, bbt;
};

Placed Place(uint32_t T, const std::vector<uint32_t>& bad) {
    const WspLayout l{2048, 2048 - T - 2, T, 256};
    std::vector<BadBlockMgr::BadBlkTable> list;
    for (uint32_t b : bad) list.push_back({b, 0});
    Placed p{{}, {}, Bytes(l.mask_bytes), Bytes(T)};
    p.t = WspPlaceSocket(l, list.data(), static_cast<uint32_t>(list.size()), p.mask.data(), p.bbt.data());
    for (const auto& e : list) p.replace.push_back(e.replace_blk);
    return p;
}

}  // namespace

TEST(WspPlaceSocket, ReserveAreaAndTableBlocks) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;
        uint32_t table[2], next;
        std::vector<uint32_t> replace;
        Bytes bbt;  // T = 10
    };
    const Bytes ff(10, 0xFF);
    const Case cases[] = {
        {"clean: reserve 2036 .. 2047", {}, {2047, 2046}, 2036, {}, ff},
        {"bad 2047", {2047}, {2046, 2045}, 2036, {2047}, ff},
        // A bad reserve block is stepped over, neither masked nor listed.
        {"bad reserve block", {5, 100, 2036, 2040}, {2047, 2046}, 2039, {2037, 2038, 2036, 2040},
         {5, 0, 100, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // Ten listed: the replacements reach the block below the table blocks.
        {"reserve full", Span(1, 3, Span(2036, 2042)), {2047, 2046}, 2046,
         {2043, 2044, 2045, 2036, 2037, 2038, 2039, 2040, 2041, 2042}, {1, 0, 2, 0, 3, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        // More user blocks than the table's five: only five are written.
        {"table full", Span(1, 6), {2047, 2046}, 2042, {2036, 2037, 2038, 2039, 2040, 2041},
         {1, 0, 2, 0, 3, 0, 4, 0, 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Placed p = Place(10, c.bad);
        EXPECT_EQ(p.t.table_blk[0], c.table[0]);
        EXPECT_EQ(p.t.table_blk[1], c.table[1]);
        EXPECT_EQ(p.t.next_reserve, c.next);
        EXPECT_EQ(p.replace, c.replace);
        EXPECT_EQ(p.bbt, c.bbt);
        // Bit b clear for the listed user blocks only, reserve blocks kept.
        Bytes mask(256, 0xFF);
        for (uint32_t b : c.bad)
            if (b < 2036) mask[b / 8] &= static_cast<uint8_t>(~(1u << (b % 8)));
        EXPECT_EQ(p.mask, mask);
    }
    EXPECT_EQ(Place(10, Span(1, 6)).t.user_bad, 6u);
}

namespace {

class MtkWsp : public partrig::PartitionTest {
protected:
    MtkWsp() {
        rig.state.settings["Bad Block Table Size"] = 10;
        rig.state.settings["Bit Mask Table Size"] = 256;
    }
    BadBlockMgr& Build148(BadBlockMgr::BB_SCHEME_PARAMS p) { return Build(148, p); }
    BadBlockMgr& Build148() { return Build(148); }

    // The table page as the scheme builds it: the image page with `content`
    // at byte `at` and the code of each 256 bytes in the spare.
    Bytes TablePage(uint32_t blk, uint32_t page, uint32_t at, const Bytes& content) {
        Window(blk);
        Bytes p(window_data.begin() + page * skiprig::kPageBytes, window_data.begin() + (page + 1) * skiprig::kPageBytes);
        std::copy(content.begin(), content.end(), p.begin() + at);
        for (uint32_t c = 0; c < 8; ++c) WspParityEcc(&p[256 * c], &p[2048 + 16 * (c / 2) + 8 + 4 * (c % 2)]);
        return p;
    }
    static Bytes Out(const PageData& pd, uint32_t d) { return {pd.ptr[d], pd.ptr[d] + skiprig::kPageBytes}; }
};

}  // namespace

TEST_F(MtkWsp, IdentityAndProgramList) {
    skiprig::ExpectIdentity(148, "WSP NAND Training", "..\\BBMgr_MTK_WSP");
    program[2046] = program[2047] = 0;
    Build148();
    // The reserve blocks below the table blocks leave the list, the table blocks join it.
    EXPECT_EQ(Cleared(), Span(2036, 2045));
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 2048u);
    EXPECT_EQ(mgr->NumWordsProgPerPageGet(0, 0), 2112u);
    EXPECT_EQ(mgr->NumWordsReadPerPageGet(0, 0), 2112u);
    mgr.reset(nullptr);
    EXPECT_NE(rig.Debug().find("BBMgr_MTK_WSP: construct\n"), std::string::npos);
    EXPECT_NE(rig.Debug().find("BBMgr_MTK_WSP: dtor\n"), std::string::npos);
}

TEST_F(MtkWsp, Refusals) {
    struct Case {
        const char* name;
        uint32_t T, mask, pages, image;
        const char* message;
    };
    const Case cases[] = {
        {"reserve fills the device", 2046, 256, 64, 2048, "UBA start block is in RBA area."},
        {"reserve past the device", 3000, 256, 64, 2048,
         "Bad Block Table Size 3000: the reserve area of 3002 blocks exceeds the 2048 device blocks."},
        {"mask larger than a page", 10, 2049, 64, 2048,
         "Bit Mask Table Size 2049 is outside 255 .. 2048: the mask holds the 2036 user blocks on one page."},
        {"mask short of the user area", 10, 254, 64, 2048,
         "Bit Mask Table Size 254 is outside 255 .. 2048: the mask holds the 2036 user blocks on one page."},
        {"table pages past the block", 1500, 256, 5, 2048,
         "Bad Block Table Size 1500 needs 2 table pages from page 4; a block has 5 pages."},
        {"image past the device", 10, 256, 64, 2049, "Image blks exceed device blks"},
        {"image shorter than the reserve", 10, 256, 64, 11,
         "Image of 11 blocks is shorter than the reserve area of 12 blocks."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state.settings["Bad Block Table Size"] = c.T;
        rig.state.settings["Bit Mask Table Size"] = c.mask;
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(2048, c.image);
        p.pages_per_block = c.pages;
        const skiprig::Raised r = RaisedBy([&] { Build148(p); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.file, "..\\BBMgr_MTK_WSP");
        EXPECT_EQ(r.message, c.message);
    }
    for (const char* name : {"Bad Block Table Size", "Bit Mask Table Size"}) {
        rig.state.settings["Bad Block Table Size"] = 10;
        rig.state.settings["Bit Mask Table Size"] = 256;
        rig.state.settings.erase(name);
        EXPECT_EQ(RaisedBy([&] { Build148(); }).message, std::string("Missing parameter: ") + name);
    }
}

TEST_F(MtkWsp, TranslationAndTablePages) {
    Build148();
    // DUT 1: user blocks 5 and 100 and reserve blocks 2036, 2040; DUT 2:
    // 2047; DUT 3: 2046 and user block 7.
    ASSERT_FALSE(PowerUp({{}, {5, 100, 2036, 2040}, {2047}, {7, 2046}}));
    EXPECT_TRUE(rig.state.evtlog.empty());
    EXPECT_EQ(Map(5), (std::array<uint32_t, 4>{5, 2037, 5, 5}));
    EXPECT_EQ(Map(100), (std::array<uint32_t, 4>{100, 2038, 100, 100}));
    EXPECT_EQ(Map(7), (std::array<uint32_t, 4>{7, 7, 7, 2036}));
    EXPECT_EQ(Map(2035), (std::array<uint32_t, 4>{2035, 2035, 2035, 2035}));
    EXPECT_EQ(Map(2047), (std::array<uint32_t, 4>{2047, 2047, 2046, 2047}));
    EXPECT_EQ(Map(2046), (std::array<uint32_t, 4>{2046, 2046, 2045, 2045}));
    const skiprig::Raised r = RaisedBy([&] { Map(2049); });
    EXPECT_EQ(r.code, 40);

    // User blocks are the image's; reserve blocks below the table blocks get nothing.
    EXPECT_TRUE(IsImagePage(Page(5, 3).ptr[1], 3));
    EXPECT_EQ(Page(2040, 0).ptr, (std::array<uint8_t*, 4>{}));
    EXPECT_TRUE(IsImagePage(Page(2047, 1).ptr[0], 1));
    EXPECT_TRUE(IsImagePage(Page(2046, 5).ptr[2], 5));

    const uint32_t next[4] = {2036, 2039, 2036, 2037};
    for (uint32_t blk : {2046u, 2047u}) {
        SCOPED_TRACE(blk);
        const PageData info = Page(blk, 0);
        ASSERT_EQ(info.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        for (uint32_t d = 0; d < 4; ++d)
            EXPECT_EQ(Out(info, d), TablePage(blk, 0, 12, {static_cast<uint8_t>(next[d]), 0x07})) << d;
        Bytes mask(256, 0xFF);
        mask[0] = 0xDF;   // block 5
        mask[12] = 0xEF;  // block 100
        EXPECT_EQ(Out(Page(blk, 3), 1), TablePage(blk, 3, 0, mask));
        EXPECT_EQ(Out(Page(blk, 3), 0), TablePage(blk, 3, 0, Bytes(256, 0xFF)));
        EXPECT_EQ(Out(Page(blk, 4), 1), TablePage(blk, 4, 0, {5, 0, 100, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(Out(Page(blk, 4), 3), TablePage(blk, 4, 0, {7, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    }

    // T = 1500: table pages 4 (1024 bytes) and 5 (the other 476).
    rig.state.settings["Bad Block Table Size"] = 1500;
    rig.state.settings["Bit Mask Table Size"] = 69;
    Build148();
    ASSERT_FALSE(PowerUp({{3}, {}, {}, {}}));
    Bytes first(1024, 0xFF);
    first[0] = 3;
    first[1] = 0;
    EXPECT_EQ(Out(Page(2047, 4), 0), TablePage(2047, 4, 0, first));
    EXPECT_EQ(Out(Page(2047, 5), 0), TablePage(2047, 5, 0, Bytes(476, 0xFF)));
    EXPECT_TRUE(IsImagePage(Page(2047, 6).ptr[0], 6));
    EXPECT_EQ(Map(3)[0], 546u);
}

TEST_F(MtkWsp, SocketFailures) {
    Build148();
    // DUT 1: six user blocks for a table of five. DUT 2: eleven listed, the
    // default check keeps ten, and the tables are built from them.
    EXPECT_FALSE(PowerUp({{}, Span(1, 6), Span(1, 3, Span(2036, 2043)), {}}));
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"To many bad blocks on Skt2, need:12 blocks",
                                                           "Bad block table holds 5 blocks, DUT3 lists 6 \n"}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x4, 0x2}));
    EXPECT_EQ(Map(1), (std::array<uint32_t, 4>{1, 2036, 2043, 1}));
    EXPECT_EQ(Map(2047)[2], 2047u);
    EXPECT_EQ(Map(2046)[2], 2046u);
    // No socket left: the engine is told so.
    rig.state.failed_masks.clear();
    EXPECT_TRUE(PowerUp({Span(1, 6), Span(1, 6), Span(1, 6), Span(1, 6)}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1, 0x2, 0x4, 0x8}));
}

TEST_F(MtkWsp, SixteenBitBusBuildsInTheExchangedLayout) {
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.page_words = 1024;
    p.spare_words = 32;
    p.data_width = 16;
    Build148(p);
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    auto swap = [](Bytes& v) {
        for (size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
    };
    Window(2047);
    Bytes want(window_data.begin(), window_data.begin() + skiprig::kPageBytes);
    swap(want);
    PutLE16(&want[12], 2036);
    for (uint32_t c = 0; c < 8; ++c) WspParityEcc(&want[256 * c], &want[2048 + 16 * (c / 2) + 8 + 4 * (c % 2)]);
    swap(want);
    EXPECT_EQ(Out(Page(2047, 0), 0), want);
}
