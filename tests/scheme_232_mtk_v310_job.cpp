// MTK WCT V310 (ID 232) end to end: the synthetic IM image programmed and
// verified on four simulated chips with different bad blocks and read back
// (maps, generated pages, patched region data, sector codes, the re-marked
// dummy block); a second job whose page check finds the dummy block and the
// bad blocks; a refused image that leaves the chips alone; and the engine's
// check of the factory-mark column, which the sector layout fills with image
// data, on both program paths.
#include <cstring>
#include <filesystem>
#include <set>
#include <tuple>

#include "mtk_v310_rig.h"
#include "scheme_job_rig.h"
#include "schemes/mtk/FotaPages.h"

using skip2job::JobResult;
using skip2job::JobToml;
using skip2job::Logged;
using skip2job::SchemeJob;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr const char* kFallback = "Use BBMARK_DEFAULT BB mark style As error met\n";

void WriteImage(SchemeJob& job, const v310rig::ImRecipe& recipe) {
    const Bytes img = v310rig::BuildImage(recipe);
    job.dir.write("image.bin", std::string(img.begin(), img.end()));
}

Bytes ImagePage(const Bytes& img, uint32_t b, uint32_t p) {
    const auto at = img.begin() + (size_t{b} * v310rig::kPages + p) * v310rig::kPageBytes;
    return {at, at + v310rig::kPageBytes};
}

Bytes With(Bytes page, const std::map<uint32_t, uint32_t>& fields) {
    for (auto [at, v] : fields)
        for (int i = 0; i < 4; ++i) page[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return page;
}

std::map<std::string, uint32_t> Settings(uint32_t detection) {
    return {{"Bad block handling type", 232}, {"Check BB Marker In DataFile", 0}, {"bad block detection", detection}};
}

const std::map<int, std::vector<uint32_t>> kSockets = {{1, {100, 2047}}, {2, {}}, {3, {8, 101, 108}}, {4, {1, 12}}};

struct Placement {
    int socket;
    std::map<uint32_t, uint32_t> phys;  // logical -> physical, every programmed block
    std::map<uint32_t, uint32_t> map7;  // code image 1's mapping page
    uint32_t slot0_last;                // space slot 0 (code image 1): last used block
};

std::map<uint32_t, uint32_t> StandardMap(std::map<uint32_t, uint32_t> changes) {
    std::map<uint32_t, uint32_t> m = {{0, 2047}, {1, 0},   {2, 1},   {3, 5},    {4, 6},    {5, 8},   {6, 9},
                                      {7, 11},   {8, 12},  {9, 13},  {10, 18},  {11, 16},  {12, 17}, {13, 20},
                                      {14, 21},  {17, 108}, {18, 107}, {19, 100}, {20, 101}};
    for (auto [l, p] : changes) m[l] = p;
    return m;
}

}  // namespace

TEST(Scheme232Job, ProgramVerifyThenThePageCheckFindsTheDummyBlock) {
    SchemeJob job;
    const v310rig::ImRecipe recipe = v310rig::Standard();
    WriteImage(job, recipe);
    const Bytes img = v310rig::BuildImage(recipe);
    // Fresh chips: the top block's BI is erased, the page check answers
    // false and the engine scans the factory marks.
    JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", Settings(2), kSockets, "", "pages01zero"));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(r.report["scheme"]["id"], 232);
    EXPECT_TRUE(Logged(r.report, kFallback));

    const Placement places[] = {
        {1, StandardMap({{0, 2046}, {19, 102}}), {{0, 12}, {4, 13}, {8, 18}}, 13},
        {2, StandardMap({}), {{0, 12}, {4, 13}, {8, 18}}, 13},
        {3, StandardMap({{5, 10}, {6, 9}, {17, 107}, {18, 106}, {20, 103}}), {{0, 12}, {4, 13}, {8, 18}}, 13},
        {4, StandardMap({{2, 2}, {8, 13}, {9, 14}}), {{0, 13}, {4, 14}, {8, 18}}, 14},
    };
    Bytes dummy(v310rig::kPageBytes, 0xFF);
    std::memcpy(dummy.data(), "REMARKED BLOCK", 14);
    dummy[512] = 0x34, dummy[513] = 0x12;
    for (const Placement& pl : places) {
        SCOPED_TRACE(pl.socket);
        const auto& m = pl.phys;
        EXPECT_TRUE(r.report["sockets"][std::to_string(pl.socket)]["passed"].get<bool>());
        std::set<uint32_t> want, written;
        for (const auto& [l, p] : m) want.insert(p);
        for (const auto& [bp, n] : job.ChipFacts(pl.socket).programs) {
            written.insert(bp.first);
            EXPECT_EQ(n, 1) << bp.first << "/" << bp.second;
        }
        EXPECT_EQ(written, want);
        auto chip = [&](uint32_t l, uint32_t p) { return job.ChipPage(pl.socket, m.at(l), p); };
        // Pages nobody generates: the image page in sector layout, its own
        // spare (block 17's region data below).
        for (const auto& [l, p] : m) {
            if (l != 0 && l != 17) {
                EXPECT_EQ(chip(l, 40), v310rig::ToDevice(ImagePage(img, l, 40), false)) << l;
            }
        }
        // The dummy block.
        EXPECT_EQ(chip(0, 0), dummy);
        EXPECT_EQ(chip(0, 1), Bytes(v310rig::kPageBytes, 0xFF));
        // Generated pages, with their sector codes.
        EXPECT_EQ(chip(1, 1), v310rig::ToDevice(With(ImagePage(img, 1, 1), {{12, 320}, {16, 512}, {28, 320}, {32, 512}}),
                                                true));
        EXPECT_EQ(chip(5, 0), v310rig::ToDevice(With(ImagePage(img, 5, 0), {{64, 8}}), true));
        EXPECT_EQ(chip(5, 2), v310rig::ToDevice(With(ImagePage(img, 5, 2), {{20, 7}, {24, 8}, {28, 10}, {52, 704},
                                                                             {56, 1023}, {68, 1024}, {72, 1279}}),
                                                true));
        Bytes space = With(ImagePage(img, 5, 3), {{128, 20}, {132, 20}, {136, 21}, {140, 21}, {8, 11},
                                                  {12, pl.slot0_last}, {16, 15}, {20, 16}, {24, 18}, {28, 19}});
        space = With(space, {{268, mtk::MtkSpaceChecksum(space.data())}});
        EXPECT_EQ(chip(5, 3), v310rig::ToDevice(space, true));
        EXPECT_EQ(chip(7, 0), v310rig::ToDevice(With(ImagePage(img, 7, 0), pl.map7), true));
        EXPECT_EQ(chip(10, 1), v310rig::ToDevice(With(ImagePage(img, 10, 1), {{0, 16}, {4, 17}, {8, 20}}), true));
    }
    // Region data: sockets 1 and 3 replaced a reserve block (kind 0 from
    // table index 2, kind 1 from index 3) and serve it patched; socket 2,
    // after socket 3 in DUT order, gets fresh codes; socket 4 the image's page.
    struct Region {
        int socket;
        std::map<uint32_t, uint8_t> p17, p18;  // patched bytes of blocks 17 and 18, page 0
        bool coded;
    };
    const Region regions[] = {{1, {{0, 1}, {1, 0}}, {{84, 2}, {85, 0}}, true},
                              {3, {{2, 1}, {3, 0}}, {{86, 2}, {87, 0}}, true},
                              {2, {}, {}, true},
                              {4, {}, {}, false}};
    for (const Region& rg : regions) {
        SCOPED_TRACE(rg.socket);
        const auto& m = places[rg.socket - 1].phys;
        for (auto [l, p, patch] : {std::tuple{17u, 0u, rg.p17}, {17u, 63u, std::map<uint32_t, uint8_t>{}},
                                   {18u, 0u, rg.p18}}) {
            Bytes want = ImagePage(img, l, p);
            for (auto [at, v] : patch) want[at] = v;
            EXPECT_EQ(job.ChipPage(rg.socket, m.at(l), p), v310rig::ToDevice(want, rg.coded)) << l << "/" << p;
        }
        EXPECT_EQ(job.ChipPage(rg.socket, m.at(18), 1), v310rig::ToDevice(ImagePage(img, 18, 1), false));
    }

    // The same chips again: the page check finds each socket's dummy block
    // and its bad blocks; the layout comes out the same.
    r = job.Run(JobToml("[\"erase\", \"program\", \"verify\"]", Settings(2), kSockets, "", "pages01zero"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(Logged(r.report, kFallback));
    for (const Placement& pl : places) {
        SCOPED_TRACE(pl.socket);
        const auto& s = r.report["sockets"][std::to_string(pl.socket)];
        EXPECT_TRUE(s["passed"].get<bool>());
        EXPECT_EQ(s["bad_blocks"].get<std::vector<uint32_t>>(), kSockets.at(pl.socket));
        EXPECT_EQ(job.ChipPage(pl.socket, pl.phys.at(0), 0), dummy);
        EXPECT_EQ(job.ChipPage(pl.socket, pl.phys.at(7), 0), v310rig::ToDevice(With(ImagePage(img, 7, 0), pl.map7), true));
    }

    // A refused image: exit 2 at Initialize, the chips untouched.
    std::map<std::string, std::string> facts;
    std::map<std::string, std::filesystem::file_time_type> stamps;
    for (int s = 1; s <= 4; ++s) {
        const std::string f = "chips/socket" + std::to_string(s) + ".nand";
        facts[f] = job.dir.read(f + ".facts");
        stamps[f] = std::filesystem::last_write_time(job.dir / f);
    }
    v310rig::ImRecipe bad = recipe;
    bad.ctrl[7] = 3000;
    WriteImage(job, bad);
    const JobResult refused = job.Run(JobToml("[\"program\", \"verify\"]", Settings(2), kSockets, "", "pages01zero"));
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_EQ(refused.report["calls"][0]["raised"]["code"], 553);
    EXPECT_EQ(refused.report["calls"][0]["raised"]["message"], "IM File Error.\n");
    EXPECT_TRUE(Logged(refused.report, "IM file: control table entry 7: block 3000 is past the device's 2048 blocks\n"));
    for (const auto& [f, text] : facts) {
        EXPECT_EQ(job.dir.read(f + ".facts"), text) << f;
        EXPECT_EQ(std::filesystem::last_write_time(job.dir / f), stamps[f]) << f;
    }
}

TEST(Scheme232Job, ImageDataInTheFactoryMarkColumnStopsTheCheckingEngine) {
    // Image data byte 2000 goes to device byte 2048, the factory-mark column:
    // with the engine's check on, the first mark page of data (block 1,
    // page 0) stops the job on either program path.
    SchemeJob job;
    WriteImage(job, v310rig::Standard());
    for (const char* controller : {"standard", "pagelist"}) {
        SCOPED_TRACE(controller);
        const std::string chips = std::string("chips_") + controller;
        const JobResult r =
            job.Run(JobToml("[\"program\"]", {{"Bad block handling type", 232}}, {{1, {}}},
                            "controller = \"" + std::string(controller) + "\"\nchips = \"" + chips + "\"",
                            "pages01zero"));
        EXPECT_EQ(r.status, 2) << r.output;
        nlohmann::json raised;
        for (const auto& c : r.report["calls"])
            if (c.contains("raised") && raised.is_null()) raised = c;
        ASSERT_FALSE(raised.is_null()) << r.output;
        EXPECT_EQ(raised["op"], "PROGRAM");
        EXPECT_EQ(raised["raised"]["code"], 553);
        EXPECT_NE(raised["raised"]["message"].get<std::string>().find("m_BadBlkmarkOffset"), std::string::npos);
        EXPECT_TRUE(Logged(r.report, "Datafile has invalid bad block mark: blk=1, page=0\n"));
    }
}
