// Multiple Partition Uboot end to end on four simulated chips: the page
// check finds each chip's bad blocks, the partitions land on the good
// blocks, the last two blocks carry each socket's main and mirror table on
// page 0 and erased pages after it, and a bad block in the table area fails
// only its socket.
#include <set>

#include "partition_job_settings.h"
#include "scheme_job_rig.h"
#include "schemes/partition/TwoBitBBTPage.h"
#include "support/skip_oracle.h"

using namespace skip2job;

namespace {

using partjob::Part;
const std::vector<Part> kParts = {{0, 9, 8}, {10, 29, 16}};

std::map<std::string, uint32_t> Settings() { return partjob::QmpSettings(184, kParts); }

std::vector<uint8_t> TablePage(TwoBitBBTPage::Copy copy, const std::vector<uint32_t>& bad) {
    std::vector<uint8_t> p(kPageBytes);
    TwoBitBBTPage::Build(p.data(), kPageBytes, copy, 0x00, bad.data(), static_cast<uint32_t>(bad.size()));
    TwoBitBBTPage::CodeSectorsRs(p.data(), kPageBytes, 4);
    return p;
}

}  // namespace

TEST(UbootJob, TablesInTheLastTwoBlocksAndATableAreaFailure) {
    const std::map<int, std::vector<uint32_t>> bad = {{1, {3}}, {2, {}}, {3, {12, 2045}}, {4, {15, 2043}}};
    SchemeJob job;
    job.Image(2048);
    // Marks on every column the page check reads.
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(), bad, "", "pages01zero"));
    // The line names the DUT index (socket 3 is DUT 1).
    EXPECT_TRUE(Logged(r.report, "Device failed due to bad block in table area: skt:1 blkNum:2045"))
        << r.report["event_log"].dump(1);
    EXPECT_FALSE(r.report["sockets"]["3"]["passed"].get<bool>());
    EXPECT_TRUE(job.ChipFacts(3).programs.empty());
    for (int s : {1, 2, 4}) {
        SCOPED_TRACE(s);
        const std::vector<uint32_t>& b = bad.at(s);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>()) << r.output;
        std::set<uint32_t> want = {2046, 2047};
        for (const Part& p : kParts)
            for (uint32_t j = 0; j < p.length; ++j) {
                const uint32_t phys = skiporacle::Place(b, p.start + j, p.start);
                want.insert(phys);
                EXPECT_EQ(job.ChipPage(s, phys, 5), ImagePage(p.start + j, 5));
            }
        EXPECT_EQ(job.ChipPage(s, 2047, 0), TablePage(TwoBitBBTPage::Copy::Main, b));
        EXPECT_EQ(job.ChipPage(s, 2046, 0), TablePage(TwoBitBBTPage::Copy::Mirror, b));
        const SchemeJob::Facts f = job.ChipFacts(s);
        for (uint32_t blk : {2046u, 2047u})
            for (uint32_t pg : {1u, kPages - 1}) {
                EXPECT_EQ(job.ChipPage(s, blk, pg), std::vector<uint8_t>(kPageBytes, 0xFF));
                EXPECT_EQ(f.programs.count({blk, pg}), 1u) << blk << " " << pg;
            }
        std::set<uint32_t> written;
        for (const auto& [bp, n] : f.programs) written.insert(bp.first);
        EXPECT_EQ(written, want);
    }
}

TEST(UbootJob, DataPushedOntoTheTableBlocksFailsOnlyThatSocket) {
    // Partition 2's data end at 2039 with eight spare blocks; socket 2's
    // seven bad blocks there push its last data block onto table block 2046.
    const std::vector<Part> parts = {{0, 9, 8}, {2000, 2047, 40}};
    const std::map<int, std::vector<uint32_t>> bad = {{1, {}}, {2, {2001, 2002, 2003, 2004, 2005, 2006, 2007}}, {3, {5}}};
    SchemeJob job;
    job.Image(2048);
    const JobResult r =
        job.Run(JobToml("[\"program\", \"verify\"]", partjob::QmpSettings(184, parts), bad, "", "pages01zero"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Logged(r.report, "Partition 1 data pushed onto the bad-block table blocks by bad blocks on DUT2 \n"))
        << r.report["event_log"].dump(1);
    EXPECT_FALSE(r.report["sockets"]["2"]["passed"].get<bool>());
    EXPECT_TRUE(job.ChipFacts(2).programs.empty());
    for (int s : {1, 3}) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>()) << r.output;
        EXPECT_EQ(job.ChipPage(s, 2039, 5), ImagePage(2039, 5));
        EXPECT_EQ(job.ChipPage(s, 2047, 0), TablePage(TwoBitBBTPage::Copy::Main, bad.at(s)));
    }
}
