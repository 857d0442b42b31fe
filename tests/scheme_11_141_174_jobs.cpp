// IDs 141, 11 and 174 end to end: program and verify on four simulated chips
// with different bad blocks, each chip read back against the scheme's
// layout (block-map pages, remap page, table blocks with their tags and
// codes), one socket failed for its bad blocks while the others pass, and
// the jobs a scheme refuses at Initialize.
#include <filesystem>
#include <set>

#include "BBByteOrder.h"
#include "scheme_job_rig.h"
#include "schemes/filesystem/BBMgr_Motorola_NAND.h"
#include "support/skip_oracle.h"

using namespace skip2job;

namespace {

using Bytes = std::vector<uint8_t>;
const Bytes kErased(kPageBytes, 0xFF);

std::set<uint32_t> ProgrammedBlocks(SchemeJob& job, int socket) {
    std::set<uint32_t> out;
    for (const auto& [bp, n] : job.ChipFacts(socket).programs) out.insert(bp.first);
    return out;
}

// The host's program list: blocks `lo` to `hi` of each range.
std::vector<uint32_t> Blocks(std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
    std::vector<uint32_t> out;
    for (auto [lo, hi] : ranges)
        for (uint32_t b = lo; b <= hi; ++b) out.push_back(b);
    return out;
}
std::string ProgramList(const std::vector<uint32_t>& blocks) {
    std::string t = "program_blocks = [";
    for (size_t i = 0; i < blocks.size(); ++i) t += (i ? ", " : "") + std::to_string(blocks[i]);
    return t + "]";
}

bool Passed(const JobResult& r, int socket) {
    return r.report["sockets"][std::to_string(socket)]["passed"].get<bool>();
}

// ---- 141 --------------------------------------------------------------------

// Image 1 in blocks 0-3 (3 blocks, gap 3), image 2 in 4-7 (gap 7), the file
// system from 8. The engine's image is the whole device, so the job's image
// reaches the map blocks at logical 2008 and 2009; the host lists a few
// blocks at both ends of it, gap blocks included, and not the map blocks,
// which the scheme adds.
const std::map<std::string, uint32_t> kTiSettings = {{"Bad block handling type", 141},
                                                     {"TI Parition: 1st Image Start Block", 0},
                                                     {"TI Partition: 2nd Image Start Block", 4},
                                                     {"TI Partition: FS Image Start Block", 8},
                                                     {"TI Partition: 1st Image Code Size (blocks)", 3},
                                                     {"TI Partition: 2nd Image Code Size (blocks)", 3}};

// The map page: header of a 2048-block device with F = 8 (2040 - 47 below
// the header's reserve of 47, block size 0x8000 words), entries, FF.
Bytes TiMapPage(uint32_t copy, const std::vector<uint32_t>& entries) {
    Bytes p(kPageBytes, 0xFF);
    const Bytes head = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xC9, 0x07, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00,
                        0xC9, 0x07, 0x00, 0x00, 0x00, 0x80, 0x00, 0x08, 0xFF, 0xFF, 0x2F, 0x00, 0x2F, 0x00, 0xFF, 0xFF};
    std::copy(head.begin(), head.end(), p.begin());
    if (copy == 1) p[14] = p[15] = 0xFF;
    for (size_t k = 0; k < entries.size(); ++k) PutLE32(p.data() + 32 + 4 * k, entries[k]);
    return p;
}

TEST(FileSystemJobs, TiXLoaderBootImagesAndBlockMaps) {
    constexpr uint32_t M = 0x7FFFFFFFu, B = 0x7FFFFFFEu;
    struct Expect {
        std::map<uint32_t, uint32_t> place;  // logical to physical where not in place
        uint32_t lower;
        std::vector<uint32_t> entries;
    };
    const std::map<int, Expect> want = {
        {1, {{}, 2046, {M, M}}},
        {2, {{{5, 6}, {6, 7}}, 2046, {M, M}}},
        {4, {{{10, 2043}}, 2044, {B, B, M, M, 0x00000002}}},
    };
    const std::map<int, std::vector<uint32_t>> bad = {{1, {}}, {2, {5}}, {3, {1, 2}}, {4, {10, 2046}}};
    SchemeJob job;
    job.Image(2010);
    const std::vector<uint32_t> listed = Blocks({{0, 20}, {2000, 2007}});
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", kTiSettings, bad, ProgramList(listed)));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(
        Logged(r.report, "There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT3 \n"))
        << r.report["event_log"].dump(1);
    EXPECT_FALSE(Passed(r, 3));
    EXPECT_TRUE(job.ChipFacts(3).programs.empty());
    for (const auto& [s, e] : want) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(Passed(r, s)) << r.output;
        std::set<uint32_t> blocks;
        for (uint32_t l : listed) {
            if (l == 3 || l == 7) continue;  // gap blocks: taken out of the list
            const auto it = e.place.find(l);
            const uint32_t phys = it == e.place.end() ? l : it->second;
            blocks.insert(phys);
            EXPECT_EQ(job.ChipPage(s, phys, 9), ImagePage(l, 9)) << l;
        }
        for (uint32_t copy = 0; copy < 2; ++copy) {
            const uint32_t phys = e.lower + copy;
            blocks.insert(phys);
            EXPECT_EQ(job.ChipPage(s, phys, 0), TiMapPage(copy, e.entries)) << copy;
            EXPECT_EQ(job.ChipPage(s, phys, 63), kErased);
            EXPECT_EQ(job.ChipFacts(s).programs.count({phys, 63}), 1u);
        }
        EXPECT_EQ(ProgrammedBlocks(job, s), blocks);
    }

    // A refused setting ends the job at Initialize and leaves the chips as they are.
    const std::string facts = job.dir.read("chips/socket1.nand.facts");
    const auto stamp = std::filesystem::last_write_time(job.dir / "chips/socket1.nand");
    auto refused = kTiSettings;
    refused["TI Partition: 1st Image Code Size (blocks)"] = 5;
    const JobResult r2 = job.Run(JobToml("[\"program\", \"verify\"]", refused, bad, ProgramList(listed)));
    EXPECT_EQ(r2.status, 2) << r2.output;
    EXPECT_EQ(r2.report["calls"][0]["raised"]["code"], 553) << r2.report["calls"].dump(1);
    EXPECT_EQ(r2.report["calls"][0]["raised"]["message"],
              "TI Partition: 1st Image Code Size (blocks) 5 does not fit the 4 blocks from block 0 to image 2 at "
              "block 4");
    EXPECT_EQ(job.dir.read("chips/socket1.nand.facts"), facts);
    EXPECT_EQ(std::filesystem::last_write_time(job.dir / "chips/socket1.nand"), stamp);
}

// ---- 11 ---------------------------------------------------------------------

TEST(FileSystemJobs, FileSystemStyleRemapPage) {
    struct Expect {
        std::map<uint32_t, uint32_t> place;
        Bytes pairs;
    };
    const std::map<int, Expect> want = {
        {1, {{}, {}}},
        {2, {{{5, 2008}}, {0x05, 0x00, 0xD8, 0x07}}},
        {4, {{{3, 2009}}, {0x03, 0x00, 0xD9, 0x07, 0xD8, 0x07, 0xDA, 0x07}}},
    };
    const std::map<int, std::vector<uint32_t>> bad = {{1, {}}, {2, {5}}, {3, {0}}, {4, {3, 2008}}};
    SchemeJob job;
    job.Image(16);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", {{"Bad block handling type", 11}}, bad));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Logged(r.report, "Block 0 is bad on Skt3"));
    EXPECT_FALSE(Passed(r, 3));
    EXPECT_TRUE(job.ChipFacts(3).programs.empty());
    for (const auto& [s, e] : want) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(Passed(r, s)) << r.output;
        Bytes remap(kPageBytes, 0xFF);
        const Bytes image0 = ImagePage(0, 0);
        std::copy_n(image0.begin(), 8, remap.begin());
        std::copy(e.pairs.begin(), e.pairs.end(), remap.begin() + 8);
        EXPECT_EQ(job.ChipPage(s, 0, 0), remap);
        EXPECT_EQ(job.ChipPage(s, 0, 1), ImagePage(0, 1));
        std::set<uint32_t> blocks;
        for (uint32_t l = 0; l < 16; ++l) {
            const auto it = e.place.find(l);
            const uint32_t phys = it == e.place.end() ? l : it->second;
            blocks.insert(phys);
            if (l > 0) {
                EXPECT_EQ(job.ChipPage(s, phys, 9), ImagePage(l, 9)) << l;
            }
        }
        EXPECT_EQ(ProgrammedBlocks(job, s), blocks);
    }
}

TEST(FileSystemJobs, FileSystemStyleImagePastTheReserve) {
    SchemeJob job;
    job.Image(2048);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", {{"Bad block handling type", 11}}, {{1, {}}}));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_EQ(r.report["calls"][0]["raised"]["code"], 41) << r.report["calls"].dump(1);
    EXPECT_FALSE(std::filesystem::exists(job.dir / "chips/socket1.nand"));
}

// ---- 174 --------------------------------------------------------------------

// A table page as the chip holds it: data, FF spare with the four sector
// codes from byte 40, and on page 0 a 00 at spare byte 1 and the tag.
Bytes TablePage(Bytes data, const char* tag) {
    data.resize(kPageBytes, 0xFF);
    for (uint32_t i = 0; i < 4; ++i) ECC_Hamming_3BYTE(data.data() + 512 * i, data.data() + 2048 + 40 + 3 * i, 1);
    if (tag != nullptr) {
        data[2049] = 0x00;
        std::copy_n(tag, 4, data.end() - 4);
    }
    return data;
}

TEST(FileSystemJobs, MotorolaTablesOnTheHighestGoodBlocks) {
    // User blocks 0-2002, table slots at logical 2007 down to 2003, the pool
    // from 2003. The host lists a few user blocks; the scheme adds the slots.
    struct Expect {
        std::vector<uint32_t> bad;
        std::map<uint32_t, uint32_t> user;  // replaced user blocks
        uint32_t top;                       // block of slot 0; slots run down over good blocks
    };
    const std::map<int, Expect> want = {
        {1, {{}, {}, 2047}},
        {2, {{3}, {{3, 2003}}, 2047}},
        {4, {{1, 2003, 2047}, {{1, 2004}}, 2046}},
    };
    std::vector<uint32_t> too_many;
    for (uint32_t b = 100; b < 141; ++b) too_many.push_back(b);
    const std::map<int, std::vector<uint32_t>> bad = {{1, {}}, {2, {3}}, {3, too_many}, {4, {1, 2003, 2047}}};
    SchemeJob job;
    job.Image(2008);
    const std::vector<uint32_t> listed = Blocks({{0, 10}, {1995, 2002}});
    const JobResult r =
        job.Run(JobToml("[\"program\", \"verify\"]", {{"Bad block handling type", 174}}, bad, ProgramList(listed)));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Logged(r.report, "To many bad blocks on Skt3, need:42 blocks")) << r.report["event_log"].dump(1);
    EXPECT_FALSE(Passed(r, 3));
    EXPECT_TRUE(job.ChipFacts(3).programs.empty());
    const char* tags[5] = {"m1Bb", "bB0m", "t1Bb", "bB0t", "fN0i"};
    for (const auto& [s, e] : want) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(Passed(r, s)) << r.output;
        EXPECT_EQ(r.report["sockets"][std::to_string(s)]["bad_blocks"].size(), e.bad.size());
        Bytes bbm(2048 * 2, 0xFF), bbt(2048, 0xFF);
        for (auto [b, to] : e.user) PutLE16(bbm.data() + 2 * b, to - 2003);
        for (uint32_t b : e.bad) bbt[b / 4] &= static_cast<uint8_t>(~(3u << (2 * (b % 4))));
        std::set<uint32_t> blocks;
        uint32_t slot_block = e.top + 1;
        for (uint32_t j = 0; j < 5; ++j) {
            do {
                --slot_block;
            } while (std::count(e.bad.begin(), e.bad.end(), slot_block) != 0);
            blocks.insert(slot_block);
            SCOPED_TRACE(j);
            if (j < 2) {
                EXPECT_EQ(job.ChipPage(s, slot_block, 0), TablePage(Bytes(bbm.begin(), bbm.begin() + 2048), tags[j]));
                EXPECT_EQ(job.ChipPage(s, slot_block, 1), TablePage(Bytes(bbm.begin() + 2048, bbm.end()), nullptr));
                EXPECT_EQ(job.ChipPage(s, slot_block, 2), TablePage(Bytes(2048, 0xFF), nullptr));
                EXPECT_EQ(job.ChipPage(s, slot_block, 3), kErased);
            } else {
                EXPECT_EQ(job.ChipPage(s, slot_block, 0), TablePage(bbt, tags[j]));
                EXPECT_EQ(job.ChipPage(s, slot_block, 1), kErased);
            }
            EXPECT_EQ(job.ChipFacts(s).programs.count({slot_block, 63}), 1u);
        }
        for (uint32_t l : listed) {
            const auto it = e.user.find(l);
            const uint32_t phys = it == e.user.end() ? l : it->second;
            blocks.insert(phys);
            EXPECT_EQ(job.ChipPage(s, phys, 9), ImagePage(l, 9)) << l;
        }
        EXPECT_EQ(ProgrammedBlocks(job, s), blocks);
    }
}

}  // namespace
