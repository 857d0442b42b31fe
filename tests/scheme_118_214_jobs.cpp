// IDs 214 and 118 end to end through nandprog on four simulated chips with
// different bad blocks: 214's replacements and both map sectors per socket,
// the blank reserve blocks left out; 118's areas on each socket's good
// blocks and block 0's system-block pages with their parity; read jobs of
// 118 up to and past the first padding block; a refused setting.
#include <filesystem>
#include <set>

#include "BBByteOrder.h"
#include "BadBlockMgr.h"
#include "scheme_job_rig.h"
#include "schemes/filesystem/BBMgr_PantechH9_Skip.h"
#include "schemes/filesystem/BBMgr_TD_HIFFS.h"

using namespace skip2job;

namespace {

using Bytes = std::vector<uint8_t>;

// An image of `blocks` erased blocks but for the pattern blocks listed.
void PatternImage(SchemeJob& job, uint32_t blocks, const std::vector<uint32_t>& pattern) {
    std::string s(static_cast<size_t>(blocks) * kBlockBytes, '\xFF');
    for (uint32_t b : pattern)
        for (uint32_t p = 0; p < kPages; ++p) {
            const Bytes page = ImagePage(b, p);
            std::copy(page.begin(), page.end(), s.begin() + (static_cast<size_t>(b) * kPages + p) * kPageBytes);
        }
    job.dir.write("image.bin", s);
}

std::set<uint32_t> ProgrammedBlocks(SchemeJob& job, int socket) {
    std::set<uint32_t> out;
    for (const auto& [at, n] : job.ChipFacts(socket).programs) {
        out.insert(at.first);
        EXPECT_EQ(n, 1) << "socket " << socket << " block " << at.first << " page " << at.second;
    }
    return out;
}

std::string ProgramList(const std::vector<uint32_t>& blocks) {
    std::string s = "program_blocks = [";
    for (size_t i = 0; i < blocks.size(); ++i) s += (i ? ", " : "") + std::to_string(blocks[i]);
    return s + "]";
}

TEST(HiffsJob, ReplacementsAndMapSectorsPerSocket) {
    SchemeJob job;
    const std::vector<uint32_t> data = {0, 1, 2, 3, 4, 5, 6, 7, 100};
    PatternImage(job, 2048, data);
    // 2030 and 2047 are erased reserve blocks in the list: left out.
    std::vector<uint32_t> listed = data;
    listed.insert(listed.end(), {2006, 2007, 2030, 2047});
    const std::map<int, std::vector<uint32_t>> bad = {{1, {5}}, {2, {2006}}, {3, {100, 2047}}, {4, {0}}};
    const JobResult r =
        job.Run(JobToml("[\"program\", \"verify\"]", {{"Bad block handling type", 214}}, bad, ProgramList(listed)));
    ASSERT_EQ(r.status, 1) << r.output;
    EXPECT_FALSE(r.report["sockets"]["4"]["passed"].get<bool>());
    EXPECT_EQ(r.report["sockets"]["4"]["fail"]["op"], "READ");
    EXPECT_TRUE(job.ChipFacts(4).programs.empty());

    struct Place {
        int socket;
        std::map<uint32_t, uint32_t> moved;  // logical data block -> physical
        uint32_t l2, l1;                     // map blocks
    };
    const Place places[] = {{1, {{5, 2047}}, 2006, 2007}, {2, {}, 2007, 2008}, {3, {{100, 2046}}, 2006, 2007}};
    for (const Place& pl : places) {
        SCOPED_TRACE(pl.socket);
        EXPECT_TRUE(r.report["sockets"][std::to_string(pl.socket)]["passed"].get<bool>());
        std::set<uint32_t> want = {pl.l1, pl.l2};
        for (uint32_t l : data) {
            const uint32_t phys = pl.moved.count(l) ? pl.moved.at(l) : l;
            want.insert(phys);
            for (uint32_t p : {0u, 33u, 63u}) EXPECT_EQ(job.ChipPage(pl.socket, phys, p), ImagePage(l, p)) << l;
        }
        EXPECT_EQ(ProgrammedBlocks(job, pl.socket), want);

        std::vector<BadBlockMgr::BadBlkTable> list;
        for (uint32_t b : bad.at(pl.socket)) list.push_back({b, 0});
        hiffs::ReplacementsAssign(list.data(), static_cast<uint32_t>(list.size()), 2048, 2006);
        Bytes l2(512), l1(512);
        hiffs::MapSectorsBuild(l2.data(), l1.data(), list.data(), static_cast<uint32_t>(list.size()), 2006, 40,
                               pl.l1, pl.l2);
        for (auto [blk, sector] : {std::pair{pl.l2, l2}, std::pair{pl.l1, l1}}) {
            Bytes page = sector;
            page.resize(kPageBytes, 0xFF);
            EXPECT_EQ(job.ChipPage(pl.socket, blk, 0), page) << blk;
        }
    }
    // Socket 1's replacement entry: block 5 in reserve entry 41.
    const Bytes sector = job.ChipPage(1, 2006, 0);
    EXPECT_EQ(Bytes(sector.begin() + 176, sector.begin() + 180), (Bytes{5, 0, 0, 0}));
}

constexpr const char* kB0 = "Pantech_Skip: Boot and DMSS Size (in blocks)";
constexpr const char* kB1 = "Pantech_Skip: Data 1 Size (in blocks)";
constexpr const char* kB2 = "Pantech_Skip: Data 2 Size (in blocks)";

// Block 0's written pages for one socket's area records, built from the
// system block's fixed contents.
Bytes SystemPages(const std::vector<uint32_t> (&records)[3]) {
    Bytes sys(pantech::kSysBlockBytes);
    pantech::SystemBlockInit(sys.data());
    for (uint32_t a = 0; a < 3; ++a) {
        uint8_t* rec = sys.data() + 0xA00 + 0x800 * a;
        PutLE32(rec + 8, static_cast<uint32_t>(records[a].size()));
        for (size_t i = 0; i < records[a].size(); ++i) PutLE32(rec + 12 + 4 * i, records[a][i] * 16);
    }
    Bytes out(pantech::kWrittenBytes);
    pantech::WrittenPagesBuild(BinaryGaloisField{}, sys.data(), out.data());
    return out;
}

TEST(PantechJob, AreasSystemBlockAndReads) {
    SchemeJob job;
    // Areas 0 and 1 of 4 and 3 blocks; area 2 holds no data, but its map
    // and record still run over its blocks.
    const std::vector<uint32_t> data = {0, 1, 2, 3, 384, 385, 386};
    PatternImage(job, 387, data);
    const std::map<std::string, uint32_t> settings = {
        {"Bad block handling type", 118}, {kB0, 4}, {kB1, 3}, {kB2, 0}};
    std::map<int, std::vector<uint32_t>> bad = {{1, {}}, {2, {2, 385, 390}}, {3, {1025}}, {4, {0}}};
    JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, bad));
    ASSERT_EQ(r.status, 1) << r.output;
    EXPECT_FALSE(r.report["sockets"]["4"]["passed"].get<bool>());
    EXPECT_TRUE(job.ChipFacts(4).programs.empty());

    struct Place {
        int socket;
        std::vector<uint32_t> phys;  // of each data block
        std::vector<uint32_t> records[3];
    };
    const Place places[] = {
        {1, {0, 1, 2, 3, 384, 385, 386}, {}},
        {2, {0, 1, 3, 4, 384, 386, 387}, {{2}, {385}, {}}},  // 390 lies past area 1's data
        {3, {0, 1, 2, 3, 384, 385, 386}, {{}, {}, {1025}}},
    };
    for (const Place& pl : places) {
        SCOPED_TRACE(pl.socket);
        EXPECT_TRUE(r.report["sockets"][std::to_string(pl.socket)]["passed"].get<bool>());
        EXPECT_EQ(ProgrammedBlocks(job, pl.socket), std::set<uint32_t>(pl.phys.begin(), pl.phys.end()));
        for (size_t i = 1; i < data.size(); ++i)
            for (uint32_t p : {0u, 63u}) EXPECT_EQ(job.ChipPage(pl.socket, pl.phys[i], p), ImagePage(data[i], p));
        const Bytes sys = SystemPages(pl.records);
        for (uint32_t p = 0; p < 8; ++p)
            EXPECT_EQ(job.ChipPage(pl.socket, 0, p), Bytes(sys.begin() + 2112 * p, sys.begin() + 2112 * (p + 1)))
                << p;
        EXPECT_EQ(job.ChipPage(pl.socket, 0, 8), ImagePage(0, 8));
    }

    // Reads: up to the last block of area 0, then one past it onto padding.
    bad.erase(4);
    r = job.Run(JobToml("[\"read\"]", settings, bad, "read_blocks = 4\nread_socket = 2"));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string read = job.dir.read("read.bin");
    ASSERT_EQ(read.size(), 4u * kBlockBytes);
    const auto* at = reinterpret_cast<const uint8_t*>(read.data()) + (3 * kPages + 7) * kPageBytes;
    EXPECT_EQ(Bytes(at, at + kPageBytes), ImagePage(3, 7));
    r = job.Run(JobToml("[\"read\"]", settings, bad, "read_blocks = 5"));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_EQ(Raised(r.report), "A bad block (unused) padding sector is being translated.");
}

TEST(PantechJob, RefusedSettingTouchesNoChip) {
    SchemeJob job;
    PatternImage(job, 4, {0, 1});
    const std::map<int, std::vector<uint32_t>> bad = {{1, {}}, {2, {3}}};
    JobResult r = job.Run(JobToml("[\"program\"]", {{"Bad block handling type", 118}, {kB0, 2}, {kB1, 0}, {kB2, 0}},
                                  bad));
    ASSERT_EQ(r.status, 0) << r.output;
    struct Stamp {
        std::filesystem::file_time_type time;
        std::string facts;
        bool operator==(const Stamp&) const = default;
    };
    auto stamps = [&] {
        std::vector<Stamp> v;
        for (int s : {1, 2})
            v.push_back({std::filesystem::last_write_time(job.dir / ("chips/socket" + std::to_string(s) + ".nand")),
                         job.dir.read("chips/socket" + std::to_string(s) + ".nand.facts")});
        return v;
    };
    const std::vector<Stamp> before = stamps();
    r = job.Run(JobToml("[\"erase\", \"program\"]", {{"Bad block handling type", 118}, {kB0, 2}, {kB1, 641}, {kB2, 0}},
                        bad));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_EQ(Raised(r.report), "Data 1 Size too large");
    EXPECT_TRUE(stamps() == before);
}

}  // namespace
