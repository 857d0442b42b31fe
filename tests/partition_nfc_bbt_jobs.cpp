// IMX35_BBT end to end: program and verify on four simulated chips with
// different bad blocks put the partitions on each socket's good blocks and
// the table pages into the top good blocks; a second job on the same chips
// takes the bad blocks from those tables.
#include <cstring>

#include "scheme_job_rig.h"
#include "schemes/partition/TwoBitBBTPage.h"

using namespace skip2job;

namespace {

std::map<std::string, uint32_t> Settings() {
    std::map<std::string, uint32_t> s = {{"Bad block handling type", 220}, {"BBT Enabled", 0}};
    const uint32_t parts[3][3] = {{0, 9, 8}, {10, 29, 16}, {2040, 2047, 2}};
    for (uint32_t n = 0; n < 16; ++n) {
        const std::string base = "QMP Partition " + std::to_string(n + 1) + " ";
        s[base + "Start"] = n < 3 ? parts[n][0] : 0xFFFFFFFFu;
        s[base + "End"] = n < 3 ? parts[n][1] : 0xFFFFFFFFu;
        s[base + "Length"] = n < 3 ? parts[n][2] : 0;
    }
    return s;
}

// The table page of a socket: "Bbt0" or "1tbB", its bad blocks, RsGf512 on
// sectors 0 and 1; pages 1.. of the block are the image's.
std::vector<uint8_t> TablePage(TwoBitBBTPage::Copy copy, const std::vector<uint32_t>& bad) {
    std::vector<uint8_t> p(kPageBytes);
    TwoBitBBTPage::Build(p.data(), kPageBytes, copy, 1, bad.data(), static_cast<uint32_t>(bad.size()));
    TwoBitBBTPage::CodeSectorsRs(p.data(), kPageBytes, 2);
    return p;
}

struct Expect {
    std::vector<uint32_t> bad;
    std::map<uint32_t, uint32_t> places;  // logical -> device block
};

const std::map<int, Expect> kSockets = {
    {1, {{3, 2047}, {{2, 2}, {3, 4}, {7, 8}, {10, 10}, {25, 25}, {2047, 2046}, {2046, 2045}}}},
    {2, {{}, {{0, 0}, {7, 7}, {10, 10}, {25, 25}, {2047, 2047}, {2046, 2046}}}},
    {3, {{12, 2045}, {{7, 7}, {11, 11}, {12, 13}, {25, 26}, {2047, 2047}, {2046, 2046}}}},
    {4, {{15}, {{7, 7}, {14, 14}, {15, 16}, {25, 26}, {2047, 2047}, {2046, 2046}}}},
};

void CheckChips(SchemeJob& job) {
    for (const auto& [s, e] : kSockets) {
        SCOPED_TRACE(s);
        for (auto [l, phys] : e.places) {
            for (uint32_t p : {0u, 1u, 63u}) {
                std::vector<uint8_t> want = ImagePage(l, p);
                if (p == 0 && l >= 2046)
                    want = TablePage(l == 2047 ? TwoBitBBTPage::Copy::Main : TwoBitBBTPage::Copy::Mirror, e.bad);
                EXPECT_EQ(job.ChipPage(s, phys, p), want) << "logical " << l << " page " << p;
            }
        }
        // Nothing outside the partitions' data and the two table blocks.
        std::set<uint32_t> written;
        for (const auto& [at, n] : job.ChipFacts(s).programs) written.insert(at.first);
        EXPECT_EQ(written.count(e.places.at(2047)), 1u);
        EXPECT_EQ(written.count(e.places.at(2046)), 1u);
        EXPECT_EQ(written.count(100), 0u);
        EXPECT_EQ(written.size(), 8u + 16u + 2u);
    }
}

}  // namespace

TEST(NfcBbtJob, TablesWrittenAndReadBackByTheNextJob) {
    SchemeJob job;
    job.Image(2048);
    std::map<int, std::vector<uint32_t>> bad;
    for (const auto& [s, e] : kSockets) bad[s] = e.bad;
    JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(), bad));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Logged(r.report, "Mapped socket: 1  BB/PP-table blocks to: 2046 ")) << r.report["event_log"].dump(1);
    EXPECT_TRUE(Logged(r.report, "PreProgram (BB-table) Block # 2047 "));
    CheckChips(job);

    // The same chips again: the power-up finds each socket's table in its top
    // good block and takes the bad blocks from it; the layout is the same.
    auto reprogram = Settings();
    reprogram["bad block detection"] = 2;
    JobResult again = job.Run(JobToml("[\"erase\", \"program\", \"verify\"]", reprogram, bad));
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(Logged(again.report, "BB-Signature found in device: 1  block: 2046  index: 2"))
        << again.report["event_log"].dump(1);
    EXPECT_TRUE(Logged(again.report, "BB-Signature found in device: 2  block: 2047  index: 3"));
    EXPECT_FALSE(Logged(r.report, "BB-Signature found in device: 2  block: 2047  index: 3"));
    EXPECT_TRUE(Logged(again.report, "Skt1 bad blocks= < 2> 3, 2047,")) << again.report["event_log"].dump(1);
    EXPECT_TRUE(Logged(again.report, "Skt3 bad blocks= < 2> 12, 2045,"));
    CheckChips(job);
}

// IMX_ECC_BBT: the image's own table page (block 2047, page 0, "Bbt0" 01 FF
// at its start) is patched per socket with that socket's table and the NFC
// Hamming code; the rest of the page and of the image stay as they are.
TEST(NfcBbtJob, ImxEccPatchesTheImagesTablePage) {
    SchemeJob job;
    job.Image(2048);
    std::string image = job.dir.read("image.bin");
    const size_t table_at = size_t{2047} * kBlockBytes;
    std::memcpy(image.data() + table_at, "Bbt0\x01\xFF", 6);
    job.dir.write("image.bin", image);

    auto settings = Settings();
    settings["Bad block handling type"] = 173;
    settings["QMP Partition 3 Start"] = 2044;
    settings["QMP Partition 3 Length"] = 4;
    const std::map<int, std::vector<uint32_t>> bad = {{1, {3}}, {2, {}}, {3, {12, 1000}}, {4, {15}}};
    JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, bad));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Logged(r.report, "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # 2047 "));

    const std::vector<uint8_t> source(image.begin() + std::ptrdiff_t(table_at),
                                      image.begin() + std::ptrdiff_t(table_at + kPageBytes));
    for (const auto& [s, list] : bad) {
        SCOPED_TRACE(s);
        std::vector<uint8_t> want = source;
        std::memset(want.data(), 0xFF, 512);
        TwoBitBBTPage::MarkBad(want.data(), 512, TwoBitBBTPage::Placement::Linear, list.data(),
                               static_cast<uint32_t>(list.size()));
        std::memcpy(want.data() + 512, "Bbt0\x01\xFF", 6);
        TwoBitBBTPage::CodeSectorHamming(want.data(), want.data() + 512);
        EXPECT_EQ(job.ChipPage(s, 2047, 0), want);
        EXPECT_EQ(job.ChipPage(s, 2047, 1), ImagePage(2047, 1));
        EXPECT_EQ(job.ChipPage(s, 2044, 0), ImagePage(2044, 0));
    }
    EXPECT_EQ(job.ChipPage(1, 4, 0), ImagePage(3, 0));  // the skip inside partition 1
}
