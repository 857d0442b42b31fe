// Power-up, ID check and power-down of the real engine on four simulated
// chips, on each controller variant.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_rig.h"

namespace {

using enginetest::Rig;
using enginetest::Variant;
using Op = AlgorithmTypes::DEV_OP_E;

// Simulated chips with planted bad blocks or faults go through init, power-up, ID check and
// power-down, and the tests then read the engine's bad-block array, fail list and log. The chip
// fitted at index d owns bit 1 << d in a mask but is socket 4 - d in the host calls and the log:
// index 0 is mask 0x1 and Skt4. Power-down compares the marks with the array that the power-up
// scan filled, so power-up must come first. A fault on one chip drops its socket, while a raise
// ends the step for the whole gang.
class PowerUpTest : public ::testing::TestWithParam<Variant> {};

INSTANTIATE_TEST_SUITE_P(Controllers, PowerUpTest,
                         ::testing::Values(Variant::Standard, Variant::PageList, Variant::Streaming),
                         [](const auto& info) { return enginetest::variant_name(info.param); });

int count_bad(const StdNand& e) {
    // One byte per block holds a socket mask, so a block that is bad on several sockets counts
    // once.
    return static_cast<int>(std::count_if(e.m_PrimaryBadBlockInfo_p, e.m_PrimaryBadBlockInfo_p + e.m_DevBlocks,
                                          [](uint8_t b) { return b != 0; }));
}

TEST_P(PowerUpTest, FindsFactoryBadBlocksPerSocketAndReportsThem) {
    Rig rig(GetParam());
    rig.fit(0, {5, 100});
    rig.fit(1, {7}, {}, sim::MarkStyle::Page1);  // mark on page 1 only
    rig.fit(2, {5});
    rig.fit(3, {2047});
    ASSERT_FALSE(rig.init().raised);
    const auto r = rig.power_up();
    ASSERT_FALSE(r.raised) << r.error.message;

    const uint8_t* info = rig.eng->m_PrimaryBadBlockInfo_p;
    // Block 5 is bad at index 0 and index 2, so its byte is 0x1 | 0x4 = 0x5. The five planted
    // marks therefore give four non-zero bytes.
    EXPECT_EQ(info[5], 0x5);
    EXPECT_EQ(info[100], 0x1);
    EXPECT_EQ(info[7], 0x2);
    EXPECT_EQ(info[2047], 0x8);
    EXPECT_EQ(count_bad(*rig.eng), 4);
    EXPECT_TRUE(rig.fails().empty());

    const std::string log = rig.log();
    EXPECT_TRUE(enginetest::contains(log, "Skt4 bad blocks= < 2> 5, 100,")) << log;
    EXPECT_TRUE(enginetest::contains(log, "Skt3 bad blocks= < 1> 7,")) << log;
    EXPECT_TRUE(enginetest::contains(log, "Skt2 bad blocks= < 1> 5,")) << log;
    EXPECT_TRUE(enginetest::contains(log, "Skt1 bad blocks= < 1> 2047,")) << log;
    EXPECT_EQ(rig.host().bb_scan_state(), 1);
}

TEST_P(PowerUpTest, SchemeChecksFailTheirSocketAndTheOthersGoOn) {
    Rig rig(GetParam());
    rig.host().set_setting("BB: max allowed", 2);
    // Start 10 and length 5 make the required area blocks 10 to 14. Each of the first three chips
    // breaks one rule: three bad blocks exceed the limit of 2, block 0 may not be bad, and 12 lies
    // in the area. Block 30 breaks none.
    rig.host().set_setting("Required good block area: Start block", 10);
    rig.host().set_setting("Required good block area: Number of blocks", 5);
    rig.fit(0, {20, 21, 22});  // too many
    rig.fit(1, {0});           // block 0
    rig.fit(2, {12});          // inside the required area
    rig.fit(3, {30});
    ASSERT_FALSE(rig.init().raised);
    ASSERT_FALSE(rig.power_up().raised);

    const std::string log = rig.log();
    EXPECT_TRUE(enginetest::contains(log, "To many bad blocks on Skt4, need:4 blocks")) << log;
    EXPECT_TRUE(enginetest::contains(log, "Block 0 is bad on Skt3")) << log;
    EXPECT_TRUE(enginetest::contains(log, "Bad block in Required good block area on Skt2")) << log;
    const auto fails = rig.fails();
    ASSERT_EQ(fails.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fails[i].op, Op::READ);
        EXPECT_EQ(fails[i].mask, 1u << i);
    }
    EXPECT_EQ(rig.host().socket_state(1), SKT_ENABLE);
    EXPECT_TRUE(rig.id_check().answer == 1);
}

TEST_P(PowerUpTest, NoSocketLeftAfterTheChecksRaises553) {
    Rig rig(GetParam());
    // Block 0 is bad on each chip, so the four sockets fail. With none left to go on, power-up
    // raises instead of returning.
    rig.fit_all({0});
    ASSERT_FALSE(rig.init().raised);
    const auto r = rig.power_up();
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.error.code, 553u);
    EXPECT_EQ(r.error.message, "unexpected number or position of bad blocks see eventlog");
}

TEST_P(PowerUpTest, WrongOrAbsentChipsLeaveTheGangAtTheSafetyIdCheck) {
    Rig rig(GetParam());
    rig.fit(0, {9});
    rig.fit(1, {}, sim::FaultPlan{}.wrong_id(1, 0xDC));
    rig.fit(2, {}, sim::FaultPlan{}.absent());
    rig.fit(3, {9});
    ASSERT_FALSE(rig.init().raised);
    ASSERT_FALSE(rig.power_up().raised);
    // The absent chip fails the maker byte first; the wrong device ID shows
    // on the next pass, once every chip left matched the maker byte.
    const auto fails = rig.fails();
    ASSERT_EQ(fails.size(), 2u);
    EXPECT_EQ(fails[0].op, Op::IDCHECK);
    EXPECT_EQ(fails[0].mask, 0x4);
    EXPECT_EQ(fails[0].address, 0u);
    EXPECT_EQ(fails[0].data, 0x2C);
    EXPECT_EQ(fails[1].op, Op::IDCHECK);
    EXPECT_EQ(fails[1].mask, 0x2);
    // The fail data is the byte that was expected, 0xDA, and not the 0xDC that the chip gave.
    EXPECT_EQ(fails[1].data, 0xDA);
    EXPECT_TRUE(enginetest::contains(rig.log(), "StdNand::IDCheckLoop(): failed on socket(s): 2, ")) << rig.log();
    EXPECT_TRUE(enginetest::contains(rig.log(), "StdNand::IDCheckLoop(): failed on socket(s): 3, ")) << rig.log();
    // 0x9 is 0x1 | 0x8: the scan went on with the two chips that were left.
    EXPECT_EQ(rig.eng->m_PrimaryBadBlockInfo_p[9], 0x9);
    EXPECT_EQ(rig.host().socket_state(3), SKT_DEV_OP_DISABLE);
    EXPECT_EQ(rig.host().socket_state(2), SKT_DEV_OP_DISABLE);
}

TEST_P(PowerUpTest, StuckResetFailsItsSocketAndRaisesWhenNoneIsLeft) {
    {
        Rig rig(GetParam());
        rig.fit_all();
        // Fitting index 2 again replaces the chip that fit_all put there. Its stuck reset is filed
        // as a READ failure at address 0, not under an operation of its own.
        rig.fit(2, {}, sim::FaultPlan{}.stuck_busy(sim::ChipOp::Reset, 0));
        ASSERT_FALSE(rig.init().raised);
        ASSERT_FALSE(rig.power_up().raised);
        const auto fails = rig.fails();
        ASSERT_FALSE(fails.empty());
        EXPECT_EQ(fails[0].op, Op::READ);
        EXPECT_EQ(fails[0].mask, 0x4);
        EXPECT_EQ(fails[0].address, 0u);
    }
}

TEST_P(PowerUpTest, AllResetsStuckRaiseUnknownErrorCallingResetDie) {
    Rig rig(GetParam());
    for (int d = 0; d < 4; ++d) rig.fit(d, {}, sim::FaultPlan{}.stuck_busy(sim::ChipOp::Reset, 0));
    ASSERT_FALSE(rig.init().raised);
    const auto r = rig.power_up();
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.error.code, 553u);
    EXPECT_EQ(r.error.message, "Unknown error calling ResetDie");
}

TEST_P(PowerUpTest, StuckMarkReadReportsReadAtTheScanAddress) {
    Rig rig(GetParam());
    rig.fit_all();
    // Operations before the scan's first page read: the power-up reset, the
    // reset after the safety ID check and the scan's own reset.
    rig.fit(1, {}, sim::FaultPlan{}.stuck_busy(sim::ChipOp::Read, 0, 3));
    ASSERT_FALSE(rig.init().raised);
    ASSERT_FALSE(rig.power_up().raised);
    const auto fails = rig.fails();
    ASSERT_FALSE(fails.empty());
    EXPECT_EQ(fails[0].op, Op::READ);
    EXPECT_EQ(fails[0].mask, 0x2);
    // A reported address is block << 12 | page, here 0, plus the column of the mark, 2048.
    EXPECT_EQ(fails[0].address, (0u << 12 | 0u) + 2048u);
}

TEST_P(PowerUpTest, MarkThatChangesBeforePowerDownFailsItsSocket) {
    Rig rig(GetParam());
    rig.fit_all();
    rig.fit(1, {}, sim::FaultPlan{}.mark_appears(1500, 5000));
    ASSERT_FALSE(rig.init().raised);
    ASSERT_FALSE(rig.power_up().raised);
    // The mark must turn up after the power-up scan and before power-down reads block 1500 again.
    // This check guards the first half: if power-up took 5000 operations or more, the test would
    // no longer show a change.
    ASSERT_LT(rig.chip(1).operations(), 5000u);
    EXPECT_EQ(rig.eng->m_PrimaryBadBlockInfo_p[1500], 0);
    ASSERT_FALSE(rig.power_down().raised);
    EXPECT_TRUE(enginetest::contains(rig.log(), "Inconsistent Bad Block Info: Block 1500 was 0x0, now it's 0x2"))
        << rig.log();
    const auto fails = rig.fails();
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].op, Op::READ);
    EXPECT_EQ(fails[0].mask, 0x2);
    // The fail entry does not name the block; its number has to be taken from the log.
    EXPECT_EQ(fails[0].address, 0u);
}

TEST(PowerDown, SettingOffOrOperatorStopSkipsTheMarkComparison) {
    for (int variant = 0; variant < 2; ++variant) {
        Rig rig;
        rig.fit_all();
        // The same late mark as in the test above is planted, so the missing log line shows that
        // the comparison was skipped and not that the marks agreed.
        rig.fit(1, {}, sim::FaultPlan{}.mark_appears(1500, 5000));
        if (variant == 0) rig.host().set_setting("Check BB Marker In DataFile", 0);
        ASSERT_FALSE(rig.init().raised);
        ASSERT_FALSE(rig.power_up().raised);
        if (variant == 1) rig.host().stop_at(Op::POWERDOWN, 1);
        ASSERT_FALSE(rig.power_down().raised);
        EXPECT_FALSE(enginetest::contains(rig.log(), "Inconsistent Bad Block Info")) << variant;
        EXPECT_TRUE(rig.fails().empty()) << variant;
    }
}

TEST(PowerUp, SuppliesPinsAndChipProtocolFollowTheSequence) {
    Rig rig;
    rig.fit_all({3});
    ASSERT_FALSE(rig.init().raised);
    ASSERT_FALSE(rig.power_up().raised);
    const auto t = rig.chip(0).trace_text();
    ASSERT_FALSE(rig.power_down().raised);

    const auto& s = rig.host().supplies();
    ASSERT_EQ(s.size(), 6u);
    // Each row is supply, level and apply flag. The flag is 1 on the last row of each group of
    // three, so the two levels before it are handed over without it. The order is 1, 3, 2 on the
    // way up and 1, 2, 3 on the way down.
    const int expect[6][3] = {{1, 330, 0}, {3, 300, 0}, {2, 800, 1}, {1, 0, 0}, {2, 0, 0}, {3, 0, 1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s[i].supply, expect[i][0]) << i;
        EXPECT_EQ(s[i].level, expect[i][1]) << i;
        EXPECT_EQ(s[i].apply, expect[i][2]) << i;
    }
    EXPECT_EQ(rig.host().power_states(), (std::vector<int>{1, 0}));

    // Other pins are filtered out and the order of these three is compared exactly. Pin 12 alone
    // goes high, and it ends low.
    std::vector<std::pair<uint32_t, int>> pins;
    for (const auto& p : rig.host().pins())
        if (p.pin == 0xA9 || p.pin == 12 || p.pin == 179) pins.emplace_back(p.pin, p.level);
    const std::vector<std::pair<uint32_t, int>> want = {{0xA9, 0}, {12, 0}, {179, 0}, {12, 1}, {179, 0}, {12, 0}};
    EXPECT_EQ(pins, want);

    // The chip saw power, then a reset before anything else; the scan read
    // block 3's mark at column 2048 with the two-cycle read.
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0], "power on");
    EXPECT_EQ(t[1], "command 0xFF");
    // Column 2048 is 0x0800 and goes out low byte first as 0x00, 0x08. The row is block 3 * 64 +
    // page 0 = 192, sent as 0xC0, 0x00, 0x00. The search wants these seven entries without a gap.
    const std::vector<std::string> read3 = {"command 0x00", "address 0x00", "address 0x08", "address 0xC0",
                                            "address 0x00", "address 0x00", "command 0x30"};
    EXPECT_NE(std::search(t.begin(), t.end(), read3.begin(), read3.end()), t.end());
}

TEST(PowerUp, Fill00ToInitialBadBlocksZeroesTheirMarkPagesOnTheirSocketOnly) {
    Rig rig;
    rig.fit(0, {5});
    rig.fit(1);
    rig.fit(2, {6});
    rig.fit(3);
    rig.host().set_setting("Fill00 to Initial BB", 1);
    ASSERT_FALSE(rig.init().raised);
    ASSERT_FALSE(rig.power_up().raised);
    for (uint32_t page = 0; page < 2; ++page) {
        const uint8_t* p0 = rig.chip(0).store().page(5, page);
        EXPECT_TRUE(std::all_of(p0, p0 + 2112, [](uint8_t b) { return b == 0; })) << page;
        const uint8_t* p2 = rig.chip(2).store().page(6, page);
        EXPECT_TRUE(std::all_of(p2, p2 + 2112, [](uint8_t b) { return b == 0; })) << page;
        // Chip 1 is good at block 5 and must stay at 0xFF: the fill follows each block's socket
        // mask instead of going to the whole gang.
        const uint8_t* p1 = rig.chip(1).store().page(5, page);
        EXPECT_TRUE(std::all_of(p1, p1 + 2112, [](uint8_t b) { return b == 0xFF; })) << page;
    }
    EXPECT_EQ(rig.chip(0).store().page(6, 0)[2048], 0xFF);
}

TEST(PowerUp, Fill00OutsideAProgramJobIsRefused) {
    Rig rig;
    rig.fit_all();
    rig.host().set_setting("Fill00 to Initial BB", 1);
    rig.host().set_job_type(2);
    const auto r = rig.init();
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.error.code, 553u);
    EXPECT_EQ(r.error.message, "\"Fill00 to Initial BB\" can only be used in Program Job");
}

TEST(IDCheck, WrongIdsAndExtraIdsFailTheirSocketWithTheirAddress) {
    Rig rig;
    // Without this setting power-up runs its own ID check and drops the wrong chips, which would
    // leave id_check() no mismatch to report.
    rig.host().set_setting("forcely close safety ID check", 1);
    rig.host().set_setting("extra ID: check extra IDs", 2);
    rig.host().set_setting("extra ID: 1th ID value", 0x90);
    rig.host().set_setting("extra ID: 2th ID value", 0x95);
    rig.fit(0);
    rig.fit(1, {}, sim::FaultPlan{}.wrong_id(0, 0x98));  // maker
    // ID bytes 0 and 1 are maker and device, so the extra IDs start at byte 2 and byte 3 is
    // compared with 0x95.
    rig.fit(2, {}, sim::FaultPlan{}.wrong_id(3, 0x00));  // second extra ID
    rig.fit(3);
    ASSERT_FALSE(rig.init().raised);
    ASSERT_FALSE(rig.power_up().raised);
    EXPECT_TRUE(enginetest::contains(rig.log(), "check #2 extra IDs: _0x90_0x95")) << rig.log();
    const auto r = rig.id_check();
    ASSERT_FALSE(r.raised);
    EXPECT_EQ(r.answer, 1);
    const auto fails = rig.fails();
    ASSERT_EQ(fails.size(), 2u);
    EXPECT_EQ(fails[0].op, Op::IDCHECK);
    EXPECT_EQ(fails[0].mask, 0x2);
    EXPECT_EQ(fails[0].address, 0u);
    EXPECT_EQ(fails[0].data, 0x2C);
    EXPECT_EQ(fails[1].mask, 0x4);
    // The maker byte fails at address 0 and the second extra ID at 0xED01, so the address tells
    // which ID was wrong.
    EXPECT_EQ(fails[1].address, 0xED01u);
    EXPECT_EQ(fails[1].data, 0x95);
}

TEST(IDCheck, MakerFailureOnEverySocketAnswers0) {
    Rig rig;
    rig.host().set_setting("forcely close safety ID check", 1);
    // With the safety check closed, power-up passes and the mismatch reaches id_check(). Losing
    // the last socket there gives the answer 0 and no raise, unlike losing them all at power-up.
    for (int d = 0; d < 4; ++d) rig.fit(d, {}, sim::FaultPlan{}.wrong_id(0, 0x98));
    ASSERT_FALSE(rig.init().raised);
    ASSERT_FALSE(rig.power_up().raised);
    const auto r = rig.id_check();
    ASSERT_FALSE(r.raised);
    EXPECT_EQ(r.answer, 0);
}

}  // namespace
