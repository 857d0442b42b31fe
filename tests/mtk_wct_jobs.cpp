// MTK WCT (ID 178) and its V306 copy (ID 185) end to end: program-and-verify
// jobs through nandprog on four simulated chips with different bad blocks
// (layouts in mtk_wct_layouts.h), each socket's blocks and generated pages
// read back from its chip; a socket out of replacements fails while the
// others pass; a refused setting touches no chip.
#include <filesystem>
#include <set>

#include "BBByteOrder.h"
#include "mtk_wct_layouts.h"
#include "scheme_job_rig.h"
#include "schemes/mtk/MtkSpareLayout.h"

using namespace skip2job;

namespace {

constexpr uint32_t kU = 0xFFFFFFFFu;

// The job's image page: ImagePage with the layout's bytes laid over it.
std::vector<uint8_t> LayoutPage(const wctjob::Layout& l, uint32_t b, uint32_t p) {
    std::vector<uint8_t> page = ImagePage(b, p);
    const uint64_t at = b * wctjob::kBlockBytes + uint64_t{p} * kPageBytes;
    for (auto it = l.image.lower_bound(at); it != l.image.end() && it->first < at + kPageBytes; ++it)
        page[it->first - at] = it->second;
    return page;
}

void WriteImage(SchemeJob& job, const wctjob::Layout& l) {
    std::string s;
    for (uint32_t b = 0; b < l.blocks; ++b)
        for (uint32_t p = 0; p < kPages; ++p) {
            const std::vector<uint8_t> page = LayoutPage(l, b, p);
            s.append(page.begin(), page.end());
        }
    job.dir.write("image.bin", s);
}

uint32_t Le32(const std::vector<uint8_t>& p, size_t at) { return GetLE32(&p[at]); }

// The page's spare is the one the layout gives its data (version 1).
void ExpectSpareOf(const std::vector<uint8_t>& page, bool fs, bool fmd5) {
    std::vector<uint8_t> want = page;
    mtk::SetSpareAreaValues({true, 4, !fmd5, 64}, want.data(), want.data() + 2048, fs, GetLE32(&page[2048 + 4]));
    EXPECT_EQ(page, want);
}

// Programmed blocks of a socket: every page once, exactly the blocks of `phys`.
void ExpectWritten(SchemeJob& job, int socket, const std::map<uint32_t, uint32_t>& phys) {
    std::set<uint32_t> want, written;
    for (const auto& [l, b] : phys) want.insert(b);
    for (const auto& [at, n] : job.ChipFacts(socket).programs) {
        written.insert(at.first);
        EXPECT_EQ(n, 1) << at.first << "/" << at.second;
    }
    EXPECT_EQ(written, want);
}

}  // namespace

TEST(MtkWctJob, Mode1Fmd5ProgramsEachSocketsLayout) {
    SchemeJob job;
    const wctjob::Layout l = wctjob::Mode1Fmd5();
    WriteImage(job, l);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", l.settings,
                                        {{1, {}}, {2, {22, 42}}, {3, {41, 45}}, {4, {41, 45, 48}}}));
    ASSERT_EQ(r.status, 1) << r.output;
    ASSERT_EQ(r.report["scheme"]["id"], 178);
    // Socket 4: group 5 runs out of reserve entries.
    EXPECT_TRUE(Logged(r.report, "Found too many bad blocks on DUT4, Can not allocate FS remap block \n"));
    EXPECT_FALSE(r.report["sockets"]["4"]["passed"].get<bool>());
    EXPECT_TRUE(job.ChipFacts(4).programs.empty());

    struct Socket {
        int socket;
        std::map<uint32_t, uint32_t> phys;  // logical -> physical block
        std::vector<uint32_t> v;            // V(4) .. V(11): map-table positions
        std::vector<std::pair<uint32_t, uint32_t>> table;  // {page, byte offset} of u16 1 / 2 in block 13's table
    };
    const Socket sockets[] = {
        {1,
         {{1, 0}, {2, 1}, {3, 2}, {4, 21}, {5, 22}, {6, 23}, {7, 29}, {8, 30}, {9, 33}, {10, 34}, {11, 35},
          {13, 50}, {14, 40}, {15, 41}, {16, 42}, {17, 43}, {19, 54}},
         {1, 2, 3, 9, 10, 13, 14, 15},
         {}},
        // 22 is a map-table entry; 42 (data block 2, group 0) goes to reserve 44.
        {2,
         {{1, 0}, {2, 1}, {3, 2}, {4, 21}, {5, 23}, {6, 24}, {7, 30}, {8, 31}, {9, 34}, {10, 35}, {11, 36},
          {13, 50}, {14, 40}, {15, 41}, {16, 44}, {17, 43}, {19, 54}},
         {1, 3, 4, 10, 11, 14, 15, 16},
         {{0, 2040}}},
        // 41 (group 5) to reserve 45, bad too, then 48: records 5 and 8.
        {3,
         {{1, 0}, {2, 1}, {3, 2}, {4, 21}, {5, 22}, {6, 23}, {7, 29}, {8, 30}, {9, 33}, {10, 34}, {11, 35},
          {13, 50}, {14, 40}, {15, 48}, {16, 42}, {17, 43}, {19, 54}},
         {1, 2, 3, 9, 10, 13, 14, 15},
         {{0, 2}, {1, 2}}},
    };
    for (const Socket& s : sockets) {
        SCOPED_TRACE(s.socket);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s.socket)]["passed"].get<bool>());
        ExpectWritten(job, s.socket, s.phys);
        auto chip = [&](uint32_t logical, uint32_t page) { return job.ChipPage(s.socket, s.phys.at(logical), page); };
        auto v = [&](uint32_t logical) { return s.v[logical - 4]; };
        for (const auto& [lb, pb] : s.phys) EXPECT_EQ(chip(lb, 5), LayoutPage(l, lb, 5)) << lb;

        // The ex-header: block 4's 128 bytes at data address 2032, V(4),
        // V(5) at 32 and 36, V(5) at 72; on page 1 of both ex-header blocks.
        std::vector<uint8_t> hdr;
        for (uint32_t a = 2032; a < 2160; ++a) hdr.push_back(LayoutPage(l, 4, a / 2048)[a % 2048]);
        PutLE32(&hdr[32], v(4));
        PutLE32(&hdr[36], v(5));
        PutLE32(&hdr[72], v(5));
        for (uint32_t blk : {4u, 5u}) {
            const auto p1 = chip(blk, 1);
            EXPECT_EQ(std::vector<uint8_t>(p1.begin(), p1.begin() + 112),
                      std::vector<uint8_t>(hdr.begin() + 16, hdr.end()));
            ExpectSpareOf(p1, false, true);
        }
        // Boot record: the image's word at 24 XOR the ex-header's, Phys(2), Phys(3).
        uint32_t x = 0;
        for (uint32_t i = 0; i < 32; ++i) x ^= GetLE32(&hdr[4 * i]);
        const auto boot = chip(1, 0), image_boot = LayoutPage(l, 1, 0);
        for (uint32_t k = 0; k < 8; ++k) {
            EXPECT_EQ(Le32(boot, 64 * k + 24), Le32(image_boot, 64 * k + 24) ^ x);
            EXPECT_EQ(GetLE16(&boot[64 * k + 50]), s.phys.at(2));
            EXPECT_EQ(GetLE16(&boot[64 * k + 52]), s.phys.at(3));
            EXPECT_EQ(GetLE16(&boot[64 * k + 54]), 0);
        }
        ExpectSpareOf(boot, false, true);
        // FOTA table block: header, space (partitions 3 and 4, the U-Image
        // in the special slot) and list pages.
        const auto header = chip(6, 0);
        EXPECT_EQ(std::string(header.begin(), header.begin() + 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
        const auto space = chip(6, 1);
        EXPECT_EQ(Le32(space, 4), 2u);
        EXPECT_EQ((std::vector<uint32_t>{Le32(space, 8), Le32(space, 12), Le32(space, 16), Le32(space, 20)}),
                  (std::vector<uint32_t>{v(7), v(8), v(7) + 3, v(9)}));
        EXPECT_EQ(Le32(space, 128), v(11));
        EXPECT_EQ(Le32(space, 136), kU);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 67; ++i) sum += Le32(space, 4 * i);
        EXPECT_EQ(Le32(space, 268), sum);
        const auto list = chip(6, 2);
        EXPECT_EQ((std::vector<uint32_t>{Le32(list, 8), Le32(list, 24), Le32(list, 40), Le32(list, 56)}),
                  (std::vector<uint32_t>{v(9), v(7), v(9), 0}));
        EXPECT_EQ(std::string(list.begin() + 28, list.begin() + 32), "RESB");
        EXPECT_EQ(Le32(list, 160), 3u);
        // Partition 4's block-map.
        const auto map = chip(9, 0);
        EXPECT_EQ(Le32(map, 0), v(10));
        EXPECT_EQ(Le32(map, 4), v(11));
        // Region 0's mapping table: the records' u16 values, the rest the image's.
        for (uint32_t page = 0; page < 2; ++page) {
            std::vector<uint8_t> want = LayoutPage(l, 13, page);
            for (size_t i = 0; i < s.table.size(); ++i)
                if (s.table[i].first == page) PutLE16(&want[s.table[i].second], s.socket == 3 ? i + 1 : 1);
            if (s.socket == 2 && page == 0) PutLE16(&want[4], 0);  // data block 2: reserve 4 / 6
            mtk::SetSpareAreaValues({true, 4, false, 64}, want.data(), want.data() + 2048, true, 0);
            EXPECT_EQ(chip(13, page), want) << page;
        }
        EXPECT_EQ(chip(13, 2), LayoutPage(l, 13, 2));
    }
}

TEST(MtkWctJob, Mode2Fmd4ProgramsEachSocketsLayout) {
    SchemeJob job;
    const wctjob::Layout l = wctjob::Mode2Fmd4();
    WriteImage(job, l);
    const JobResult r = job.Run(
        JobToml("[\"program\", \"verify\"]", l.settings, {{1, {}}, {2, {4}}, {3, {30}}, {4, {31, 290}}}));
    ASSERT_EQ(r.status, 0) << r.output;

    struct Socket {
        int socket;
        std::map<uint32_t, uint32_t> phys;
        uint32_t value[2];  // pattern pages: 12 + the region's bad blocks
    };
    const std::map<uint32_t, uint32_t> code{{3, 0}, {4, 1}, {5, 2}, {6, 3}, {7, 4},
                                            {8, 5}, {9, 6}, {10, 7}, {13, 10}, {14, 11}};
    auto with = [&](std::map<uint32_t, uint32_t> m, const std::map<uint32_t, uint32_t>& more) {
        for (const auto& [k, b] : more) m[k] = b;
        return m;
    };
    const Socket sockets[] = {
        {1, with(code, {{20, 31}, {21, 32}, {22, 287}, {23, 30}, {24, 286}}), {12, 12}},
        {2,
         with(code, {{7, 5}, {8, 6}, {9, 7}, {10, 8}, {13, 11}, {14, 12}, {20, 31}, {21, 32}, {22, 287}, {23, 30},
                     {24, 286}}),
         {12, 12}},
        // Region 0's first block is bad: its pattern block and data move on.
        {3, with(code, {{20, 32}, {21, 33}, {22, 287}, {23, 31}, {24, 286}}), {13, 12}},
        {4, with(code, {{20, 32}, {21, 33}, {22, 287}, {23, 30}, {24, 286}}), {13, 13}},
    };
    for (const Socket& s : sockets) {
        SCOPED_TRACE(s.socket);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s.socket)]["passed"].get<bool>());
        ExpectWritten(job, s.socket, s.phys);
        auto chip = [&](uint32_t logical, uint32_t page) { return job.ChipPage(s.socket, s.phys.at(logical), page); };
        for (const auto& [lb, pb] : s.phys) EXPECT_EQ(chip(lb, 5), LayoutPage(l, lb, 5)) << lb;
        for (uint32_t k = 0; k < 2; ++k) {
            const auto pat = chip(23 + k, 0);
            std::vector<uint8_t> want = LayoutPage(l, 2, 0);
            PutLE32(&want[64], s.value[k]);
            PutLE32(&want[320], s.value[k]);
            mtk::SetSpareAreaValues({true, 4, true, 64}, want.data(), want.data() + 2048, true, s.value[k]);
            EXPECT_EQ(pat, want) << k;
        }
        const auto space = chip(5, 1);
        EXPECT_EQ(Le32(space, 4), 3u);
        EXPECT_EQ((std::vector<uint32_t>{Le32(space, 8), Le32(space, 20), Le32(space, 32)}),
                  (std::vector<uint32_t>{s.phys.at(6), s.phys.at(8), s.phys.at(13)}));
        EXPECT_EQ(Le32(space, 128), s.phys.at(13));
        EXPECT_EQ(Le32(chip(5, 2), 24), s.phys.at(8));
        EXPECT_EQ(Le32(chip(8, 0), 0), s.phys.at(9));
        ExpectSpareOf(space, false, false);
    }
}

TEST(MtkWctJob, RefusedSettingTouchesNoChip) {
    SchemeJob job;
    wctjob::Layout l = wctjob::Mode1Fmd5();
    l.settings["FMD Version"] = 0x400;
    WriteImage(job, l);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", l.settings, {{1, {}}, {2, {22}}}));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("selects mode 1, which needs FMD Version 0x500"), std::string::npos) << r.output;
    for (int s = 1; s <= 4; ++s)
        EXPECT_FALSE(std::filesystem::exists(job.dir / ("chips/socket" + std::to_string(s) + ".nand"))) << s;
}

TEST(MtkWctJob, V306Mode1Fmd5WithUImageBImageAndRotatedPartition) {
    SchemeJob job;
    const wctjob::Layout l = wctjob::Mode1Fmd5V306();
    WriteImage(job, l);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", l.settings,
                                        {{1, {}}, {2, {22, 42}}, {3, {41, 45}}, {4, {30}}}));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(r.report["scheme"]["id"], 185);

    struct Socket {
        int socket;
        std::map<uint32_t, uint32_t> phys;  // logical -> physical block
        std::vector<uint32_t> v;            // V(4) .. V(11)
    };
    // Partition 4 (logical 9, 10) is rotated: its first physical block holds block 10.
    const std::map<uint32_t, uint32_t> fs{{13, 50}, {14, 40}, {15, 41}, {16, 42}, {17, 43}, {19, 54}};
    auto with = [&](std::map<uint32_t, uint32_t> m, const std::map<uint32_t, uint32_t>& more) {
        for (const auto& [k, b] : more) m[k] = b;
        return m;
    };
    const Socket sockets[] = {
        {1, with(fs, {{1, 0}, {2, 1}, {3, 2}, {4, 21}, {5, 22}, {6, 23}, {7, 29}, {8, 30}, {9, 34}, {10, 33}, {11, 35}}),
         {1, 2, 3, 9, 10, 14, 13, 15}},
        {2,
         with(fs, {{1, 0}, {2, 1}, {3, 2}, {4, 21}, {5, 23}, {6, 24}, {7, 30}, {8, 31}, {9, 35}, {10, 34}, {11, 36},
                   {16, 44}}),
         {1, 3, 4, 10, 11, 15, 14, 16}},
        {3, with(fs, {{1, 0}, {2, 1}, {3, 2}, {4, 21}, {5, 22}, {6, 23}, {7, 29}, {8, 30}, {9, 34}, {10, 33}, {11, 35},
                      {15, 48}}),
         {1, 2, 3, 9, 10, 14, 13, 15}},
        // 30 is partition 3's second map-table entry: partition 3 steps over it.
        {4, with(fs, {{1, 0}, {2, 1}, {3, 2}, {4, 21}, {5, 22}, {6, 23}, {7, 29}, {8, 31}, {9, 34}, {10, 33}, {11, 35}}),
         {1, 2, 3, 9, 11, 14, 13, 15}},
    };
    for (const Socket& s : sockets) {
        SCOPED_TRACE(s.socket);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s.socket)]["passed"].get<bool>());
        ExpectWritten(job, s.socket, s.phys);
        auto chip = [&](uint32_t logical, uint32_t page) { return job.ChipPage(s.socket, s.phys.at(logical), page); };
        auto v = [&](uint32_t logical) { return s.v[logical - 4]; };
        for (const auto& [lb, pb] : s.phys) EXPECT_EQ(chip(lb, 5), LayoutPage(l, lb, 5)) << lb;

        // Ex-header at data address 2032: each block's own page 1 with V(4),
        // V(5) at bytes 16 and 20 (ex-header bytes 32, 36) and V(5) at 56 (72).
        for (uint32_t blk : {4u, 5u}) {
            std::vector<uint8_t> want = LayoutPage(l, blk, 1);
            PutLE32(&want[16], v(4));
            PutLE32(&want[20], v(5));
            PutLE32(&want[56], v(5));
            mtk::SetSpareAreaValues({true, 4, false, 64}, want.data(), want.data() + 2048, false, 0);
            EXPECT_EQ(chip(blk, 1), want) << blk;
        }
        // Boot record: X of block 4's ex-header, patched.
        std::vector<uint8_t> hdr;
        for (uint32_t a = 2032; a < 2160; ++a) hdr.push_back(LayoutPage(l, 4, a / 2048)[a % 2048]);
        PutLE32(&hdr[32], v(4));
        PutLE32(&hdr[36], v(5));
        PutLE32(&hdr[72], v(5));
        uint32_t x = 0;
        for (uint32_t i = 0; i < 32; ++i) x ^= GetLE32(&hdr[4 * i]);
        const auto boot = chip(1, 0), image_boot = LayoutPage(l, 1, 0);
        for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(Le32(boot, 64 * k + 24), Le32(image_boot, 64 * k + 24) ^ x);
        // Space page: the U-Image (3) and the B-Image (5) in the special
        // slot, partition 3's slot zero, partition 4 regular, count 1.
        const auto space = chip(6, 1);
        EXPECT_EQ(Le32(space, 4), 1u);
        EXPECT_EQ((std::vector<uint32_t>{Le32(space, 8), Le32(space, 20), Le32(space, 24), Le32(space, 28)}),
                  (std::vector<uint32_t>{0, v(9), v(10), v(10)}));
        EXPECT_EQ((std::vector<uint32_t>{Le32(space, 128), Le32(space, 132), Le32(space, 136), Le32(space, 140)}),
                  (std::vector<uint32_t>{v(7), v(8), v(11), v(11)}));
        // List page: the U-Image's slot as the image has it, count 2.
        const auto list = chip(6, 2), image_list = LayoutPage(l, 6, 2);
        EXPECT_EQ(std::vector<uint8_t>(list.begin() + 24, list.begin() + 40),
                  std::vector<uint8_t>(image_list.begin() + 24, image_list.begin() + 40));
        EXPECT_EQ((std::vector<uint32_t>{Le32(list, 8), Le32(list, 40), Le32(list, 160)}),
                  (std::vector<uint32_t>{v(9), v(9), 2}));
        // The rotated partition's block-map lists V(10).
        const auto map = chip(9, 0);
        EXPECT_EQ(Le32(map, 0), v(10));
        EXPECT_EQ(Le32(map, 4), v(11));
    }

    // A B-Image in front of the last code partition is refused before any chip is touched.
    SchemeJob refused;
    wctjob::Layout bad = l;
    bad.settings["MTK Partition 2 Attribute"] = 0x80;
    WriteImage(refused, bad);
    const JobResult rr = refused.Run(JobToml("[\"program\", \"verify\"]", bad.settings, {{1, {}}, {2, {22}}}));
    EXPECT_EQ(rr.status, 2) << rr.output;
    EXPECT_NE(rr.output.find("B-Image is not the last code image"), std::string::npos) << rr.output;
    for (int s = 1; s <= 4; ++s)
        EXPECT_FALSE(std::filesystem::exists(refused.dir / ("chips/socket" + std::to_string(s) + ".nand"))) << s;
}
