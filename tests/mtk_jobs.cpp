// MTK File Trans format end to end: program and verify on four simulated
// chips; code blocks, file-system data and region blocks on each socket's
// good blocks, the generated pages read back from the chips.
#include <set>

#include "scheme_job_rig.h"

using namespace skip2job;

namespace {

uint32_t Le32(const std::vector<uint8_t>& p, size_t at) {
    return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24;
}

}  // namespace

TEST(MtkSchemeJob, FileTransImageOnEachSocketsGoodBlocks) {
    SchemeJob job;
    // Code partitions 0..1 and 2..3 (block maps on the second), file system
    // from block 8: two data blocks, one region block, the table in block 11.
    std::string image;
    for (uint32_t b = 0; b < 12; ++b)
        for (uint32_t p = 0; p < kPages; ++p) {
            std::vector<uint8_t> page = ImagePage(b, p);
            if (b == 11 && p == 0) page.assign({0, 0, 0, 0, 1, 0, 0, 0});
            page.resize(kPageBytes, 0xFF);
            image.append(page.begin(), page.end());
        }
    job.dir.write("image.bin", image);
    std::map<std::string, uint32_t> settings = {{"Bad block handling type", 99}};
    const uint32_t parts[16][4] = {{0, 2, 2, 0}, {2, 2, 1, 1}, {8, 256, 0, 2}};
    for (uint32_t n = 0; n < 16; ++n) {
        const std::string p = "MTK Partition " + std::to_string(n + 1);
        const bool used = n < 3;
        settings[p + " Start"] = used ? parts[n][0] : 0xFFFFFFFFu;
        settings[p + " Size"] = used ? parts[n][1] : 0;
        settings[p + " CodeFlag"] = used ? parts[n][2] : 2;
        settings[p + " MFlag"] = used ? parts[n][3] : 0;
    }
    const JobResult r =
        job.Run(JobToml("[\"program\", \"verify\"]", settings, {{1, {1}}, {2, {}}, {3, {9}}, {4, {}}}));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(r.report["scheme"]["id"], 99);

    struct Place {
        int socket;
        std::vector<uint32_t> phys;  // device block of logical 0, 1, 2, 3, 8, 9, 10
        uint32_t region_value;
    };
    const Place places[] = {{1, {0, 2, 3, 4, 9, 10, 8}, 12}, {2, {0, 1, 2, 3, 9, 10, 8}, 12},
                            {3, {0, 1, 2, 3, 10, 11, 8}, 13}};
    const uint32_t logical[] = {0, 1, 2, 3, 8, 9, 10};
    for (const Place& pl : places) {
        SCOPED_TRACE(pl.socket);
        std::set<uint32_t> written;
        for (const auto& [at, n] : job.ChipFacts(pl.socket).programs) {
            written.insert(at.first);
            EXPECT_EQ(n, 1);
        }
        EXPECT_EQ(written, std::set<uint32_t>(pl.phys.begin(), pl.phys.end()));  // no gap, no table block
        for (size_t i = 0; i < 7; ++i) {
            if (logical[i] != 0 && logical[i] != 10) {
                EXPECT_EQ(job.ChipPage(pl.socket, pl.phys[i], 5), ImagePage(logical[i], 5)) << logical[i];
            }
        }
        // Boot record: M[1] in every record; partition 1 holds two blocks.
        const auto boot = job.ChipPage(pl.socket, 0, 0);
        for (uint32_t k = 0; k < 8; ++k) {
            EXPECT_EQ(boot[64 * k + 50] | boot[64 * k + 51] << 8, static_cast<int>(pl.phys[1]));
            EXPECT_EQ(boot[64 * k + 52], 0);
        }
        // List page in the last page of partition 2's first block.
        const auto list = job.ChipPage(pl.socket, pl.phys[2], 63);
        EXPECT_EQ(Le32(list, 8), pl.phys[2]);
        EXPECT_EQ(std::string(list.begin() + 12, list.begin() + 16), "ENFB");
        EXPECT_EQ(list[160] | list[161] << 8, 1);
        // Block map of partition 2: M[3].
        EXPECT_EQ(Le32(job.ChipPage(pl.socket, pl.phys[2], 0), 0), pl.phys[3]);
        const auto region = job.ChipPage(pl.socket, 8, 0);
        EXPECT_EQ(Le32(region, 64), pl.region_value);
        EXPECT_EQ(Le32(region, 320), pl.region_value);
        EXPECT_EQ(Le32(region, 2048 + 4), pl.region_value);
    }
}
