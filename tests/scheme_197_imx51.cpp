// Skip_iMX51_2Kpage (ID 197) at scheme level: partition settings in bytes
// turned into blocks, the program list, the refused layouts, the maps with
// the table blocks left to the engine, each socket's two table pages, and the
// sockets failed at power-up.
#include <algorithm>
#include <string>

#include "imx_scheme_rig.h"
#include "schemes/relocation/BBMgr_Skip_iMX51_2Kpage.h"
#include "schemes/relocation/ImxSectorCodes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using skiprig::RaisedBy;
constexpr uint32_t kNoPlace = 0xFFFFFFFFu;
constexpr uint32_t kB = 0x20000;  // 64 pages of 2048 main bytes

class Imx51 : public imxrig::ImxSchemeTest {
protected:
    // "SMP Partition Number" and the settings of partition p (1-based).
    void Partitions(uint32_t n) { rig.state.settings["SMP Partition Number"] = n; }
    void Part(uint32_t p, uint32_t start, uint32_t end, uint32_t length) {
        const std::string k = "SMP Partition " + std::to_string(p) + " ";
        rig.state.settings[k + "Start"] = start;
        rig.state.settings[k + "End"] = end;
        rig.state.settings[k + "Length"] = length;
    }
    BBMgr_Skip_iMX51_2Kpage& Scheme() { return *static_cast<BBMgr_Skip_iMX51_2Kpage*>(mgr.get()); }
};

TEST_F(Imx51, ByteSettingsInBlocks) {
    struct Case {
        uint32_t start, end, length;
        uint32_t first;
        int64_t end_block;
        uint32_t data;
    };
    const Case cases[] = {
        {0, 0x07FFFFFF, 0x100000, 0, 1023, 8},
        {0, 0x07FFFFFF, 0x100001, 0, 1023, 9},
        {0x40000, 0x0FFFFFFF, 0, 2, 2047, 0},
        {0x5FFFF, 0x1FFFE, 1, 2, -1, 1},  // End below B - 1: no end
        {0, 0, 0x20000, 0, -1, 1},
        {0, 0xFFFFFFFF, 0x20000, 0, -1, 1},
    };
    for (const Case& c : cases) {
        Partitions(1);
        Part(1, c.start, c.end, c.length);
        Build(197);
        ASSERT_EQ(Scheme().PartitionCount(), 1u);
        const auto& p = Scheme().PartitionAt(0);
        EXPECT_EQ(p.first, c.first) << c.start;
        EXPECT_EQ(p.end, c.end_block) << c.end;
        EXPECT_EQ(p.data, c.data) << c.length;
    }
}

TEST_F(Imx51, ProgramLists) {
    struct Case {
        const char* what;
        std::vector<std::array<uint32_t, 3>> parts;
        std::vector<std::pair<uint32_t, int>> runs;  // from block, flag (-1 untouched), up to the next run
    };
    const Case cases[] = {
        {"one partition", {{0, 0x07FFFFFF, 0x100000}}, {{0, 1}, {8, 0}, {2046, 1}}},
        {"no partition", {}, {{0, 0}, {2046, 1}}},
        {"no end clears nothing of its own",
         {{0, 0, 0x60000}, {0x100000, 0x01FFFFFF, 0x20000}},
         {{0, 1}, {3, -1}, {8, 1}, {9, 0}, {2046, 1}}},
        {"gap between partitions stays the host's",
         {{0, 0x3FFFFF, 0x40000}, {0x800000, 0x0FFBFFFF, 0x20000}},
         {{0, 1}, {2, 0}, {32, -1}, {64, 1}, {65, 0}, {2046, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program.clear();
        Partitions(static_cast<uint32_t>(c.parts.size()));
        for (size_t i = 0; i < c.parts.size(); ++i)
            Part(static_cast<uint32_t>(i + 1), c.parts[i][0], c.parts[i][1], c.parts[i][2]);
        commits = 0;
        Build(197);
        EXPECT_EQ(commits, 1);
        for (size_t r = 0; r < c.runs.size(); ++r) {
            const uint32_t to = r + 1 < c.runs.size() ? c.runs[r + 1].first : 2048;
            for (uint32_t b = c.runs[r].first; b < to; ++b) ASSERT_EQ(ProgramFlag(b), c.runs[r].second) << b;
        }
    }
}

TEST_F(Imx51, RefusedSettings) {
    struct Case {
        const char* what;
        uint32_t n;
        std::vector<std::array<uint32_t, 3>> parts;
        std::string message;
    };
    const Case cases[] = {
        {"too many partitions", 17, {}, "\"SMP Partition Number\" is 17, at most 16 partitions"},
        {"end past the device", 1, {{0, 0x1001FFFF, 0}}, "Partition End Address exceeds device size."},
        {"missing setting", 2, {{0, 0x3FFFF, 0}}, "Missing parameter: SMP Partition 2 Start"},
        {"data past the end block",
         1,
         {{0x20000, 0x7FFFF, 0x80000}},
         "SMP Partition 1: 4 data blocks from block 1 reach past its end block 3"},
        {"data into the next partition",
         2,
         {{0, 0xFFFFF, 0x80001}, {0x80000, 0x1FFFFF, 0}},
         "SMP Partition 1 (first block 0, 5 data blocks) reaches the first block 4 of SMP Partition 2"},
        {"partitions out of order",
         2,
         {{0x80000, 0xFFFFF, 0}, {0, 0x7FFFF, 0}},
         "SMP Partition 1 (first block 4, 0 data blocks) reaches the first block 0 of SMP Partition 2"},
        {"data at the reserve",
         1,
         {{0, 0xFFFFFFFF, 2009 * kB}},
         "SMP Partition 1: data blocks 0 to 2008 reach past block 2007 (2048 blocks less 40 reserve)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.state.settings.clear();
        program.clear();
        for (uint32_t b = 0; b < 2048; ++b) program[b] = 1;  // the host lists every block
        Partitions(c.n);
        for (size_t i = 0; i < c.parts.size(); ++i)
            Part(static_cast<uint32_t>(i + 1), c.parts[i][0], c.parts[i][1], c.parts[i][2]);
        const skiprig::Raised r = RaisedBy([&] { Build(197); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.file, "..\\BBMgr_Skip_iMX51_2Kpage");
    }
    // Accepted at the limits: End 0x0FFFFFFF, data up to block 2007.
    rig.state.settings.clear();
    Partitions(1);
    Part(1, 0, 0x0FFFFFFF, 2008 * kB);
    EXPECT_EQ(RaisedBy([&] { Build(197); }).code, -1);

    // The page check of the scheme, and the mark offset inside the spare bytes.
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.page_words = 4096;
    EXPECT_EQ(RaisedBy([&] { Build(197, p); }).code, 40);
    rig.state.settings["Bad Block Marker Offset"] = 63;
    EXPECT_EQ(Build(197).GetBadBlockMarkOffset(), 63u);
    rig.state.settings["Bad Block Marker Offset"] = 64;
    const skiprig::Raised r = RaisedBy([&] { Build(197); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "Invalid setting for \"BB Marker Offset\"");
}

TEST_F(Imx51, MapsAndTablePagesPerSocket) {
    Partitions(1);
    Part(1, 0, 0x0FFFFFFF, 0x100000);
    Build(197);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2048u);
    EXPECT_FALSE(PowerUp({{4, 5, 6}, {7}, {}, {10}}));
    EXPECT_EQ(Map(9), (std::array<uint32_t, 4>{12, 10, 9, 9}));
    EXPECT_EQ(Map(10), (std::array<uint32_t, 4>{13, 11, 10, 11}));
    EXPECT_EQ(Map(2007), (std::array<uint32_t, 4>{2010, 2008, 2007, 2008}));
    for (uint32_t b : {2008u, 2045u, 2046u, 2047u})
        EXPECT_EQ(Map(b), (std::array<uint32_t, 4>{kNoPlace, kNoPlace, kNoPlace, kNoPlace})) << b;

    const uint8_t byte1[4] = {0xC0, 0x3F, 0xFF, 0xFF};
    for (uint32_t d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        for (const uint8_t* page : {Scheme().MirrorPage(d), Scheme().MainPage(d)}) {
            EXPECT_EQ(page[1], byte1[d]);
            EXPECT_EQ(page[2], d == 3 ? 0xCF : 0xFF);
            Bytes code(8);
            ECC_Skip_iMX51_8BYTE(page, code.data());
            EXPECT_EQ(Bytes(page + 520, page + 528), code);
            EXPECT_EQ(Bytes(page + 528, page + 2112), Bytes(2112 - 528, 0xFF));
        }
        EXPECT_EQ(Bytes(Scheme().MirrorPage(d) + 512, Scheme().MirrorPage(d) + 520),
                  (Bytes{0x31, 0x74, 0x62, 0x42, 1, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(Bytes(Scheme().MainPage(d), Scheme().MainPage(d) + 512),
                  Bytes(Scheme().MirrorPage(d), Scheme().MirrorPage(d) + 512));
    }
    // The socket without bad blocks: the known page code.
    EXPECT_EQ(Bytes(Scheme().MainPage(2) + 520, Scheme().MainPage(2) + 528),
              (Bytes{0x53, 0x63, 0xF5, 0x8A, 0xC1, 0x18, 0xFF, 0x8F}));

    // Page 0 of the table blocks per socket; every other page the image.
    for (auto [blk, main] : {std::pair<uint32_t, bool>{2046, false}, {2047, true}}) {
        const PageData p = Page(blk, 0);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(p.ptr[d], main ? Scheme().MainPage(d) : Scheme().MirrorPage(d));
        EXPECT_TRUE(IsImagePage(Page(blk, 1).ptr[0], 1));
    }
    EXPECT_EQ(Page(2007, 0).mode, BadBlockMgr::DATA_MODE_COMMON);

    // Next power-up without bad blocks: every table all good again.
    EXPECT_FALSE(PowerUp({{}, {}, {}, {}}));
    for (uint32_t d = 0; d < 4; ++d)
        EXPECT_EQ(Bytes(Scheme().MainPage(d), Scheme().MainPage(d) + 512), Bytes(512, 0xFF));
}

TEST_F(Imx51, BlocksWithoutAPlaceMustBeBlank) {
    Partitions(2);
    Part(1, 0, 0x3FFFF, 0x20000);
    Part(2, 2030 * kB, 0xFFFFFFFF, 0);  // blocks 2 to 2029 stay as the host has them
    Build(197);
    EXPECT_FALSE(PowerUp({{}, {}, {}, {}}));
    for (uint32_t blk : {2008u, 2045u}) {
        SCOPED_TRACE(blk);
        ImagePageInfo& w = Window(blk);
        std::fill(window_data.begin(), window_data.begin() + skiprig::kPageBytes, 0xFF);
        PageData p{BadBlockMgr::DATA_MODE_PER_SOCKET, {}};
        mgr->PageDataGet(blk, 0, p.mode, p.ptr.data(), w);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_EQ(p.ptr, (std::array<uint8_t*, 4>{}));
        const skiprig::Raised r = RaisedBy([&] { Page(blk, 1); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, "image data in block " + std::to_string(blk) + ", which must be empty");
    }
    EXPECT_TRUE(IsImagePage(Page(2007, 1).ptr[0], 1));
}

TEST_F(Imx51, SocketsFailedAtPowerUp) {
    Partitions(1);
    Part(1, 0, 0xFFFFFFFF, 2008 * kB);  // data up to block 2007
    Build(197);
    // DUT 0: table block bad; DUT 1: 39 bad blocks push data block 2007 to
    // 2046; DUT 2: 38 push it to 2045 only; DUT 3: the mirror block bad.
    EXPECT_FALSE(PowerUp({{2047}, skiprig::Blocks(100, 39), skiprig::Blocks(100, 38), {2046}}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1, 0x2, 0x8}));
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Bad-block table block 2047 is bad on DUT4 \n",
                                                          "Data block 2007 reaches the bad-block tables on DUT3 \n",
                                                          "Bad-block table block 2046 is bad on DUT1 \n"}));
    // The host answering that no socket is left ends the power-up.
    Build(197);
    SetActive(0x1);
    EXPECT_TRUE(PowerUp({{2047}, {}, {}, {}}));
}

}  // namespace
