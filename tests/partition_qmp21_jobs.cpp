// QMP layout behind a header (IDs 115 and 182) end to end: program and
// verify on four simulated chips with different bad blocks; the header is
// never written and each partition's data land on its own good blocks.
#include <set>

#include "scheme_job_rig.h"
#include "support/skip_oracle.h"

using namespace skip2job;

namespace {

struct Part {
    uint32_t start, end, length;
};

const std::vector<Part> kParts = {{0, 7, 5}, {8, 15, 6}, {16, 23, 4}};
// Socket 2's bad block 3 lies in partition 0, which ID 182 maps one to one.
const std::map<int, std::vector<uint32_t>> kBad = {{1, {}}, {2, {3}}, {3, {9, 10}}, {4, {17, 30}}};

std::map<std::string, uint32_t> Settings(int id) {
    std::map<std::string, uint32_t> s{{"Bad block handling type", static_cast<uint32_t>(id)},
                                      {"QMP Max Partitions", static_cast<uint32_t>(kParts.size())},
                                      {"QMP Data Offset", kBlockBytes}};  // one header block
    for (size_t i = 0; i < kParts.size(); ++i) {
        const std::string base = "QMP Partition " + std::to_string(i) + " ";
        s[base + "Start"] = kParts[i].start;
        s[base + "End"] = kParts[i].end;
        s[base + "Length"] = kParts[i].length;
    }
    return s;
}

}  // namespace

TEST(Qmp21Job, HeaderSkippedAndPartitionsOnEachSocketsGoodBlocks) {
    for (int id : {115, 182}) {
        SCOPED_TRACE(id);
        SchemeJob job;
        job.Image(25);
        const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(id), kBad));
        ASSERT_EQ(r.status, 0) << r.output;
        for (const auto& [s, bad] : kBad) {
            SCOPED_TRACE(s);
            EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>());
            const std::set<uint32_t> is_bad(bad.begin(), bad.end());
            std::set<uint32_t> want;
            for (size_t n = 0; n < kParts.size(); ++n)
                for (uint32_t j = 0; j < kParts[n].length; ++j) {
                    const Part& p = kParts[n];
                    uint32_t phys = skiporacle::Place(bad, p.start + j, p.start);
                    if (id == 182 && n == 0) {
                        if (is_bad.count(p.start + j)) continue;  // a hole: not written anywhere
                        phys = p.start + j;
                    }
                    want.insert(phys);
                    const uint32_t image_block = 1 + p.start + j;
                    for (uint32_t pg : {0u, 1u, kPages - 1})
                        EXPECT_EQ(job.ChipPage(s, phys, pg), ImagePage(image_block, pg)) << phys;
                }
            std::set<uint32_t> written;
            for (const auto& [bp, count] : job.ChipFacts(s).programs) written.insert(bp.first);
            EXPECT_EQ(written, want);
        }
    }
}
