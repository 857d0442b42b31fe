// nandprog refuses a job whose program list, after the scheme's Initialize,
// names blocks past the image: its windows would never reach them and the
// job would pass with them unwritten. A malformed partition table is refused
// by the scheme at Initialize. Neither touches a chip.
#include <filesystem>

#include "partition_job_settings.h"
#include "scheme_job_rig.h"

using namespace skip2job;

namespace {

void ExpectNoChipTouched(SchemeJob& job) {
    EXPECT_FALSE(std::filesystem::exists(job.dir / "chips")) << "chip files were created";
}

}  // namespace

TEST(ProgramReach, ShortImageForAFileSystemSchemeIsRefused) {
    SchemeJob job;
    job.Image(8);
    // ID 76 puts its two block-map blocks at the top of the user area: 2000 and 2001.
    const JobResult r = job.Run(JobToml("[\"erase\", \"program\", \"verify\"]", {{"Bad block handling type", 76}},
                                        {{1, {}}, {2, {5}}}));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("program list names blocks 2000-2001, past the image's 8 blocks"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("the scheme needs a whole-device image"), std::string::npos) << r.output;
    ExpectNoChipTouched(job);
}

TEST(ProgramReach, MalformedPartitionTableIsRefusedBeforeAnyChip) {
    SchemeJob job;
    job.Image(16);
    const JobResult r = job.Run(JobToml("[\"erase\", \"program\", \"verify\"]",
                                        partjob::QmpSettings(26, {{0, 9, 8}, {5, 15, 8}}), {{1, {}}, {2, {}}}));
    EXPECT_EQ(r.status, 2) << r.output;
    ASSERT_EQ(r.report["calls"].size(), 1u) << r.report.dump(1);
    EXPECT_EQ(r.report["calls"][0]["call"], "Initialize");
    EXPECT_EQ(r.report["calls"][0]["raised"]["code"], 553);
    EXPECT_EQ(r.report["calls"][0]["raised"]["message"],
              "QMP Partition 2: Start block 5 does not follow partition 1, which ends at block 9");
    ExpectNoChipTouched(job);
}
