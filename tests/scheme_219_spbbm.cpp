// QMP with Special BB Mark (ID 219): the main-area mark positions from the
// settings, the words named to the engine's page check, and the per-block
// verdicts folded from its results.
#include "partition_qmp_rig.h"

using namespace qmprig;
using skiprig::RaisedBy;

namespace {

// Tests put their BBM settings into the rig before calling Make, because building the scheme
// already reads them. A later change takes effect only after another Initialize.
class SpBbm : public QmpTest {
protected:
    // Every build uses one partition, blocks 1 to 10 with 8 data blocks. Width 16 halves the page
    // to 1024 words plus 32 spare words; any other width keeps the rig's page geometry.
    BadBlockMgr& Make(uint8_t width = 8) {
        Parts({{1, 10, 8}});
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(64, 64, 16);
        if (width == 16) p.page_words = 1024, p.spare_words = 32;
        p.data_width = width;
        return Build(219, p);
    }
    uint32_t Words() const { return mgr->m_page_words; }

    struct Query {
        int page;
        std::vector<uint16_t> expected, mask;
    };
    Query Ask(int idx, int blk = 3) {
        // Both buffers start at 0x1234 and the page at -1, values that no case expects, so a word
        // or page number the manager leaves unwritten shows up as a mismatch.
        Query q{-1, std::vector<uint16_t>(Words() + mgr->m_spare_size, 0x1234),
                std::vector<uint16_t>(Words() + mgr->m_spare_size, 0x1234)};
        EXPECT_EQ(mgr->BB_MarkQueryPage(idx, blk, q.page, q.expected.data(), q.mask.data()), 1);
        return q;
    }
    // The mask of every data word: 0xFFFF except `marks` (word index: mask).
    std::vector<uint16_t> Mask(std::map<uint32_t, uint16_t> marks) const {
        std::vector<uint16_t> v(Words(), 0xFFFF);
        for (auto [w, m] : marks) v[w] = m;
        return v;
    }
    // Cuts off the spare words behind the main area, so the comparisons say nothing about the
    // spare part of either buffer. n must not exceed the size of v.
    static std::vector<uint16_t> Data(const std::vector<uint16_t>& v, size_t n) { return {v.begin(), v.begin() + n}; }
};

}  // namespace

TEST_F(SpBbm, SettingsChooseThePagesAndWordsCompared) {
    struct Case {
        const char* name;
        uint8_t width;
        std::map<std::string, uint32_t> settings;
        int first, pages;
        std::map<uint32_t, uint16_t> mask;
    };
    // A cleared mask bit marks a compared position. On x8 each word carries one mark byte, so 3
    // bytes at 100 clear the low bytes of words 100 to 102. On x16 a word carries two, so 3 bytes
    // at 10 clear word 10 fully and only the low byte of word 11. A first page or position outside
    // its range falls back to 0, while a count that runs too far is cut: 3 pages from page 62
    // leave 62 and 63.
    const Case cases[] = {
        {"defaults x8", 8, {}, 0, 2, {{0, 0xFF00}}},
        {"defaults x16", 16, {}, 0, 2, {{0, 0x0000}}},
        {"all taken x8", 8,
         {{"BBM location Page within Block", 62}, {"BBM location Pages", 2}, {"BBM location in Main Area", 100},
          {"BBM bytes in Main Area", 3}},
         62, 2, {{100, 0xFF00}, {101, 0xFF00}, {102, 0xFF00}}},
        {"x16 odd byte count", 16, {{"BBM location in Main Area", 10}, {"BBM bytes in Main Area", 3}}, 0, 2,
         {{10, 0x0000}, {11, 0xFF00}}},
        {"first page past the block", 8, {{"BBM location Page within Block", 64}}, 0, 2, {{0, 0xFF00}}},
        {"more pages than are left", 8, {{"BBM location Page within Block", 62}, {"BBM location Pages", 3}}, 62, 2,
         {{0, 0xFF00}}},
        {"no page", 8, {{"BBM location Pages", 0}}, 0, 0, {{0, 0xFF00}}},
        {"position past the page", 8, {{"BBM location in Main Area", 2048}}, 0, 2, {{0, 0xFF00}}},
        {"bytes past the page", 8, {{"BBM location in Main Area", 2047}, {"BBM bytes in Main Area", 2}}, 0, 2,
         {{2047, 0xFF00}}},
        {"x16 bytes past the page", 16, {{"BBM location in Main Area", 1023}, {"BBM bytes in Main Area", 3}}, 0, 2,
         {{1023, 0x0000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before Make, so no setting of the previous case reaches this build and an absent
        // entry really means the default.
        rig.state.settings.clear();
        for (const auto& [k, v] : c.settings) rig.state.settings[k] = v;
        Make(c.width);
        EXPECT_EQ(mgr->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
        EXPECT_EQ(mgr->BB_MarkGetNumPages(5), c.pages);
        // With zero pages the body never runs, so the mask given in the "no page" case is not
        // compared with anything.
        for (int idx = 0; idx < c.pages; ++idx) {
            const Query q = Ask(idx);
            EXPECT_EQ(q.page, c.first + idx);
            // The expected data is all ones over the whole main area, whatever the settings are;
            // they act through the mask alone.
            EXPECT_EQ(Data(q.expected, Words()), std::vector<uint16_t>(Words(), 0xFFFF));
            EXPECT_EQ(Data(q.mask, Words()), Mask(c.mask));
        }
    }
}

TEST_F(SpBbm, InitializeReportsThePositionsAndResetsToDefaults) {
    rig.state.settings["BBM location Page within Block"] = 4;
    rig.state.settings["BBM location in Main Area"] = 7;
    rig.state.settings["BBM bytes in Main Area"] = 2;
    Make();
    // Takes the last four log entries only, as building may log other lines first. The page range
    // in the text is inclusive: first page 4 with the default of two pages gives #4 to #5.
    const std::vector<std::string> lines(rig.state.evtlog.end() - 4, rig.state.evtlog.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "If use the BBM specified BBM detection, then:\n",
                         "BB location in Main Area: #7(byte or word, depends on device, 0 based), takes #2 bytes\n",
                         "In page #4 to #5, (0 based) of each block\n",
                         "----------------------------------------------\n"}));
    // The count is taken after the build and must be the same after the second Initialize, which
    // therefore has to work without raising it.
    const uint64_t before = allocs;
    rig.state.settings.erase("BBM location Page within Block");
    rig.state.settings.erase("BBM location in Main Area");
    rig.state.settings.erase("BBM bytes in Main Area");
    mgr->Initialize();
    EXPECT_EQ(allocs, before);
    // The second examined page is 1 again. Had the old first page 4 survived the second
    // Initialize, the answer would be 5.
    EXPECT_EQ(Ask(1).page, 1);
    EXPECT_EQ(Data(Ask(0).mask, Words()), Mask({{0, 0xFF00}}));
    EXPECT_NE(rig.Debug().find("BBMgr_QMP_spBBM construct\nBBMgr_QMP_spBBM Initialize()\n"), std::string::npos);
}

TEST_F(SpBbm, MarkWordsOfAnyExaminedPageMakeTheBlockBad) {
    rig.state.settings["BBM location in Main Area"] = 4;
    rig.state.settings["BBM bytes in Main Area"] = 2;
    Make();
    EXPECT_EQ(mgr->BB_InitialHandleBBMark(), 1);
    std::vector<uint16_t> result(Words() + mgr->m_spare_size, 0);
    // Block 7: page 0 clean on the mark, a difference outside it ignored;
    // page 1 differs on DUT 2 in the second mark byte.
    result[3] = 0x1;
    EXPECT_EQ(mgr->BB_MarkAnalyzePageResult(0, 7, result.data()), 0);
    // The word is a socket mask, so 0x4 stands for DUT 2. Word 3 still holds 0x1 from above but
    // lies before the mark words 4 and 5, which is why the verdict is 0x4 and not 0x5.
    result[5] = 0x4;
    EXPECT_EQ(mgr->BB_MarkAnalyzePageResult(1, 7, result.data()), 0x4);
    // Block 9: DUTs 0 and 1 on page 0; high bits are dropped.
    std::vector<uint16_t> r9(result.size(), 0);
    r9[4] = 0xF1;
    r9[5] = 0x2;
    // Both mark words are combined and cut to the four sockets: 0xF1 | 0x2 is 0xF3, and its low
    // four bits give 0x3.
    EXPECT_EQ(mgr->BB_MarkAnalyzePageResult(0, 9, r9.data()), 0x3);

    // The 0xEE fill proves that all 64 entries are written, including those of blocks for which no
    // page result was analyzed.
    std::vector<uint8_t> info(64, 0xEE);
    EXPECT_EQ(mgr->BB_GetBadBlockInfo(info.data()), 1);
    std::vector<uint8_t> want(64, 0);
    want[7] = 0x4;
    want[9] = 0x3;
    EXPECT_EQ(info, want);

    // Starting a new pass drops the verdicts of the previous one: blocks 7 and 9 read as good
    // again although no page was analyzed in between.
    mgr->BB_InitialHandleBBMark();
    mgr->BB_GetBadBlockInfo(info.data());
    EXPECT_EQ(info, std::vector<uint8_t>(64, 0));
}

TEST_F(SpBbm, KeepsThePartitionModel) {
    Make();
    EXPECT_TRUE(mgr->HasSpecialBBmark());
    EXPECT_EQ(Marks(), MarkList(64, {0}, SPBM_LOW_BYTE_ANY));
    EXPECT_FALSE(PowerUp({{2}, {}, {}, {}}));
    // The inherited partition walk still applies: DUT 0 has block 2 bad, so its data moves on to
    // block 3 while the other sockets stay on 2.
    EXPECT_EQ(Map(2), (std::array<uint32_t, 4>{3, 2, 2, 2}));
    // End block 65 lies outside the 64-block device. The error carries the file name of the
    // partition model, so the range check is the inherited one.
    Parts({{1, 65, 8}});
    const skiprig::Raised r = RaisedBy([&] { mgr->Initialize(); });
    EXPECT_EQ(r.file, "..\\BBMgr_QualcommMPF");
    EXPECT_EQ(r.message, "Partition End Address exceeds device size.");
}
