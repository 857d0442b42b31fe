// IDs 134 and 197 end to end through nandprog on four simulated chips with
// different bad blocks: 134's data, reserve and per-socket boot tables, a
// read that reaches a reserve block at its logical number, the mark at spare
// byte 48; 197's tables on the last two blocks of every socket whatever its
// bad blocks (the engine addresses blocks the scheme leaves unmapped at
// their own number), a socket with a bad table block failed alone; refused
// boot tables and partition settings that end the job before any chip file
// is written.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "BBByteOrder.h"
#include "scheme_job_rig.h"
#include "schemes/partition/TwoBitBBTPage.h"
#include "schemes/relocation/ImxBootTable.h"
#include "schemes/relocation/ImxSectorCodes.h"

using namespace skip2job;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kTableAt = size_t{2044} * kBlockBytes;

// Block 2044's pattern pages 0 to 7 carrying a boot table: entry 0 names
// block 20, entry 1 (tag 255) block 20, entry 9 block 2045.
Bytes Mx31Table() {
    Bytes t;
    for (uint32_t p = 0; p < 8; ++p) {
        const Bytes page = ImagePage(2044, p);
        t.insert(t.end(), page.begin(), page.end());
    }
    std::memcpy(t.data(), imxboot::kSignature, 4);
    for (uint32_t e = 0; e < 16; ++e) PutLE32(&t[imxboot::EntryOffset(imxboot::kMx31Layout, e) + 4], 255);
    const uint32_t used[][3] = {{0, 1, 20}, {1, 255, 20}, {9, 2, 2045}};
    for (const auto& u : used) {
        PutLE32(&t[imxboot::EntryOffset(imxboot::kMx31Layout, u[0]) + 4], u[1]);
        PutLE32(&t[imxboot::EntryOffset(imxboot::kMx31Layout, u[0]) + 8], u[2]);
    }
    return t;
}

// The whole-device pattern image with that table, written in place.
void Mx31Image(SchemeJob& job) {
    job.Image(2048);
    const Bytes t = Mx31Table();
    std::fstream f(job.dir / "image.bin", std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(kTableAt));
    f.write(reinterpret_cast<const char*>(t.data()), static_cast<std::streamsize>(t.size()));
}

// A whole-device image of zeros (a sparse file) but for `table` at block
// 2044: enough for jobs that stop at Initialize or only power up.
void SparseMx31Image(SchemeJob& job, const Bytes& table) {
    std::ofstream f(job.dir / "image.bin", std::ios::binary);
    f.seekp(static_cast<std::streamoff>(kTableAt));
    f.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
    f.seekp(static_cast<std::streamoff>(size_t{2048} * kBlockBytes - 1));
    f.put('\0');
}

// The skip rule over an ascending list.
uint32_t SkipPlace(const std::vector<uint32_t>& bad, uint32_t logical) {
    uint32_t p = logical;
    for (uint32_t b : bad)
        if (b <= p) ++p;
    return p;
}

std::set<uint32_t> ProgrammedBlocks(SchemeJob& job, int socket, const std::string& chips = "chips") {
    std::set<uint32_t> out;
    for (const auto& [at, n] : job.ChipFacts(socket, chips).programs) {
        out.insert(at.first);
        EXPECT_EQ(n, 1) << "socket " << socket << " block " << at.first << " page " << at.second;
    }
    return out;
}

Bytes ReadBack(SchemeJob& job, uint32_t block, uint32_t page) {
    std::ifstream f(job.dir / "read.bin", std::ios::binary);
    f.seekg(static_cast<std::streamoff>((uint64_t{block} * kPages + page) * kPageBytes));
    Bytes out(kPageBytes);
    f.read(reinterpret_cast<char*>(out.data()), kPageBytes);
    return out;
}

TEST(Mx31Job, BootTablesPerSocketAndAReserveBlockReadAtItsNumber) {
    SchemeJob job;
    Mx31Image(job);
    const std::map<int, std::vector<uint32_t>> bad = {
        {1, {5}}, {2, {2046}}, {3, {}}, {4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}};
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\", \"read\"]", {{"Bad block handling type", 134}}, bad,
                                        "read_socket = 4\nread_blocks = 2011"));
    ASSERT_EQ(r.status, 0) << r.output;

    struct Expect {
        int socket;
        std::array<uint32_t, 4> top;  // logical 2044 .. 2047
        uint32_t field52, listed, entry0;
    };
    const Expect expect[] = {
        {1, {2044, 2045, 2046, 2047}, 2005, 1, 21},
        {2, {2043, 2044, 2045, 2047}, 2004, 1, 20},
        {3, {2044, 2045, 2046, 2047}, 2004, 0, 20},
        {4, {2044, 2045, 2046, 2047}, 2014, 10, 30},
    };
    const Bytes source = Mx31Table();
    for (const Expect& e : expect) {
        SCOPED_TRACE(e.socket);
        Bytes table = source;
        PutLE32(&table[52], e.field52);
        PutLE32(&table[68], e.listed);
        PutLE32(&table[imxboot::EntryOffset(imxboot::kMx31Layout, 0) + 8], e.entry0);
        PutLE32(&table[imxboot::EntryOffset(imxboot::kMx31Layout, 9) + 8], e.top[1]);
        for (uint32_t s = 0; s < 12; ++s) TwoBitBBTPage::CodeSectorHamming(&table[528 * s], &table[528 * s + 512]);
        for (uint32_t k = 0; k < 4; ++k) {
            for (uint32_t p = 0; p < 8; ++p)
                ASSERT_EQ(job.ChipPage(e.socket, e.top[k], p),
                          Bytes(&table[kPageBytes * p], &table[kPageBytes * (p + 1)]))
                    << "table block " << e.top[k] << " page " << p;
            EXPECT_EQ(job.ChipPage(e.socket, e.top[k], 8), ImagePage(2044 + k, 8));
        }
        const std::vector<uint32_t>& list = bad.at(e.socket);
        EXPECT_EQ(job.ChipPage(e.socket, SkipPlace(list, 20), 0), ImagePage(20, 0));
        // Data and boot-table blocks only: the reserve stays unprogrammed.
        std::set<uint32_t> want;
        for (uint32_t l = 0; l < 2004; ++l) want.insert(SkipPlace(list, l));
        want.insert(e.top.begin(), e.top.end());
        EXPECT_EQ(ProgrammedBlocks(job, e.socket), want);
    }
    // Socket 4 reads its data shifted by ten; logical 2005 (reserve, placed
    // on 2015, not programmed) reads erased; logical 2008 and 2010 have no
    // place and read physical 2008 and 2010, which hold data blocks 1998 and 2000.
    EXPECT_EQ(ReadBack(job, 30, 0), ImagePage(30, 0));
    EXPECT_EQ(ReadBack(job, 2005, 0), Bytes(kPageBytes, 0xFF));
    EXPECT_EQ(ReadBack(job, 2008, 3), ImagePage(1998, 3));
    EXPECT_EQ(ReadBack(job, 2010, 0), ImagePage(2000, 0));
}

// "Bad Block Marker Offset" 1: the mark is read at spare byte 48, where
// chips marked with zero pages have it and chips marked in byte 0 only do not.
TEST(Mx31Job, MarkOffset48) {
    SchemeJob job;
    SparseMx31Image(job, Mx31Table());
    const std::vector<uint32_t> list = {7, 2046};
    for (auto [marks, found] : {std::pair<const char*, bool>{"pages01zero", true}, {"page0", false}}) {
        SCOPED_TRACE(marks);
        const std::string chips = std::string("chips_") + marks;
        const JobResult m =
            job.Run(JobToml("[\"idcheck\"]", {{"Bad block handling type", 134}, {"Bad Block Marker Offset", 1}},
                            {{1, list}}, "chips = \"" + chips + "\"", marks));
        ASSERT_EQ(m.status, 0) << m.output;
        EXPECT_EQ(m.report["sockets"]["1"]["bad_blocks"].get<std::vector<uint32_t>>(),
                  found ? list : std::vector<uint32_t>{});
    }
}

// A boot table the scheme refuses ends the job at Initialize.
TEST(Mx31Job, RefusedBootTableTouchesNoChip) {
    SchemeJob job;
    Bytes table = Mx31Table();
    PutLE32(&table[imxboot::EntryOffset(imxboot::kMx31Layout, 1) + 4], 3);
    PutLE32(&table[imxboot::EntryOffset(imxboot::kMx31Layout, 1) + 8], 2020);
    SparseMx31Image(job, table);
    const JobResult b = job.Run(JobToml("[\"program\"]", {{"Bad block handling type", 134}}, {{1, {}}, {2, {3}}}));
    EXPECT_EQ(b.status, 2) << b.output;
    EXPECT_EQ(Raised(b.report),
              "Boot table entry 1 names block 2020, a reserve block without placement (2008 to 2043)");
    EXPECT_FALSE(std::filesystem::exists(job.dir / "chips"));
}

Bytes TablePage(bool main, const std::vector<uint32_t>& bad) {
    Bytes page(kImx51BbtPageBytes);
    Imx51BbtPageBlank(page.data(), main ? Imx51BbtCopy::Main : Imx51BbtCopy::Mirror);
    for (uint32_t b : bad) page[b >> 2] &= TwoBitBBTPage::ClearMask(b);
    Imx51BbtPageCode(page.data());
    return page;
}

TEST(Imx51Job, TablesOnTheLastTwoBlocksOfEverySocket) {
    SchemeJob job;
    job.Image(2048);
    // Partition 1: blocks 0 to 127, 24 data blocks.
    std::map<std::string, uint32_t> settings = {{"Bad block handling type", 197},
                                                {"SMP Partition Number", 1},
                                                {"SMP Partition 1 Start", 0},
                                                {"SMP Partition 1 End", 0x00FFFFFF},
                                                {"SMP Partition 1 Length", 24 * 0x20000}};
    const std::map<int, std::vector<uint32_t>> bad = {{1, {5}}, {2, {}}, {3, {2047}}, {4, {3, 100, 2000}}};
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, bad));
    ASSERT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Logged(r.report, "Bad-block table block 2047 is bad on DUT3 \n")) << r.report["event_log"].dump(1);
    for (int s : {1, 2, 4}) EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>()) << s;
    EXPECT_FALSE(r.report["sockets"]["3"]["passed"].get<bool>());
    EXPECT_EQ(r.report["sockets"]["3"]["fail"]["op"], "READ");
    EXPECT_TRUE(job.ChipFacts(3).programs.empty());

    for (int s : {1, 2, 4}) {
        SCOPED_TRACE(s);
        const std::vector<uint32_t>& list = bad.at(s);
        EXPECT_EQ(job.ChipPage(s, 2046, 0), TablePage(false, list));
        EXPECT_EQ(job.ChipPage(s, 2047, 0), TablePage(true, list));
        EXPECT_EQ(job.ChipPage(s, 2047, 1), ImagePage(2047, 1));
        std::set<uint32_t> want = {2046, 2047};
        for (uint32_t l = 0; l < 24; ++l) want.insert(SkipPlace(list, l));
        EXPECT_EQ(job.ChipPage(s, SkipPlace(list, 23), 5), ImagePage(23, 5));
        EXPECT_EQ(ProgrammedBlocks(job, s), want);
    }
    // The table of the socket without bad blocks carries the known code.
    const Bytes main2 = job.ChipPage(2, 2047, 0);
    EXPECT_EQ(Bytes(main2.begin() + 520, main2.begin() + 528), (Bytes{0x53, 0x63, 0xF5, 0x8A, 0xC1, 0x18, 0xFF, 0x8F}));
    EXPECT_EQ(job.ChipPage(1, 2047, 0)[1], 0xF3);
}

// Partition settings the scheme refuses end the job at Initialize.
TEST(Imx51Job, RefusedPartitionsTouchNoChip) {
    SchemeJob job;
    job.Image(1);
    const std::map<std::string, uint32_t> settings = {{"Bad block handling type", 197},
                                                      {"SMP Partition Number", 1},
                                                      {"SMP Partition 1 Start", 0},
                                                      {"SMP Partition 1 End", 0x00FFFFFF},
                                                      {"SMP Partition 1 Length", 200 * 0x20000}};
    const JobResult b = job.Run(JobToml("[\"program\"]", settings, {{1, {}}, {2, {4}}}));
    EXPECT_EQ(b.status, 2) << b.output;
    EXPECT_EQ(Raised(b.report), "SMP Partition 1: 200 data blocks from block 0 reach past its end block 127");
    EXPECT_FALSE(std::filesystem::exists(job.dir / "chips"));
}

}  // namespace
