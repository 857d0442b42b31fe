// IDs 95 and 112 end to end through nandprog on four simulated chips with
// different bad blocks: each socket's six control blocks on its chosen RBA
// blocks with the composed pages and their chunk code, user blocks replaced
// from the RBA, with the UBA at 0 and above it; refused settings and a
// short work space touching no chip.
#include "support/xsr_pages.h"
#include "xsr_job_rig.h"

using namespace skip2job;
using namespace xsrtest;
using namespace xsrjob;

namespace {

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

// Each socket as ExpectPlaced checks it, its control blocks holding the
// generated pages.
void ExpectLayout(SchemeJob& job, const JobResult& r, const std::vector<SocketWant>& sockets) {
    for (const SocketWant& s : sockets) {
        SCOPED_TRACE(s.socket);
        ExpectPlaced(job, r, s);
        ASSERT_EQ(s.ctrl.size(), 6u);
        const uint32_t upcb1 = s.ctrl[0], upcb2 = s.ctrl[1], upcb3 = s.ctrl[2], upcb4 = s.ctrl[3], lpcb1 = s.ctrl[4],
                       lpcb2 = s.ctrl[5];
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

}  // namespace

TEST(Gbbm22Job, SmdImageFormatWithTheUbaAtZero) {
    const SixBlockJob& low = SixBlocksUbaAtZero();
    SchemeJob job;
    job.Image(22);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(95, low.l), BadBlocks(low.sockets)));
    ASSERT_EQ(r.status, 0) << r.output;
    ExpectLayout(job, r, low.sockets);

    // A work space below 28 pages, and a refused setting, stop the next
    // job at Initialize and leave the chips as they are.
    const auto before = job.Stamps();
    const JobResult short_space = job.Run(JobToml("[\"erase\", \"program\"]", Settings(95, low.l),
                                                  BadBlocks(low.sockets), "[host]\nscratch_bytes = 59135\n"));
    EXPECT_EQ(short_space.status, 2) << short_space.output;
    EXPECT_NE(short_space.report.dump().find("Work Space not large enough, check Database !!!"), std::string::npos)
        << short_space.report.dump(1);
    auto refused = Settings(95, low.l);
    refused["NumOfPartEntry"] = 40;
    const JobResult again = job.Run(JobToml("[\"erase\", \"program\"]", refused, BadBlocks(low.sockets)));
    EXPECT_EQ(again.status, 2) << again.output;
    EXPECT_NE(again.report.dump().find("\\\"NumOfPartEntry\\\" is 40"), std::string::npos) << again.report.dump(1);
    EXPECT_EQ(job.Stamps(), before);
}

// UBA 2000 (N = 16) on a whole-device image: the flags of R to R + 5 lie
// above the control blocks, which are programmed all the same; socket 3's
// bad block below the UBA takes a replacement from the top.
TEST(Gbbm22Job, SmdImageFormatWithTheUbaAboveZero) {
    const SixBlockJob& high = SixBlocksUbaAbove();
    SchemeJob job;
    WholeDeviceImage(job, 22);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(95, high.l), BadBlocks(high.sockets)));
    ASSERT_EQ(r.status, 0) << r.output;
    ExpectLayout(job, r, high.sockets);
}

// 112 rebuilds its pages at the start of the program and of the verify
// pass: the chips hold the same layout as 95's.
TEST(Gbbm22Job, AmaxRebuildsAndProgramsTheSameLayout) {
    const SixBlockJob& low = SixBlocksUbaAtZero();
    SchemeJob job;
    job.Image(22);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(112, low.l), BadBlocks(low.sockets)));
    ASSERT_EQ(r.status, 0) << r.output;
    ExpectLayout(job, r, low.sockets);
}
