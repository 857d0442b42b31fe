// The simulated host's own rules: sockets, settings, host memory, block-usage
// lists, image access, the error service and the call wrapper.
#include <gtest/gtest.h>

#include <cstring>

#include "programmer.h"

namespace {

using AT = AlgorithmTypes;

// Drives the simulated host through its own interface and checks both what the calls return and
// what the host records: the status of its sockets, its logs and its violation list. Every test
// gets a fresh sim::Programmer, and host is a reference into it, so the member order matters.
// Sockets count down as DUTs count up: DUT 0 is socket 4 and DUT 3 is socket 1. Misuse of the
// interface does not stop a test; it adds an entry to prog.violations(), whose count the tests
// compare.
class SimHostTest : public ::testing::Test {
protected:
    sim::Programmer prog;
    sim::SimHost& host = prog.host();
    // Bits 12 to 15 of the select register hold one active bit per DUT, bit 12 for DUT 0. With
    // sockets 1, 2 and 3 populated, DUTs 3, 2 and 1 are active, which reads as 0b1110.
    uint32_t active() { return (prog.regs().get(HWREG_SOCKET_SELECT) >> 12) & 0xF; }
};

TEST_F(SimHostTest, SocketFailAndStatusSetFollowTheSocketRules) {
    host.set_populated({1, 2, 3});  // socket 4 (DUT 0) empty
    EXPECT_EQ(host.socket_state(4), SKT_EMPTY_DISABLE);
    EXPECT_EQ(active(), 0b1110u);

    // DUT 1 = socket 3 fails; DUT 0's empty socket is left alone.
    EXPECT_EQ(host.SocketFail(AT::PROGRAM, 0x13, 0x5000, 0), 1);
    // The low four bits of 0x13 name DUTs 0 and 1. DUT 0 sits in the empty socket 4, so just
    // socket 3 changes state and the active bits go from 0b1110 to 0b1100.
    EXPECT_EQ(host.SktStatusGet(3), SKT_DEV_OP_DISABLE);
    EXPECT_EQ(host.SktStatusGet(4), SKT_EMPTY_DISABLE);
    EXPECT_EQ(active(), 0b1100u);

    // Neither a failed nor an empty socket comes back.
    host.SktStatusSet(SKT_ENABLE, 3);
    host.SktStatusSet(SKT_ENABLE, 4);
    EXPECT_EQ(host.SktStatusGet(3), SKT_DEV_OP_DISABLE);
    EXPECT_EQ(host.SktStatusGet(4), SKT_EMPTY_DISABLE);

    // Freeze and re-enable move the active bit; a frozen socket still fails.
    host.SktStatusSet(SKT_IN_FREEZE_MODE, 2);
    // Socket 2 is DUT 2, so freezing it clears bit 2 and leaves DUT 3 alone: 0b1100 becomes
    // 0b1000.
    EXPECT_EQ(active(), 0b1000u);
    host.SktStatusSet(SKT_ENABLE, 2);
    EXPECT_EQ(active(), 0b1100u);
    host.SktStatusSet(SKT_IN_FREEZE_MODE, 1);
    // The return value tells whether a socket is still active: 1 here because socket 2 remains, 0
    // after the next call fails that one too.
    EXPECT_EQ(host.SocketFail(AT::VERIFY, 0x8, 0, 0), 1);  // socket 1, frozen
    EXPECT_EQ(host.SktStatusGet(1), SKT_DEV_OP_DISABLE);
    EXPECT_EQ(host.SocketFail(AT::VERIFY, 0x4, 7, 9), 0);  // socket 2: none left
    EXPECT_EQ(active(), 0u);

    ASSERT_EQ(host.socket_fails().size(), 3u);
    EXPECT_EQ(host.socket_fails()[2].address, 7u);
    EXPECT_EQ(host.socket_fails()[2].data, 9);
    EXPECT_EQ(host.status_sets().size(), 5u);
    // Requests that had no effect are logged as well. The first of the five is the attempt to
    // enable the failed socket 3, so its changed flag is false.
    EXPECT_FALSE(host.status_sets()[0].changed);

    // A new chip set brings the failed sockets back, but a socket without a chip stays empty and
    // inactive.
    host.begin_chip_set();
    EXPECT_EQ(host.SktStatusGet(1), SKT_ENABLE);
    EXPECT_EQ(host.SktStatusGet(4), SKT_EMPTY_DISABLE);
    EXPECT_EQ(active(), 0b1110u);

    // Socket numbers run from 1 to 4, so 0 and 5 each record one violation.
    host.SktStatusGet(0);
    host.SktStatusSet(SKT_ENABLE, 5);
    EXPECT_EQ(prog.violations().list().size(), 2u);
}

TEST_F(SimHostTest, SettingsByExactNameNumbersAndStringsApart) {
    host.set_setting("Bad block handling type", 7u);
    host.set_setting("Partition name", std::string("boot"));
    uint32_t v = 99;
    // A trailing space, a different case or a setting of the other type is a miss. A miss returns
    // 0 and leaves the output alone, which is why v still holds 99 afterwards.
    EXPECT_EQ(host.SFValueGet("Bad block handling type ", &v), 0);
    EXPECT_EQ(host.SFValueGet("bad block handling type", &v), 0);
    EXPECT_EQ(host.SFValueGet("Partition name", &v), 0);
    EXPECT_EQ(v, 99u);
    EXPECT_EQ(host.SFValueGet("Bad block handling type", &v), 1);
    EXPECT_EQ(v, 7u);
    char* text = nullptr;
    EXPECT_EQ(host.SFStringGet("Bad block handling type", &text), 0);
    EXPECT_EQ(text, nullptr);
    ASSERT_EQ(host.SFStringGet("Partition name", &text), 1);
    // Replacing the setting must not move or overwrite the text already handed out, because the
    // caller may keep the pointer.
    host.set_setting("Partition name", std::string("a much longer replacement text"));
    EXPECT_STREQ(text, "boot");  // valid for the job
}

TEST_F(SimHostTest, HostMemoryIsCheckedAndPatternFilled) {
    auto* a = static_cast<uint8_t*>(host.HostMemoryAlloc(64));
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(a[i], sim::SimHost::kMemoryPattern);
    // The count starts at this call, not at the first allocation of the test: the next request
    // succeeds, the second returns null and the third succeeds again.
    host.fail_alloc_at(2);
    void* b = host.HostMemoryAlloc(8);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(host.HostMemoryAlloc(8), nullptr);
    EXPECT_NE(host.HostMemoryAlloc(8), nullptr);  // only that one fails
    host.HostMemoryFree(a);
    EXPECT_TRUE(prog.violations().empty());
    host.HostMemoryFree(a);
    int local = 0;
    host.HostMemoryFree(&local);
    ASSERT_EQ(prog.violations().list().size(), 2u);
    EXPECT_NE(prog.violations().list()[0].find("twice"), std::string::npos);
    // Still live are b and the last allocation, whose pointer was not kept. The leak check reports
    // one violation for each, raising the count from 2 to 4, and then forgets them.
    EXPECT_EQ(host.live_blocks(), 2u);
    host.check_leaks();
    EXPECT_EQ(prog.violations().list().size(), 4u);
    EXPECT_EQ(host.live_blocks(), 0u);
}

TEST_F(SimHostTest, BlockUsageListsAndImageAccess) {
    std::vector<uint8_t> image(3 * sim::kBlockBytes + 5 * sim::kPageBytes);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7);
    host.set_image(image);
    EXPECT_STREQ(host.JobStringGet(18), std::to_string(image.size()).c_str());
    // Three full blocks and five pages touch four blocks, so a partly filled last block counts as
    // used.
    EXPECT_EQ(host.block_usage(1), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(host.block_usage(0).size(), sim::kUsageSectors);
    EXPECT_EQ(host.BlockUsageFlagGet(1, 3), 1);
    EXPECT_EQ(host.BlockUsageFlagGet(1, 4), 0);
    EXPECT_EQ(host.BlockUsageFlagGet(0, 2048), 1);
    host.BlockUsageFlagSet(1, 2, 0);
    host.BlockUsageCommit();
    EXPECT_EQ(host.block_usage(1), (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(host.usage_commits(), 1);
    EXPECT_TRUE(prog.violations().empty());
    // Index 2048 was accepted above; 2049 is out of range, and so is list 2. Each adds one
    // violation.
    host.BlockUsageFlagGet(1, 2049);
    host.BlockUsageFlagSet(2, 0, 1);
    EXPECT_EQ(prog.violations().list().size(), 2u);

    // A short count at the image's end; nothing past it.
    std::vector<uint8_t> buf(100, 0);
    uint8_t* p = buf.data();
    uint32_t end = uint32_t(image.size());
    EXPECT_EQ(host.ImageBufGet(end - 10, &p, 100), 10u);
    EXPECT_EQ(0, std::memcmp(buf.data(), image.data() + end - 10, 10));
    EXPECT_EQ(host.ImageBufGet(end, &p, 100), 0u);
    EXPECT_EQ(p, buf.data());

    // The last window is padded with 0xFF; the image stays as it was.
    ImagePageInfo& w = host.window(3, 2, false);
    EXPECT_EQ(w.start_sector, 3u);
    EXPECT_EQ(w.num_sectors, 2u);
    EXPECT_EQ(w.beg_addr, 3 * sim::kBlockBytes);
    // end_data_p points at the last byte, not past it, hence the + 1.
    EXPECT_EQ(w.end_data_p - w.beg_data_p + 1, int64_t(2 * sim::kBlockBytes));
    EXPECT_EQ(w.beg_data_p[0], image[3 * sim::kBlockBytes]);
    // Block 3 holds five pages of image data, so the padding begins at the sixth page.
    EXPECT_EQ(w.beg_data_p[5 * sim::kPageBytes], 0xFF);
    EXPECT_EQ(w.stream_pos_lo, 0xFFFFFFFFu);
    ImagePageInfo& m = host.window(1, 1, true);
    EXPECT_EQ(m.data_source, 4u);
    EXPECT_EQ(m.stream_pos_lo, sim::kBlockBytes);
    EXPECT_EQ(host.image(), image);
}

TEST_F(SimHostTest, ErrorServiceUnwindsToTheCallWrapper) {
    auto done = host.call("Erase", AT::ERASE, [&] {
        AT::DEV_OP_E op = AT::DEV_OP_NONE;
        host.CurrentOperationGet(&op);
        return int(op);
    });
    EXPECT_FALSE(done.raised);
    EXPECT_EQ(done.answer, AT::ERASE);

    bool after = false;
    auto raised = host.call("Program", AT::PROGRAM, [&] {
        char msg[32];
        std::strcpy(msg, "on the raiser's stack");
        // The message lives in the raiser's frame, which is gone once the call has unwound. The
        // wrapper therefore has to hold its own copy of the text.
        host.ExceptionThrow(553, 41, "..\\BBMgr_Test", msg);
        after = true;
    });
    EXPECT_FALSE(after);
    ASSERT_TRUE(raised.raised);
    EXPECT_EQ(raised.error.code, 553u);
    EXPECT_EQ(raised.error.line, 41);
    EXPECT_EQ(raised.error.file, "..\\BBMgr_Test");
    EXPECT_EQ(raised.error.message, "on the raiser's stack");
    EXPECT_EQ(raised.error.op, AT::PROGRAM);
    ASSERT_EQ(host.errors().size(), 1u);
    EXPECT_EQ(host.errors()[0].op, AT::PROGRAM);
    auto null_msg = host.call("IDCheck", AT::IDCHECK, [&] { host.ExceptionThrow(33, 9, "f", nullptr); });
    EXPECT_TRUE(null_msg.error.null_message);
    // The current operation is reset after a call that raised, just as after one that returned.
    EXPECT_EQ(host.current_op(), AT::DEV_OP_NONE);
    EXPECT_EQ(host.calls().size(), 3u);
}

TEST_F(SimHostTest, JobFactsPinsSuppliesAndScratch) {
    EXPECT_EQ(host.SysValueGet(8), 1u);
    EXPECT_NE(host.PinAvailableGet(0xA9), 0);
    EXPECT_EQ(host.PinAvailableGet(0xA8), 0);
    EXPECT_NE(host.JobStringGet(2), nullptr);
    EXPECT_NE(host.JobStringGet(17), nullptr);
    EXPECT_EQ(host.JobTypeGet(), 1);

    std::vector<uint16_t> powered;
    std::vector<int> wp;
    host.on_supply1([&](uint16_t l) { powered.push_back(l); });
    host.on_write_protect([&](int l) { wp.push_back(l); });
    host.Supply1Set(330, 0);
    host.Supply1Set(330, 0);
    // With a second argument of 0 the level is logged but not applied, and the listener hears
    // nothing until the call with 1.
    EXPECT_EQ(host.supply1_applied(), 0);
    host.Supply1Set(330, 1);
    host.Supply2Set(180, 1);
    EXPECT_EQ(host.supply1_applied(), 330);
    EXPECT_EQ(powered, (std::vector<uint16_t>{330}));
    host.PinSet(12, 0, 0, 0);
    host.PinSet(11, 0, 0, 0);
    // Two pins were set but one call arrived, so the listener follows a single pin.
    EXPECT_EQ(wp, (std::vector<int>{0}));
    EXPECT_EQ(host.supplies().size(), 4u);

    void* s1 = nullptr;
    void* s2 = nullptr;
    EXPECT_EQ(host.ScratchBufferGet(&s1), 32u << 20);
    EXPECT_EQ(host.ScratchBufferGet(&s2), 32u << 20);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(static_cast<uint8_t*>(s1)[(32u << 20) - 1], sim::SimHost::kMemoryPattern);

    uint64_t t = prog.os().now_us();
    host.DelayLong(3);
    host.DelayShort(20);
    // DelayLong counts milliseconds and DelayShort microseconds: 3 * 1000 + 20 = 3020.
    EXPECT_EQ(prog.os().now_us() - t, 3020u);

    // The stop is tied to the operation and to the number of the poll: the second check during
    // ERASE answers 1, while a check during PROGRAM answers 0.
    host.stop_at(AT::ERASE, 2);
    host.set_current_op(AT::ERASE);
    EXPECT_EQ(host.SysEvtChk(), 0);
    EXPECT_EQ(host.SysEvtChk(), 1);
    host.set_current_op(AT::PROGRAM);
    EXPECT_EQ(host.SysEvtChk(), 0);
}

}  // namespace
