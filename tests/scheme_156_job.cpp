// Mixed-style partitions end to end: a skip partition and an in-place BB map
// partition programmed and verified on four chips with different bad blocks.
#include "scheme_job_rig.h"
#include "schemes/partition/RsGf1024.h"
#include "support/skip_oracle.h"

using namespace skip2job;

TEST(Scheme156Job, SkipAndTablePartitions) {
    SchemeJob job;
    job.Image(14);
    const std::map<int, std::vector<uint32_t>> bad = {{1, {2}}, {2, {}}, {3, {11}}, {4, {5, 12}}};
    const std::map<std::string, uint32_t> settings = {
        {"Bad block handling type", 156},   {"QMP Partition 1 Start", 0},  {"QMP Partition 1 End", 9},
        {"QMP Partition 1 Length", 8},      {"QMP Partition 1 Style", 1},  {"QMP Partition 2 Start", 10},
        {"QMP Partition 2 End", 13},        {"QMP Partition 2 Length", 4}, {"QMP Partition 2 Style", 3},
        {"QMP Partition 2 maxBB", 1},
    };
    JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, bad));
    ASSERT_EQ(r.status, 0) << r.output << r.report.dump(1);
    const RsGf1024 rs;
    for (const auto& [s, list] : bad) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>());
        const auto facts = job.ChipFacts(s);
        for (uint32_t l = 0; l < 8; ++l) {
            const uint32_t phys = skiporacle::Place(list, l);
            EXPECT_EQ(facts.programs.count({phys, 0}), 1u) << l;
            EXPECT_EQ(job.ChipPage(s, phys, 0), ImagePage(l, 0)) << l;
            EXPECT_EQ(job.ChipPage(s, phys, 63), ImagePage(l, 63)) << l;
        }
        // The socket's table: two bits per block, 00 for its bad blocks.
        std::vector<uint8_t> table(512, 0xFF);
        for (uint32_t b : list) table[b / 4] = static_cast<uint8_t>(table[b / 4] & ~(3u << (2 * (b % 4))));
        uint8_t parity[10];
        rs.Parity(table.data(), 512, parity);
        for (uint32_t b = 10; b < 14; ++b) {
            const bool is_bad = std::find(list.begin(), list.end(), b) != list.end();
            EXPECT_EQ(facts.programs.count({b, 0}), is_bad ? 0u : 1u) << b;
            if (is_bad) continue;
            const std::vector<uint8_t> page = job.ChipPage(s, b, 0);
            EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 512), table) << b;
            EXPECT_EQ(std::string(page.begin() + 514, page.begin() + 518), "1tbB");
            EXPECT_EQ(std::vector<uint8_t>(page.begin() + 518, page.begin() + 528),
                      std::vector<uint8_t>(parity, parity + 10));
            EXPECT_EQ(page[512], ImagePage(b, 0)[512]);
            EXPECT_EQ(job.ChipPage(s, b, 1), ImagePage(b, 1)) << b;
        }
        // Image blocks 8 and 9 lie in no partition: never written.
        EXPECT_EQ(facts.programs.count({skiporacle::Place(list, 8), 1}), 0u);
    }

    // The next job on these chips takes its bad blocks from the tables
    // (detection 1: a socket whose table cannot be read fails) and verifies.
    auto again = settings;
    again["bad block detection"] = 1;
    r = job.Run(JobToml("[\"verify\"]", again, bad));
    ASSERT_EQ(r.status, 0) << r.output << r.report.dump(1);
    EXPECT_FALSE(Logged(r.report, "BB mark style As error met\n"));
    for (const auto& [s, list] : bad) EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>()) << s;
}
