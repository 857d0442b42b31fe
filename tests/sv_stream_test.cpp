// The streaming path end to end: image windows streamed from the host's mass
// storage through the controller's ring into four simulated chips.
#include <gtest/gtest.h>

#include <tuple>

#include "LM_Phapi.h"
#include "sv_rig.h"

namespace {

using svtest::Rig;
using svtest::Variant;
using Op = AlgorithmTypes::DEV_OP_E;
constexpr int kAdvance = 2;
constexpr int kSeek = 3;
// A call tells the host where its stream stands: the window's position plus
// the units the call loaded, the 16 units its seek preloaded not counted.
constexpr uint64_t kPreload = 16 * 512;
uint64_t advanced_to(uint32_t end_block) { return uint64_t(end_block) * sim::kBlockBytes - kPreload; }

// One module per test process: the memory job runs on the same programmer
// after an erase (a window not from mass storage takes the page-list path).
TEST(SvStream, StreamedJobGivesTheChipsOfTheSameJobFromMemory) {
    Rig rig(Variant::Streaming);
    rig.start();
    const std::pair<uint32_t, uint32_t> windows[] = {{0, 2}, {2, 3}, {5, 1}};
    std::vector<std::vector<uint8_t>> chips[2];
    for (int run = 0; run < 2; ++run) {
        const bool mass = run == 0;
        ASSERT_EQ(rig.erase().answer, 0);
        const size_t streamCalls = rig.host().mass_storage_calls().size();
        for (auto [first, count] : windows) rig.program_and_verify(first, count, mass);
        EXPECT_TRUE(rig.fails().empty());
        // Only the streamed job used the stream.
        EXPECT_EQ(rig.host().mass_storage_calls().size() > streamCalls, mass);
        for (int d = 0; d < 4; ++d)
            for (uint32_t b = 0; b < 7; ++b)
                for (uint32_t p = 0; p < 64; ++p) {
                    const uint8_t* pg = rig.chip(d).store().page(b, p);
                    chips[run].emplace_back(pg, pg + sim::kPageBytes);
                }
        if (mass) {
            // The last window left the host's stream at its end.
            EXPECT_EQ(rig.stream_calls(kAdvance).back().b, advanced_to(6));
        }
    }
    EXPECT_TRUE(chips[0] == chips[1]);
    for (int d = 0; d < 4; ++d) {
        for (uint32_t b = 0; b < 6; ++b) EXPECT_TRUE(rig.holds_image_block(d, b)) << "DUT " << d << " block " << b;
        EXPECT_TRUE(rig.block_erased(d, 6));
    }
}

// The stream's own failures are errors of the whole call.
TEST(SvStream, StreamFailuresRaise) {
    struct Case {
        const char* name;
        void (*inject)(sim::StreamFaults&);
        uint32_t code;
    };
    const Case cases[] = {
        {"invalid stream", [](sim::StreamFaults& f) { f.invalid = true; }, 552},
        {"seek fails", [](sim::StreamFaults& f) { f.seek_fails = true; }, 689},
        {"load error flag", [](sim::StreamFaults& f) { f.error_flag = 0x1000; }, 553},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Variant::Streaming);
        rig.start();
        c.inject(rig.ctrl().stream().faults);
        const auto r = rig.program(2, 2);  // not where the stream stands: a seek
        ASSERT_TRUE(r.raised);
        EXPECT_EQ(r.error.code, c.code);
        EXPECT_TRUE(r.error.null_message);
    }
}

// The machine's program result does not show the chip's status: a page that
// failed to program is found by the verify, at its own address.
TEST(SvStream, FailingPageFailsOnlyItsSocketWithItsOwnAddress) {
    Rig rig(Variant::Streaming);
    rig.fit(1, {}, sim::FaultPlan{}.program_fail(3, 17));
    rig.fit(2, {}, sim::FaultPlan{}.read_flip(4, 63, 100, 0x10));
    rig.start();
    rig.program_and_verify(2, 3);

    const auto fails = rig.fails();
    ASSERT_EQ(fails.size(), 2u);
    EXPECT_EQ(fails[0].op, Op::VERIFY);
    EXPECT_EQ(fails[0].mask, 0x2);
    EXPECT_EQ(fails[0].address, 3u << 12 | 17);
    EXPECT_EQ(fails[1].op, Op::VERIFY);
    EXPECT_EQ(fails[1].mask, 0x4);
    EXPECT_EQ(fails[1].address, 4u << 12 | 63);  // the last page: the closing collect
    // The fail records the result records read.
    for (auto [d, at] : {std::pair{1, 3ull << 12 | 17}, {2, 4ull << 12 | 63}}) {
        Op got = Op::DEV_OP_NONE;
        unsigned long long addr = 0;
        LM_Phapi::SocketFailStatusGet(d, got, addr);
        EXPECT_EQ(got, Op::VERIFY);
        EXPECT_EQ(addr, at);
    }
    for (int d : {0, 3})
        for (uint32_t b = 2; b < 5; ++b) EXPECT_TRUE(rig.holds_image_block(d, b));
}

// One socket only: its failure leaves no socket.
TEST(SvStream, VerifyOfTheWindowJustProgrammedEndsAtNoSocketLeft) {
    Rig rig(Variant::Streaming);
    rig.host().set_populated({4});  // DUT 0
    rig.fit(0, {}, sim::FaultPlan{}.read_flip(0, 5, 7, 0x01));
    rig.start();
    ASSERT_EQ(rig.program(0, 3).answer, 0);
    rig.prog.os().clear_debug();
    const auto r = rig.verify(0, 3);  // the same stream position: no new seek
    ASSERT_FALSE(r.raised) << r.error.message;
    EXPECT_EQ(r.answer, 11);
    EXPECT_EQ(rig.debug().find("Calc CRC"), std::string::npos);
    // The stream stopped short of the window's end.
    EXPECT_LT(rig.stream_calls(kAdvance).back().b, advanced_to(3));
}

// A new window is streamed through to its end even when no socket is left;
// the call still answers the failure.
TEST(SvStream, NewWindowStreamsThroughAfterNoSocketLeft) {
    Rig rig(Variant::Streaming);
    rig.host().set_populated({4});
    rig.fit(0, {}, sim::FaultPlan{}.read_flip(0, 5, 7, 0x01));
    rig.start();
    ASSERT_EQ(rig.program(0, 3).answer, 0);
    ASSERT_EQ(rig.program(3, 1).answer, 0);
    rig.prog.os().clear_debug();
    const auto r = rig.verify(0, 3);
    ASSERT_FALSE(r.raised) << r.error.message;
    EXPECT_EQ(r.answer, 11);
    EXPECT_NE(rig.debug().find("StdNand::Verify _SV() blk 0 to 2 - Calc CRC"), std::string::npos) << rig.debug();
    EXPECT_EQ(rig.stream_calls(kAdvance).back().b, advanced_to(3));
    EXPECT_FALSE(rig.stream_calls(kSeek).empty());
}

// Blocks beyond the scheme's range are streamed through, not programmed.
TEST(SvStream, WindowBeyondTheSchemeRangeStreamsItsRestThrough) {
    Rig rig(Variant::Streaming);
    rig.use_scheme({.blocks = 2});
    rig.start();
    const auto r = rig.program(0, 4);
    ASSERT_FALSE(r.raised) << r.error.message;
    EXPECT_EQ(r.answer, 0);
    for (int d = 0; d < 4; ++d) {
        EXPECT_TRUE(rig.holds_image_block(d, 1));
        EXPECT_TRUE(rig.block_erased(d, 2));
        EXPECT_TRUE(rig.block_erased(d, 3));
    }
    EXPECT_NE(rig.debug().find("StdNand::Program_SV() blk 2 to 3 - Calc CRC"), std::string::npos);
    EXPECT_EQ(rig.stream_calls(kAdvance).back().b, advanced_to(4));
}

TEST(SvStream, StopBeforeTheFirstBlockAnswersOne) {
    Rig rig(Variant::Streaming);
    rig.start();
    rig.host().stop_at(AlgorithmTypes::PROGRAM, 1);
    const auto r = rig.program(0, 2);
    ASSERT_FALSE(r.raised) << r.error.message;
    EXPECT_EQ(r.answer, 1);
    for (int d = 0; d < 4; ++d) EXPECT_TRUE(rig.block_erased(d, 0));
}

// Streaming a window through copies each page to the window's first bytes:
// a window shorter than a page is refused instead of written past.
TEST(SvStream, StreamingThroughAWindowShorterThanAPageRaises) {
    Rig rig(Variant::Streaming);
    rig.start();
    rig.host().stop_at(AlgorithmTypes::PROGRAM, 1);
    ImagePageInfo& w = rig.host().window(0, 2, true);
    w.end_data_p = w.beg_data_p + 100;
    const auto r = rig.host().call("Program", AlgorithmTypes::PROGRAM, [&] { return rig.eng->Program(w); });
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.error.code, 40u);
}

// The streaming path does not consult the program list, so a block the
// scheme had programmed before the image is programmed once more, from the
// stream, with the same image bytes.
TEST(SvStream, PreProgrammedBlockIsStreamedAgainWithTheSameBytes) {
    Rig rig(Variant::Streaming);
    rig.use_scheme({.pre_prog = {1}});
    rig.start();
    rig.program_and_verify(0, 3);
    EXPECT_TRUE(rig.host().block_usage(1) == std::vector<uint32_t>({0, 2, 3, 4, 5}));
    EXPECT_TRUE(rig.fails().empty());
    for (int d = 0; d < 4; ++d)
        for (uint32_t b = 0; b < 3; ++b) EXPECT_TRUE(rig.holds_image_block(d, b));
}

// Page data the scheme builds itself cannot come from the stream.
TEST(SvStream, SchemePageDataThatIsNotTheImageRaises) {
    struct Case {
        svtest::PageData data;
        uint32_t code;
        const char* message;
    };
    const Case cases[] = {
        {svtest::PageData::Copy, 553, "buf_p != data_pp[0]"},
        {svtest::PageData::PerSocket, 552, "SV not compatible with this BBM\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Rig rig(Variant::Streaming);
        rig.use_scheme({.data = c.data});
        rig.start();
        const size_t held = rig.host().live_blocks();
        const auto r = rig.program(0, 1);
        ASSERT_TRUE(r.raised);
        EXPECT_EQ(r.error.code, c.code);
        EXPECT_EQ(r.error.message, c.message);
        EXPECT_EQ(rig.host().live_blocks(), held);  // the pseudo page is freed
    }
}

// Per-socket pages go out with direct bus cycles between the streamed ones.
TEST(SvStream, PerSocketPagesProgramAndVerifyWithBusCycles) {
    Rig rig(Variant::Streaming);
    rig.use_scheme({.data = svtest::PageData::PerSocketFills});
    rig.start();
    rig.program_and_verify(1, 2);
    EXPECT_TRUE(rig.fails().empty());
    for (int d = 0; d < 4; ++d)
        for (uint32_t b = 1; b < 3; ++b) EXPECT_TRUE(rig.holds_image_block(d, b));
}

}  // namespace
