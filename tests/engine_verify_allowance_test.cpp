// The scheme's verify allowances: bit errors per page (the lower of the job's
// and the scheme's) and, on the page-list controller, a budget per block.
#include <gtest/gtest.h>

#include "engine_rig.h"

namespace {

using enginetest::g_scheme;
using enginetest::Job;
using enginetest::Variant;
using Op = AlgorithmTypes::DEV_OP_E;

struct Flip {  // bits flipped on reads of block 0 of DUT 1
    uint32_t page, byte;
    uint8_t mask;
};

// Programs a one-block image through the test scheme and verifies it with
// the given flips on DUT 1 (separately, or while programming); answers the
// socket failures.
std::vector<sim::SocketFailRecord> VerifyWithFlips(Variant v, const std::vector<Flip>& flips, bool interleaved) {
    Job job(v, enginetest::TestScheme::kId);
    sim::FaultPlan plan;
    for (const Flip& f : flips) plan.read_flip(0, f.page, f.byte, f.mask);
    for (int d = 0; d < 4; ++d) job.fit(d, {}, d == 1 ? plan : sim::FaultPlan{});
    job.host().set_setting("Error bits allowed in one page", 8);
    job.host().set_setting("Verify After Programming", interleaved ? 1 : 0);
    job.host().set_image(enginetest::MakeImage(1, 4));
    EXPECT_FALSE(job.init().raised);
    EXPECT_FALSE(job.power_up().raised);
    EXPECT_EQ(job.erase(), 0);
    EXPECT_EQ(job.program(0, 1).answer, 0);
    if (interleaved) return job.fails();
    const auto r = job.verify(0, 1);
    EXPECT_FALSE(r.raised) << r.error.message;
    EXPECT_EQ(r.answer, 0);
    return job.fails();
}

enum class Path { Standard, PageList, PageListInterleaved };

void AllowanceCases(std::initializer_list<Path> paths) {
    enginetest::RegisterTestScheme();
    struct Case {
        const char* name;
        bool page_list_only;  // the standard controller has no block budget
        uint32_t per_sector, budget;
        std::vector<Flip> flips;
        int fail_page;  // -1: no failure
    };
    const Case cases[] = {
        {"within the scheme's allowance", false, 2, 0xFFFFFFFFu, {{9, 40, 0x03}}, -1},
        {"beyond the scheme's allowance", false, 2, 0xFFFFFFFFu, {{9, 40, 0x07}}, 9},
        {"the job's allowance below the scheme's", false, 20, 0xFFFFFFFFu, {{9, 40, 0xFF}, {9, 41, 0x01}}, 9},
        {"within the block budget", true, 0xFFFFFFFFu, 4, {{5, 40, 0x03}, {9, 40, 0x03}}, -1},
        {"the budget spent by earlier pages", true, 0xFFFFFFFFu, 3, {{5, 40, 0x03}, {9, 40, 0x03}}, 9},
    };
    for (const Case& c : cases)
        for (Path path : paths) {
            const Variant v = path == Path::Standard ? Variant::Standard : Variant::PageList;
            if (c.page_list_only && v == Variant::Standard) continue;
            SCOPED_TRACE(std::string(c.name) + " path " + std::to_string(static_cast<int>(path)));
            g_scheme = {};
            g_scheme.per_sector = c.per_sector;
            g_scheme.block_budget = c.budget;
            const auto fails = VerifyWithFlips(v, c.flips, path == Path::PageListInterleaved);
            if (c.fail_page < 0) {
                EXPECT_TRUE(fails.empty());
                continue;
            }
            ASSERT_EQ(fails.size(), 1u);
            EXPECT_EQ(fails[0].op, Op::VERIFY);
            EXPECT_EQ(fails[0].mask, 0x2);
            EXPECT_EQ(fails[0].address, static_cast<uint32_t>(c.fail_page));  // block 0
        }
}

TEST(VerifyAllowance, SchemeAllowancePerPageAndBudgetPerBlock) { AllowanceCases({Path::Standard, Path::PageList}); }

// The page compared while programming is counted under the data compare mask,
// not the status mask (3 flipped bits count as 3, not 1).
TEST(VerifyAllowance, SchemeAllowanceWhileProgramming) { AllowanceCases({Path::PageListInterleaved}); }

TEST(VerifyAllowance, BlockBudgetIsRefusedOnTheStandardController) {
    enginetest::RegisterTestScheme();
    g_scheme.block_budget = 10;
    Job job(Variant::Standard, enginetest::TestScheme::kId);
    job.fit_all();
    job.host().set_image(enginetest::MakeImage(1, 4));
    ASSERT_FALSE(job.init().raised);
    ASSERT_FALSE(job.power_up().raised);
    ASSERT_EQ(job.program(0, 1).answer, 0);
    const auto r = job.verify(0, 1);
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.error.code, 552);
}

}  // namespace
