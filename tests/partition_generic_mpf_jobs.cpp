// Generic multiple-partition schemes end to end on four simulated chips with
// different bad blocks: each partition's data on its own region's good
// blocks, nothing else written; the NFC member finds marks at its own spare
// columns and fills the bad blocks with zeros.
#include <set>

#include "partition_job_settings.h"
#include "scheme_job_rig.h"
#include "support/skip_oracle.h"

using namespace skip2job;

namespace {

using partjob::Part;

const std::vector<Part> kParts = {{1, 7, 5}, {8, 15, 6}, {16, 23, 4}};
const std::map<int, std::vector<uint32_t>> kBad = {{1, {}}, {2, {3}}, {3, {9, 10}}, {4, {2, 17, 30}}};

std::map<std::string, uint32_t> Settings(int id) { return partjob::QmpSettings(id, kParts); }

void ExpectPartitions(SchemeJob& job, const JobResult& r, bool bad_written) {
    partjob::ExpectPartitionsPlaced(job, r, kParts, kBad, bad_written);
}

}  // namespace

TEST(GenericMpfJob, PartitionsLandOnEachSocketsGoodBlocks) {
    SchemeJob job;
    job.Image(24);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(116), kBad));
    ASSERT_EQ(r.status, 0) << r.output;
    ExpectPartitions(job, r, false);
}

TEST(GenericMpfJob, NfcMemberReadsItsMarkColumnsAndZeroFillsBadBlocks) {
    SchemeJob job;
    job.Image(24);
    // Marks on both columns the NFC list names (pages 0 and 1 all zeros).
    const JobResult r =
        job.Run(JobToml("[\"program\", \"verify\"]", Settings(129), kBad, "", "pages01zero"));
    ASSERT_EQ(r.status, 0) << r.output;
    ExpectPartitions(job, r, true);
    // The zero fill programs pages 0 and 1 of every bad block once.
    for (const auto& [s, bad] : kBad) {
        const SchemeJob::Facts f = job.ChipFacts(s);
        for (uint32_t b : bad)
            for (uint32_t pg : {0u, 1u}) {
                const auto it = f.programs.find({b, pg});
                EXPECT_TRUE(it != f.programs.end() && it->second == 1) << s << " " << b << " " << pg;
                EXPECT_EQ(job.ChipPage(s, b, pg), std::vector<uint8_t>(kPageBytes, 0)) << s << " " << b;
            }
    }
}
