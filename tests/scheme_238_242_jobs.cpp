// IDs 238 and 242 end to end over the whole device: the extra block, its
// notice and list pages, the erase through the host's erase list, and the
// sockets failed for want of room.
#include "scheme_job_rig.h"
#include "support/skip_oracle.h"

using namespace skip2job;

// Skt2 has block 2047 itself bad, so the extra block has no place there and that socket must fail,
// while the other three finish and are checked on their chips.
TEST(Scheme238Job, RemarkBlockAtTheLastDeviceBlock) {
    SchemeJob job;
    job.Image(2048);
    const std::map<int, std::vector<uint32_t>> bad = {{1, {3, 20}}, {2, {2047}}, {3, {}}, {4, {9, 1500}}};
    JobResult r = job.Run(JobToml("[\"erase\", \"program\", \"verify\"]", {{"Bad block handling type", 238}}, bad));
    ASSERT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Logged(r.report, "Re-mark block 2047 is bad on Skt2"));
    EXPECT_FALSE(r.report["sockets"]["2"]["passed"].get<bool>());

    std::vector<uint8_t> notice(kPageBytes, 0xFF);
    const char text[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
    // sizeof counts the terminating NUL, so 41 bytes are copied and byte 40 becomes 0x00 instead
    // of the erased 0xFF.
    std::copy(text, text + sizeof text, notice.begin());
    // The default mark position 24 counts in steps of two bytes from the end of the 2048 main
    // bytes: 2048 + 2 * 24 = 2096.
    notice[2096] = 0x00;
    for (int s : {1, 3, 4}) {
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>()) << s;
        for (uint32_t p : {0u, 1u, 60u, 62u}) EXPECT_EQ(job.ChipPage(s, 2047, p), notice) << s << " " << p;
        EXPECT_EQ(job.ChipPage(s, 2047, 5), std::vector<uint8_t>(kPageBytes, 0xFF));
        std::vector<uint8_t> list(kPageBytes, 0x00);
        for (size_t i = 0; i < bad.at(s).size(); ++i) {
            // Entries are four bytes, high byte first. The top two stay 0 because these block
            // numbers fit in 16 bits: 1500 is 0x05DC and is stored as 00 00 05 DC.
            list[4 * i + 2] = static_cast<uint8_t>(bad.at(s)[i] >> 8);
            list[4 * i + 3] = static_cast<uint8_t>(bad.at(s)[i]);
        }
        EXPECT_EQ(job.ChipPage(s, 2047, 63), list) << s;
        for (uint32_t l : {0u, 19u, 1499u, 2007u})
            EXPECT_EQ(job.ChipPage(s, skiporacle::Place(bad.at(s), l), 63), ImagePage(l, 63)) << s << " " << l;
        // Erase went block by block through the host's erase list: the
        // mapped blocks and the extra block, not the unused ones between.
        const auto facts = job.ChipFacts(s);
        EXPECT_EQ(facts.erases.count(2047), 1u) << s;
        // Image block 2007 is the last one placed by the skip rule, so the block after it must
        // stay unerased: 2008 on socket 3 without bad blocks, 2010 on sockets 1 and 4 with two
        // each.
        const uint32_t unused = skiporacle::Place(bad.at(s), 2007) + 1;
        if (unused < 2047) {
            EXPECT_EQ(facts.erases.count(unused), 0u) << s;
        }
    }
}

// Forty bad blocks leave Skt2 with 2048 - 40 = 2008 good ones, one short of the 2009 needed.
TEST(Scheme242Job, OneBlockMoreAndTheSocketWithoutRoomFailed) {
    SchemeJob job;
    job.Image(2048);
    std::vector<uint32_t> forty;
    for (uint32_t b = 0; b < 40; ++b) forty.push_back(100 + 3 * b);
    const std::map<int, std::vector<uint32_t>> bad = {{1, {}}, {2, forty}, {3, {5}}, {4, {}}};
    JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", {{"Bad block handling type", 242}}, bad));
    ASSERT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Logged(r.report, "Not enough good blocks on Skt2 for 2009 image blocks"));
    EXPECT_FALSE(r.report["sockets"]["2"]["passed"].get<bool>());
    for (int s : {1, 3, 4}) {
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>()) << s;
        // Block 2008 is the one block more. It carries image data even on pages 0 and 63, and bad
        // block 5 moves it to device block 2009 on socket 3.
        for (uint32_t l : {0u, 2007u, 2008u})
            for (uint32_t p : {0u, 63u})
                EXPECT_EQ(job.ChipPage(s, skiporacle::Place(bad.at(s), l), p), ImagePage(l, p)) << s << " " << l;
    }
}
