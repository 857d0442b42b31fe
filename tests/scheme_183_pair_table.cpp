// Skip in Partitions with Table (ID 183): pair walk, counts, the partition
// fit check, info pages with their BCH sectors, and the geometry refusals,
// in a unit rig of 4096-byte pages and as a job on this chip.
#include <map>

#include "scheme_job_rig.h"
#include "scheme_skip_rig.h"
#include "schemes/partition/BBMgr_Skip_Partition_Table.h"

namespace {

using skiprig::RaisedBy;

// The geometry the layout is made for: 4096 blocks of 128 pages of 4096 + 128.
constexpr uint32_t kPage = 4096 + 128;
constexpr uint32_t kPages = 128;

class PairTable : public skiprig::SchemeTest {
protected:
    PairTable() {
        using ::testing::_;
        ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault([this](int list, uint32_t b, int on) {
            flags.emplace_back(list, b, on);
        });
    }
    BadBlockMgr::BB_SCHEME_PARAMS Big(uint32_t dev_blocks = 4096) {
        auto p = rig.Params(dev_blocks, dev_blocks, 40);
        p.pages_per_block = kPages;
        p.page_words = 4096;
        p.spare_words = 128;
        return p;
    }
    BBMgr_Skip_Partition_Table& Scheme() { return *static_cast<BBMgr_Skip_Partition_Table*>(mgr.get()); }
    BBMgr_Skip_Partition_Table& BuildBig(const std::vector<uint32_t> (&lists)[4]) {
        Build(183, Big());
        EXPECT_FALSE(PowerUp(lists));
        return Scheme();
    }
    // A one-block window of block `b`: image byte i of the block is (i * 3 + b) & 0xFF.
    ImagePageInfo& BigWindow(uint32_t b) {
        image.resize(kPage * kPages);
        for (uint32_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 3 + b);
        win = ImagePageInfo{};
        win.beg_data_p = image.data();
        win.end_data_p = image.data() + image.size() - 1;
        win.beg_addr = static_cast<uint32_t>(uint64_t{b} * image.size());
        win.beg_addr_hi = static_cast<uint32_t>(uint64_t{b} * image.size() >> 32);
        win.start_sector = b;
        win.num_sectors = 1;
        return win;
    }
    PageData Info(uint32_t b, uint32_t page) {
        PageData d{BadBlockMgr::DATA_MODE_COMMON, {}};
        mgr->PageDataGet(b, page, d.mode, d.ptr.data(), BigWindow(b));
        return d;
    }
    const uint8_t* ImagePage(uint32_t page) const { return image.data() + page * kPage; }
    static uint32_t Field(const uint8_t* p, uint32_t off) {
        EXPECT_EQ(p[off + 2], 0);
        EXPECT_EQ(p[off + 3], 0);
        return p[off] | p[off + 1] << 8;
    }
    // Whether sector s carries the parity of its data and spare bytes 0-2.
    static bool Protected(const uint8_t* p, uint32_t s) {
        uint8_t msg[515], parity[13];
        std::memcpy(msg, p + 512 * s, 512);
        std::memcpy(msg + 512, p + 4096 + 16 * s, 3);
        BBMgr_Skip_Partition_Table::Ecc_13B_BCH(msg, parity);
        return std::memcmp(parity, p + 4096 + 16 * s + 3, 13) == 0;
    }
    // Sector s (data and spare) as in the image page.
    bool SectorAsImage(const uint8_t* p, uint32_t page, uint32_t s) const {
        return std::memcmp(p + 512 * s, ImagePage(page) + 512 * s, 512) == 0 &&
               std::memcmp(p + 4096 + 16 * s, ImagePage(page) + 4096 + 16 * s, 16) == 0;
    }

    std::vector<std::tuple<int, uint32_t, int>> flags;
    std::vector<uint8_t> image;
    ImagePageInfo win{};
};

TEST_F(PairTable, IdentityAndParity) {
    skiprig::ExpectIdentity(183, "Skip in Partitions with Table", "..\\BBMgr_Skip_Partition_Table");
    struct Case {
        uint8_t fill, last;
        std::array<uint8_t, 13> parity;
    } const cases[] = {
        {0xFF, 0xFF, {0xC5, 0x27, 0xB4, 0xB1, 0xFF, 0xF9, 0xD5, 0xAA, 0x7B, 0xF6, 0xF9, 0x83, 0x43}},
        {0x00, 0x01, {0x33, 0x36, 0x54, 0x5F, 0x02, 0xF3, 0x73, 0x8A, 0x98, 0x6A, 0x72, 0x4C, 0xA1}},
        {0x00, 0x00, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> msg(515, c.fill);
        msg[514] = c.last;
        std::array<uint8_t, 13> out{};
        BBMgr_Skip_Partition_Table::Ecc_13B_BCH(msg.data(), out.data());
        EXPECT_EQ(out, c.parity) << int(c.fill) << "/" << int(c.last);
    }
}

TEST_F(PairTable, InitializeClearsTheLowerAreaAndLogs) {
    rig.state.settings["SPWT:Table Partition Start Block"] = 20;
    rig.state.settings["SPWT:Free Block Numer"] = 100;
    Build(183, Big());
    ASSERT_EQ(flags.size(), 20u);
    for (uint32_t b = 0; b < 20; ++b) EXPECT_EQ(flags[b], std::make_tuple(1, b, 0));
    EXPECT_EQ(mgr->NumBlocksProgGet(), 3996u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 3996u);
    EXPECT_EQ(rig.state.evtlog.at(1),
              "Partition 0 nStart Block = 0x0, Length = 0x0, Free Block Num = 0x64, Data Start block = 0x70\n");
    EXPECT_EQ(rig.state.evtlog.at(2),
              "Partition 1 nStart Block = 0x14, Length = 0xec0, Free Block Num = 0x64, Data Start block = 0x70\n");
    auto small = Big();
    small.image_blocks = 3000;
    EXPECT_EQ(Build(183, small).NumBlocksProgGet(), 3000u);
}

TEST_F(PairTable, PairWalkAndCounts) {
    // DUT 0: none; DUT 1: one pair twice (10, 11) and a pair in the table
    // partition; DUT 2: two pairs (11, 12) below and 100, 101 / 103 above;
    // DUT 3: an even block followed by its partner, then a lone odd one.
    BBMgr_Skip_Partition_Table& m = BuildBig({{}, {10, 11, 70}, {11, 12, 100, 101, 103}, {200, 201, 301}});
    struct Case {
        uint32_t logical;
        std::array<uint32_t, 4> phys;
    } const cases[] = {
        {0, {0, 0, 0, 0}},         {9, {9, 9, 9, 9}},         {10, {10, 12, 14, 10}},
        {11, {11, 13, 15, 11}},    {63, {63, 65, 67, 63}},    {64, {64, 64, 64, 64}},
        {69, {69, 69, 69, 69}},    {70, {70, 72, 70, 70}},    {100, {100, 102, 104, 100}},
        {102, {102, 104, 106, 102}}, {200, {200, 202, 204, 202}}, {300, {300, 302, 304, 304}},
        {3887, {3887, 3889, 3891, 3891}}, {3888, {3888, 3890, 3892, 3892}},
    };
    for (const Case& c : cases) EXPECT_EQ(Map(c.logical), c.phys) << "logical " << c.logical;
    EXPECT_EQ(m.m_dwPairBadCnt[0], 0u);
    EXPECT_EQ(m.m_dwPairBadCnt[1], 2u);
    EXPECT_EQ(m.m_dwPairBadCnt[2], 4u);
    EXPECT_EQ(m.m_dwPairBadCnt[3], 4u);
    EXPECT_EQ(m.m_dwAvailBlocks[2], 4096u - 64 - 4);
    // The free area (208 blocks) takes the pairs that still fit on the device.
    EXPECT_EQ(m.m_dwExtraPairs[0], 104u);
    EXPECT_EQ(m.m_dwExtraPairs[1], 103u);
    EXPECT_EQ(m.m_dwExtraPairs[2], 102u);
    EXPECT_EQ(m.MapEntry(0, 4094), 4094u);
    EXPECT_EQ(m.MapEntry(0, 4096), 0xFFFFFFFFu);
    EXPECT_TRUE(rig.state.failed_masks.empty());
}

TEST_F(PairTable, PartitionThatDoesNotFitFailsItsSocket) {
    rig.state.settings["SPWT:Free Block Numer"] = 8;
    rig.state.settings["SPWT:Table Partition Block Number"] = 4024;  // up to logical 4087
    std::vector<uint32_t> five_pairs = {100, 200, 300, 400, 500};
    BBMgr_Skip_Partition_Table& m = BuildBig({{}, five_pairs, {100, 200, 300, 400}, {}});
    EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x2});
    EXPECT_EQ(rig.state.evtlog, std::vector<std::string>{"Not enough blocks in partition 1 on DUT3 \n"});
    EXPECT_EQ(m.m_dwExtraPairs[0], 4u);
    EXPECT_EQ(m.m_dwExtraPairs[1], 0u);
    EXPECT_EQ(m.m_dwExtraPairs[2], 0u);  // 4087 -> 4095: the next pair is off the device
    // The host's answer that no socket is left reaches the engine.
    rig.state.failed_masks.clear();
    Build(183, Big());
    SetActive(0x2);
    EXPECT_TRUE(PowerUp({{}, five_pairs, {}, {}}));
}


TEST_F(PairTable, Refusals) {
    struct Case {
        BadBlockMgr::BB_SCHEME_PARAMS params;
        std::map<std::string, uint32_t> settings;
        const char* message;
    } const cases[] = {
        {rig.Params(), {}, "Info pages need 4096 data bytes and 16 spare bytes per 512-byte sector; the page has 2048 + 64"},
        {[&] { auto p = Big(); p.spare_words = 64; return p; }(), {},
         "Info pages need 4096 data bytes and 16 spare bytes per 512-byte sector; the page has 4096 + 64"},
        {Big(), {{"SPWT:Free Block Numer", 4097}},
         "Table partition start 64, its 8 info blocks and 4097 free blocks exceed the 4096 device blocks"},
        {Big(), {{"SPWT:Table Partition Start Block", 3881}},
         "Table partition start 3881, its 8 info blocks and 208 free blocks exceed the 4096 device blocks"},
    };
    for (const Case& c : cases) {
        rig.state.settings = c.settings;
        const auto r = RaisedBy([&] { Build(183, c.params); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.file, "..\\BBMgr_Skip_Partition_Table");
    }
    rig.state.settings = {{"SPWT:Table Partition Start Block", 3880}};
    EXPECT_EQ(RaisedBy([&] { Build(183, Big()); }).code, -1);
}
TEST_F(PairTable, InfoPages) {
    // DUT 1 loses the pair of block 64 (the first info block), DUT 2 a data pair.
    BBMgr_Skip_Partition_Table& m = BuildBig({{}, {65}, {1170}, {}});
    // Even page of the first info window (logical 64, page 0: W = 0).
    PageData even = Info(64, 0);
    ASSERT_EQ(even.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (uint32_t d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        const uint8_t* p = even.ptr[d];
        ASSERT_NE(p, nullptr);
        for (uint32_t n = 0; n < 24; ++n) EXPECT_EQ(Field(p, 12 + 4 * n), m.MapEntry(d, 64 + 2 * n));
        for (uint32_t n = 0; n < 8; ++n) EXPECT_EQ(Field(p, 1208 + 4 * n), m.MapEntry(d, 112 + 2 * n));
        EXPECT_EQ(Field(p, 1804), d == 1 ? 66u : 64u);
        EXPECT_EQ(Field(p, 3284), 4096u - 64 - (d == 1 || d == 2 ? 2 : 0));
        EXPECT_EQ(Field(p, 3288), d == 1 || d == 2 ? 2u : 0u);
        for (uint32_t s : {0u, 2u, 3u, 6u}) EXPECT_TRUE(Protected(p, s)) << "sector " << s;
        for (uint32_t s : {1u, 4u, 5u, 7u}) EXPECT_TRUE(SectorAsImage(p, 0, s)) << "sector " << s;
        EXPECT_EQ(p[4], ImagePage(0)[4]);        // bytes between fields are the image's
        EXPECT_EQ(p[2256], ImagePage(0)[2256]);  // no free list on this page
    }
    EXPECT_EQ(Field(even.ptr[1], 12), 66u);
    EXPECT_EQ(Field(even.ptr[0], 12), 64u);
    EXPECT_NE(std::memcmp(even.ptr[0], even.ptr[1], kPage), 0);

    // Odd page of window W = 1 x 64 + 2 in blocks 66/67: data blocks from 112 + 16 W = 1168.
    PageData odd = Info(67, 5);
    for (uint32_t d = 0; d < 4; ++d) {
        const uint8_t* p = odd.ptr[d];
        for (uint32_t n = 0; n < 8; ++n) EXPECT_EQ(Field(p, 16 + 4 * n), m.MapEntry(d, 1168 + 2 * n));
        EXPECT_TRUE(Protected(p, 0));
        for (uint32_t s = 1; s < 8; ++s) EXPECT_TRUE(SectorAsImage(p, 5, s)) << "sector " << s;
        EXPECT_EQ(std::memcmp(p + 48, ImagePage(5) + 48, 512 - 48), 0);
    }
    EXPECT_EQ(Field(odd.ptr[2], 16 + 4), 1172u);  // logical 1170 behind DUT 2's lost pair

    // Blocks 70/71 hold window pairs up to 235 - 3 x 64 = 43: page 86 carries the free list.
    PageData list = Info(70, 86);
    for (uint32_t d = 0; d < 4; ++d) {
        const uint8_t* p = list.ptr[d];
        EXPECT_EQ(Field(p, 2256), m.m_dwExtraPairs[d]);
        for (uint32_t j = 0; j < m.m_dwExtraPairs[d]; ++j) EXPECT_EQ(Field(p, 2260 + 4 * j), m.MapEntry(d, 3888 + 2 * j));
        for (uint32_t s = 0; s < 8; ++s) EXPECT_TRUE(Protected(p, s)) << "sector " << s;
    }
    EXPECT_EQ(Field(list.ptr[0], 2260), 3888u);
    EXPECT_EQ(Field(list.ptr[0], 2256), 104u);
    EXPECT_EQ(Field(list.ptr[1], 2256), 103u);

    // Image pages: past the info pages of blocks 70/71, outside the info blocks, and every read.
    struct Plain {
        uint32_t block, page;
    } const plain[] = {{71, 88}, {71, 127}, {72, 0}, {63, 0}, {0, 0}};
    for (const Plain& c : plain) {
        PageData d = Info(c.block, c.page);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_COMMON) << c.block << "/" << c.page;
        EXPECT_EQ(d.ptr[0], ImagePage(c.page));
    }
    EXPECT_EQ(Info(71, 87).mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    uint8_t* read = nullptr;
    mgr->PageDataGetRead(64, 0, read, BigWindow(64));
    EXPECT_EQ(read, ImagePage(0));
}
}  // namespace


// On this chip's 2048-byte pages the job stops at initialisation with the
// refusal, and nothing is written.
TEST(Scheme183Job, RefusedOnSmallPages) {
    using namespace skip2job;
    SchemeJob job;
    job.Image(4);
    JobResult r = job.Run(JobToml("[\"program\"]", {{"Bad block handling type", 183}}, {{1, {}}, {2, {3}}}));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.report.dump().find("Info pages need 4096 data bytes and 16 spare bytes per 512-byte sector; the "
                                   "page has 2048 + 64"),
              std::string::npos)
        << r.report.dump(1);
    EXPECT_TRUE(job.ChipFacts(1).programs.empty());
}
