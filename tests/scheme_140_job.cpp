// Read-back (ID 140) end to end: a program job writes the window in place,
// then a read job moves chip blocks 2 to 5 to image blocks 0 to 3, the bad
// block's pages left out (0xFF in the file read back).
#include "scheme_job_rig.h"

using namespace skip2job;

TEST(Scheme140Job, ProgramInPlaceThenReadMoved) {
    SchemeJob job;
    job.Image(8);
    const std::map<int, std::vector<uint32_t>> bad = {{1, {3}}, {2, {}}, {3, {}}, {4, {0, 6}}};
    JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", {{"Bad block handling type", 140}}, bad));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.report["socket_fail"].empty());
    // Pages of listed bad blocks (of any socket) are left out on every socket.
    for (int s = 1; s <= 4; ++s) {
        const auto facts = job.ChipFacts(s);
        for (uint32_t b = 0; b < 8; ++b) {
            const bool out = b == 0 || b == 3 || b == 6;
            EXPECT_EQ(facts.programs.count({b, 10}), out ? 0u : 1u) << s << " " << b;
        }
        EXPECT_EQ(job.ChipPage(s, 5, 10), ImagePage(5, 10));
    }

    r = job.Run(JobToml("[\"read\"]",
                        {{"Bad block handling type", 140},
                         {"BBM RB: Move Read Blocks", 1},
                         {"BBM RB: Read Chip Blocks From", 2},
                         {"BBM RB: Total Read Blocks", 4}},
                        bad, "read_blocks = 8\nread_socket = 2"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Logged(r.report,
                       "#2th ~ #5th blocks of the chip will located from 0th ~ #3th blocks of the image "
                       "file.\n"));
    EXPECT_TRUE(Logged(r.report, "This BBM can only be used for 'Load Master' or 'Read Job'\n"));
    const std::string read = job.dir.read("read.bin");
    ASSERT_EQ(read.size(), 8u * kBlockBytes);
    auto page = [&](uint32_t b, uint32_t p) {
        const auto* at =
            reinterpret_cast<const uint8_t*>(read.data()) + (static_cast<size_t>(b) * kPages + p) * kPageBytes;
        return std::vector<uint8_t>(at, at + kPageBytes);
    };
    const std::vector<uint8_t> erased(kPageBytes, 0xFF);
    EXPECT_EQ(page(0, 7), ImagePage(2, 7));
    EXPECT_EQ(page(1, 7), erased);  // chip block 3: bad on socket 1
    EXPECT_EQ(page(2, 7), ImagePage(4, 7));
    EXPECT_EQ(page(3, 63), ImagePage(5, 63));
    EXPECT_EQ(page(4, 0), erased);  // beyond the window
}
