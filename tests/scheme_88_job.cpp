// ID 88 end to end: the first Program marks every page of each factory-bad
// block; a bad block in blocks 0 to 9 fails its socket at power-up.
#include "scheme_job_rig.h"
#include "support/skip_oracle.h"

using namespace skip2job;

TEST(Scheme88Job, MarksEveryPageOfTheBadBlocksAndSkipsThem) {
    SchemeJob job;
    job.Image(16);
    const std::map<int, std::vector<uint32_t>> bad = {{1, {12, 20}}, {2, {}}, {3, {15}}, {4, {5}}};
    JobResult r = job.Run(JobToml("[\"erase\", \"program\", \"verify\"]", {{"Bad block handling type", 88}}, bad));
    ASSERT_EQ(r.status, 1) << r.output;
    EXPECT_FALSE(r.report["sockets"]["4"]["passed"].get<bool>());
    EXPECT_EQ(r.report["sockets"]["4"]["fail"]["op"], "READ");
    EXPECT_EQ(r.report["sockets"]["4"]["fail"]["address"], 5 * 4096 + 2048);
    std::vector<uint8_t> mark(kPageBytes, 0xFF);
    for (uint32_t at : {2053u, 2069u, 2085u, 2101u}) mark[at] = 0x00;
    for (int s = 1; s <= 3; ++s) {
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>()) << s;
        for (uint32_t b : bad.at(s)) {
            for (uint32_t p = 1; p < kPages; ++p) EXPECT_EQ(job.ChipPage(s, b, p), mark) << s << " " << b << " " << p;
            std::vector<uint8_t> page0 = mark;
            page0[2048] = 0x00;  // the factory mark stays
            EXPECT_EQ(job.ChipPage(s, b, 0), page0);
        }
        for (uint32_t l = 0; l < 16; ++l)
            for (uint32_t p : {0u, 63u})
                EXPECT_EQ(job.ChipPage(s, skiporacle::Place(bad.at(s), l), p), ImagePage(l, p)) << s << " " << l;
    }
}
