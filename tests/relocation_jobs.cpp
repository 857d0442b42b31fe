// Relocation-table schemes end to end through nandprog: a bad block's image
// block lands on the replacement below the device end, and block 0's last
// page carries each socket's own table with its spare code.
#include <cstring>

#include "scheme_job_rig.h"
#include "schemes/relocation/MonahansEcc.h"

using namespace skip2job;

TEST(RelocationJobs, ProgramAndVerifyWithTablePage) {
    SchemeJob job;
    job.Image(3);
    const std::map<int, std::vector<uint32_t>> bad = {{1, {1}}, {2, {}}, {3, {}}, {4, {}}};
    const JobResult r = job.Run(
        JobToml("[\"program\", \"verify\"]",
                {{"Bad block handling type", 108}, {"MON: Number of Reserved blocks", 16}, {"Spare area", 1}}, bad));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.report["socket_fail"].empty());

    // Socket 1 has block 1 bad: image block 1 goes to 2047 there, in place elsewhere.
    EXPECT_EQ(job.ChipPage(1, 2047, 10), ImagePage(1, 10));
    EXPECT_EQ(job.ChipPage(2, 1, 10), ImagePage(1, 10));
    EXPECT_EQ(job.ChipPage(1, 2, 0), ImagePage(2, 0));

    for (int s = 1; s <= 4; ++s) {
        const std::vector<uint8_t> page = job.ChipPage(s, 0, 63);
        const std::vector<uint8_t> image = ImagePage(0, 63);
        std::vector<uint8_t> head = {0x4E, 0x52, 0, 0};
        if (s == 1) head = {0x4E, 0x52, 1, 0, 1, 0, 0xFF, 0x07};
        EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + head.size()), head) << s;
        for (size_t i = head.size(); i < 68; ++i) ASSERT_EQ(page[i], 0xFF) << s << " " << i;
        EXPECT_EQ(std::memcmp(page.data() + 68, image.data() + 68, 2048 + 40 - 68), 0) << s;
        for (int sec = 0; sec < 4; ++sec) {
            uint8_t ecc[6];
            ECC_Monahans_6BYTE(page.data() + 512 * sec, ecc, 1);
            EXPECT_EQ(std::memcmp(page.data() + 2048 + 40 + 6 * sec, ecc, 6), 0) << s << " sector " << sec;
        }
        EXPECT_EQ(job.ChipPage(s, 0, 62), ImagePage(0, 62)) << s;
    }
}
