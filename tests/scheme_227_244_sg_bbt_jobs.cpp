// IDs 227 and 244 end to end through nandprog on four chips with different
// bad blocks (marked at spare byte 48): the data blocks and the two table
// copies on each socket's highest good blocks read back from the chips;
// 244's partitions with one socket failed for too few blocks in a
// partition; a refused partition setting that touches no chip.
#include <set>

#include "scheme_job_rig.h"
#include "schemes/filesystem/SgBbtScheme.h"
#include "support/skip_oracle.h"

using namespace skip2job;

namespace {

using Bytes = std::vector<uint8_t>;

const std::map<int, std::vector<uint32_t>> kBad = {{1, {5}}, {2, {}}, {3, {2047}}, {4, {10, 2045, 2046}}};

std::map<std::string, uint32_t> Settings(int id) {
    // The image's spare byte 48 (the mark column) carries data.
    return {{"Bad block handling type", static_cast<uint32_t>(id)}, {"Check BB Marker In DataFile", 0}};
}

// The k-th highest good block (k from 0).
uint32_t TopDown(const std::vector<uint32_t>& bad, uint32_t k) {
    uint32_t b = 2048;
    for (uint32_t left = k + 1; left; --left)
        do --b;
        while (std::find(bad.begin(), bad.end(), b) != bad.end());
    return b;
}

std::set<uint32_t> Programmed(SchemeJob& job, int socket) {
    std::set<uint32_t> out;
    for (const auto& [at, n] : job.ChipFacts(socket).programs) out.insert(at.first);
    return out;
}

// Both table copies of a socket on its chip.
void ExpectTables(SchemeJob& job, int socket, const std::vector<uint32_t>& bad) {
    std::vector<BadBlockMgr::BadBlkTable> list;
    for (uint32_t b : bad) list.push_back({b, 0});
    Bytes header(kPageBytes), bitmap(kPageBytes);
    for (uint32_t copy : {0u, 1u}) {
        SCOPED_TRACE(copy);
        const uint32_t phys = TopDown(bad, copy);
        sgbbt::HeaderPageBuild(header.data(), 2048, kPageBytes, copy, static_cast<uint32_t>(bad.size()));
        sgbbt::BitmapPageBuild(bitmap.data(), 2048, kPageBytes, list.data(), static_cast<uint32_t>(list.size()));
        EXPECT_EQ(job.ChipPage(socket, phys, 0), header);
        EXPECT_EQ(job.ChipPage(socket, phys, 1), bitmap);
        EXPECT_EQ(job.ChipPage(socket, phys, 2), ImagePage(2047 - copy, 2));
        EXPECT_EQ(job.ChipPage(socket, phys, 63), ImagePage(2047 - copy, 63));
    }
}

TEST(SgBbtJob, SkipMapAndTables227) {
    SchemeJob job;
    job.Image(2048);
    // Logical 2008 to 2045 have no place: the job leaves them out (and, to
    // stay short, most data blocks too).
    std::vector<uint32_t> data;
    for (uint32_t b = 0; b < 24; ++b) data.push_back(b);
    data.push_back(2006);
    data.push_back(2007);
    std::string blocks = "program_blocks = [";
    for (uint32_t b : data) blocks += std::to_string(b) + ", ";
    blocks += "2046, 2047]";
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(227), kBad, blocks, "pages01zero"));
    ASSERT_EQ(r.status, 0) << r.output << r.report["event_log"].dump(1);
    for (const auto& [s, bad] : kBad) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.report["sockets"][std::to_string(s)]["bad_blocks"].get<std::vector<uint32_t>>(), bad);
        ExpectTables(job, s, bad);
        std::set<uint32_t> want = {TopDown(bad, 0), TopDown(bad, 1)};
        for (uint32_t l : data) want.insert(skiporacle::Place(bad, l, 0));
        EXPECT_EQ(Programmed(job, s), want);
        for (uint32_t l : {5u, 10u, 2007u})
            EXPECT_EQ(job.ChipPage(s, skiporacle::Place(bad, l, 0), 1), ImagePage(l, 1)) << l;
    }
}

TEST(SgBbtJob, PartitionsAndTables244) {
    SchemeJob job;
    job.Image(2048);
    std::map<std::string, uint32_t> settings = Settings(244);
    for (int n = 1; n <= 16; ++n) {
        const std::string p = "QMP Partition " + std::to_string(n) + " ";
        for (const char* k : {"Start", "End"}) settings[p + k] = 0xFFFFFFFFu;
        settings[p + "Length"] = 0;
        settings[p + "Attribute"] = 0;
    }
    // Partition 1: blocks 0 to 29, 20 of data; partition 3: 100 to 199, 30.
    settings["QMP Partition 1 Start"] = 0, settings["QMP Partition 1 End"] = 29, settings["QMP Partition 1 Length"] = 20;
    settings["QMP Partition 3 Start"] = 100, settings["QMP Partition 3 End"] = 199;
    settings["QMP Partition 3 Length"] = 30;
    // Socket 4 has eleven bad blocks in partition 1, which spares ten.
    std::map<int, std::vector<uint32_t>> bad = kBad;
    bad[4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2046};
    JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, bad, "", "pages01zero"));
    ASSERT_EQ(r.status, 1) << r.output << r.report["event_log"].dump(1);
    EXPECT_TRUE(Logged(r.report, "Not enough blocks in partition 0 on DUT4 \n")) << r.report["event_log"].dump(1);
    EXPECT_FALSE(r.report["sockets"]["4"]["passed"].get<bool>());
    EXPECT_EQ(r.report["sockets"]["4"]["fail"]["op"], "READ");
    EXPECT_TRUE(job.ChipFacts(4).programs.empty());
    for (int s : {1, 2, 3}) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::vector<uint32_t>& list = bad.at(s);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>());
        ExpectTables(job, s, list);
        std::set<uint32_t> want = {TopDown(list, 0), TopDown(list, 1)};
        for (uint32_t l = 0; l < 20; ++l) want.insert(skiporacle::Place(list, l, 0));
        for (uint32_t l = 100; l < 130; ++l) want.insert(skiporacle::Place(list, l, 100));
        EXPECT_EQ(Programmed(job, s), want);
        for (uint32_t l : {5u, 19u, 100u, 129u})
            EXPECT_EQ(job.ChipPage(s, skiporacle::Place(list, l, l < 100 ? 0 : 100), 3), ImagePage(l, 3)) << l;
    }

    // Overlapping partitions stop the job before any chip is touched.
    const SchemeJob::ChipStamps before = job.Stamps();
    settings["QMP Partition 2 Start"] = 25, settings["QMP Partition 2 End"] = 40;
    r = job.Run(JobToml("[\"erase\", \"program\"]", settings, bad, "", "pages01zero"));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_EQ(Raised(r.report), "Partition 1 overlaps partition 2.");
    EXPECT_TRUE(job.Stamps() == before);
}

}  // namespace
