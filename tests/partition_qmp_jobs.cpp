// QMP partition schemes end to end: program and verify on four simulated
// chips with different bad blocks; each partition's data lands on the good
// blocks of its own region on every socket, and nothing else is written.
#include "partition_job_settings.h"

using namespace skip2job;

namespace {

using partjob::Part;

const std::vector<Part> kParts = {{1, 7, 5}, {8, 15, 6}, {16, 23, 4}};
const std::map<int, std::vector<uint32_t>> kBad = {{1, {}}, {2, {3}}, {3, {9, 10}}, {4, {17, 30}}};

std::map<std::string, uint32_t> PartitionSettings(int id) { return partjob::QmpSettings(id, kParts); }

}  // namespace

TEST(QmpJob, PartitionsLandOnEachSocketsGoodBlocks) {
    // ID 219 finds the bad blocks by the engine's page check of their
    // main-area mark (the chips zero pages 0 and 1 of a factory-bad block).
    for (auto [id, marks] : {std::pair<int, const char*>{26, "page0"}, {219, "pages01zero"}}) {
        SCOPED_TRACE(id);
        SchemeJob job;
        job.Image(24);
        std::map<std::string, uint32_t> settings = PartitionSettings(id);
        if (id == 219) {
            settings["bad block detection"] = 1;
            // The image's own bytes sit where the main-area mark is looked
            // for: a re-check after programming would take every block as bad.
            settings["Check BB Marker In DataFile"] = 0;
        }
        const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, kBad, "", marks));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(Logged(r.report, "BBM Use BBMARK_PAGECHECK BB mark style\n"), id == 219);
        partjob::ExpectPartitionsPlaced(job, r, kParts, kBad, false);
    }
}
