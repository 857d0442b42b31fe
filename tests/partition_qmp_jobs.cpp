// QMP partition schemes end to end: program and verify on four simulated
// chips with different bad blocks; each partition's data lands on the good
// blocks of its own region on every socket, and nothing else is written.
#include <set>

#include "scheme_job_rig.h"
#include "support/skip_oracle.h"

using namespace skip2job;

namespace {

struct Part {
    uint32_t start, end, length;
};

const std::vector<Part> kParts = {{1, 7, 5}, {8, 15, 6}, {16, 23, 4}};
const std::map<int, std::vector<uint32_t>> kBad = {{1, {}}, {2, {3}}, {3, {9, 10}}, {4, {17, 30}}};

std::map<std::string, uint32_t> PartitionSettings(int id, const std::string& prefix = "QMP") {
    std::map<std::string, uint32_t> s{{"Bad block handling type", static_cast<uint32_t>(id)}};
    for (uint32_t n = 0; n < 16; ++n) {
        const Part p = n < kParts.size() ? kParts[n] : Part{0xFFFFFFFFu, 0, 0};
        const std::string base = prefix + " Partition " + std::to_string(n + 1) + " ";
        s[base + "Start"] = p.start;
        s[base + "End"] = p.end;
        s[base + "Length"] = p.length;
    }
    return s;
}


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
        for (const auto& [s, bad] : kBad) {
            SCOPED_TRACE(s);
            EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>());
            std::set<uint32_t> want;
            for (const Part& p : kParts)
                for (uint32_t j = 0; j < p.length; ++j) {
                    const uint32_t phys = skiporacle::Place(bad, p.start + j, p.start);
                    want.insert(phys);
                    for (uint32_t pg : {0u, 1u, kPages - 1})
                        EXPECT_EQ(job.ChipPage(s, phys, pg), ImagePage(p.start + j, pg));
                }
            std::set<uint32_t> written;
            for (const auto& [bp, n] : job.ChipFacts(s).programs) written.insert(bp.first);
            EXPECT_EQ(written, want);
        }
    }
}
