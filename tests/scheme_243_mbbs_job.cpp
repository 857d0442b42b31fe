// Multi bad block scheme multi partition style (ID 243) end to end: an
// in-place, a paired and a skipped partition on four simulated chips with
// different bad blocks; blocks without a device block are written nowhere.
#include <set>

#include "scheme_job_rig.h"
#include "support/skip_oracle.h"

using namespace skip2job;

TEST(MbbsJob, EachRangeKeepsItsRuleOnEverySocket) {
    const std::map<std::string, uint32_t> settings = {
        {"Bad block handling type", 243},
        {"ALG_MBBS: Partition 0 Start", 1},  {"ALG_MBBS: Partition 0 Length", 4},  {"ALG_MBBS: Partition 0 Size", 4},
        {"ALG_MBBS: Partition 1 Start", 6},  {"ALG_MBBS: Partition 1 Length", 4},  {"ALG_MBBS: Partition 1 Size", 4},
        {"ALG_MBBS: Partition 2 Start", 10}, {"ALG_MBBS: Partition 2 Length", 5}, {"ALG_MBBS: Partition 2 Size", 8},
    };
    const std::map<int, std::vector<uint32_t>> bad = {{1, {}}, {2, {3}}, {3, {7, 12}}, {4, {9, 10, 11}}};
    SchemeJob job;
    job.Image(18);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, bad));
    ASSERT_EQ(r.status, 0) << r.output;
    for (const auto& [s, list] : bad) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>());
        const std::set<uint32_t> is_bad(list.begin(), list.end());
        std::map<uint32_t, uint32_t> want;  // device block -> image block
        for (uint32_t k = 1; k <= 4; ++k)
            if (!is_bad.count(k)) want[k] = k;
        for (uint32_t k = 6; k <= 9; k += 2)
            if (!is_bad.count(k) && !is_bad.count(k + 1)) want[k] = k, want[k + 1] = k + 1;
        for (uint32_t k = 10; k < 15; ++k) want[skiporacle::Place(list, k, 10)] = k;
        std::set<uint32_t> written;
        for (const auto& [bp, count] : job.ChipFacts(s).programs) written.insert(bp.first);
        std::set<uint32_t> want_blocks;
        for (const auto& [phys, image_block] : want) {
            want_blocks.insert(phys);
            for (uint32_t pg : {0u, kPages - 1}) EXPECT_EQ(job.ChipPage(s, phys, pg), ImagePage(image_block, pg)) << phys;
        }
        EXPECT_EQ(written, want_blocks);
    }
}
