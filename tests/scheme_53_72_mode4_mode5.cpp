// MODE4 / MODE5 table-block schemes: counts, placement, the table pages the
// scheme hands out, the host's usage lists, the socket check of the layout
// and the refusals at Initialize.
#include "scheme_skip_rig.h"

namespace {

using ::testing::_;
using skiprig::RaisedBy;

// Shared by schemes 53 and 72. Both put the table in the first good block of each socket and the
// image behind it, while the table's logical number is the last one programmed. The tests
// therefore reach it through the end of the logical range and find it at the start of the device.
class TableBlock : public skiprig::SchemeTest {};

TEST_F(TableBlock, Identity) {
    skiprig::ExpectIdentity(53, "Techsonic Mode4 style", "..\\BBMgr_MODE4");
    skiprig::ExpectIdentity(72, "Techsonic Mode5 style", "..\\BBMgr_MODE5");
}

TEST_F(TableBlock, CountsAndPlacement) {
    struct Case {
        int id;
        uint32_t image, off;
        uint32_t prog, read;
        uint32_t table;                      // logical block of the table, or ~0u
        std::vector<uint32_t> bad;           // DUT 1's list (the others are clean)
        std::vector<std::array<uint32_t, 2>> places;  // logical -> physical on DUT 1
    };
    const uint32_t none = ~0u;
    // With offset 0, scheme 53 adds the table to a 100-block image (101 programmed), while scheme
    // 72 gives it the image's last logical block (99). A larger image is cut to 2048 - 40 = 2008
    // blocks plus the table. With offset 3 no logical block is the table, yet one good block is
    // still left out: logical 0 is the fifth good block, physical 4, or 5 when block 2 is bad.
    const Case cases[] = {
        {53, 100, 0, 101, 100, 100, {0}, {{100, 1}, {0, 2}, {99, 101}}},
        {72, 100, 0, 100, 100, 99, {}, {{99, 0}, {0, 1}, {98, 99}}},
        {72, 2100, 0, 2009, 2008, 2008, {5}, {{2008, 0}, {3, 4}, {4, 6}, {2007, 2009}}},
        {53, 2048, 3, 2005, 2005, none, {}, {{0, 4}, {2004, 2008}}},
        {72, 2048, 3, 2005, 2005, none, {2}, {{0, 5}, {2004, 2009}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ID " << c.id << " image " << c.image << " off " << c.off);
        // Set only when not zero and erased after each case, so the cases with offset 0 run
        // without the setting.
        if (c.off) rig.state.settings["device blocks offset"] = c.off;
        BadBlockMgr& m = Build(c.id, rig.Params(2048, c.image, 40));
        PowerUp({{}, c.bad, {}, {}});
        EXPECT_EQ(m.NumBlocksProgGet(), c.prog);
        EXPECT_EQ(m.NumBlocksReadGet(), c.read);
        for (auto [l, p] : c.places) {
            EXPECT_EQ(Map(l)[1], p) << "logical " << l;
            EXPECT_EQ(Map(l)[0], c.bad.empty() ? p : Map(l)[0]);
        }
        if (c.table != none) {
            // The table takes the first good block, so only DUT 1 moves to block 1, and only when
            // its block 0 is bad.
            EXPECT_EQ(Map(c.table), (std::array<uint32_t, 4>{0, c.bad.empty() || c.bad[0] != 0 ? 0u : 1u, 0, 0}));
            for (uint32_t page : {0u, 63u}) {
                const PageData d = Page(c.table, page);
                EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
            }
        }
        const uint32_t last = c.prog - 1;
        // True only for the cases with an offset, where the last programmed block must carry image
        // data rather than a table.
        if (last != c.table) {
            const PageData d = Page(last, 5);
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_COMMON);
            EXPECT_TRUE(IsImagePage(d.ptr[0], 5));
        }
        rig.state.settings.erase("device blocks offset");
    }
}

TEST_F(TableBlock, TablePagesPerSocket) {
    struct Case {
        int id;
        std::vector<uint8_t> dut0;  // page head of DUT 0 (bad 0x123, 0x456) up to the end of its list
        std::vector<uint8_t> dut2;  // page head of DUT 2 (no bad blocks)
    };
    // Thirteen characters, a zero and two 0xFF bytes make 16, so the count starts at byte 16 in
    // both layouts.
    const std::vector<uint8_t> sig4{'N', 'A', 'N', 'D', '1', '2', '8', 'M', 'M', 'O', 'D', 'E', '4', 0, 0xFF, 0xFF};
    const std::vector<uint8_t> sig5{'N', 'A', 'N', 'D', '0', '0', '2', 'G', 'M', 'O', 'D', 'E', '5', 0, 0xFF, 0xFF};
    auto cat = [](std::vector<uint8_t> a, std::vector<uint8_t> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The count is one more than the number of bad blocks: 3 for two, 1 for none. It takes three
    // bytes in scheme 53 and four in scheme 72, so the list starts at byte 19 or 20. Entries are
    // 16 bits with the low byte first: 0x23, 0x01 is 0x123.
    const Case cases[] = {
        {53, cat(sig4, {3, 0, 0, 0x23, 0x01, 0x56, 0x04}), cat(sig4, {1, 0, 0})},
        {72, cat(sig5, {3, 0, 0, 0, 0x23, 0x01, 0x56, 0x04}), cat(sig5, {1, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        BadBlockMgr& m = Build(c.id, rig.Params(2048, 2048, 40));
        EXPECT_FALSE(PowerUp({{0x123, 0x456}, {}, {}, {}}));
        // Without an offset the last programmed block is the table. Page 17 stands for any page
        // inside the block.
        const PageData d = Page(m.NumBlocksProgGet() - 1, 17);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        for (int dut : {0, 2}) {
            const std::vector<uint8_t>& head = dut == 0 ? c.dut0 : c.dut2;
            const std::vector<uint8_t> page(d.ptr[dut], d.ptr[dut] + skiprig::kPageBytes);
            EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + head.size()), head) << "DUT " << dut;
            for (size_t i = head.size(); i < page.size(); ++i) ASSERT_EQ(page[i], 0xFF) << dut << " byte " << i;
        }
    }
}

TEST_F(TableBlock, Mode5FlagsTheTableBlockInTheHostLists) {
    // The flagged number is the logical one: the last image block for a short image, or 2008,
    // right behind the 2008 image blocks, for one that fills the device.
    for (auto [image, table] : {std::array<uint32_t, 2>{100, 99}, {2048, 2008}}) {
        EXPECT_CALL(rig.host, BlockUsageFlagSet(1, table, 1));
        EXPECT_CALL(rig.host, BlockUsageFlagSet(0, table, 1));
        EXPECT_CALL(rig.host, BlockUsageCommit());
        Build(72, rig.Params(2048, image, 40));
        ::testing::Mock::VerifyAndClearExpectations(&rig.host);
    }
    // Set before Build, since scheme 72 makes these calls while it is being built; scheme 53 must
    // make none.
    EXPECT_CALL(rig.host, BlockUsageFlagSet(_, _, _)).Times(0);
    EXPECT_CALL(rig.host, BlockUsageCommit()).Times(0);
    Build(53);
}

TEST_F(TableBlock, SocketWithTooFewGoodBlocksIsFailedAndOthersGoOn) {
    std::vector<uint32_t> forty;
    // Blocks 11, 22 up to 440, all low enough to push the end of the layout by the full 40 blocks.
    for (uint32_t b = 1; b <= 40; ++b) forty.push_back(b * 11);
    for (int id : {53, 72}) {
        SCOPED_TRACE(id);
        // DUT 1 failed in the round before and has to be active again for the second scheme.
        SetActive(0xF);
        rig.state.failed_masks.clear();
        BadBlockMgr& m = Build(id);
        // 40 bad blocks leave 2008 good blocks; the layout needs 2008 image
        // blocks behind the table.
        EXPECT_FALSE(PowerUp({{}, forty, {}, {7}}));
        EXPECT_EQ(rig.state.evtlog, std::vector<std::string>{"Not enough good blocks on Skt3: 2008 good, 2009 needed"});
        EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x2});
        // The failed socket's last block lies beyond the device: no error.
        const auto last = Map(2007);
        // Logical 2007 is the 2009th good block, because the table takes the first. That is
        // physical 2008 on a clean socket, 2009 with block 7 bad, and 2008 + 40 = 2048 on DUT 1,
        // one past the last block.
        EXPECT_EQ(last[0], 2008u);
        EXPECT_EQ(last[1], 2048u);
        EXPECT_EQ(last[3], 2009u);
        EXPECT_EQ(m.NumBlocksProgGet(), 2009u);
    }
    // With one socket only, its failure ends the job.
    SetActive(0x4);
    Build(53);
    EXPECT_TRUE(PowerUp({{}, {}, forty, {}}));
}

TEST_F(TableBlock, ActiveSocketTranslatedBeyondTheDeviceRaises40) {
    std::vector<uint32_t> forty;
    // The last forty blocks are bad, so logical 2007 starts at 2008 and is pushed through all of
    // them to 2048.
    for (uint32_t b = 2008; b < 2048; ++b) forty.push_back(b);
    Build(53);
    // Handing the lists over directly leaves DUT 1 active. After PowerUp it would have been
    // failed, and the same address would pass without an error.
    bbrig::BBMgrRig::ReportLists(*mgr.get(), {{}, forty, {}, {}});  // lists not yet checked
    const skiprig::Raised r = RaisedBy([&] { Map(2007); });
    EXPECT_EQ(r.code, 40);
    EXPECT_EQ(r.file, "..\\BBMgr_MODE4");
}

TEST_F(TableBlock, GeometryAndOffsetRefusedAtInitialize) {
    struct Case {
        int id;
        uint32_t page_words, spare_words, max, off;
        bool refused;
    };
    // The page must hold one entry more than the maximum: with 253 that is 19 + 2 * 254 = 527 or
    // 20 + 2 * 254 = 528 bytes of 528. For the offset, 2048 - 40 leaves 2008 blocks: 2007 still
    // leaves one to program, 2008 leaves none.
    const Case cases[] = {
        {53, 512, 16, 253, 0, false}, {53, 512, 16, 254, 0, true},  // 19 + 2 * 255 = 529 > 528
        {72, 512, 16, 253, 0, false}, {72, 512, 16, 254, 0, true},  // 20 + 2 * 254 = 528 fits, 530 does not
        {53, 2048, 64, 40, 2007, false}, {72, 2048, 64, 40, 2008, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " max " << c.max << " off " << c.off);
        rig.state.settings["device blocks offset"] = c.off;
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(2048, 2048, c.max);
        p.page_words = c.page_words;
        p.spare_words = c.spare_words;
        const skiprig::Raised r = RaisedBy([&] { Build(c.id, p); });
        EXPECT_EQ(r.code, c.refused ? 553 : -1) << r.message;
        if (c.refused) {
            EXPECT_EQ(r.file, c.id == 53 ? "..\\BBMgr_MODE4" : "..\\BBMgr_MODE5");
        }
    }
    // The loop left an offset that is refused by itself; back at 0, the only thing left to fail is
    // the allocation.
    rig.state.settings["device blocks offset"] = 0;
    fail_alloc_at = allocs + 2;
    EXPECT_EQ(RaisedBy([&] { Build(53); }).code, 553);
}

}  // namespace
