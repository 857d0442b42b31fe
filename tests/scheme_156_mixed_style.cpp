// Mixed style Multiple Partition (ID 156): settings and their fallbacks, the
// NO PADDING shift, translation per style, the BBMAP swap, table pages and
// their read-back, and the per-partition bad-block budgets.
#include <map>

#include "scheme_skip_rig.h"
#include "schemes/partition/BBMgr_MixedStyleMPF.h"

namespace {

using skiprig::kBlockBytes;
using skiprig::kPageBytes;
using skiprig::RaisedBy;

class Mixed : public skiprig::SchemeTest {
protected:
    Mixed() {
        using ::testing::_;
        ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault([this](int list, uint32_t b, int on) {
            EXPECT_EQ(list, 1);
            flags[b] = on;
        });
        ON_CALL(rig.host, CurrentOperationGet(_)).WillByDefault([this](AlgorithmTypes::DEV_OP_E* o) { *o = op; });
        ON_CALL(rig.host, ImageBufGet(_, _, _)).WillByDefault([](uint32_t off, uint8_t** buf, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i) (*buf)[i] = ImageByte((off + i) / kBlockBytes, (off + i) % kBlockBytes);
            return n;
        });
        ON_CALL(rig.host, SocketFail(_, _, _, _))
            .WillByDefault([this](AlgorithmTypes::DEV_OP_E o, uint8_t mask, uint32_t, uint16_t) {
                EXPECT_EQ(o, AlgorithmTypes::POWERUP);
                rig.state.failed_masks.push_back(mask);
                SetActive(static_cast<uint16_t>(active & ~mask));
                return active != 0 ? 1 : 0;
            });
    }
    // Partition n (from 1): Start, End, Length and optional Style, maxBB, Attribute.
    void Part(int n, uint32_t start, uint32_t end, uint32_t len, int64_t style = -2, int64_t max_bb = -2,
              int64_t attr = -2) {
        const std::string p = "QMP Partition " + std::to_string(n) + " ";
        rig.state.settings[p + "Start"] = start;
        rig.state.settings[p + "End"] = end;
        rig.state.settings[p + "Length"] = len;
        if (style != -2) rig.state.settings[p + "Style"] = static_cast<uint32_t>(style);
        if (max_bb != -2) rig.state.settings[p + "maxBB"] = static_cast<uint32_t>(max_bb);
        if (attr != -2) rig.state.settings[p + "Attribute"] = static_cast<uint32_t>(attr);
    }
    BBMgr_MixedStyleMPF& Scheme() { return *static_cast<BBMgr_MixedStyleMPF*>(mgr.get()); }
    BBMgr_MixedStyleMPF& Make(const std::vector<uint32_t> (&lists)[4] = {{}, {}, {}, {}}) {
        Build(156);
        const bool none_left = PowerUp(lists);
        EXPECT_FALSE(none_left);
        return Scheme();
    }
    std::vector<std::string> PartitionLines() const {
        std::vector<std::string> v;
        for (const auto& l : rig.state.evtlog)
            if (l.rfind("Partition#", 0) == 0) v.push_back(l);
        return v;
    }
    // The engine's words of socket d's page as read back from `page`.
    static std::vector<uint16_t> Words(const uint8_t* page) {
        return std::vector<uint16_t>(page, page + kPageBytes);
    }

    std::map<uint32_t, int> flags;
    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::PROGRAM;
};

TEST_F(Mixed, SettingsAndLog) {
    skiprig::ExpectIdentity(156, "Mixed style Multiple Partition", "..\\BBMgr_MixedStyleMPF");
    Part(1, 0, 9, 8, 2, -2, 0x00050083);         // Style given: Attribute not read for it
    Part(2, 10, 19, 8, 0xFFFFFFFF, -2, 0x00050082);  // style 2, NO PADDING, maxBB 5 from the Attribute
    Part(3, 20, 29, 8, -2, -2, 0xFFFF00FF);          // low byte 0xFF: style 1, spare blocks 2
    Part(4, 30, 39, 8, 0);                           // style 0: End - Start
    Part(5, 40, 49, 8, 3);                           // style 3: End - Start - 1
    Part(6, 50, 50, 1, 3);                           // one block: 0
    Part(7, 60, 69, 8, 1, 4);                        // maxBB given
    Part(8, 70, 79, 0);                              // Length 0: unused
    Build(156);
    const std::vector<std::string> want = {
        "Partition#0: start = 0x0, end = 0x9, length = 0x8, (datafile start = #0) style = 0x2, maxBB = #5 [IN BLOCK]\n",
        "Partition#1: start = 0xA, end = 0x13, length = 0x8, (datafile start = #10) NO PADDING style = 0x2, maxBB = #5 "
        "[IN BLOCK]\n",
        "Partition#2: start = 0x14, end = 0x1D, length = 0x8, (datafile start = #18) style = 0x1, maxBB = #2 [IN BLOCK]\n",
        "Partition#3: start = 0x1E, end = 0x27, length = 0x8, (datafile start = #28) style = 0x0, maxBB = #9 [IN BLOCK]\n",
        "Partition#4: start = 0x28, end = 0x31, length = 0x8, (datafile start = #38) style = 0x3, maxBB = #8 [IN BLOCK]\n",
        "Partition#5: start = 0x32, end = 0x32, length = 0x1, (datafile start = #48) style = 0x3, maxBB = #0 [IN BLOCK]\n",
        "Partition#6: start = 0x3C, end = 0x45, length = 0x8, (datafile start = #58) style = 0x1, maxBB = #4 [IN BLOCK]\n",
    };
    EXPECT_EQ(PartitionLines(), want);
    EXPECT_NE(std::find(rig.state.evtlog.begin(), rig.state.evtlog.end(),
                        "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not "
                        "supportted!\n"),
              rig.state.evtlog.end());
    EXPECT_EQ(rig.state.evtlog.back(), "BB Mark Location = #49, m_bbmarkmask = 0xFF00\n");
    EXPECT_EQ(Scheme().m_BBTablepages, 8u);  // the first BB map partition: Length 8, one page per copy
    EXPECT_EQ(mgr->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
    EXPECT_EQ(mgr->BBMDisturbBlankCheck(), 1);

    rig.state.settings.clear();
    Part(1, 0, 2048, 8);
    const auto r = RaisedBy([&] { Build(156); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "Partition End Address exceeds device size.");
    rig.state.settings.clear();
    Part(1, 0, 2047, 8);
    Build(156);
    EXPECT_EQ(mgr->BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT);
    EXPECT_EQ(mgr->BBMDisturbBlankCheck(), 0);
}

TEST_F(Mixed, NoPaddingShiftsLaterPartitions) {
    Part(1, 0, 9, 8, -2, -2, 0x00050081);  // style 1, NO PADDING, maxBB 5
    Part(2, 10, 19, 10, 1);
    Build(156);
    EXPECT_NE(PartitionLines().at(1).find("(datafile start = #8)"), std::string::npos);
    EXPECT_FALSE(PowerUp({{}, {3}, {}, {12}}));
    struct Case {
        uint32_t logical;
        std::array<uint32_t, 4> phys;
    } const cases[] = {{7, {7, 8, 7, 7}}, {8, {10, 10, 10, 10}}, {9, {11, 11, 11, 11}}, {11, {13, 13, 13, 14}},
                       {17, {19, 19, 19, 20}}};
    for (const Case& c : cases) EXPECT_EQ(Map(c.logical), c.phys) << c.logical;
    // The image blocks past the last partition are taken out of the program list.
    EXPECT_EQ(flags.count(17), 0u);
    EXPECT_EQ(flags.at(18), 0);
    EXPECT_EQ(flags.at(2047), 0);
    EXPECT_EQ(RaisedBy([&] { Map(18); }).code, 40);
}

TEST_F(Mixed, TranslationByStyle) {
    Part(1, 0, 9, 10, 0);
    Part(2, 10, 19, 8, 1);
    Part(3, 100, 109, 2, 2);
    Part(4, 200, 209, 10, 3);
    Make({{}, {5, 11, 109}, {108, 109}, {}});
    struct Case {
        uint32_t logical;
        std::array<uint32_t, 4> phys;
    } const cases[] = {{5, {5, 5, 5, 5}},         {10, {10, 10, 10, 10}}, {11, {11, 12, 11, 11}},
                       {108, {108, 107, 106, 108}}, {109, {109, 108, 107, 109}}, {205, {205, 205, 205, 205}}};
    for (const Case& c : cases) EXPECT_EQ(Map(c.logical), c.phys) << c.logical;
    EXPECT_EQ(RaisedBy([&] { Map(107); }).code, 40);  // below the style-2 data blocks: no partition
    EXPECT_EQ(RaisedBy([&] { Map(50); }).code, 40);
    // Program list: no-partition blocks cleared, BB map blocks set, others untouched.
    EXPECT_EQ(flags.at(50), 0);
    EXPECT_EQ(flags.at(107), 0);
    EXPECT_EQ(flags.at(108), 1);
    EXPECT_EQ(flags.at(209), 1);
    EXPECT_EQ(flags.count(5), 0u);
    EXPECT_EQ(flags.count(15), 0u);
    EXPECT_EQ(Scheme().m_bbmap_blk, 209u);

    // A bad block of an in-place partition leaves that socket's pages out.
    op = AlgorithmTypes::VERIFY;
    PageData d = Page(5, 3);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(d.ptr[1], nullptr);
    EXPECT_TRUE(IsImagePage(d.ptr[0], 3));
    EXPECT_TRUE(IsImagePage(Page(11, 3).ptr[1], 3));
}

TEST_F(Mixed, ReverseSkipLeavingTheDevice) {
    Part(1, 0, 2, 2, 2, 5);
    Make({{}, {}, {1, 2}, {}});
    EXPECT_EQ(Map(2)[2], 0u);
    EXPECT_EQ(RaisedBy([&] { Map(1); }).code, 40);
    SetActive(0xB);  // DUT 2 out: its wrapped block is not checked
    EXPECT_EQ(Map(1)[0], 1u);
}

TEST_F(Mixed, TablePages) {
    Part(1, 0, 9, 8, 1);
    Part(2, 10, 11, 2, 3, 1);
    Make({{}, {4, 5, 10}, {2047}, {}});
    EXPECT_TRUE(rig.state.failed_masks.empty());
    BBMgr_MixedStyleMPF& m = Scheme();
    EXPECT_EQ(m.m_bbmap_blk, 11u);

    op = AlgorithmTypes::VERIFY;
    PageData d = Page(10, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(d.ptr[1], nullptr);  // block 10 is bad on DUT 1
    const uint8_t* t = d.ptr[0];
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t) + 514, 4), "1tbB");
    EXPECT_EQ(t[512], window_data[512]);  // unnamed spare bytes are the image's
    EXPECT_EQ(t[513], window_data[513]);
    EXPECT_EQ(t[528 + 512], 0x01);
    for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(t[528 + i], 0xFF);
    std::array<uint8_t, 10> parity{};
    m.m_rs.Parity(t, 512, parity.data());
    EXPECT_EQ(std::memcmp(parity.data(), t + 518, 10), 0);
    EXPECT_EQ(std::memcmp(t + 3 * 528 + 518, "\x3F\x27\x56\xF5\x29\xD8\x61\xD9\x9D\x14", 10), 0);
    // DUT 2's table marks block 2047 in its last byte; DUT 0's table is blank.
    EXPECT_EQ(d.ptr[2][511], 0x3F);
    EXPECT_EQ(d.ptr[0][511], 0xFF);
    EXPECT_TRUE(IsImagePage(Page(10, 1).ptr[0], 1));  // only page 0 carries the table

    // The table read back: DUT 1's table from block 11 (its block 10 is bad).
    EXPECT_EQ(mgr->BB_InitialHandleBBMark(), 1);
    EXPECT_EQ(mgr->BB_TableGetNumPages(), 2);
    int blk = -1, pg = -1;
    EXPECT_EQ(mgr->BB_TableQueryPage(1, blk, pg), 1);
    EXPECT_EQ(blk, 11);
    EXPECT_EQ(pg, 0);
    EXPECT_EQ(mgr->BB_TableQueryPage(2, blk, pg), 0);
    PageData d11 = Page(11, 0);
    std::vector<uint16_t> words[4];
    uint16_t* bufs[4];
    for (int s = 0; s < 4; ++s) {
        words[s] = Words(d11.ptr[s]);
        bufs[s] = words[s].data();
    }
    words[3][100] ^= 0x01;  // DUT 3's copy is damaged
    std::vector<uint8_t> info(2048, 0xEE);
    EXPECT_EQ(mgr->BB_TableAnalyzeResult(1, bufs), 1);
    EXPECT_EQ(mgr->BB_GetBadBlockInfo(info.data()), 0);  // DUT 3 has no good copy
    SetActive(0x7);
    ASSERT_EQ(mgr->BB_GetBadBlockInfo(info.data()), 1);
    std::map<uint32_t, int> bad;
    for (uint32_t b = 0; b < 2048; ++b)
        if (info[b]) bad[b] = info[b];
    EXPECT_EQ(bad, (std::map<uint32_t, int>{{4, 0x2}, {5, 0x2}, {10, 0x2}, {2047, 0x4}}));
    EXPECT_EQ(mgr->BB_GetBadBlockInfo(nullptr), 0);
    EXPECT_EQ(mgr->BB_TableAnalyzeResult(2, bufs), 0);
}

TEST_F(Mixed, TableReadRules) {
    Part(1, 2047, 2047, 1, 3);
    Make();
    EXPECT_EQ(Scheme().m_BBTablepages, 1u);
    op = AlgorithmTypes::VERIFY;
    PageData d = Page(2047, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.ptr[0]) + 514, 4), "Bbt0");
    // A hand-made first fragment: pairs 00, 01 and 10 are all bad.
    std::vector<uint8_t> page(d.ptr[0], d.ptr[0] + kPageBytes);
    page[0] = 0xFC;
    page[1] = 0xE7;  // blocks 4 (11), 5 (01 -> bad), 6 (10 -> bad), 7 (11)
    Scheme().m_rs.Parity(page.data(), 512, page.data() + 518);
    std::vector<uint8_t> wrong_sig = page;
    std::memcpy(wrong_sig.data() + 514, "Bbt1", 4);
    std::vector<uint16_t> w0 = Words(page.data()), w1 = Words(wrong_sig.data());
    uint16_t* bufs[4] = {w0.data(), w1.data(), w0.data(), w0.data()};
    mgr->BB_InitialHandleBBMark();
    EXPECT_EQ(mgr->BB_TableAnalyzeResult(0, bufs), 1);
    std::vector<uint8_t> info(2048);
    EXPECT_EQ(mgr->BB_GetBadBlockInfo(info.data()), 0);  // DUT 1's signature is wrong
    SetActive(0xD);
    ASSERT_EQ(mgr->BB_GetBadBlockInfo(info.data()), 1);
    EXPECT_EQ(info[0], 0xD);
    EXPECT_EQ(info[4], 0);
    EXPECT_EQ(info[5], 0xD);
    EXPECT_EQ(info[6], 0xD);
    EXPECT_EQ(info[7], 0);
}

TEST_F(Mixed, BbmapSwapWhileProgramming) {
    Part(1, 0, 9, 8, 1);
    Part(2, 10, 13, 4, 3);
    Make({{}, {}, {1}, {}});
    EXPECT_EQ(Scheme().m_bbmap_blk, 13u);
    EXPECT_EQ(Map(0), (std::array<uint32_t, 4>{13, 13, 13, 13}));
    EXPECT_EQ(Map(13), (std::array<uint32_t, 4>{0, 0, 0, 0}));
    PageData at0 = Page(0, 0);  // block 13's data with its table
    ASSERT_EQ(at0.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(at0.ptr[0][1042], ImageByte(13, 1042));
    EXPECT_EQ(Page(0, 1).ptr[0][5], ImageByte(13, kPageBytes + 5));
    EXPECT_EQ(at0.ptr[0][528], 0xFF);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at0.ptr[0]) + 514, 4), "1tbB");
    PageData at13 = Page(13, 2);
    EXPECT_EQ(at13.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(at13.ptr[0][7], ImageByte(0, 2 * kPageBytes + 7));
    EXPECT_EQ(at13.ptr[0], at13.ptr[3]);
    // Verify and read see the blocks in place.
    for (auto o : {AlgorithmTypes::VERIFY, AlgorithmTypes::READ}) {
        op = o;
        EXPECT_EQ(Map(0), (std::array<uint32_t, 4>{0, 0, 0, 0}));
        EXPECT_TRUE(IsImagePage(Page(13, 2).ptr[0], 2));
    }
    // A short image read is refused rather than programmed.
    op = AlgorithmTypes::PROG_VERIFY_PRE_SEC;
    ON_CALL(rig.host, ImageBufGet(::testing::_, ::testing::_, ::testing::_)).WillByDefault(::testing::Return(0u));
    EXPECT_EQ(RaisedBy([&] { Page(0, 1); }).code, 552);
}

TEST_F(Mixed, PartitionBudgets) {
    Part(1, 0, 9, 8, 1);             // 2 spare blocks
    Part(2, 10, 19, 10, 0, 1);       // maxBB 1
    Make({{}, {1, 2, 3}, {}, {}});   // DUT 1: 3 in partition 0
    EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x2});
    EXPECT_EQ(rig.state.evtlog,
              std::vector<std::string>{"There are too many bad blocks(3) in partition#0 on DUT1, only #2 BB allowed\n"});
    rig.state.failed_masks.clear();
    Build(156);
    SetActive(0x8);
    EXPECT_TRUE(PowerUp({{}, {}, {}, {11, 12}}));  // the last socket goes: the check stops at once
    EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x8});
}

}  // namespace
