// IDs 28 and 33 end to end through nandprog on four simulated chips with
// different bad blocks: 28's control blocks on each socket's chosen blocks
// with the composed pages, user blocks replaced from the RBA, with the LPCB
// from the next image block or from the last block of a whole-device image;
// 33's program stopping at its first control page, its read and erase
// completing; a refused setting touching no chip.
#include <filesystem>
#include <set>

#include "scheme_job_rig.h"
#include "support/xsr_pages.h"

using namespace skip2job;
using namespace xsrtest;

namespace {

using Bytes = std::vector<uint8_t>;

struct Layout {
    uint32_t u, rba, r, uba;
};

std::map<std::string, uint32_t> Settings(int id, const Layout& l, uint32_t location = 0) {
    std::map<std::string, uint32_t> s = {{"Bad block handling type", static_cast<uint32_t>(id)},
                                         {"Unlocked area: Start block", l.u},
                                         {"RBA area: Number of blocks", l.rba},
                                         {"RBA area: Start block", l.r},
                                         {"UBA area: Start block", l.uba},
                                         {"OS: Start block", 0},
                                         {"OS: Number of blocks", 0}};
    if (id == 28) s["LPCB location in image file"] = location;
    return s;
}

// What a socket should hold: its control blocks, the replacement of each
// listed block below R, and the maps' entries {bad, offset from R}.
struct SocketWant {
    int socket;
    std::vector<uint32_t> bad;
    uint32_t upcb1, upcb2, lpcb;
    std::map<uint32_t, uint32_t> repl;
    std::vector<std::pair<uint32_t, uint32_t>> unlocked, locked;
};

// Page 0 of a control block: the image page with the signature sector in
// S0 and S1 and the generated chunk in C0 and C1.
Bytes SignaturePage(Bytes image, const Bytes& sig) {
    for (uint32_t s = 0; s < 2; ++s) {
        std::copy(sig.begin(), sig.end(), image.begin() + 512 * s);
        std::copy(kLargeChunk.begin(), kLargeChunk.end(), image.begin() + 2048 + 16 * s);
    }
    return image;
}

// Page 1: the map sector twice, two header-only sectors, four map chunks.
Bytes MapPage(const Bytes& map) {
    Bytes page(kPageBytes, 0xFF);
    const Bytes head = MapSector({});
    for (uint32_t s = 0; s < 4; ++s) {
        const Bytes& src = s < 2 ? map : head;
        std::copy(src.begin(), src.end(), page.begin() + 512 * s);
        std::copy(kLargeChunk.begin(), kLargeChunk.end(), page.begin() + 2048 + 16 * s);
    }
    return page;
}

// Each socket passed; its user blocks hold their image blocks on their
// physical blocks, its three control blocks the generated pages, and
// nothing else was programmed.
void ExpectLayout(SchemeJob& job, const JobResult& r, const Layout& l, uint32_t lpcb_image_block,
                  const std::vector<SocketWant>& sockets) {
    const uint32_t n = l.r - l.uba;
    for (const SocketWant& s : sockets) {
        SCOPED_TRACE(s.socket);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s.socket)]["passed"].get<bool>());
        std::set<uint32_t> want = {s.upcb1, s.upcb2, s.lpcb};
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

        EXPECT_EQ(job.ChipPage(s.socket, s.upcb1, 0), SignaturePage(ImagePage(n, 0), SigSector("ULOCKPCH", s.upcb2)));
        EXPECT_EQ(job.ChipPage(s.socket, s.upcb2, 0),
                  SignaturePage(ImagePage(n + 1, 0), SigSector("ULOCKPCH", s.upcb1)));
        EXPECT_EQ(job.ChipPage(s.socket, s.lpcb, 0),
                  SignaturePage(ImagePage(lpcb_image_block, 0), SigSector("LOCKPCHD", s.lpcb)));
        EXPECT_EQ(job.ChipPage(s.socket, s.upcb1, 1), MapPage(MapSector(s.unlocked)));
        EXPECT_EQ(job.ChipPage(s.socket, s.upcb2, 1), MapPage(MapSector(s.unlocked)));
        EXPECT_EQ(job.ChipPage(s.socket, s.lpcb, 1), MapPage(MapSector(s.locked)));
        for (uint32_t b : {s.upcb1, s.upcb2, s.lpcb})
            for (uint32_t pg : {2u, kPages - 1}) EXPECT_EQ(job.ChipPage(s.socket, b, pg), Bytes(kPageBytes, 0xFF));
    }
}

std::map<int, std::vector<uint32_t>> BadBlocks(const std::vector<SocketWant>& sockets) {
    std::map<int, std::vector<uint32_t>> bad;
    for (const SocketWant& s : sockets) bad[s.socket] = s.bad;
    return bad;
}

// Every chip file's size, time and facts.
std::map<std::string, std::string> ChipState(SchemeJob& job) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(job.dir / "chips")) {
        const auto t = std::filesystem::last_write_time(e.path()).time_since_epoch().count();
        out[e.path().filename().string()] =
            std::to_string(std::filesystem::file_size(e.path())) + "@" + std::to_string(t) +
            (e.path().extension() == ".facts" ? job.dir.read("chips/" + e.path().filename().string()) : "");
    }
    return out;
}

}  // namespace

// UBA 0: the RBA takes all but the first 16 blocks (N = 16, locked area 0 to 7).
TEST(Gbbm2Job, UpcbSchemeWithTheLpcbFromTheNextImageBlock) {
    const Layout l{8, 2032, 16, 0};
    const std::vector<SocketWant> sockets = {
        {1, {3, 12}, 16, 17, 2047, {{3, 2046}, {12, 18}}, {{12, 2}}, {{3, 2030}}},
        {2, {16, 2047}, 17, 18, 2046, {}, {}, {}},
        {3, {}, 16, 17, 2047, {}, {}, {}},
        {4, {5, 17, 2046}, 16, 18, 2047, {{5, 2045}}, {}, {{5, 2029}}},
    };
    SchemeJob job;
    job.Image(19);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(28, l), BadBlocks(sockets)));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Logged(r.report, "m_LPCB_Location=0, Next block after UPCB#2"));
    ExpectLayout(job, r, l, 18, sockets);

    // A refused setting stops the next job at Initialize and leaves the chips as they are.
    const auto before = ChipState(job);
    auto refused = Settings(28, {8, 2, 2046, 0});
    const JobResult again = job.Run(JobToml("[\"erase\", \"program\"]", refused, BadBlocks(sockets)));
    EXPECT_EQ(again.status, 2) << again.output;
    EXPECT_NE(again.report.dump().find("\\\"RBA area: Number of blocks\\\" is 2"), std::string::npos)
        << again.report.dump(1);
    EXPECT_EQ(ChipState(job), before);
}

// UBA 2000 (N = 16) on a whole-device image: the LPCB's page 0 takes its
// image data from device block 2047 of the image, outside every window the
// control blocks are programmed in; socket 3's bad block below the UBA takes
// a replacement from the top all the same.
TEST(Gbbm2Job, UpcbSchemeWithTheLpcbFromTheLastImageBlock) {
    const Layout l{2006, 32, 2016, 2000};
    const std::vector<SocketWant> sockets = {
        {1, {2003, 2010}, 2016, 2017, 2047, {{2003, 2046}, {2010, 2018}}, {{2010, 2}}, {{2003, 30}}},
        {2, {2016, 2047}, 2017, 2018, 2046, {}, {}, {}},
        {3, {100}, 2016, 2017, 2047, {}, {}, {{100, 30}}},
        {4, {}, 2016, 2017, 2047, {}, {}, {}},
    };
    SchemeJob job;
    {
        // Blocks 0 to 18 and 2047 carry pages; the rest of the file is a hole.
        job.Image(19);
        const auto path = job.dir / "image.bin";
        std::filesystem::resize_file(path, uint64_t{2048} * kBlockBytes);
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(uint64_t{2047} * kBlockBytes));
        for (uint32_t p = 0; p < kPages; ++p) {
            const Bytes page = ImagePage(2047, p);
            f.write(reinterpret_cast<const char*>(page.data()), kPageBytes);
        }
    }
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(28, l, 1), BadBlocks(sockets)));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Logged(r.report, "m_LPCB_Location=1, Last block of device image"));
    ExpectLayout(job, r, l, 2047, sockets);
}

// 33 on 2048-byte pages: the user blocks are programmed, then the first page
// of logical block N raises 552; reading the N user blocks, erasing and the
// blank check work.
TEST(Gbbm2Job, GbbmTwoStopsAtItsControlBlocksOnThisChip) {
    const Layout l{2006, 32, 2016, 2000};
    const std::map<int, std::vector<uint32_t>> bad = {{1, {2003}}, {2, {}}, {3, {2010, 2047}}, {4, {}}};
    SchemeJob job;
    job.Image(19);
    const JobResult r = job.Run(JobToml("[\"program\"]", Settings(33, l), bad));
    EXPECT_EQ(r.status, 2) << r.output;
    nlohmann::json raised;
    for (const auto& c : r.report["calls"])
        if (c.contains("raised")) raised = c;
    ASSERT_FALSE(raised.is_null()) << r.report.dump(1);
    EXPECT_EQ(raised["call"], "Program");
    EXPECT_EQ(raised["raised"]["code"], 552);
    EXPECT_EQ(raised["raised"]["file"], "..\\BBMgr_GBBM2");
    EXPECT_EQ(raised["raised"]["message"], "Under development.");
    const std::map<int, std::map<uint32_t, uint32_t>> repl = {{1, {{2003, 2046}}}, {3, {{2010, 2018}}}};
    for (const auto& [s, list] : bad) {
        SCOPED_TRACE(s);
        std::set<uint32_t> want, written;
        for (uint32_t b = 0; b < 16; ++b) {
            const uint32_t p = repl.count(s) && repl.at(s).count(2000 + b) ? repl.at(s).at(2000 + b) : 2000 + b;
            want.insert(p);
            EXPECT_EQ(job.ChipPage(s, p, kPages - 1), ImagePage(b, kPages - 1));
        }
        for (const auto& [at, times] : job.ChipFacts(s).programs) written.insert(at.first);
        EXPECT_EQ(written, want);
    }

    const JobResult read = job.Run(JobToml("[\"read\", \"erase\", \"blankcheck\"]", Settings(33, l), bad));
    ASSERT_EQ(read.status, 0) << read.output;
    const std::string image = job.dir.read("image.bin"), back = job.dir.read("read.bin");
    ASSERT_EQ(back.size(), image.size());
    EXPECT_TRUE(back.compare(0, 16 * kBlockBytes, image, 0, 16 * kBlockBytes) == 0);
    EXPECT_EQ(back.find_first_not_of('\xFF', 16 * kBlockBytes), std::string::npos);
    EXPECT_EQ(job.ChipPage(1, 2000, 0), Bytes(kPageBytes, 0xFF));
}
