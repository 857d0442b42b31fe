// Multi-Partition w NFC an BBT end to end on four simulated chips: the
// partitions on each socket's good blocks, every data block of the last
// partition carrying that socket's table on page 0, bad blocks zero-filled.
#include <set>

#include "partition_job_settings.h"
#include "scheme_job_rig.h"
#include "schemes/partition/TwoBitBBTPage.h"
#include "support/skip_oracle.h"

using namespace skip2job;

namespace {

using partjob::Part;
const std::vector<Part> kParts = {{0, 9, 8}, {10, 29, 16}, {40, 49, 6}};

std::map<std::string, uint32_t> Settings() { return partjob::QmpSettings(160, kParts); }

// "Bbt0" 01, the bad blocks' pairs at byte b / 4, sector 0 coded.
std::vector<uint8_t> TablePage(const std::vector<uint32_t>& bad) {
    std::vector<uint8_t> p(kPageBytes, 0xFF);
    const uint8_t sig[] = {'B', 'b', 't', '0', 0x01};
    std::copy(sig, sig + 5, p.begin() + 512);
    for (uint32_t b : bad) p[b / 4] &= static_cast<uint8_t>(~(3u << (2 * (b % 4))));
    calc_ecc(p.data(), p.data() + 512);
    return p;
}

}  // namespace

TEST(LinBbtJob, TableOnPageZeroOfTheLastPartitionsBlocks) {
    const std::map<int, std::vector<uint32_t>> bad = {{1, {}}, {2, {3}}, {3, {12, 41}}, {4, {45}}};
    SchemeJob job;
    job.Image(50);
    // Marks on both columns the NFC list names (pages 0 and 1 all zeros).
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(), bad, "", "pages01zero"));
    ASSERT_EQ(r.status, 0) << r.output;
    for (const auto& [s, b] : bad) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>());
        std::set<uint32_t> want(b.begin(), b.end());  // zero-filled
        for (const Part& p : kParts)
            for (uint32_t j = 0; j < p.length; ++j) {
                const uint32_t l = p.start + j;
                const uint32_t phys = skiporacle::Place(b, l, p.start);
                want.insert(phys);
                EXPECT_EQ(job.ChipPage(s, phys, 0), l >= 40 ? TablePage(b) : ImagePage(l, 0)) << l;
                for (uint32_t pg : {1u, kPages - 1}) EXPECT_EQ(job.ChipPage(s, phys, pg), ImagePage(l, pg)) << l;
            }
        for (uint32_t x : b) EXPECT_EQ(job.ChipPage(s, x, 1), std::vector<uint8_t>(kPageBytes, 0)) << x;
        std::set<uint32_t> written;
        for (const auto& [bp, n] : job.ChipFacts(s).programs) written.insert(bp.first);
        EXPECT_EQ(written, want);
    }
}
