// Skip-partition schemes end to end: program and verify on four simulated
// chips with different bad blocks; each partition's data lands on the good
// blocks counted from its first block, blocks the scheme withdraws stay
// unprogrammed, and a socket short of spare blocks fails with its line.
#include <array>
#include <functional>
#include <set>

#include "scheme_job_rig.h"
#include "support/skip_oracle.h"

using namespace skip2job;

namespace {

// One logical block as the chip of a socket must hold it.
struct Placed {
    // Logical block number, which here only serves the failure messages.
    uint32_t logical;
    uint32_t phys;
    uint32_t image_block;  // image block whose pages it holds
};

// One scheme with its settings, bad blocks and expected outcome. `placed` is asked only for
// sockets that are not in `failed`, so it need not describe a socket that runs short. `line` is
// null when no failure is expected.
struct PartJob {
    const char* name;
    int id;
    uint32_t image_blocks;
    std::map<std::string, uint32_t> settings;
    std::map<int, std::vector<uint32_t>> bad;  // socket: factory-bad blocks
    std::vector<int> failed;                   // sockets the scheme fails
    const char* line;                          // event-log line of that failure
    // Blocks written on socket `s` with bad blocks `bad`.
    std::function<std::vector<Placed>(int s, const std::vector<uint32_t>& bad)> placed;
};

// Data blocks [start, start + length) of a partition, skip-placed from start.
void PartData(std::vector<Placed>& out, const std::vector<uint32_t>& bad, uint32_t start, uint32_t length) {
    // Counting starts at the partition's own first block, so bad blocks of an earlier partition do
    // not shift this one. With block 2 bad and start 0, logical 2 goes to block 3.
    for (uint32_t l = start; l < start + length; ++l) out.push_back({l, skiporacle::Place(bad, l, start), l});
}

// Turns {first block, last block, data blocks} into the page-based settings. The setting names
// count partitions from 1, while the expected log lines count from 0.
std::map<std::string, uint32_t> Smp(const std::vector<std::array<uint32_t, 3>>& parts) {
    std::map<std::string, uint32_t> s{{"SMP Partition Number", static_cast<uint32_t>(parts.size())}};
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string n = "SMP Partition " + std::to_string(i + 1);
        s[n + " Start"] = parts[i][0] * kPages;
        // End is inclusive, so last block 7 becomes page 8 * kPages - 1.
        s[n + " End"] = parts[i][1] * kPages + kPages - 1;
        s[n + " Length"] = parts[i][2] * kPages;
    }
    return s;
}

const PartJob kJobs[] = {
    {"skip_partition",
     66,
     16,
     Smp({{0, 7, 4}, {8, 15, 6}}),
     {{1, {2}}, {2, {}}, {3, {9, 10}}, {4, {1, 2, 3, 4, 5}}},
     {4},
     "Not enough blocks in partition 0 on DUT4 \n",
     [](int, const std::vector<uint32_t>& bad) {
         // Both partitions are skipped independently, each from its own start.
         std::vector<Placed> v;
         PartData(v, bad, 0, 4);
         PartData(v, bad, 8, 6);
         return v;
     }},
    {"omap_boot_area",
     120,
     16,
     Smp({{0, 3, 0}, {4, 15, 8}}),
     {{1, {1}}, {2, {}}, {3, {5}}, {4, {2, 3}}},
     {4},
     "Not enough blocks in partition 0 on DUT4 \n",
     [](int, const std::vector<uint32_t>& bad) {
         std::vector<Placed> v;
         // Three copies must fit into blocks 0 to 3, so one bad block is tolerated: socket 1 uses
         // 0, 2 and 3. Socket 4 has two bad blocks there and fails.
         for (uint32_t l = 0; l < 3; ++l) v.push_back({l, skiporacle::Place(bad, l), 0});  // copies of block 0
         PartData(v, bad, 4, 8);
         return v;
     }},
    {"no_omap_first_tail_programmed",
     149,
     16,
     Smp({{0, 7, 4}, {8, 15, 6}}),
     {{1, {2}}, {2, {}}, {3, {9}}, {4, {}}},
     // Socket 1's bad block would push partition 1's programmed tail onto partition 2.
     {1},
     "Not enough blocks in partition 0 on DUT1 \n",
     [](int, const std::vector<uint32_t>& bad) {
         std::vector<Placed> v;
         PartData(v, bad, 0, 8);
         PartData(v, bad, 8, 6);
         return v;
     }},
    {"v21_pairs",
     215,
     16,
     [] {
         // Blocks 8 to 11 are the special range, where a bad block costs its whole pair. Socket 4
         // therefore loses 8, 9 and 12 and keeps 5 blocks for 6, although only two are bad.
         auto s = Smp({{0, 7, 4}, {8, 15, 6}});
         s["SWP: Special Range Start Block"] = 8;
         s["SWP: Special Range End Block"] = 11;
         return s;
     }(),
     {{1, {9}}, {2, {}}, {3, {3}}, {4, {8, 12}}},
     {4},
     "Not enough blocks in partition 1 on DUT4 \n",
     [](int s, const std::vector<uint32_t>& bad) {
         std::vector<Placed> v;
         PartData(v, bad, 0, 4);
         if (s == 1) {
             // Pair 8, 9 is given up whole for the bad block 9.
             for (auto [l, p] :
                  std::vector<std::pair<uint32_t, uint32_t>>{{8, 10}, {9, 11}, {10, 12}, {11, 13}, {12, 14}, {13, 15}})
                 v.push_back({l, p, l});
         } else {
             // The other sockets that pass have no bad block in the second partition, so the plain
             // skip gives the same result as the paired one.
             PartData(v, bad, 8, 6);
         }
         return v;
     }},
    {"phoenix_fixed_partitions",
     203,
     16,
     {{"Phoenix FileSystem Partition Length", 8}},
     {{1, {2}}, {2, {}}, {3, {9, 10}}, {4, {1, 2, 3, 4, 5}}},
     {4},
     "Not enough blocks in partition 0 on skt 4 \n",
     [](int, const std::vector<uint32_t>& bad) {
         std::vector<Placed> v;
         PartData(v, bad, 0, 4);
         // Logical numbers continue at 4 while the device partition starts at block 8, hence l +
         // 4. On socket 3, with 9 and 10 bad, logical 4 goes to 8 and logical 5 to 11.
         for (uint32_t l = 4; l < 12; ++l) v.push_back({l, skiporacle::Place(bad, l + 4, 8), l});
         return v;
     }},
    {"mtk_byte_partitions",
     213,
     5,
     {{"Partition 0 Physical Start", 0},
      {"Partition 0 Data Size", 2 * 131072},
      {"Partition 1 Physical Start", 8 * 131072},
      {"Partition 1 Data Size", 3 * 131072}},
     {{1, {1}}, {2, {}}, {3, {9}}, {4, {5}}},
     {},
     nullptr,
     [](int, const std::vector<uint32_t>& bad) {
         std::vector<Placed> v;
         // The image holds the two partitions back to back: logical 0 and 1 belong at block 0
         // onward, and logical 2 to 4 at 8 to 10 before any skipping, hence l + 6.
         for (uint32_t l = 0; l < 5; ++l) v.push_back({l, skiporacle::Place(bad, l < 2 ? l : l + 6), l});
         return v;
     }},
};

// GoogleTest finds this by name and prints the case name instead of the raw bytes of the struct.
void PrintTo(const PartJob& c, std::ostream* os) { *os << c.name; }

class PartitionJob : public ::testing::TestWithParam<PartJob> {};

}  // namespace

// Checks both directions: every expected page was programmed with the right data, and no page
// outside that set was programmed.
TEST_P(PartitionJob, PartitionsHoldTheirData) {
    const PartJob& c = GetParam();
    SchemeJob job;
    job.Image(c.image_blocks);
    auto settings = c.settings;
    settings["Bad block handling type"] = static_cast<uint32_t>(c.id);
    JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, c.bad));
    // One failed socket is enough to make the whole job return 1, even if the others pass.
    ASSERT_EQ(r.status, c.failed.empty() ? 0 : 1) << r.output;
    ASSERT_EQ(r.report["scheme"]["id"], c.id);
    if (c.line) {
        EXPECT_TRUE(Logged(r.report, c.line)) << r.report["event_log"].dump(1);
    }
    for (const auto& [s, bad] : c.bad) {
        const bool failed = std::find(c.failed.begin(), c.failed.end(), s) != c.failed.end();
        EXPECT_EQ(r.report["sockets"][std::to_string(s)]["passed"].get<bool>(), !failed) << s;
        // A failed socket's chip contents are not checked.
        if (failed) continue;
        const auto facts = job.ChipFacts(s);
        std::set<std::pair<uint32_t, uint32_t>> expected;
        for (const Placed& b : c.placed(s, bad)) {
            for (uint32_t p = 0; p < kPages; ++p) {
                expected.insert({b.phys, p});
                EXPECT_EQ(facts.programs.count({b.phys, p}), 1u) << s << " logical " << b.logical << " page " << p;
            }
            EXPECT_EQ(job.ChipPage(s, b.phys, 0), ImagePage(b.image_block, 0)) << s << " " << b.logical;
            // The first and last page stand for the block's contents. The pages between are
            // checked only for having been programmed.
            EXPECT_EQ(job.ChipPage(s, b.phys, 63), ImagePage(b.image_block, 63)) << s << " " << b.logical;
        }
        // Catches data in withdrawn or spare blocks, which the loop above cannot see.
        for (const auto& [at, n] : facts.programs)
            EXPECT_EQ(expected.count(at), 1u) << s << " block " << at.first << " page " << at.second << " programmed";
    }
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Schemes, PartitionJob, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<PartJob>& i) { return std::string(i.param.name); });
