// ID 222 end to end through nandprog on four chips with different bad
// blocks: block 0's pages and the replaced data blocks read back from the
// chips; a second job on the same chips that takes its bad blocks from the
// table pages; the fall-back on fresh chips; the factory-mark check of the
// image, which page 0's slot trips; a refused setting that touches no chip.
#include <cstring>

#include "scheme_job_rig.h"
#include "schemes/filesystem/BBMgr_Lexmark_RBA.h"

using namespace skip2job;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kImageBlocks = 24;
// Socket 4 has five bad blocks: 3 -> 2047, 7 -> 2046, 20 -> 2045, 2045 -> 2044, 2047 -> 2043.
const std::map<int, std::vector<uint32_t>> kBad = {
    {1, {5}}, {2, {}}, {3, {2, 2047}}, {4, {3, 7, 20, 2045, 2047}}};
constexpr const char* kFallBack = "Use BBMARK_DEFAULT BB mark style As error met\n";

std::map<std::string, uint32_t> Settings(uint32_t detection = 0, uint32_t check_marks = 0) {
    std::map<std::string, uint32_t> s = {{"Bad block handling type", 222},
                                         {"Lex: Manufactory ID", 0x2C},
                                         {"Lex: Device ID", 0xDA},
                                         {"Lex: Number of Reserved blocks", 40},
                                         {"Check BB Marker In DataFile", check_marks}};
    if (detection) s["bad block detection"] = detection;
    return s;
}

// Where logical block l lands on a socket: listed blocks followed to
// their replacements, 2048 - r for the r-th lowest.
uint32_t Place(const std::vector<uint32_t>& bad, uint32_t l) {
    for (bool moved = true; moved;) {
        moved = false;
        for (size_t j = 0; j < bad.size(); ++j)
            if (bad[j] == l) {
                l = 2048 - static_cast<uint32_t>(j + 1);
                moved = true;
                break;
            }
    }
    return l;
}

// Block 0's page 0 and table page 63 for a socket's list.
Bytes ExpectedPage(uint32_t page, const std::vector<uint32_t>& bad) {
    std::vector<BadBlockMgr::BadBlkTable> list;
    std::vector<uint32_t> replace;
    for (size_t j = 0; j < bad.size(); ++j) {
        list.push_back({bad[j], 0});
        replace.push_back(2048 - static_cast<uint32_t>(j + 1));
    }
    const lexrba::InfoFields f{0x2C, 0xDA, 2048 * 64, 2048u * 2048 * 64, 40, 130048, 2048};
    Bytes info(kPageBytes);
    lexrba::InfoPageBuild(info.data(), kPageBytes, f, 2, list.data(), replace.data(),
                          static_cast<uint32_t>(list.size()));
    Bytes p = ImagePage(0, page);
    uint32_t sector = 0;
    if (page == 0) {
        for (auto [at, n] : {std::pair<int, int>{68, 12}, {104, 8}, {132, 4}}) std::memcpy(&p[at], &info[at], n);
        // The device fields as stored (swap mode 2).
        EXPECT_EQ(Bytes(&p[68], &p[80]), (Bytes{0x2C, 0xDA, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0x10}));
    } else {
        std::memcpy(&p[1024], &info[176], 4 * bad.size());
        sector = 2;
    }
    lexrba::SectorSlotWrite(&p[512 * sector], &p[2048 + 16 * sector]);
    return p;
}

class LexmarkJob : public ::testing::Test {
protected:
    void CheckChips(const std::string& chips = "chips") {
        for (const auto& [s, bad] : kBad) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(job.ChipPage(s, 0, 0, chips), ExpectedPage(0, bad));
            EXPECT_EQ(job.ChipPage(s, 0, 63, chips), ExpectedPage(63, bad));
            EXPECT_EQ(job.ChipPage(s, 0, 1, chips), ImagePage(0, 1));
            std::set<uint32_t> want, written;
            for (uint32_t l = 0; l < kImageBlocks; ++l) want.insert(Place(bad, l));
            for (const auto& [at, n] : job.ChipFacts(s, chips).programs) written.insert(at.first);
            EXPECT_EQ(written, want);
            for (uint32_t l : {3u, 5u, 7u, 20u, 23u}) {
                EXPECT_EQ(job.ChipPage(s, Place(bad, l), 0, chips), ImagePage(l, 0)) << l;
                EXPECT_EQ(job.ChipPage(s, Place(bad, l), 63, chips), ImagePage(l, 63)) << l;
            }
        }
    }
    void ExpectBadBlocksFound(const JobResult& r) { ExpectPassedWithBadBlocks(r.report, kBad); }

    SchemeJob job;
};

TEST_F(LexmarkJob, ProgramThenReadTheTablesBack) {
    job.Image(kImageBlocks);
    JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(), kBad));
    ASSERT_EQ(r.status, 0) << r.output << r.report["event_log"].dump(1);
    ExpectBadBlocksFound(r);
    CheckChips();

    // A refused setting stops the job before any chip is touched.
    const SchemeJob::ChipStamps before = job.Stamps();
    auto refused = Settings();
    refused["Lex: Number of Reserved blocks"] = 4096;
    r = job.Run(JobToml("[\"erase\", \"program\"]", refused, kBad));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_EQ(Raised(r.report), "the value of 'Lex: Number of Reserved blocks' is over range!");
    EXPECT_TRUE(job.Stamps() == before);

    // The same chips, on the page-list controller with a per-block
    // allowance: the power-up takes each socket's bad blocks from its table
    // page, and the chips verify.
    auto again = Settings(2);
    again["Max Error Bits Per Block"] = 2;
    r = job.Run(JobToml("[\"verify\"]", again, kBad, "controller = \"pagelist\""));
    ASSERT_EQ(r.status, 0) << r.output << r.report["event_log"].dump(1);
    EXPECT_TRUE(Logged(r.report, "BBM Use BBMARK_TABLE BB mark style\n"));
    EXPECT_TRUE(Logged(r.report, "Only #2 error-bits allowed at maximum per block\n"));
    EXPECT_FALSE(Logged(r.report, kFallBack)) << r.report["event_log"].dump(1);
    ExpectBadBlocksFound(r);

    // Fresh chips hold no table: the engine falls back to its scan.
    r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(2), kBad, "chips = \"fresh\""));
    ASSERT_EQ(r.status, 0) << r.output << r.report["event_log"].dump(1);
    for (int s = 1; s <= 4; ++s)
        EXPECT_TRUE(Logged(r.report, "Lexmark table not found on DUT" + std::to_string(s) + " \n")) << s;
    EXPECT_TRUE(Logged(r.report, kFallBack));
    ExpectBadBlocksFound(r);
    CheckChips("fresh");
}

// Page 0's slot puts 0x00 in the factory-mark byte: with the image's marks
// checked the job stops there, on either program path.
TEST_F(LexmarkJob, MarkCheckStopsAtPageZero) {
    job.Image(kImageBlocks);
    for (const char* controller : {"standard", "pagelist"}) {
        SCOPED_TRACE(controller);
        const std::string chips = std::string("chips_") + controller;
        const JobResult r = job.Run(JobToml("[\"program\"]", Settings(0, 1), {{1, {}}, {2, {4}}},
                                            "controller = \"" + std::string(controller) + "\"\nchips = \"" + chips +
                                                "\""));
        EXPECT_EQ(r.status, 2) << r.output;
        int code = 0;
        Raised(r.report, &code);
        EXPECT_EQ(code, 553) << r.report["calls"].dump(1);
        // Nothing of block 0 reached the chips.
        for (int s : {1, 2})
            for (const auto& [at, n] : job.ChipFacts(s, chips).programs) EXPECT_NE(at.first, 0u) << s;
    }
}

}  // namespace
