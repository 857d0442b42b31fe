// IDs 95 and 112 end to end through nandprog on four simulated chips with
// different bad blocks: each socket's six control blocks on its chosen RBA
// blocks with the composed pages and their chunk code, user blocks replaced
// from the RBA, with the UBA at 0 and above it; refused settings and a
// short work space touching no chip.
#include <filesystem>
#include <set>

#include "scheme_job_rig.h"
#include "support/xsr_pages.h"

using namespace skip2job;
using namespace xsrtest;

namespace {

struct Layout {
    uint32_t u, rba, r, uba;
};

std::map<std::string, uint32_t> Settings(int id, const Layout& l) {
    return {{"Bad block handling type", static_cast<uint32_t>(id)},
            {"Unlocked area: Start block", l.u},
            {"RBA area: Number of blocks", l.rba},
            {"RBA area: Start block", l.r},
            {"UBA area: Start block", l.uba},
            {"NumOfPartEntry", 2},
            {"Partition 1 ID", 0x10},
            {"Partition 1 Attribute", 1},
            {"Partition 1 Start", 5},
            {"Partition 1 Length", 100},
            {"Partition 2 ID", 0x20},
            {"Partition 2 Attribute", 2},
            {"Partition 2 Start", 105},
            {"Partition 2 Length", 50},
            {"EPIAID", 0x11223344},
            {"EPIASize", 0x200}};
}

// What a socket should hold: UPCB1 to UPCB4, LPCB1 and LPCB2, the
// replacement of each listed block below R, the maps' entries {bad, offset
// from R}.
struct SocketWant {
    int socket;
    std::vector<uint32_t> bad;
    std::array<uint32_t, 6> ctrl;
    std::map<uint32_t, uint32_t> repl;
    std::vector<std::pair<uint32_t, uint32_t>> unlocked, locked;
};

Bytes Sector(const std::vector<uint8_t>& head) {
    Bytes s = head;
    s.resize(512, 0xFF);
    return s;
}

const Bytes kPartInfo = Sector({'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x10, 0x01, 0x00, 2,    0,    0, 0,
                                0x10, 0,   0,   0,   1,   0,   0,   0,   5,    0,    0,    0,    100, 0, 0, 0,
                                0x20, 0,   0,   0,   2,   0,   0,   0,   105,  0,    0,    0,    50,  0, 0, 0});
const Bytes kEpia = Sector({0x44, 0x33, 0x22, 0x11, 0x00, 0x02, 0x00, 0x00});
constexpr bool kCoded[4] = {true, true, true, true};

// Each socket passed; its user blocks hold their image blocks on their
// physical blocks, its control blocks the generated pages, and nothing else
// was programmed.
void ExpectLayout(SchemeJob& job, const JobResult& r, const Layout& l, const std::vector<SocketWant>& sockets) {
    const uint32_t n = l.r - l.uba;
    for (const SocketWant& s : sockets) {
        SCOPED_TRACE(s.socket);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s.socket)]["passed"].get<bool>());
        std::set<uint32_t> want(s.ctrl.begin(), s.ctrl.end());
        for (uint32_t b = 0; b < n; ++b) {
            const uint32_t p = s.repl.count(b + l.uba) ? s.repl.at(b + l.uba) : b + l.uba;
            want.insert(p);
            for (uint32_t pg : {0u, kPages - 1}) EXPECT_EQ(job.ChipPage(s.socket, p, pg), ImagePage(b, pg)) << b;
        }
        std::set<uint32_t> written;
        for (const auto& [at, times] : job.ChipFacts(s.socket).programs) {
            written.insert(at.first);
            EXPECT_EQ(times, 1) << at.first << "/" << at.second;
        }
        EXPECT_EQ(written, want);

        const auto [upcb1, upcb2, upcb3, upcb4, lpcb1, lpcb2] = s.ctrl;
        const Bytes upcb = SigSector("ULOCKPCH", upcb4), second = SigSector("ULOCKPCH", upcb3),
                    lpcb = SigSector("LOCKPCHD", lpcb2), unlocked = MapSector(s.unlocked),
                    locked = MapSector(s.locked), head = MapSector({});
        EXPECT_EQ(job.ChipPage(s.socket, upcb3, 0), Composed({upcb, upcb, kEpia, kEpia}, kCoded));
        EXPECT_EQ(job.ChipPage(s.socket, upcb4, 0), Composed({second, second, kEpia, kEpia}, kCoded));
        for (uint32_t b : {upcb3, upcb4})
            EXPECT_EQ(job.ChipPage(s.socket, b, 1), Composed({unlocked, unlocked, head, head}, kCoded));
        EXPECT_EQ(job.ChipPage(s.socket, lpcb1, 0), Composed({lpcb, lpcb, kPartInfo, kPartInfo}, kCoded));
        EXPECT_EQ(job.ChipPage(s.socket, lpcb1, 1), Composed({locked, locked, head, head}, kCoded));
        for (uint32_t b : {upcb3, upcb4, lpcb1})
            for (uint32_t pg : {2u, kPages - 1}) EXPECT_EQ(job.ChipPage(s.socket, b, pg), Bytes(kPageBytes, 0xFF));
        for (uint32_t b : {upcb1, upcb2, lpcb2})
            for (uint32_t pg : {0u, 1u, kPages - 1}) EXPECT_EQ(job.ChipPage(s.socket, b, pg), Bytes(kPageBytes, 0xFF));
    }
}

std::map<int, std::vector<uint32_t>> BadBlocks(const std::vector<SocketWant>& sockets) {
    std::map<int, std::vector<uint32_t>> bad;
    for (const SocketWant& s : sockets) bad[s.socket] = s.bad;
    return bad;
}

// UBA 0: the RBA takes all but the first 16 blocks (N = 16, locked area 0 to 7).
const Layout kLow{8, 2032, 16, 0};
const std::vector<SocketWant> kLowSockets = {
    {1, {3, 12}, {16, 17, 18, 19, 2047, 2046}, {{3, 2045}, {12, 20}}, {{12, 4}}, {{3, 2029}}},
    {2, {16, 2047}, {17, 18, 19, 20, 2046, 2045}, {}, {}, {}},
    {3, {}, {16, 17, 18, 19, 2047, 2046}, {}, {}, {}},
    {4, {5, 17, 2046}, {16, 18, 19, 20, 2047, 2045}, {{5, 2044}}, {}, {{5, 2028}}},
};

}  // namespace

TEST(Gbbm22Job, SmdImageFormatWithTheUbaAtZero) {
    SchemeJob job;
    job.Image(22);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(95, kLow), BadBlocks(kLowSockets)));
    ASSERT_EQ(r.status, 0) << r.output;
    ExpectLayout(job, r, kLow, kLowSockets);

    // A work space below 28 pages, and a refused setting, stop the next
    // job at Initialize and leave the chips as they are.
    const auto before = job.Stamps();
    const JobResult short_space = job.Run(JobToml("[\"erase\", \"program\"]", Settings(95, kLow),
                                                  BadBlocks(kLowSockets), "[host]\nscratch_bytes = 59135\n"));
    EXPECT_EQ(short_space.status, 2) << short_space.output;
    EXPECT_NE(short_space.report.dump().find("Work Space not large enough, check Database !!!"), std::string::npos)
        << short_space.report.dump(1);
    auto refused = Settings(95, kLow);
    refused["NumOfPartEntry"] = 40;
    const JobResult again = job.Run(JobToml("[\"erase\", \"program\"]", refused, BadBlocks(kLowSockets)));
    EXPECT_EQ(again.status, 2) << again.output;
    EXPECT_NE(again.report.dump().find("\\\"NumOfPartEntry\\\" is 40"), std::string::npos) << again.report.dump(1);
    EXPECT_EQ(job.Stamps(), before);
}

// UBA 2000 (N = 16) on a whole-device image: the flags of R to R + 5 lie
// above the control blocks, which are programmed all the same; socket 3's bad block below the UBA
// takes a replacement from the top.
TEST(Gbbm22Job, SmdImageFormatWithTheUbaAboveZero) {
    const Layout l{2006, 32, 2016, 2000};
    const std::vector<SocketWant> sockets = {
        {1, {2003, 2010}, {2016, 2017, 2018, 2019, 2047, 2046}, {{2003, 2045}, {2010, 2020}}, {{2010, 4}}, {{2003, 29}}},
        {2, {2016, 2047}, {2017, 2018, 2019, 2020, 2046, 2045}, {}, {}, {}},
        {3, {100}, {2016, 2017, 2018, 2019, 2047, 2046}, {}, {}, {{100, 29}}},
        {4, {}, {2016, 2017, 2018, 2019, 2047, 2046}, {}, {}, {}},
    };
    SchemeJob job;
    // The flagged blocks must lie inside the image: blocks 0 to 21 carry
    // pages, the rest of the whole-device file is a hole.
    job.Image(22);
    std::filesystem::resize_file(job.dir / "image.bin", uint64_t{2048} * kBlockBytes);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(95, l), BadBlocks(sockets)));
    ASSERT_EQ(r.status, 0) << r.output;
    ExpectLayout(job, r, l, sockets);
}

// 112 rebuilds its pages at the start of the program and of the verify
// pass: the chips hold the same layout as 95's.
TEST(Gbbm22Job, AmaxRebuildsAndProgramsTheSameLayout) {
    SchemeJob job;
    job.Image(22);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(112, kLow), BadBlocks(kLowSockets)));
    ASSERT_EQ(r.status, 0) << r.output;
    ExpectLayout(job, r, kLow, kLowSockets);
}
