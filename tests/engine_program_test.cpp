// Erase, blank check, program, verify and read end to end on four simulated
// chips with different factory-bad blocks, on the standard and the
// page-list controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine_rig.h"

namespace {

using enginetest::Job;
using enginetest::kBad;
using enginetest::kBlock;
using enginetest::kPage;
using enginetest::kPages;
using enginetest::MakeImage;
using enginetest::ExpectSkipPlacement;
using enginetest::RunWindowedJob;
using enginetest::Variant;
using Op = AlgorithmTypes::DEV_OP_E;

// An image is erased, programmed, verified or read back through the engine, and the tests compare
// the simulated chips' own memory with the image bytes. A Job starts with the bad blocks listed in
// kBad; image and settings go in before init, then come power-up and the operations. An answer of
// 0 means that the operation ran to its end even if a socket failed, so failures must be looked up
// in fails(). Tests that use the test scheme steer it through hooks in the global g_scheme.
class ProgramTest : public ::testing::TestWithParam<Variant> {};
INSTANTIATE_TEST_SUITE_P(Controllers, ProgramTest, ::testing::Values(Variant::Standard, Variant::PageList),
                         [](const auto& info) { return enginetest::variant_name(info.param); });

TEST_P(ProgramTest, SkipSchemeImageLandsOnEachSocketsGoodBlocks) {
    Job job(GetParam());
    const auto img = MakeImage(10, 7);
    // A fatal assertion in a helper leaves only the helper. The wrapper makes it end this test
    // too, so the placement is not checked after a broken job.
    ASSERT_NO_FATAL_FAILURE(RunWindowedJob(job, img));
    ExpectSkipPlacement(job, img, 10);
}

TEST_P(ProgramTest, ReadBringsTheImageBackThroughTheScheme) {
    Job job(GetParam());
    const auto img = MakeImage(3, 11);
    job.host().set_image(img);
    ASSERT_FALSE(job.init().raised);
    ASSERT_FALSE(job.power_up().raised);
    ASSERT_EQ(job.erase(), 0);
    ASSERT_EQ(job.program(0, 3).answer, 0);
    // Only DUT 2 (socket 2): the single-socket port reads one socket.
    for (int s : {1, 3, 4}) job.host().SktStatusSet(SKT_DISABLE, s);
    // The four sockets were programmed together, but three are disabled by now, so the window
    // receives one chip's copy. It must come back in image order whatever blocks the scheme
    // skipped.
    ImagePageInfo& w = job.host().read_window(0, 3);
    const auto r = job.op("Read", Op::READ, [&] { return job.eng->Read(w); });
    ASSERT_FALSE(r.raised) << r.error.message;
    ASSERT_EQ(r.answer, 0);
    EXPECT_EQ(std::memcmp(w.beg_data_p, img.data(), img.size()), 0);
    EXPECT_TRUE(job.eng->m_bReadDone);
}

TEST_P(ProgramTest, ProgramFailureFailsOnlyItsSocket) {
    Job job(GetParam());
    // Refitting with an empty list gives this chip no bad blocks, so logical block 1 is physical
    // block 1 and the planted failure lies inside the image.
    job.fit(2, {}, sim::FaultPlan{}.program_fail(1, 5));
    const auto img = MakeImage(3, 3);
    job.host().set_image(img);
    ASSERT_FALSE(job.init().raised);
    ASSERT_FALSE(job.power_up().raised);
    ASSERT_EQ(job.erase(), 0);
    const auto r = job.program(0, 3);
    ASSERT_FALSE(r.raised) << r.error.message;
    EXPECT_EQ(r.answer, 0);
    // Verify runs before the fail list is read because the page-list controller does not report
    // the failed page during program; its verify finds it. The address is then 4096 + 5 = 4101,
    // against 4102 on the standard controller.
    const auto vr = job.verify(0, 3);
    const auto fails = job.fails();
    ASSERT_FALSE(fails.empty());
    EXPECT_EQ(fails[0].mask, 0x4);
    if (GetParam() == Variant::Standard) {
        // Reported when the next page starts, with that page's address.
        EXPECT_EQ(fails[0].op, Op::PROGRAM);
        EXPECT_EQ(fails[0].address, 1u << 12 | 6u);
    } else {
        EXPECT_EQ(fails[0].op, Op::VERIFY);
        EXPECT_EQ(fails[0].address, 1u << 12 | 5u);
    }
    EXPECT_EQ(vr.answer, 0);
    // The other sockets hold the image.
    EXPECT_EQ(std::memcmp(job.chip(0).store().page(0, 0), img.data(), kPage), 0);
}

TEST_P(ProgramTest, EraseFailureReportsEraseAtTheBlock) {
    Job job(GetParam());
    // The image has one block, yet the failure at block 12 is met: erase does not stop at the end
    // of the image. The reported address is 12 << 12 = 49152.
    job.fit(1, {}, sim::FaultPlan{}.erase_fail(12));
    job.host().set_image(MakeImage(1, 1));
    ASSERT_FALSE(job.init().raised);
    ASSERT_FALSE(job.power_up().raised);
    EXPECT_EQ(job.erase(), 0);
    const auto fails = job.fails();
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].op, Op::ERASE);
    EXPECT_EQ(fails[0].mask, 0x2);
    EXPECT_EQ(fails[0].address, 12u << 12);
}

TEST_P(ProgramTest, BlankCheckFindsAStuckBit) {
    Job job(GetParam());
    job.fit(2, {}, sim::FaultPlan{}.stuck_zero(2, 7, 100, 0x10));
    job.host().set_image(MakeImage(4, 1));
    ASSERT_FALSE(job.init().raised);
    ASSERT_FALSE(job.power_up().raised);
    EXPECT_EQ(job.blank(), 0);
    const auto fails = job.fails();
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].op, Op::BLANKCHECK);
    EXPECT_EQ(fails[0].mask, 0x4);
    // Block 2, page 7 is 8192 + 7 = 8199. The standard controller adds the byte position, 8199 +
    // 100 = 8299, while the page-list controller reports the page alone. The position is added
    // into the page bits, so page and byte cannot be told apart from the sum.
    const uint32_t page = 2u << 12 | 7u;
    if (GetParam() == Variant::Standard) EXPECT_EQ(fails[0].address, page + 100u);
    else EXPECT_EQ(fails[0].address, page);
}

TEST(ProgramPaths, StandardAndPageListControllersWriteTheSameChips) {
    const auto img = MakeImage(5, 21);
    // Twelve blocks per chip are collected for a five-block image, so that skipped blocks and the
    // blocks behind the image are compared as well.
    std::vector<std::vector<uint8_t>> contents[2];
    for (int v = 0; v < 2; ++v) {
        Job job(v == 0 ? Variant::Standard : Variant::PageList);
        job.host().set_image(img);
        ASSERT_FALSE(job.init().raised);
        ASSERT_FALSE(job.power_up().raised);
        ASSERT_EQ(job.erase(), 0);
        ASSERT_EQ(job.program(0, 5).answer, 0);
        for (int d = 0; d < 4; ++d)
            for (uint32_t b = 0; b < 12; ++b)
                for (uint32_t p = 0; p < kPages; ++p) {
                    const uint8_t* q = job.chip(d).store().page(b, p);
                    contents[v].emplace_back(q, q + kPage);
                }
    }
    EXPECT_TRUE(contents[0] == contents[1]);
}

TEST(ProgramPaths, InterleavedVerifyReportsTheFailingPageWhileProgramming) {
    Job job(Variant::PageList);
    job.fit(2, {}, sim::FaultPlan{}.program_fail(1, 5));
    // With this setting program() also verifies, so the page-list controller reports the bad page
    // as a VERIFY failure during program and not in a later step.
    job.host().set_setting("Verify After Programming", 1);
    job.host().set_image(MakeImage(3, 3));
    ASSERT_FALSE(job.init().raised);
    ASSERT_FALSE(job.power_up().raised);
    ASSERT_EQ(job.erase(), 0);
    ASSERT_EQ(job.program(0, 3).answer, 0);
    auto fails = job.fails();
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].op, Op::VERIFY);
    EXPECT_EQ(fails[0].mask, 0x4);
    EXPECT_EQ(fails[0].address, 1u << 12 | 5u);
    // The program-and-verify operation's separate verify is left out.
    ImagePageInfo& w = job.host().window(0, 3, false);
    const auto r = job.op("Verify", Op::PROG_VERIFY_PRE_SEC, [&] { return job.eng->Verify(w); });
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(job.fails().size(), 1u);
}

TEST(ProgramPaths, PerSocketPagesSkipTheSocketWithoutData) {
    for (Variant v : {Variant::Standard, Variant::PageList}) {
        enginetest::RegisterTestScheme();
        Job job(v, enginetest::TestScheme::kId);
        job.fit_all();  // the test scheme maps without skipping
        const auto img = MakeImage(2, 9);
        job.host().set_image(img);
        // Page 3 of block 1 per socket: DUT 1 has none, the others a buffer
        // of their own.
        static std::vector<uint8_t> own[4];
        // The buffers in use hold 0x10, 0x12 and 0x13, so a mix-up between sockets would show.
        // Being static, they outlive the job that is given their pointers, and the hook can use
        // them without a capture.
        for (int d = 0; d < 4; ++d) own[d].assign(kPage, static_cast<uint8_t>(0x10 + d));
        enginetest::g_scheme.page_data = [](BadBlockMgr& base, uint32_t b, uint32_t p, BadBlockMgr::DATA_MODE_E& mode,
                                            uint8_t** data, ImagePageInfo& w) {
            // The qualified call runs the base version without virtual dispatch and fills in the
            // normal page data. The hook then replaces it for one page, where a null entry means
            // that the socket gets nothing written.
            base.BadBlockMgr::PageDataGet(b, p, mode, data, w);
            if (b != 1 || p != 3) return;
            mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
            for (int d = 0; d < 4; ++d) data[d] = d == 1 ? nullptr : own[d].data();
        };
        ASSERT_FALSE(job.init().raised);
        ASSERT_FALSE(job.power_up().raised);
        ASSERT_EQ(job.erase(), 0);
        ASSERT_EQ(job.program(0, 2).answer, 0) << enginetest::variant_name(v);
        EXPECT_EQ(job.verify(0, 2).answer, 0);
        for (const auto& f : job.fails())
            ADD_FAILURE() << enginetest::variant_name(v) << " op " << f.op << " mask " << int(f.mask) << " at "
                          << f.address;
        for (int d = 0; d < 4; ++d) {
            // Identity mapping: logical 1 is block 1 (the test scheme does not skip).
            const uint8_t* q = job.chip(d).store().page(1, 3);
            // The page without data stays at 0xFF, and the verify above must accept that. Page 4
            // then shows that the following page goes back to the shared image data.
            if (d == 1) EXPECT_TRUE(std::all_of(q, q + kPage, [](uint8_t x) { return x == 0xFF; }));
            else EXPECT_EQ(std::memcmp(q, own[d].data(), kPage), 0) << d;
            EXPECT_EQ(std::memcmp(job.chip(d).store().page(1, 4), img.data() + kBlock + 4 * kPage, kPage), 0);
        }
        // The hooks are global, so this one would otherwise act in the next round and in later
        // tests.
        enginetest::g_scheme = {};
    }
}

TEST(ProgramPaths, NoneSchemePutsLogicalBlockLOnBlockLOfEverySocket) {
    Job job(Variant::PageList, 0);
    // Handling type 0 skips nothing, so the chips are fitted without bad blocks. Block b must then
    // hold the image bytes from b * kBlock on; page 17 serves as the sample.
    job.fit_all();
    const auto img = MakeImage(4, 13);
    job.host().set_image(img);
    ASSERT_FALSE(job.init().raised);
    ASSERT_FALSE(job.power_up().raised);
    ASSERT_EQ(job.erase(), 0);
    ASSERT_EQ(job.program(0, 4).answer, 0);
    ASSERT_EQ(job.verify(0, 4).answer, 0);
    for (int d = 0; d < 4; ++d)
        for (uint32_t b = 0; b < 4; ++b)
            EXPECT_EQ(std::memcmp(job.chip(d).store().page(b, 17), img.data() + size_t(b) * kBlock + 17 * kPage, kPage),
                      0);
}

TEST(ProgramPaths, FirstProgramWritesTheMarksTheSchemeAskedFor) {
    enginetest::RegisterTestScheme();
    Job job(Variant::Standard, enginetest::TestScheme::kId);
    job.fit_all();
    enginetest::g_scheme.mark_result = 0;
    // Block 50 is to be marked on index 1 alone. It lies outside the two-block image, so a changed
    // byte there comes from the marking.
    enginetest::g_scheme.mark_list[1] = {50};
    job.host().set_image(MakeImage(2, 2));
    ASSERT_FALSE(job.init().raised);
    ASSERT_FALSE(job.power_up().raised);
    ASSERT_EQ(job.program(0, 2).answer, 0);
    EXPECT_EQ(job.chip(1).store().page(50, 0)[2048], 0x00);
    EXPECT_EQ(job.chip(0).store().page(50, 0)[2048], 0xFF);
    ASSERT_EQ(job.program(0, 2).answer, 0);  // a second call writes no marks
    ASSERT_FALSE(job.power_down().raised);
    // Power-down reads the marks again. The one that the engine wrote on block 50 must count as
    // known, or it would be reported here as a change since power-up.
    EXPECT_FALSE(enginetest::contains(job.log(), "Inconsistent Bad Block Info")) << job.log();
    EXPECT_TRUE(job.fails().empty());
}

TEST(ProgramPaths, VerifyAllowsTheJobsBitErrorsPerPage) {
    struct Case {
        uint8_t flip;  // bits flipped in one byte of one page on DUT 1
        bool fails;
    };
    // 0x03 flips two bits, which the limit of 2 still allows; 0x07 flips three and must fail the
    // socket on both controllers.
    for (const Case c : {Case{0x03, false}, Case{0x07, true}}) {
        for (Variant v : {Variant::Standard, Variant::PageList}) {
            Job job(v);
            job.fit(1, kBad[1], sim::FaultPlan{}.read_flip(0, 9, 40, c.flip));
            job.host().set_setting("Error bits allowed in one page", 2);
            job.host().set_image(MakeImage(1, 4));
            ASSERT_FALSE(job.init().raised);
            ASSERT_FALSE(job.power_up().raised);
            ASSERT_EQ(job.erase(), 0);
            ASSERT_EQ(job.program(0, 1).answer, 0);
            EXPECT_EQ(job.verify(0, 1).answer, 0);
            const auto fails = job.fails();
            EXPECT_EQ(fails.size(), c.fails ? 1u : 0u) << int(c.flip) << " " << enginetest::variant_name(v);
            if (!fails.empty()) {
                EXPECT_EQ(fails[0].op, Op::VERIFY);
                EXPECT_EQ(fails[0].mask, 0x2);
            }
        }
    }
}

TEST(ProgramPaths, FillBadBlockWithZeroFillsTheFactoryBadBlocksOnTheirSockets) {
    Job job(Variant::Standard);
    job.host().set_setting("Fill bad block with zero", 1);
    job.host().set_image(MakeImage(2, 2));
    ASSERT_FALSE(job.init().raised);
    ASSERT_FALSE(job.power_up().raised);
    // The fill runs as part of program(). Writing to blocks that are bad must not fail their
    // sockets, hence the empty fail list at the end.
    ASSERT_EQ(job.program(0, 2).answer, 0);
    for (int d = 0; d < 4; ++d)
        for (uint32_t b : kBad[d])
            for (uint32_t p = 0; p < 2; ++p) {
                const uint8_t* q = job.chip(d).store().page(b, p);
                EXPECT_TRUE(std::all_of(q, q + kPage, [](uint8_t x) { return x == 0; })) << d << " " << b;
            }
    EXPECT_TRUE(job.fails().empty());
}

TEST(ProgramPaths, PreProgramBlocksAreWrittenFirstAndLeaveTheProgramListUntilPowerUp) {
    enginetest::RegisterTestScheme();
    for (Variant v : {Variant::Standard, Variant::PageList}) {
        SCOPED_TRACE(enginetest::variant_name(v));
        enginetest::g_scheme = {};
        Job job(v, enginetest::TestScheme::kId);
        job.fit_all();
        enginetest::g_scheme.pre_prog = {1, 3000};  // 3000: past the image, programmed with 0xFF
        const auto img = MakeImage(3, 8);
        job.host().set_image(img);
        ASSERT_FALSE(job.init().raised);
        ASSERT_FALSE(job.power_up().raised);
        ASSERT_EQ(job.erase(), 0);
        const auto pr = job.program(0, 3);
        for (const auto& f : job.fails())
            ADD_FAILURE() << "op " << f.op << " mask " << int(f.mask) << " at " << f.address;
        ASSERT_EQ(pr.answer, 0) << pr.error.message;
        for (int d = 0; d < 4; ++d) {
            EXPECT_EQ(std::memcmp(job.chip(d).store().page(1, 30), img.data() + kBlock + 30 * kPage, kPage), 0) << d;
            EXPECT_EQ(std::memcmp(job.chip(d).store().page(2, 30), img.data() + 2 * kBlock + 30 * kPage, kPage), 0)
                << d;
        }
        // Block 1 was written ahead of the others and is taken off the list, so the main pass does
        // not program it again. The next power-up must put it back exactly once.
        const auto list = job.host().block_usage(1);
        EXPECT_EQ(std::count(list.begin(), list.end(), 1u), 0);
        ASSERT_FALSE(job.power_down().raised);
        ASSERT_FALSE(job.power_up().raised);
        const auto again = job.host().block_usage(1);
        EXPECT_EQ(std::count(again.begin(), again.end(), 1u), 1);
        EXPECT_TRUE(job.fails().empty());
    }
}

TEST(ProgramPaths, SchemeMappedEraseErasesOnlyTheMappedListedBlocks) {
    enginetest::RegisterTestScheme();
    Job job(Variant::Standard, enginetest::TestScheme::kId);
    job.fit_all();
    enginetest::g_scheme.bbm_erase = 1;
    // Logical 1 maps to 101. Of the three blocks spoiled below, 101 is listed and must be erased;
    // 100 belongs to logical 0, which is not listed, and 5 would be hit by an erase of the whole
    // chip.
    enginetest::g_scheme.translate = [](uint32_t l, uint32_t* p) {
        for (int d = 0; d < 4; ++d) p[d] = l + 100;
    };
    job.host().set_image(MakeImage(2, 2));
    for (int d = 0; d < 4; ++d)
        for (uint32_t b : {5u, 100u, 101u}) job.chip(d).store().page_w(b, 0)[7] = 0x12;
    job.host().set_block_usage(0, {1});
    ASSERT_FALSE(job.init().raised);
    ASSERT_FALSE(job.power_up().raised);
    ASSERT_EQ(job.erase(), 0);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(job.chip(d).store().page(101, 0)[7], 0xFF);
        EXPECT_EQ(job.chip(d).store().page(100, 0)[7], 0x12);
        EXPECT_EQ(job.chip(d).store().page(5, 0)[7], 0x12);
    }
}

TEST(ProgramPaths, HandlingType88MarksEveryPageOfTheFactoryBadBlocks) {
    Job job(Variant::Standard, 88);
    const std::vector<uint32_t> bad[4] = {{12}, {}, {15, 20}, {}};
    for (int d = 0; d < 4; ++d) job.fit(d, bad[d]);
    job.host().set_image(MakeImage(2, 2));
    ASSERT_FALSE(job.init().raised);
    ASSERT_FALSE(job.power_up().raised);
    ASSERT_EQ(job.program(0, 2).answer, 0);
    for (int d = 0; d < 4; ++d)
        for (uint32_t b : bad[d])
            for (uint32_t p : {0u, 1u, 33u, 63u}) {
                const uint8_t* q = job.chip(d).store().page(b, p);
                // The marks start at 2048 + 5 and repeat 16 bytes apart: 2053, 2069, 2085, 2101.
                // Byte 100 lies in the main area and must keep its 0xFF.
                for (uint32_t at : {2053u, 2069u, 2085u, 2101u}) EXPECT_EQ(q[at], 0x00) << d << " " << b << " " << p;
                EXPECT_EQ(q[100], 0xFF);
            }
    // Block 12 is bad on chip 0 but good on chip 1, so it must stay unmarked there.
    EXPECT_EQ(job.chip(1).store().page(12, 5)[2053], 0xFF);
    EXPECT_TRUE(job.fails().empty());
}

TEST(ProgramPaths, OnChipEccLeavesTheSpareOutOfTheCompare) {
    for (uint32_t ecc : {0u, 1u}) {
        for (Variant v : {Variant::Standard, Variant::PageList}) {
            Job job(v);
            // Byte 2100 lies past the 2048 main bytes, in the spare. Its eight flipped bits fail
            // the page while the ECC setting is 0 and go unnoticed when it is 1.
            job.fit(2, kBad[2], sim::FaultPlan{}.read_flip(0, 3, 2100, 0xFF));
            job.host().set_setting("Hardware ECC", ecc);
            job.host().set_image(MakeImage(1, 6));
            ASSERT_FALSE(job.init().raised);
            ASSERT_FALSE(job.power_up().raised);
            ASSERT_EQ(job.erase(), 0);
            ASSERT_EQ(job.program(0, 1).answer, 0);
            EXPECT_EQ(job.verify(0, 1).answer, 0);
            EXPECT_EQ(job.fails().size(), ecc ? 0u : 1u) << ecc << " " << enginetest::variant_name(v);
        }
    }
}

TEST(ProgramPaths, OperatorStopAnswers1) {
    Job job(Variant::Standard);
    job.host().set_image(MakeImage(3, 5));
    ASSERT_FALSE(job.init().raised);
    ASSERT_FALSE(job.power_up().raised);
    // The stop is armed after power-up and hits the PROGRAM operation. The answer 1 sets it apart
    // from a socket failure, which still answers 0.
    job.host().stop_at(Op::PROGRAM, 1);
    EXPECT_EQ(job.program(0, 3).answer, 1);
}

}  // namespace
