// IDs 77 and 172 end to end through nandprog on four simulated chips with
// different bad blocks: each socket's control blocks on its chosen RBA
// blocks with the composed pages and each scheme's sector code, user blocks
// replaced from the RBA (77 with the UBA at 0 and above it, its partition
// list ending early), 172's boot area skipping its bad blocks; a refused
// setting touching no chip.
#include "schemes/pcb/XsrControlPages.h"
#include "support/xsr_pages.h"
#include "xsr_job_rig.h"

using namespace skip2job;
using namespace xsrtest;
using namespace xsrjob;

namespace {

// Partitions 1 and 2 complete, partition 3 without its Length: two read.
std::map<std::string, uint32_t> Settings(int id, const Layout& l, uint32_t boot = 4) {
    std::map<std::string, uint32_t> s = {{"Bad block handling type", static_cast<uint32_t>(id)},
                                         {"Unlocked area: Start block", l.u},
                                         {"RBA area: Number of blocks", l.rba},
                                         {"RBA area: Start block", l.r},
                                         {"Partition Table Format start size", 0},
                                         {"Partition 1 ID", 0x10},
                                         {"Partition 1 Attribute", 1},
                                         {"Partition 1 Start", 5},
                                         {"Partition 1 Length", 100},
                                         {"Partition 2 ID", 0x20},
                                         {"Partition 2 Attribute", 2},
                                         {"Partition 2 Start", 105},
                                         {"Partition 2 Length", 50},
                                         {"Partition 3 ID", 0x30},
                                         {"Partition 3 Attribute", 3},
                                         {"Partition 3 Start", 155}};
    if (id == 77)
        s["UBA area: Start block"] = l.uba;
    else
        s["BootCode SizeBlock"] = boot;
    return s;
}

Bytes PartInfo(int id) {
    Bytes s = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, uint8_t(id == 77 ? 0x10 : 0x00), 0x01, 0x00,
               uint8_t(id == 77 ? 3 : 2), 0, 0, 0,
               0x10, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 100, 0, 0, 0,
               0x20, 0, 0, 0, 2, 0, 0, 0, 105, 0, 0, 0, 50, 0, 0, 0};
    if (id == 77) s.resize(s.size() + 16, 0x00);  // 1 + two counted partitions: the third entry is all zero
    s.resize(512, 0xFF);
    return s;
}

Bytes Chunk(int id, const Bytes& sector) {
    Bytes c = kLargeChunk;
    if (id == 77)
        xsr::PiaSectorCode(sector.data(), c.data() + 8);
    else
        xsr::AdiSectorCode(sector.data(), 1, c.data() + 8);
    return c;
}

Bytes Page(const Bytes& s01, const Bytes& s23, const Bytes& c01, const Bytes& c23) {
    Bytes p;
    for (const Bytes* s : {&s01, &s01, &s23, &s23}) p.insert(p.end(), s->begin(), s->end());
    for (const Bytes* c : {&c01, &c01, &c23, &c23}) p.insert(p.end(), c->begin(), c->end());
    p.resize(kPageBytes, 0xFF);
    return p;
}

// Each socket as ExpectPlaced checks it, its control blocks holding the
// generated pages.
void ExpectLayout(int id, SchemeJob& job, const JobResult& r, const std::vector<SocketWant>& sockets) {
    for (const SocketWant& s : sockets) {
        SCOPED_TRACE(s.socket);
        ExpectPlaced(job, r, s);
        ASSERT_EQ(s.ctrl.size(), 6u);
        const uint32_t upcb1 = s.ctrl[0], upcb2 = s.ctrl[1], upcb3 = s.ctrl[2], upcb4 = s.ctrl[3], lpcb1 = s.ctrl[4],
                       lpcb2 = s.ctrl[5];
        const Bytes upcb = SigSector("ULOCKPCH", upcb4), lpcb = SigSector("LOCKPCHD", id == 77 ? lpcb1 : lpcb2),
                    unlocked = MapSector(s.unlocked), locked = MapSector(s.locked), head = MapSector({}),
                    parts = PartInfo(id), ff(512, 0xFF), ff_chunk(16, 0xFF);
        // 77's map chunks repeat the map's; 172's C2 and C3 carry the header-only sector's.
        const Bytes& tail_of_unlocked = id == 77 ? unlocked : head;
        const Bytes& tail_of_locked = id == 77 ? locked : head;
        EXPECT_EQ(job.ChipPage(s.socket, upcb3, 0), Page(upcb, ff, Chunk(id, upcb), ff_chunk));
        EXPECT_EQ(job.ChipPage(s.socket, upcb3, 1),
                  Page(unlocked, head, Chunk(id, unlocked), Chunk(id, tail_of_unlocked)));
        EXPECT_EQ(job.ChipPage(s.socket, lpcb1, 0), Page(lpcb, parts, Chunk(id, lpcb), Chunk(id, parts)));
        EXPECT_EQ(job.ChipPage(s.socket, lpcb1, 1), Page(locked, head, Chunk(id, locked), Chunk(id, tail_of_locked)));
        for (uint32_t b : {upcb3, lpcb1})
            for (uint32_t pg : {2u, kPages - 1}) EXPECT_EQ(job.ChipPage(s.socket, b, pg), Bytes(kPageBytes, 0xFF));
        for (uint32_t b : {upcb1, upcb2, upcb4, lpcb2})
            for (uint32_t pg : {0u, 1u, kPages - 1}) EXPECT_EQ(job.ChipPage(s.socket, b, pg), Bytes(kPageBytes, 0xFF));
    }
}

}  // namespace

// UBA 0, N = 16 (locked area 0 to 7); the partition list ends at partition
// 3's missing Length and the job passes.
TEST(PiaAdiJob, PiaWithTheUbaAtZero) {
    const auto& [l, sockets] = SixBlocksUbaAtZero();
    SchemeJob job;
    job.Image(22);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(77, l), BadBlocks(sockets)));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Logged(r.report, "Partition info number is 2 \n"));
    EXPECT_TRUE(Logged(r.report,
                       "Last partition info = 2, ID =   20, Attribute =    2, Start =   69, m_Length =   32, \n"));
    ExpectLayout(77, job, r, sockets);

    // A refused setting stops the next job at Initialize and leaves the chips as they are.
    const auto before = job.Stamps();
    auto refused = Settings(77, l);
    refused["RBA area: Number of blocks"] = 5;
    refused["RBA area: Start block"] = 2043;
    const JobResult again = job.Run(JobToml("[\"erase\", \"program\"]", refused, BadBlocks(sockets)));
    EXPECT_EQ(again.status, 2) << again.output;
    EXPECT_NE(again.report.dump().find("\\\"RBA area: Number of blocks\\\" is 5"), std::string::npos)
        << again.report.dump(1);
    EXPECT_EQ(job.Stamps(), before);
}

// UBA 2000 (N = 16) on a whole-device image: the flags of R to R + 5 lie
// above the control blocks, which are programmed all the same; socket 3's
// bad block below the UBA takes a replacement from the top.
TEST(PiaAdiJob, PiaWithTheUbaAboveZero) {
    const auto& [l, sockets] = SixBlocksUbaAbove();
    SchemeJob job;
    WholeDeviceImage(job, 22);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(77, l), BadBlocks(sockets)));
    ASSERT_EQ(r.status, 0) << r.output;
    ExpectLayout(77, job, r, sockets);
}

// N = R = 16, U = 12, "BootCode SizeBlock" 4: logical 0 to 3 skip the boot
// area's bad blocks (block 0 excepted), 4 to 7 are not programmed, 8 to 15
// one to one with replacements, 16 to 21 the control blocks.
TEST(PiaAdiJob, AdiWithItsBootArea) {
    const Layout l{12, 2032, 16, 0};
    auto placed = [](std::vector<uint32_t> boot, const std::map<uint32_t, uint32_t>& repl) {
        std::map<uint32_t, uint32_t> m = OneToOne(16, 0, repl, 8);
        for (uint32_t i = 0; i < boot.size(); ++i) m[i] = boot[i];
        return m;
    };
    const std::vector<SocketWant> sockets = {
        {1, {2, 9, 13}, {16, 17, 18, 19, 2047, 2046}, placed({0, 1, 3, 4}, {{9, 2045}, {13, 20}}), {{13, 4}},
         {{9, 2029}}},
        {2, {5, 16, 2047}, {17, 18, 19, 20, 2046, 2045}, placed({0, 1, 2, 3}, {}), {}, {}},
        {3, {}, {16, 17, 18, 19, 2047, 2046}, placed({0, 1, 2, 3}, {}), {}, {}},
        {4, {1, 3, 10}, {16, 17, 18, 19, 2047, 2046}, placed({0, 2, 4, 5}, {{10, 2045}}), {}, {{10, 2029}}},
    };
    SchemeJob job;
    job.Image(22);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(172, l), BadBlocks(sockets)));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Logged(r.report, "m_usRBAStartNo=16, m_usRBABlkAmount=2032 m_dwBootLoaderBlks = 4"));
    ExpectLayout(172, job, r, sockets);
}
