// Small skip variants: 181 and 192 behave as ID 1; 209 cuts the program
// list to block 0 and keeps no room for bad blocks.
#include "scheme_variant_rig.h"

using namespace skip2test;
using ::testing::_;

namespace {
class Small : public SchemeTest {};
}  // namespace

// Runs the same lists through the three IDs and compares mappings and failed sockets with entry 0,
// the result of ID 1.
TEST_F(Small, Ids181And192BehaveAsTheSkipScheme) {
    const Lists lists = {{0, 1}, {5, 6, 7}, {}, {2047}};
    std::vector<std::vector<uint32_t>> maps;
    std::vector<std::vector<uint8_t>> fails;
    for (int id : {1, 181, 192}) {
        // The rig's state outlives each Build, so masks from the previous ID would otherwise be
        // counted again.
        rig.state.failed_masks.clear();
        Build(id);
        EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);
        EXPECT_EQ(mgr->NumBlocksReadGet(), 2008u);
        EXPECT_FALSE(PowerUp(lists));
        fails.push_back(rig.state.failed_masks);
        std::vector<uint32_t> m;
        // Logical 4 and 5 lie on either side of the start of DUT 1's bad run 5 to 7, and 2007 is
        // the last block of the 2008 offered.
        for (uint32_t l : {0u, 4u, 5u, 2007u})
            for (uint32_t p : Map(l)) m.push_back(p);
        maps.push_back(m);
        ImageWindow w(3, 1);
        EXPECT_EQ(Page(3, 9, w).data[2], w.Page(3, 9));
    }
    EXPECT_EQ(maps[1], maps[0]);
    EXPECT_EQ(maps[2], maps[0]);
    EXPECT_EQ(fails[0], (std::vector<uint8_t>{0x1}));
    EXPECT_EQ(fails[1], fails[0]);
    EXPECT_EQ(fails[2], fails[0]);
    for (const char* line :
         {"Bad blocking scheme = Skip with Atmel BBM Largepage", "Bad blocking scheme = Skip With Monahans ECC"})
        EXPECT_NE(std::find(rig.state.evtlog.begin(), rig.state.evtlog.end(), line), rig.state.evtlog.end());
    // 192 also raises 40 past the device on an inactive DUT.
    std::vector<uint32_t> many;
    // 41 bad blocks, 500 to 540, push logical 2007 to 2007 + 41 = 2048, one past the last device
    // block.
    for (uint32_t b = 0; b < 41; ++b) many.push_back(b + 500);
    bbrig::BBMgrRig::ReportLists(*mgr.get(), {{}, {}, many, {}});
    // 0xB leaves out bit 2, so the DUT with the long list is the inactive one.
    rig.SetActiveDuts(0xB);
    EXPECT_EQ(bbrig::RaisedCode([&] { Map(2007); }), 40);
}

TEST_F(Small, Block0OnlyProgramList) {
    std::vector<std::pair<uint32_t, int>> flags;
    int commits = 0;
    ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault([&](int list, uint32_t b, int on) {
        EXPECT_EQ(list, 1);
        flags.emplace_back(b, on);
    });
    ON_CALL(rig.host, BlockUsageCommit()).WillByDefault([&] { ++commits; });
    Build(209);
    // Building sets one flag per device block in ascending order, on for block 0 and off for the
    // rest, and then commits once.
    ASSERT_EQ(flags.size(), 2048u);
    EXPECT_EQ(flags[0], (std::pair<uint32_t, int>{0, 1}));
    for (uint32_t b = 1; b < 2048; ++b) EXPECT_EQ(flags[b], (std::pair<uint32_t, int>{b, 0}));
    EXPECT_EQ(commits, 1);
    EXPECT_NE(rig.Debug().find("BBMgr_Block0OnlyType: construct\n"), std::string::npos);

    // The recorder appends, so the first build's 2048 entries have to go before the two-block
    // device is checked.
    flags.clear();
    Build(209, rig.Params(2, 2));
    EXPECT_EQ(flags, (std::vector<std::pair<uint32_t, int>>{{0, 1}, {1, 0}}));
}

TEST_F(Small, Block0OnlyKeepsNoRoomForBadBlocks) {
    Build(209);
    // The whole device is offered, where the skip scheme above stops at 2008.
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 2048u);
    EXPECT_FALSE(PowerUp({{}, {0}, {3}, {}}));
    // Mask 0x2 is DUT 1, which the log line below calls Skt3: socket numbers in the log are not
    // the DUT index plus one.
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x2}));
    EXPECT_EQ(rig.state.evtlog.back(), "Block 0 is bad on Skt3");
    EXPECT_EQ(Map(0), (Phys{0, 1, 0, 0}));
    // DUT 2 loses block 3, so logical 2046 takes the last block, 2047.
    EXPECT_EQ(Map(2046)[2], 2047u);
    std::string msg;
    // One bad block is enough to leave logical 2047 without a place, as on DUTs 1 and 2 here.
    EXPECT_EQ(bbrig::RaisedCode([&] { Map(2047); }), 40);
}

// Each expected text is searched as one piece, so the derived class's line must come directly
// before that of its base.
TEST_F(Small, DestructorLines) {
    struct Case {
        int id;
        std::string line;
    } cases[] = {{181, "BBMgr_Skip: dtor\n"},
                 {192, "BBMgr_Skip_Monahans_ECC: dtor\nBadBlockMgr: dtor\n"},
                 {209, "BBMgr_Block0OnlyType: dtor\nBBMgr_Skip: dtor\n"},
                 {238, "BBMgr_MTK6516: dtor\nBBMgr_Skip: dtor\n"},
                 {139, "BBMgr_Skip_MLC3: dtor\nBadBlockMgr: dtor\n"},
                 {146, "BBMgr_EMP_SDKR2A:\tdtor\nBadBlockMgr: dtor\n"}};
    for (const auto& c : cases) {
        Build(c.id);
        // Searching from this length on leaves out destructor lines from managers replaced by an
        // earlier Build.
        const size_t before = rig.Debug().size();
        mgr.reset(nullptr);
        EXPECT_NE(rig.Debug().substr(before).find(c.line), std::string::npos) << c.id;
    }
}
