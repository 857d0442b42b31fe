// MLC3 (ID 139) end to end: erased image pages are left out of a
// program-only job and written in a program-and-verify job.
#include "scheme_job_rig.h"
#include "support/skip_oracle.h"

using namespace skip2job;

// Runs the same job twice, with and without verify, and compares what each chip was programmed
// with. The image has two erased pages, and the chip's own record of programmed pages shows
// whether they were sent or left out.
TEST(Scheme139Job, ErasedPagesSkippedOnlyUnderProgram) {
    const std::map<int, std::vector<uint32_t>> bad = {{1, {1}}, {2, {}}, {3, {}}, {4, {0}}};
    const std::vector<std::pair<uint32_t, uint32_t>> erased = {{1, 5}, {2, 7}};
    for (const char* ops : {"[\"program\"]", "[\"program\", \"verify\"]"}) {
        SCOPED_TRACE(ops);
        const bool program_only = std::string(ops) == "[\"program\"]";
        SchemeJob job;
        job.Image(4, erased);
        JobResult r = job.Run(JobToml(ops, {{"Bad block handling type", 139}}, bad));
        ASSERT_EQ(r.status, bad.at(4).empty() ? 0 : 1) << r.output;  // block 0 bad on socket 4
        for (int s : {1, 2, 3}) {
            EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>()) << s;
            const auto facts = job.ChipFacts(s);
            for (auto [b, p] : erased) {
                // Socket 1 has block 1 bad, so its image block 1 is looked for on chip block 2.
                const uint32_t phys = skiporacle::Place(bad.at(s), b);
                EXPECT_EQ(facts.programs.count({phys, p}), program_only ? 0u : 1u) << s << " " << b;
                // The page reads 0xFF whether it was programmed or not, so only the count above
                // tells the two jobs apart.
                EXPECT_EQ(job.ChipPage(s, phys, p), std::vector<uint8_t>(kPageBytes, 0xFF));
                EXPECT_EQ(facts.programs.count({phys, p + 1}), 1u);
                EXPECT_EQ(job.ChipPage(s, phys, p + 1), ImagePage(b, p + 1));
            }
        }
    }
}
