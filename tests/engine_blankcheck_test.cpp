// Blank check with the scheme choosing the sockets per block: a socket for
// which the scheme gives no page 0 of a block is left out of that block.
#include <gtest/gtest.h>

#include "engine_rig.h"

namespace {

using enginetest::g_scheme;
using enginetest::Job;
using enginetest::Variant;
using Op = AlgorithmTypes::DEV_OP_E;

class DisturbBlankCheck : public ::testing::TestWithParam<Variant> {};
INSTANTIATE_TEST_SUITE_P(Controllers, DisturbBlankCheck, ::testing::Values(Variant::Standard, Variant::PageList),
                         [](const auto& info) { return enginetest::variant_name(info.param); });

TEST_P(DisturbBlankCheck, OnlyTheSocketsTheSchemeGivesDataAreChecked) {
    enginetest::RegisterTestScheme();
    g_scheme.disturb = 1;
    // Block 1: no page for DUT 2; block 2: no page for any socket; block 3:
    // every socket.
    static std::vector<uint8_t> page(enginetest::kPage, 0x5A);
    g_scheme.page_data = [](BadBlockMgr&, uint32_t b, uint32_t, BadBlockMgr::DATA_MODE_E& mode, uint8_t** data,
                            ImagePageInfo&) {
        mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
        for (int d = 0; d < 4; ++d) data[d] = b == 2 || (b == 1 && d == 2) ? nullptr : page.data();
    };
    Job job(GetParam(), enginetest::TestScheme::kId);
    // A stuck bit on DUT 2 in blocks 1, 2 and 3, on DUT 0 in block 1.
    job.fit(2, {}, sim::FaultPlan{}.stuck_zero(1, 4, 8, 0x01).stuck_zero(2, 4, 8, 0x01).stuck_zero(3, 4, 8, 0x01));
    job.fit(0, {}, sim::FaultPlan{}.stuck_zero(1, 6, 8, 0x01));
    for (int d : {1, 3}) job.fit(d);
    job.host().set_image(enginetest::MakeImage(4, 1));
    ASSERT_FALSE(job.init().raised);
    ASSERT_FALSE(job.power_up().raised);
    EXPECT_EQ(job.blank(), 0);
    const auto fails = job.fails();
    ASSERT_EQ(fails.size(), 2u);
    EXPECT_EQ(fails[0].op, Op::BLANKCHECK);
    EXPECT_EQ(fails[0].mask, 0x1);
    EXPECT_EQ(fails[0].address >> 12, 1u);
    EXPECT_EQ(fails[1].op, Op::BLANKCHECK);
    EXPECT_EQ(fails[1].mask, 0x4);
    EXPECT_EQ(fails[1].address >> 12, 3u);
}

}  // namespace
