// MTK NAND FDM 4.5 end to end: program and verify on four simulated chips
// with different bad blocks, in the reserve layout and in the older layout;
// maps, table pages, block-map and region pages and spares read back from
// the chips; a refused setting leaves the chips as they were.
#include <filesystem>
#include <set>

#include "scheme_job_rig.h"
#include "schemes/mtk/MtkSpareLayout.h"

using namespace skip2job;

namespace {

uint32_t Le32(const std::vector<uint8_t>& p, size_t at) {
    return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24;
}

// Partition 1 at 0..1, partition 2 at 2..3 (the table block 2, block maps),
// gap 4, partitions 3 (reserve 4, block maps), 4 (reserve 3, "RESB") and 5,
// the file system from 16: data blocks 16 and 17, region block 18, the block
// table in image block 19.
std::map<std::string, uint32_t> Settings(uint32_t feature, uint32_t version) {
    struct P {
        uint32_t start, size, code_flag, mrflag, max;
    };
    const P parts[6] = {{0, 2, 2, 0, 0}, {2, 2, 1, 1, 0}, {5, 2, 1, 1, 4},
                        {7, 2, 1, 2, 3}, {9, 1, 1, 0, 0}, {16, 256, 0, 0, 2}};
    std::map<std::string, uint32_t> s{{"Bad block handling type", 157}, {"Version", version}, {"Feature set", feature}};
    for (uint32_t n = 0; n < 16; ++n) {
        const P q = n < 6 ? parts[n] : P{0xFFFFFFFFu, 0, 2, 0, 0};
        const std::string p = "MTK Partition " + std::to_string(n + 1);
        s[p + " Start"] = q.start;
        s[p + " Size"] = q.size;
        s[p + " CodeFlag"] = q.code_flag;
        s[p + " MRFlag"] = q.mrflag;
        s[p + " Max blocks"] = q.max;
    }
    return s;
}

void WriteImage(SchemeJob& job) {
    std::string image;
    for (uint32_t b = 0; b < 20; ++b)
        for (uint32_t p = 0; p < kPages; ++p) {
            std::vector<uint8_t> page = ImagePage(b, p);
            if (b == 19 && p == 0) {
                page.assign({0, 0, 0, 0, 1, 0, 0, 0});
                page.resize(kPageBytes, 0xFF);
            }
            image.append(page.begin(), page.end());
        }
    job.dir.write("image.bin", image);
}

const std::map<int, std::vector<uint32_t>> kSockets = {{1, {3}}, {2, {}}, {3, {5, 17}}, {4, {1, 9}}};

// Physical block of each logical block a job programs, per socket.
struct Placement {
    int socket;
    std::map<uint32_t, uint32_t> phys;
    uint32_t region_value;
};

// The spare the layout gives a generated page read back from a chip: the
// image page's spare with the codes over the page's data.
void ExpectSpare(const std::vector<uint8_t>& chip, uint32_t logical, uint32_t page, uint32_t version, bool fs,
                 uint32_t value = 0) {
    std::vector<uint8_t> want(chip.begin(), chip.begin() + 2048);
    const std::vector<uint8_t> image = ImagePage(logical, page);
    want.insert(want.end(), image.begin() + 2048, image.end());
    const mtk::MtkSpareParams sp{true, 2, true, 64};
    if (version == 2)
        mtk::SetSpareAreaValues_Ver2(sp, want.data(), want.data() + 2048, fs);
    else
        mtk::SetSpareAreaValues(sp, want.data(), want.data() + 2048, fs, value);
    EXPECT_EQ(std::vector<uint8_t>(chip.begin() + 2048, chip.end()), std::vector<uint8_t>(want.begin() + 2048, want.end()))
        << "spare of logical " << logical << " page " << page;
}

// Every socket passed; exactly the placed blocks were programmed, once each
// page; image pages stand where the scheme generates none; the boot record,
// the block map of partition 3 and the region page hold the socket's values.
void ExpectCommon(SchemeJob& job, const JobResult& r, const Placement& pl, uint32_t version) {
    EXPECT_TRUE(r.report["sockets"][std::to_string(pl.socket)]["passed"].get<bool>());
    const auto& m = pl.phys;
    std::set<uint32_t> want, written;
    for (const auto& [l, p] : m) want.insert(p);
    for (const auto& [bp, n] : job.ChipFacts(pl.socket).programs) {
        written.insert(bp.first);
        EXPECT_EQ(n, 1) << bp.first << "/" << bp.second;
    }
    EXPECT_EQ(written, want);
    for (const auto& [l, p] : m) EXPECT_EQ(job.ChipPage(pl.socket, p, 5), ImagePage(l, 5)) << l;
    const auto boot = job.ChipPage(pl.socket, 0, 0);
    for (uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(boot[64 * k + 50] | boot[64 * k + 51] << 8, static_cast<int>(m.at(1)));
        EXPECT_EQ(std::vector<uint8_t>(boot.begin() + 64 * k + 52, boot.begin() + 64 * k + 62),
                  std::vector<uint8_t>(10, 0));
    }
    ExpectSpare(boot, 0, 0, version, false);
    const auto map = job.ChipPage(pl.socket, m.at(5), 0);
    EXPECT_EQ(Le32(map, 0), m.at(6));
    EXPECT_EQ(Le32(map, 4), m.at(7));  // the block after partition 3
    ExpectSpare(map, 5, 0, version, false);
    const auto region = job.ChipPage(pl.socket, m.at(18), 0);
    EXPECT_EQ(Le32(region, 64), pl.region_value);
    EXPECT_EQ(Le32(region, 320), pl.region_value);
    ExpectSpare(region, 18, 0, version, true, pl.region_value);
}

}  // namespace

TEST(MtkFdm45Job, ReservesOnEachSocketThenARefusedSettingLeavesTheChips) {
    SchemeJob job;
    WriteImage(job);
    // Gap block 4 lands on partition 3's first block: left out of the list.
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(0, 1), kSockets,
                                        "program_blocks = [0, 1, 2, 3, 5, 6, 7, 8, 9, 16, 17, 18, 19]"));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(r.report["scheme"]["id"], 157);
    // Logical 0..3 skip-mapped; partitions 3, 4, 5 from their bases
    // (after partition 2, M[5] + 4, M[7] + 3); data 16, 17; region 18.
    const Placement places[] = {
        {1, {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 5}, {6, 6}, {7, 9}, {8, 10}, {9, 12}, {16, 17}, {17, 18}, {18, 16}},
         12},
        {2, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 4}, {6, 5}, {7, 8}, {8, 9}, {9, 11}, {16, 17}, {17, 18}, {18, 16}},
         12},
        {3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 4}, {6, 6}, {7, 8}, {8, 9}, {9, 11}, {16, 18}, {17, 19}, {18, 16}},
         13},
        {4, {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {5, 5}, {6, 6}, {7, 10}, {8, 11}, {9, 13}, {16, 17}, {17, 18}, {18, 16}},
         12},
    };
    for (const Placement& pl : places) {
        SCOPED_TRACE(pl.socket);
        ExpectCommon(job, r, pl, 1);
        const auto& m = pl.phys;
        const uint32_t t = m.at(2);
        const auto header = job.ChipPage(pl.socket, t, 0);
        EXPECT_EQ(std::string(header.begin(), header.begin() + 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
        const std::vector<uint8_t> image0 = ImagePage(2, 0);
        EXPECT_TRUE(std::equal(header.begin() + 31, header.end(), image0.begin() + 31));
        // Space page: partitions 3, 4, 5 with their reserve ends.
        const auto space = job.ChipPage(pl.socket, t, 1);
        const uint32_t slots[9] = {m.at(5), m.at(6), m.at(5) + 3, m.at(7), m.at(8), m.at(7) + 2,
                                   m.at(9), m.at(9), m.at(9)};
        EXPECT_EQ(Le32(space, 4), 3u);
        for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(Le32(space, 8 + 4 * i), slots[i]) << i;
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 268; i += 4) sum += Le32(space, i);
        EXPECT_EQ(Le32(space, 268), sum);
        ExpectSpare(space, 2, 1, 1, false);
        // List page: partitions 3, 4, 5; tags by MRFlag.
        const auto list = job.ChipPage(pl.socket, t, 2);
        EXPECT_EQ(Le32(list, 8), m.at(5));
        EXPECT_EQ(std::string(list.begin() + 12, list.begin() + 16), "ENFB");
        EXPECT_EQ(Le32(list, 24), m.at(7));
        EXPECT_EQ(std::string(list.begin() + 28, list.begin() + 32), "RESB");
        EXPECT_EQ(Le32(list, 40), m.at(9));
        EXPECT_EQ(Le32(list, 56), 0u);
        EXPECT_EQ(Le32(list, 160), 3u);
        ExpectSpare(list, 2, 2, 1, false);
        EXPECT_EQ(job.ChipPage(pl.socket, t, 3), ImagePage(2, 3));
    }

    // A reserve smaller than its partition: refused before any chip is touched.
    std::map<std::string, std::string> before;
    std::map<std::string, std::filesystem::file_time_type> stamps;
    for (int s = 1; s <= 4; ++s) {
        const std::string f = "chips/socket" + std::to_string(s) + ".nand";
        before[f] = job.dir.read(f + ".facts");
        stamps[f] = std::filesystem::last_write_time(job.dir / f);
    }
    std::map<std::string, uint32_t> bad = Settings(0, 1);
    bad["MTK Partition 3 Max blocks"] = 1;
    const JobResult refused = job.Run(JobToml("[\"program\", \"verify\"]", bad, kSockets));
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_EQ(refused.report["calls"][0]["raised"]["code"], 553);
    EXPECT_EQ(refused.report["calls"][0]["raised"]["message"],
              "MTK Partition 3 Max blocks 1 is smaller than its Size 2: MTK Partition 4 would start inside it");
    for (const auto& [f, facts] : before) {
        EXPECT_EQ(job.dir.read(f + ".facts"), facts) << f;
        EXPECT_EQ(std::filesystem::last_write_time(job.dir / f), stamps[f]) << f;
    }
}

TEST(MtkFdm45Job, OlderLayoutWithVersion2Spares) {
    SchemeJob job;
    WriteImage(job);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(1, 2), kSockets));
    ASSERT_EQ(r.status, 0) << r.output;
    // The code area skip-mapped from block 0; gap block 4 is image data.
    const Placement places[] = {
        {1, {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {16, 17}, {17, 18}, {18, 16}},
         12},
        {2, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {16, 17}, {17, 18}, {18, 16}},
         12},
        {3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {16, 18}, {17, 19}, {18, 16}},
         13},
        {4, {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 10}, {9, 11}, {16, 17}, {17, 18}, {18, 16}},
         12},
    };
    for (const Placement& pl : places) {
        SCOPED_TRACE(pl.socket);
        ExpectCommon(job, r, pl, 2);
        const auto& m = pl.phys;
        // The list page alone, on the table block's last page: partitions
        // 2..5, a u32 count; page 0 is partition 2's block map.
        const auto list = job.ChipPage(pl.socket, m.at(2), kPages - 1);
        const uint32_t firsts[4] = {m.at(2), m.at(5), m.at(7), m.at(9)};
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(Le32(list, 8 + 16 * k), firsts[k]) << k;
        EXPECT_EQ(std::string(list.begin() + 12, list.begin() + 16), "ENFB");
        EXPECT_EQ(std::string(list.begin() + 28, list.begin() + 32), "ENFB");
        EXPECT_EQ(std::string(list.begin() + 44, list.begin() + 48), "RESB");
        EXPECT_EQ(Le32(list, 160), 4u);
        ExpectSpare(list, 2, kPages - 1, 2, false);
        const auto map = job.ChipPage(pl.socket, m.at(2), 0);
        EXPECT_EQ(Le32(map, 0), m.at(3));
        EXPECT_EQ(Le32(map, 4), m.at(4));
        EXPECT_EQ(job.ChipPage(pl.socket, m.at(2), 1), ImagePage(2, 1));
        // Version 2: the region value is not in the spare.
        const std::vector<uint8_t> image = ImagePage(18, 0);
        const auto region = job.ChipPage(pl.socket, m.at(18), 0);
        EXPECT_TRUE(std::equal(region.begin() + 2048, region.begin() + 2056, image.begin() + 2048));
    }
}
