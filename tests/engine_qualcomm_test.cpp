// The Qualcomm-style scheme (ID 6) end to end: the same placement as the
// plain skip scheme on four chips with different factory-bad blocks.
#include <gtest/gtest.h>

#include "engine_rig.h"

namespace {

using enginetest::Variant;

class QualcommJob : public ::testing::TestWithParam<Variant> {};
INSTANTIATE_TEST_SUITE_P(Controllers, QualcommJob, ::testing::Values(Variant::Standard, Variant::PageList),
                         [](const auto& info) { return enginetest::variant_name(info.param); });

TEST_P(QualcommJob, ImageLandsOnEachSocketsGoodBlocks) {
    enginetest::Job job(GetParam(), 6);
    const auto img = enginetest::MakeImage(10, 31);
    ASSERT_NO_FATAL_FAILURE(enginetest::RunWindowedJob(job, img));
    enginetest::ExpectSkipPlacement(job, img, 10);
}

}  // namespace
