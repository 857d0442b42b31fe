// IDs 152 and 240 end to end through nandprog on four chips with different
// bad blocks: the header copies, bitmaps, boot copies and file-system blocks
// read back from the chips; a second job on the same chips that takes its
// bad blocks from the bitmaps; the fall-back on fresh chips; a refused
// setting that touches no chip.
#include <filesystem>
#include <set>

#include "icera_pages.h"
#include "scheme_job_rig.h"
#include "support/skip_oracle.h"

using namespace skip2job;
using namespace icerapages;

namespace {

constexpr uint32_t kImageBlocks = 24;  // headers 0-3, boot 4-15, file system 16-23
const std::map<int, std::vector<uint32_t>> kBad = {{1, {5}}, {2, {}}, {3, {18}}, {4, {9, 13}}};
constexpr const char* kFallBack = "Use BBMARK_DEFAULT BB mark style As error met\n";

class IceraJob : public ::testing::TestWithParam<int> {
protected:
    std::map<std::string, uint32_t> Settings(uint32_t detection = 0) const {
        std::map<std::string, uint32_t> s = {{"Bad block handling type", static_cast<uint32_t>(GetParam())}};
        if (detection) s["bad block detection"] = detection;
        return s;
    }

    // Every socket's chip against the layout.
    void CheckChips(const std::string& chips = "chips") {
        const int id = GetParam();
        for (const auto& [s, bad] : kBad) {
            SCOPED_TRACE("socket " + std::to_string(s));
            HeaderFields f{};
            for (uint32_t k = 0; k < 4; ++k) f.copies[k] = skiporacle::Place(bad, 4 + k, 4);
            f.last = f.copies[3];
            std::set<uint32_t> written;
            for (const auto& [at, n] : job.ChipFacts(s, chips).programs) written.insert(at.first);
            for (uint32_t a = 0; a < 4; ++a) {
                EXPECT_EQ(job.ChipPage(s, a, 0, chips), ExpectedHeader(id, ImagePage(a, 0).data(), a, f)) << a;
                EXPECT_EQ(job.ChipPage(s, a, 1, chips), ExpectedBitmap(id, bad)) << a;
                EXPECT_EQ(job.ChipPage(s, a, 2, chips), ImagePage(a, 2)) << a;
                EXPECT_EQ(job.ChipPage(s, a, 63, chips), ImagePage(a, 63)) << a;
            }
            std::set<uint32_t> want = {0, 1, 2, 3};
            for (uint32_t l = 4; l < 8; ++l) want.insert(skiporacle::Place(bad, l, 4));
            for (uint32_t l = 16; l < kImageBlocks; ++l) want.insert(skiporacle::Place(bad, l, 16));
            for (uint32_t l : {4u, 7u, 16u, 19u, 23u}) {
                const uint32_t phys = skiporacle::Place(bad, l, l < 16 ? 4 : 16);
                EXPECT_EQ(job.ChipPage(s, phys, 0, chips), ImagePage(l, 0)) << l;
                EXPECT_EQ(job.ChipPage(s, phys, 63, chips), ImagePage(l, 63)) << l;
            }
            // The boot area's spare blocks (logical 8 to 15) are never written.
            EXPECT_EQ(written, want);
        }
    }

    void ExpectBadBlocksFound(const JobResult& r) { ExpectPassedWithBadBlocks(r.report, kBad); }

    SchemeJob job;
};

TEST_P(IceraJob, ProgramThenReadTheBitmapsBack) {
    job.Image(kImageBlocks);
    JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(), kBad));
    ASSERT_EQ(r.status, 0) << r.output << r.report["event_log"].dump(1);
    ExpectBadBlocksFound(r);
    CheckChips();

    // A refused setting stops the job before any chip is touched.
    const SchemeJob::ChipStamps before = job.Stamps();
    auto refused = Settings();
    refused["ICERA: Header Copies"] = 0;
    r = job.Run(JobToml("[\"erase\", \"program\"]", refused, kBad));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_EQ(Raised(r.report), "ICERA: Header Copies must be at least 1");
    EXPECT_TRUE(job.Stamps() == before);

    // The same chips: the power-up takes each socket's bad blocks from the
    // bitmaps of its four header copies, and the chips verify.
    r = job.Run(JobToml("[\"verify\"]", Settings(2), kBad));
    ASSERT_EQ(r.status, 0) << r.output << r.report["event_log"].dump(1);
    EXPECT_TRUE(Logged(r.report, "BBM Use BBMARK_TABLE BB mark style\n"));
    EXPECT_FALSE(Logged(r.report, kFallBack)) << r.report["event_log"].dump(1);
    EXPECT_FALSE(Logged(r.report, "BB_TableAnalyzeResult ECC mismatch!\n"));
    ExpectBadBlocksFound(r);

    // Fresh chips fail the bitmap check: the engine falls back to its scan.
    r = job.Run(JobToml("[\"program\"]", Settings(2), kBad, "chips = \"fresh\""));
    ASSERT_EQ(r.status, 0) << r.output << r.report["event_log"].dump(1);
    EXPECT_TRUE(Logged(r.report, "BB_TableAnalyzeResult ECC mismatch!\n"));
    EXPECT_TRUE(Logged(r.report, kFallBack));
    ExpectBadBlocksFound(r);
    CheckChips("fresh");
}

INSTANTIATE_TEST_SUITE_P(Schemes, IceraJob, ::testing::Values(152, 240),
                         [](const ::testing::TestParamInfo<int>& i) { return "Id" + std::to_string(i.param); });

}  // namespace
