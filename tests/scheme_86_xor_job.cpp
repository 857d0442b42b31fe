// BroadCom XOR Remapping (ID 86) end to end: partitions and image in linear
// numbers on four simulated chips with different bad blocks (device
// numbers); each linear block lands at its XOR-converted device block.
#include <set>

#include "scheme_job_rig.h"
#include "support/skip_oracle.h"

using namespace skip2job;

namespace {

constexpr uint32_t kB = 0x20000;
constexpr uint32_t kOffset = 0x10000000;
// Adds the start offset first, then flips the address bits: linear 0 gives 0x10000000 ^ 0x1FC00000
// = 0x0FC00000, which is device block 2016.
uint32_t ToDevice(uint32_t linear) { return ((linear * kB + kOffset) ^ 0x1FC00000u) / kB; }
// Undoes ToDevice in reverse order, so the XOR must come before the subtraction.
uint32_t ToLinear(uint32_t device) { return (((device * kB) ^ 0x1FC00000u) - kOffset) / kB; }

// End is inclusive: 0 to 7 with length 5 leaves three spare blocks.
struct Part {
    uint32_t start, end, length;
};

}  // namespace

TEST(XorJob, LinearBlocksLandOnTheirConvertedGoodBlocks) {
    const std::vector<Part> parts = {{0, 7, 5}, {8, 15, 6}, {16, 23, 4}};
    std::map<std::string, uint32_t> settings{{"Bad block handling type", 86}};
    for (uint32_t n = 0; n < 16; ++n) {
        // All 16 partitions get settings; the unused ones take 0xFFFFFFFF as their start.
        const Part p = n < parts.size() ? parts[n] : Part{0xFFFFFFFFu, 0, 0};
        const std::string base = "QMP Partition " + std::to_string(n + 1) + " ";
        settings[base + "Start"] = p.start;
        settings[base + "End"] = p.end;
        settings[base + "Length"] = p.length;
    }
    // In linear numbers these are block 2 on socket 2, 9 and 10 on socket 3, which use up both
    // spares of the second partition, and 17 and 1924 on socket 4, the latter outside the
    // partitions.
    const std::map<int, std::vector<uint32_t>> bad = {{1, {}}, {2, {2018}}, {3, {2025, 2026}}, {4, {2033, 100}}};
    SchemeJob job;
    job.Image(24);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, bad));
    ASSERT_EQ(r.status, 0) << r.output;
    for (const auto& [s, list] : bad) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>());
        std::vector<uint32_t> linear_bad;
        for (uint32_t b : list) linear_bad.push_back(ToLinear(b));
        std::set<uint32_t> want;
        for (const Part& p : parts)
            for (uint32_t j = 0; j < p.length; ++j) {
                // Bad blocks are skipped in linear numbers, and the result is converted
                // afterwards.
                const uint32_t phys = ToDevice(skiporacle::Place(linear_bad, p.start + j, p.start));
                want.insert(phys);
                for (uint32_t pg : {0u, kPages - 1}) EXPECT_EQ(job.ChipPage(s, phys, pg), ImagePage(p.start + j, pg));
            }
        std::set<uint32_t> written;
        for (const auto& [bp, count] : job.ChipFacts(s).programs) written.insert(bp.first);
        // Set equality also catches programming of a block outside the expected ones, bad blocks
        // included.
        EXPECT_EQ(written, want);
    }
}
