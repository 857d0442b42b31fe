// EFS partition schemes end to end: program and verify on four simulated
// chips; the boot region and the EFS region land on each socket's good
// blocks from block 0 and from the EFS start, the gap is written nowhere.
#include <algorithm>

#include "scheme_job_rig.h"

using namespace skip2job;

namespace {

struct EfsJob {
    const char* name;
    int id;
    std::map<int, std::vector<uint32_t>> places;  // socket: device block of image blocks 0-5, then 10-19
    int failed;                                   // socket the scheme fails, 0 = none
    const char* line;
};

// Boot size 6, EFS image start 10, EFS device start 14 (padding 8).
const std::map<int, std::vector<uint32_t>> kBad = {{1, {2}}, {2, {}}, {3, {9, 15, 16}}, {4, {14}}};
const std::vector<uint32_t> kClean = {0, 1, 2, 3, 4, 5, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
const std::vector<uint32_t> kS1 = {0, 1, 3, 4, 5, 6, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
const std::vector<uint32_t> kS3 = {0, 1, 2, 3, 4, 5, 14, 17, 18, 19, 20, 21, 22, 23, 24, 25};
const std::vector<uint32_t> kS4 = {0, 1, 2, 3, 4, 5, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

const EfsJob kJobs[] = {
    {"msm6100", 9, {{1, kS1}, {2, kClean}, {3, kS3}}, 4, "Device FS Start block is bad on DUT 4."},
    {"skip", 43, {{1, kS1}, {2, kClean}, {3, kS3}, {4, kS4}}, 0, nullptr},
    {"msm6280", 56, {{1, kS1}, {2, kClean}, {3, kS3}, {4, kS4}}, 0, nullptr},
};

void PrintTo(const EfsJob& c, std::ostream* os) { *os << c.name; }

class EfsSchemeJob : public ::testing::TestWithParam<EfsJob> {};

}  // namespace

TEST_P(EfsSchemeJob, RegionsOnEachSocketsGoodBlocks) {
    const EfsJob& c = GetParam();
    SchemeJob job;
    job.Image(20);
    const std::map<std::string, uint32_t> settings = {{"Bad block handling type", static_cast<uint32_t>(c.id)},
                                                      {"EFS: Boot/Code Partition Size", 6},
                                                      {"EFS: Image Start block", 10},
                                                      {"EFS: Device Start block", 14}};
    JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, kBad));
    ASSERT_EQ(r.status, c.failed ? 1 : 0) << r.output;
    ASSERT_EQ(r.report["scheme"]["id"], c.id);
    if (c.line) {
        EXPECT_TRUE(Logged(r.report, c.line)) << r.report["event_log"].dump(1);
    }
    if (c.failed) {
        EXPECT_FALSE(r.report["sockets"][std::to_string(c.failed)]["passed"].get<bool>());
    }
    for (const auto& [s, places] : c.places) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>());
        std::vector<uint32_t> image;
        for (uint32_t l = 0; l < 20; ++l)
            if (l < 6 || l >= 10) image.push_back(l);
        const auto facts = job.ChipFacts(s);
        // Exactly the mapped blocks are written, every page once.
        std::set<uint32_t> written;
        for (const auto& [at, n] : facts.programs) {
            written.insert(at.first);
            EXPECT_EQ(n, 1) << at.first << " " << at.second;
        }
        EXPECT_EQ(written, std::set<uint32_t>(places.begin(), places.end()));
        for (size_t i = 0; i < image.size(); ++i)
            for (uint32_t p : {0u, 1u, 63u}) {
                EXPECT_EQ(job.ChipPage(s, places[i], p), ImagePage(image[i], p)) << image[i] << " " << p;
                EXPECT_EQ(facts.programs.count({places[i], p}), 1u);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, EfsSchemeJob, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<EfsJob>& i) { return std::string(i.param.name); });

TEST(EfsSocketPastTheDevice, FailsOnlyThatSocket) {
    // The EFS region's image blocks 10 to 2007 (the scheme's program count)
    // fill device blocks 50 to 2047 exactly; socket 3's bad block 100 would
    // push the last of them off the device.
    SchemeJob job;
    job.Image(20);
    const std::map<std::string, uint32_t> settings = {{"Bad block handling type", 9},
                                                      {"EFS: Boot/Code Partition Size", 6},
                                                      {"EFS: Image Start block", 10},
                                                      {"EFS: Device Start block", 50}};
    const std::map<int, std::vector<uint32_t>> bad = {{1, {2}}, {2, {}}, {3, {100}}, {4, {}}};
    JobResult r = job.Run(JobToml("[\"erase\", \"blankcheck\", \"program\", \"verify\"]", settings, bad));
    ASSERT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Logged(r.report, "EFS region pushed past the device end by bad blocks on DUT3 \n"))
        << r.report["event_log"].dump(1);
    EXPECT_FALSE(r.report["sockets"]["3"]["passed"].get<bool>());
    EXPECT_TRUE(job.ChipFacts(3).programs.empty());
    for (int s : {1, 2, 4}) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>());
        const uint32_t boot_last = s == 1 ? 6 : 5;  // socket 1 skips its bad block 2
        EXPECT_EQ(job.ChipPage(s, boot_last, 0), ImagePage(5, 0));
        EXPECT_EQ(job.ChipPage(s, 59, 63), ImagePage(19, 63));
    }
}
