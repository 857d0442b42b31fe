// The simulated OS: signal queues and selectors, buffer ownership, the
// hand-over between the host and the main process, the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "os.h"

namespace {

using sim::SimOs;

// Host side: a signal of `number` to the main process.
void send_to_main(SimOs& os, uint32_t number) {
    plat::Signal* s = os.alloc(8, number);
    // Sending hands the buffer over and clears the caller's pointer, so the sender cannot go on
    // using it by accident.
    os.send(&s, SimOs::kMain);
    EXPECT_EQ(s, nullptr);
}

// Host side: the numbers of every reply until none is left.
std::vector<uint32_t> drain(SimOs& os) {
    std::vector<uint32_t> got;
    // The first element of a selector is the count of signal numbers that follow; a count of 0
    // accepts any signal.
    const uint32_t any[] = {0};
    while (plat::Signal* r = os.receive_for(any, 2000)) {
        // The number has to be read before free_buf, which clears r.
        got.push_back(SimOs::signo(r));
        os.free_buf(&r);
    }
    return got;
}

// A main process that takes signal 7 first, then anything, and answers each
// signal with number 100 + its number.
void echo_process(SimOs& os) {
    const uint32_t only7[] = {1, 7};
    const uint32_t any[] = {0};
    const uint32_t* sel = only7;
    for (;;) {
        plat::Signal* s = os.receive(sel);
        sel = any;
        plat::Signal* r = os.alloc(4, 100 + SimOs::signo(s));
        // The reply goes to whoever sent s, so the sender must be looked up while s is still
        // owned.
        os.send(&r, os.sender(&s));
        os.free_buf(&s);
    }
}

TEST(SimOs, SelectorSkipsSignalsThatKeepTheirPlace) {
    sim::Violations v;
    SimOs os(v);
    os.start_main([&] { echo_process(os); });
    for (uint32_t n : {5u, 6u, 7u, 8u}) send_to_main(os, n);
    // Signal 7 overtakes 5 and 6, which then come out in their old order ahead of 8.
    EXPECT_EQ(drain(os), (std::vector<uint32_t>{107, 105, 106, 108}));
    send_to_main(os, 7);
    EXPECT_EQ(drain(os), (std::vector<uint32_t>{107}));
    os.end_main();
    EXPECT_TRUE(v.empty()) << v.list().front();
}

TEST(SimOs, NoReplyIsSeenWithoutWaitingOutTheTimeOut) {
    sim::Violations v;
    SimOs os(v);
    const uint32_t only9[] = {1, 9};
    // Changed in the main process and read by the host, hence atomic.
    std::atomic<int> woke{0};
    os.start_main([&] {
        plat::Signal* s = os.receive(only9);
        ++woke;
        os.free_buf(&s);
        os.receive(only9);
    });
    send_to_main(os, 3);
    const uint32_t only3[] = {1, 3};
    // The main process waits for 9 and cannot answer, so the wait ends with null.
    EXPECT_EQ(os.receive_for(only3, 60000), nullptr);
    EXPECT_EQ(woke, 0);
    send_to_main(os, 9);
    EXPECT_EQ(os.receive_for(only3, 60000), nullptr);
    EXPECT_EQ(woke, 1);
    os.end_main();  // the queued signal 3 goes with the main process
    EXPECT_TRUE(v.empty()) << v.list().front();
}

TEST(SimOs, OwnershipViolationsAreRecorded) {
    sim::Violations v;
    SimOs os(v);
    plat::Signal* s = os.alloc(8, 1);
    // free_buf and send clear just the pointer they are given. The copy keeps the old address and
    // lets the test misuse it.
    plat::Signal* copy = s;
    os.free_buf(&s);
    EXPECT_EQ(s, nullptr);
    os.free_buf(&copy);  // twice
    ASSERT_EQ(v.list().size(), 1u);
    EXPECT_NE(v.list()[0].find("freed before"), std::string::npos);

    copy = s = os.alloc(8, 2);
    os.send(&s, SimOs::kMain);
    os.free_buf(&copy);  // no longer the host's
    os.send(&copy, SimOs::kMain);
    // One violation from the double free, one for freeing a sent buffer and one for sending it
    // again.
    EXPECT_EQ(v.list().size(), 3u);

    v.clear();
    os.start_main([&] {
        const uint32_t any[] = {0};
        os.receive(any);  // takes signal 2 and keeps it
        os.receive(any);
    });
    // Signal 2 was queued before the process started. This wait lets the process run, take it and
    // block in its second receive.
    EXPECT_EQ(os.receive_for(std::vector<uint32_t>{0}.data(), 2000), nullptr);
    plat::Signal* kept = os.alloc(4, 77);  // the host's own, never freed
    (void)kept;
    os.end_main();
    // Ending the main process reports unfreed buffers of both sides: signal 2 held by the process
    // and signal 77 held by the host.
    ASSERT_EQ(v.list().size(), 2u);
    auto reported = [&](const char* what) {
        for (const auto& line : v.list())
            if (line.find(what) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(reported("signal 2 buffer"));
    EXPECT_TRUE(reported("signal 77 buffer"));
}

TEST(SimOs, MainProcessRunsAloneOnItsOwnIdentity) {
    sim::Violations v;
    SimOs os(v);
    plat::Process seen = 0;
    bool host_ran_meanwhile = false;
    bool host_running = true;
    os.start_main([&] {
        host_ran_meanwhile = host_running;
        seen = os.current_process();
        os.delay(250);
        os.stop(os.current_process());
    });
    EXPECT_EQ(os.current_process(), SimOs::kHost);
    // The body first runs when the host waits below. Had it started inside start_main, it would
    // have seen true here.
    host_running = false;
    EXPECT_EQ(os.receive_for(std::vector<uint32_t>{0}.data(), 2000), nullptr);
    host_running = true;
    EXPECT_FALSE(host_ran_meanwhile);
    EXPECT_EQ(seen, SimOs::kMain);
    EXPECT_FALSE(os.main_alive());
    // The delay of 250 is in milliseconds and moves the virtual clock by 250 * 1000 microseconds.
    EXPECT_EQ(os.now_us(), 250000u);
    EXPECT_TRUE(v.empty());
}

TEST(SimOs, VirtualClockAndDebugConsole) {
    sim::Violations v;
    SimOs os(v);
    uint64_t heard = 0;
    os.on_advance([&](uint64_t us) { heard += us; });
    uint32_t s0 = 0, us0 = 0, s1 = 0, us1 = 0;
    os.rtc_get_time(&s0, &us0);
    os.delay(1500);
    os.advance_us(7);
    os.rtc_get_time(&s1, &us1);
    EXPECT_EQ(heard, 1500007u);
    // Seconds and microseconds are joined before subtracting, since the start time is not known to
    // be zero and the microsecond part may roll over.
    EXPECT_EQ((uint64_t(s1) * 1000000 + us1) - (uint64_t(s0) * 1000000 + us0), 1500007u);
    EXPECT_EQ(os.clock_us(), 1500007u);
    os.dbgwrite("ab\n", 3);
    os.dbgwrite("c", 1);
    EXPECT_EQ(os.debug_output(), "ab\nc");
}

}  // namespace
