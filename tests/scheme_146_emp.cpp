// EMP SDKR2A (ID 146): skip mapping, MBBS/IFBS blocks 0 and 1 must be good,
// the mark list over spare bytes 0, 1 and 5.
#include "scheme_variant_rig.h"

using namespace skip2test;
using ::testing::_;

namespace {
// Reports bad-block lists to the scheme and then calls BadBlocksReadNotify, which runs the default
// check of block 0 first and the scheme's own checks of blocks 0 and 1 after it. Each failure goes
// to the host's SocketFail, whose answer decides whether checking goes on. The remaining tests
// cover the mark list, translation at the device end and a failed allocation.
class Emp : public SchemeTest {};
}  // namespace

TEST_F(Emp, MarkListOn8And16BitBus) {
    // The value 3 stands at the marked positions 0, 1 and 5, zeros fill the gaps, and 15 closes
    // the list.
    const std::vector<uint16_t> want = {3, 3, 0, 0, 0, 3, 15};
    for (uint8_t width : {8, 16}) {
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
        p.data_width = width;
        Build(146, p);
        EXPECT_EQ(mgr->HasSpecialBBmark(), 1);
        ASSERT_NE(mgr->GetSpecialBBmark(), nullptr);
        EXPECT_EQ(std::vector<uint16_t>(mgr->GetSpecialBBmark(), mgr->GetSpecialBBmark() + 7), want) << int(width);
    }
}

TEST_F(Emp, ChecksOfBlocks0And1) {
    struct Case {
        Lists lists;
        std::vector<std::string> lines;  // after the reports
        std::vector<uint8_t> masks;
        std::vector<uint16_t> data;
    } cases[] = {
        {{{}, {}, {1}, {}}, {"\tIFBS block of DUT3\tis bad\n"}, {0x4}, {0}},
        {{{}, {}, {2}, {}}, {}, {}, {}},
        {{{0, 1}, {}, {}, {}},
         {"Block 0 is bad on Skt4", "\tMBBS block of DUT1\tis bad\n", "\tIFBS block of DUT1\tis bad\n"},
         {0x1, 0x1, 0x1},
         {1, 0, 0}},
    };
    for (const auto& c : cases) {
        Build(146);
        std::vector<uint16_t> data;
        // This handler replaces the rig's own, so it has to record the masks itself; it also keeps
        // the data word, which is 1 from the default check and 0 from the scheme's checks.
        ON_CALL(rig.host, SocketFail(_, _, _, _))
            .WillByDefault([&](AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t addr, uint16_t d) {
                EXPECT_EQ(op, AlgorithmTypes::READ);
                EXPECT_EQ(addr, 0u);
                rig.state.failed_masks.push_back(mask);
                data.push_back(d);
                // A nonzero answer means sockets are left, so a socket with blocks 0 and 1 bad is
                // reported three times.
                return 1;
            });
        rig.state.failed_masks.clear();
        bbrig::BBMgrRig::ReportLists(*mgr.get(), c.lists);
        // Cleared after the reports, so that the log holds only lines from the checks.
        rig.state.evtlog.clear();
        EXPECT_FALSE(mgr->BadBlocksReadNotify());
        EXPECT_EQ(rig.state.evtlog, c.lines);
        EXPECT_EQ(rig.state.failed_masks, c.masks);
        EXPECT_EQ(data, c.data);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(Map(2)[d], skiporacle::Place(c.lists[d], 2));
    }
}

TEST_F(Emp, NoSocketLeftAfterTheDefaultCheckSkipsItsOwn) {
    Build(146);
    // Zero means no socket is left, which ends the checking and makes the notify call return true.
    rig.state.socket_fail_answer = 0;
    bbrig::BBMgrRig::ReportLists(*mgr.get(), {{0}, {}, {}, {}});
    rig.state.evtlog.clear();
    EXPECT_TRUE(mgr->BadBlocksReadNotify());
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Block 0 is bad on Skt4"}));
    // Its own failures answer the same way.
    bbrig::BBMgrRig::ReportLists(*mgr.get(), {{}, {1}, {}, {}});
    EXPECT_TRUE(mgr->BadBlocksReadNotify());
}

TEST_F(Emp, TranslationPastTheDeviceRaises40OnAnyDut) {
    // The budget of 40 bad blocks leaves 2048 - 40 = 2008 blocks to program, whatever the sockets
    // report.
    Build(146, rig.Params(2048, 2048, 40));
    std::vector<uint32_t> many;
    // With 41 bad blocks, one over the budget, logical 2006 lands on 2047 and 2007 would land on
    // 2048, past the device.
    for (uint32_t b = 0; b < 41; ++b) many.push_back(1000 + b);
    bbrig::BBMgrRig::ReportLists(*mgr.get(), {{}, {}, {}, many});
    // DUT 3, which holds the long list, is inactive here, yet its translation is still checked.
    rig.SetActiveDuts(0x7);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(Map(2006)[3], 2047u);
    EXPECT_EQ(bbrig::RaisedCode([&] { Map(2007); }), 40);
}

TEST_F(Emp, NullHostMemoryIsRefused) {
    ON_CALL(rig.host, HostMemoryAlloc(_)).WillByDefault(::testing::Return(nullptr));
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(146); }, &msg), 553);
    EXPECT_EQ(msg, "HostMemoryAlloc of 18 bytes failed");
}
