// Guarded-area skip schemes: Inventec (88) and RGB (94) fail a socket at
// report time for a bad block in their area; PRA (107) limits the image.
#include "scheme_variant_rig.h"

using namespace skip2test;
using ::testing::_;

namespace {

// Fixture that records the failures a scheme sends to the host while bad blocks are being
// reported. RecordFails installs the hook, a test then builds a scheme and reports blocks, and
// Listed shows which of them reached the skip table.
class Guarded : public SchemeTest {
protected:
    struct Fail {
        uint8_t mask;
        uint32_t addr;
        uint16_t data;
        bool operator==(const Fail&) const = default;
    };
    std::vector<Fail> fails;
    // Return value of the mocked SocketFail, read on each call, so a test can change it midway.
    // With 1 ReportBadBlock returns 0, and with 0 it returns 1.
    int answer = 1;

    void RecordFails() {
        ON_CALL(rig.host, SocketFail(_, _, _, _))
            .WillByDefault([this](AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t addr, uint16_t data) {
                EXPECT_EQ(op, AlgorithmTypes::READ);
                fails.push_back({mask, addr, data});
                return answer;
            });
    }
    // Copies the table into a vector, so the result can be compared by value and kept apart from
    // the manager's own storage.
    std::vector<uint32_t> Listed(int d) {
        uint32_t* t = nullptr;
        const uint32_t n = mgr->GetBadBlockTable(d, &t);
        return std::vector<uint32_t>(t, t + n);
    }
};

}  // namespace

TEST_F(Guarded, InventecAreaFailsAtReportTime) {
    RecordFails();
    Build(88);
    EXPECT_EQ(mgr->HasSpecialBBmark(), 0);
    mgr->NewDevicesNotify();
    // Block 9 is the last one inside the area. Its failure address is 9 * 4096 + 2048 = 0x9800.
    EXPECT_EQ(mgr->ReportBadBlock(0x4, 9), 0);
    // Mask 0x5 means sockets 0 and 2. Block 10 is the first outside the area, so it is listed for
    // both and fails neither.
    EXPECT_EQ(mgr->ReportBadBlock(0x5, 10), 0);
    // A mask with several bits gives one SocketFail per socket, lowest bit first, which is why
    // four entries for block 0 follow.
    EXPECT_EQ(mgr->ReportBadBlock(0xF, 0), 0);
    EXPECT_EQ(fails, (std::vector<Fail>{
                         {0x4, 0x9800, 0}, {0x1, 0x800, 0}, {0x2, 0x800, 0}, {0x4, 0x800, 0}, {0x8, 0x800, 0}}));
    EXPECT_EQ(Listed(2), (std::vector<uint32_t>{10}));
    EXPECT_EQ(Listed(0), (std::vector<uint32_t>{10}));
    EXPECT_EQ(Listed(1), (std::vector<uint32_t>{}));
    // Blocks 9, 10 and 0 all count as found on socket 2, although only block 10 was listed.
    EXPECT_EQ(mgr->m_numBadFound[2], 3u);
    EXPECT_NE(rig.Debug().find("BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#9 found within the "
                               "block#0~#9 is not allowed\n"),
              std::string::npos);
    // Not listed, so the report does not show the blocks of the area.
    rig.state.evtlog.clear();
    mgr->PostBadBlockInfo();
    EXPECT_EQ(rig.state.evtlog[2], "Skt2 bad blocks= < 3> found(only  1 listed) 10,");
    // Unlisted blocks are not skipped: logical 9 stays at 9, while listed block 10 moves logical
    // 10 to 11.
    EXPECT_EQ(Map(9)[0], 9u);
    EXPECT_EQ(Map(10)[0], 11u);

    answer = 0;
    EXPECT_EQ(mgr->ReportBadBlock(0x3, 5), 1);

    // Before Initialize, as the default.
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    mgr.reset(nullptr);
    // Construct alone leaves the manager uninitialized, and reporting to it must raise code 32.
    mgr.reset(BadBlockMgr::Construct(&p, nullptr));
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { mgr->ReportBadBlock(1, 1); }, &msg), 32);
    EXPECT_EQ(msg, "not intialized");
}

TEST_F(Guarded, RgbAreaFromItsRequiredSettings) {
    RecordFails();
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(94); }, &msg), 553);
    EXPECT_EQ(msg, "Missed Special Feature 'Required good block area: Start block'");
    // The settings are added one at a time, so each failed Build names the first one still absent.
    rig.state.settings["Required good block area: Start block"] = 100;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(94); }, &msg), 553);
    EXPECT_EQ(msg, "Missed Special Feature 'Required good block area: Number of blocks'");
    rig.state.settings["Required good block area: Number of blocks"] = 20;
    Build(94);
    mgr->NewDevicesNotify();
    // Both edges of the area are probed: 20 blocks from 100 end at 100 + 20 - 1 = 119, so 99 and
    // 120 are listed and 100 and 119 fail the socket.
    for (uint32_t b : {99u, 100u, 119u, 120u}) mgr->ReportBadBlock(0x8, b);
    EXPECT_EQ(fails, (std::vector<Fail>{{0x8, 100 * 4096 + 2048, 0}, {0x8, 119 * 4096 + 2048, 0}}));
    EXPECT_EQ(Listed(3), (std::vector<uint32_t>{99, 120}));
    EXPECT_NE(rig.Debug().find("RequiredGood Block start=#100, Number of Required good block=#20\n"),
              std::string::npos);
    EXPECT_NE(rig.Debug().find("BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#100 found within the "
                               "block#100~#119 is not allowed\n"),
              std::string::npos);
}

TEST_F(Guarded, PrivateAreaLimitsTheImage) {
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(107, rig.Params(2048, 500)); }, &msg), 553);
    EXPECT_EQ(msg, "Missed Special Feature 'Blocks of Private Area'");
    rig.state.settings["Blocks of Private Area"] = 100;
    Build(107, rig.Params(2048, 500));
    // The setting of 100 replaces the 500 passed to Params, for reading as well as programming.
    EXPECT_EQ(mgr->NumBlocksProgGet(), 100u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 100u);
    bbrig::BBMgrRig::ReportLists(*mgr.get(), {{50, 99}, {}, {}, {}});
    // Bad block 50 moves logical 99 to 100, and bad block 99 below it moves it once more, to 101.
    EXPECT_EQ(Map(99)[0], 101u);
    EXPECT_NE(rig.Debug().find("Blocks of Private Area=#100\n"), std::string::npos);

    rig.state.settings["Blocks of Private Area"] = 2008;
    // A code of -1 means nothing was raised. The limit is inclusive: 2008 is accepted and 2009
    // refused.
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(107); }), -1);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);
    rig.state.settings["Blocks of Private Area"] = 2009;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(107); }, &msg), 553);
    EXPECT_EQ(msg, "the value of 'Blocks of Private Area' is over range!");
}

TEST_F(Guarded, LargePageOnly) {
    // The settings of all three schemes are filled in, so the page size is the only reason left
    // for Build to refuse.
    rig.state.settings["Required good block area: Start block"] = 0;
    rig.state.settings["Required good block area: Number of blocks"] = 1;
    rig.state.settings["Blocks of Private Area"] = 10;
    for (int id : {88, 94, 107}) {
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
        p.page_words = 512;
        p.spare_words = 16;
        std::string msg;
        EXPECT_EQ(bbrig::RaisedCode([&] { Build(id, p); }, &msg), 553) << id;
        EXPECT_EQ(msg, "Only Large page devices supportted by this BBM now") << id;
    }
}

TEST_F(Guarded, PlacementIsThePlainSkipRule) {
    rig.state.settings["Required good block area: Start block"] = 0;
    rig.state.settings["Required good block area: Number of blocks"] = 1;
    rig.state.settings["Blocks of Private Area"] = 2008;
    // No list touches blocks 0 to 9, so the guarded areas of 88 and 94 stay out of play. The third
    // list is unsorted on purpose of coverage: placement must not depend on report order. On DUT 0
    // logical 38 passes 12, 13 and 40 and lands on 41.
    const Lists lists = {{12, 13, 40}, {}, {2047, 11}, {30}};
    for (int id : {88, 94, 107}) {
        Build(id);
        EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);
        bbrig::BBMgrRig::ReportLists(*mgr.get(), lists);
        for (uint32_t l : {0u, 11u, 12u, 13u, 38u, 2007u})
            for (int d = 0; d < 4; ++d) EXPECT_EQ(Map(l)[d], skiporacle::Place(lists[d], l)) << id << " " << l;
    }
}
