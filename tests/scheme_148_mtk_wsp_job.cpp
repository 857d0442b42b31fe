// WSP NAND Training (ID 148) end to end: a program-and-verify job through
// nandprog on four simulated chips with different bad blocks, its image
// covering the device; each socket's user blocks, replacements and table
// blocks read back; a socket listing more user-area bad blocks than the
// table holds fails while the others pass; a refused setting touches no chip.
#include <filesystem>
#include <set>

#include "BBByteOrder.h"
#include "scheme_job_rig.h"
#include "schemes/mtk/BBMgr_MTK_WSP.h"

using namespace skip2job;

namespace {

using Bytes = std::vector<uint8_t>;

const std::map<std::string, uint32_t> kSettings = {
    {"Bad Block Table Size", 10}, {"Bit Mask Table Size", 256}, {"Bad block handling type", 148}};

// Image page (b, p) with `content` at byte `at` and the code of each 256
// data bytes in the spare.
Bytes TablePage(uint32_t b, uint32_t p, uint32_t at, const Bytes& content) {
    Bytes page = ImagePage(b, p);
    std::copy(content.begin(), content.end(), page.begin() + at);
    for (uint32_t c = 0; c < 8; ++c) WspParityEcc(&page[256 * c], &page[2048 + 16 * (c / 2) + 8 + 4 * (c % 2)]);
    return page;
}

}  // namespace

TEST(MtkWspJob, UserBlocksReplacementsAndTableBlocks) {
    SchemeJob job;
    job.Image(2048);
    std::string list = "program_blocks = [";
    for (uint32_t b = 0; b < 8; ++b) list += std::to_string(b) + ", ";
    list += "2040]";  // a reserve block the scheme takes out of the list
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", kSettings,
                                        {{1, {}}, {2, {3, 2040}}, {3, {1, 2047}}, {4, {1, 2, 3, 4, 5, 6}}}, list));
    ASSERT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Logged(r.report, "Bad block table holds 5 blocks, DUT4 lists 6 \n"));
    EXPECT_FALSE(r.report["sockets"]["4"]["passed"].get<bool>());
    EXPECT_TRUE(job.ChipFacts(4).programs.empty());

    struct Socket {
        int socket;
        std::map<uint32_t, uint32_t> replaced;  // user block -> reserve block
        uint32_t table[2];                      // physical blocks of logical 2047 and 2046
        uint32_t next;
        Bytes mask_head, bbt;
    };
    const Socket sockets[] = {
        {1, {}, {2047, 2046}, 2036, {0xFF}, {}},
        {2, {{3, 2036}}, {2047, 2046}, 2037, {0xF7}, {3, 0}},
        {3, {{1, 2036}}, {2046, 2045}, 2037, {0xFD}, {1, 0}},
    };
    for (const Socket& s : sockets) {
        SCOPED_TRACE(s.socket);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s.socket)]["passed"].get<bool>());
        std::map<uint32_t, uint32_t> phys{{2047, s.table[0]}, {2046, s.table[1]}};
        for (uint32_t b = 0; b < 8; ++b) phys[b] = s.replaced.count(b) ? s.replaced.at(b) : b;
        std::set<uint32_t> want, written;
        for (const auto& [l, b] : phys) want.insert(b);
        for (const auto& [at, n] : job.ChipFacts(s.socket).programs) {
            written.insert(at.first);
            EXPECT_EQ(n, 1) << at.first << "/" << at.second;
        }
        EXPECT_EQ(written, want);
        for (uint32_t b = 0; b < 8; ++b) EXPECT_EQ(job.ChipPage(s.socket, phys[b], 9), ImagePage(b, 9)) << b;
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t logical = 2047 - k, block = s.table[k];
            EXPECT_EQ(job.ChipPage(s.socket, block, 0),
                      TablePage(logical, 0, 12, {static_cast<uint8_t>(s.next), static_cast<uint8_t>(s.next >> 8)}));
            Bytes mask(256, 0xFF);
            std::copy(s.mask_head.begin(), s.mask_head.end(), mask.begin());
            EXPECT_EQ(job.ChipPage(s.socket, block, 3), TablePage(logical, 3, 0, mask));
            Bytes bbt(10, 0xFF);
            std::copy(s.bbt.begin(), s.bbt.end(), bbt.begin());
            EXPECT_EQ(job.ChipPage(s.socket, block, 4), TablePage(logical, 4, 0, bbt));
            EXPECT_EQ(job.ChipPage(s.socket, block, 5), ImagePage(logical, 5));
        }
    }
}

TEST(MtkWspJob, RefusedSettingTouchesNoChip) {
    SchemeJob job;
    job.Image(16);
    std::map<std::string, uint32_t> settings = kSettings;
    settings["Bit Mask Table Size"] = 100;
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, {{1, {}}, {2, {5}}}));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("Bit Mask Table Size 100 is outside 255 .. 2048"), std::string::npos) << r.output;
    for (int s = 1; s <= 4; ++s)
        EXPECT_FALSE(std::filesystem::exists(job.dir / ("chips/socket" + std::to_string(s) + ".nand"))) << s;
}
