// IDs 225 and 236 end to end through nandprog on four chips with different
// bad blocks. 225: each socket's table page with its BCH code, upward
// replacements from the reserve's start block. 236: A's table page, B's
// block-map pages with the fixed spare bytes and B's blocks offset by m. A
// refused setting leaves the chips alone.
#include <cstring>

#include "BBBch.h"
#include "scheme_job_rig.h"

using namespace skip2job;

namespace {

using Bytes = std::vector<uint8_t>;

// The relocation table over image page (0, 63): 'N' 'R', the entries
// {bad, shown replacement}, 0xFF up to 4 + 4R, the image's bytes after.
Bytes TablePage(const std::vector<std::pair<uint32_t, uint32_t>>& entries, uint32_t reserved) {
    Bytes page = ImagePage(0, 63);
    std::fill_n(page.begin(), 4 + 4 * reserved, 0xFF);
    page[0] = 0x4E, page[1] = 0x52, page[2] = static_cast<uint8_t>(entries.size()), page[3] = 0;
    for (size_t j = 0; j < entries.size(); ++j) {
        const uint32_t v[2] = {entries[j].first, entries[j].second};
        for (int k = 0; k < 2; ++k) {
            page[4 + 4 * j + 2 * k] = static_cast<uint8_t>(v[k]);
            page[5 + 4 * j + 2 * k] = static_cast<uint8_t>(v[k] >> 8);
        }
    }
    return page;
}

// An erase-program-verify job with `settings` stops at Initialize with 553
// `message`, exit 2, and leaves the chip files as they were.
void ExpectRefusedAtInitialize(SchemeJob& job, const std::map<std::string, uint32_t>& settings,
                               const std::map<int, std::vector<uint32_t>>& bad, const std::string& message) {
    const SchemeJob::ChipStamps before = job.Stamps();
    const JobResult r = job.Run(JobToml("[\"erase\", \"program\", \"verify\"]", settings, bad));
    EXPECT_EQ(r.status, 2) << r.output;
    const auto& last = r.report["calls"].back();
    EXPECT_EQ(last["call"], "Initialize");
    EXPECT_EQ(last["raised"]["code"], 553);
    EXPECT_EQ(last["raised"]["message"], message);
    EXPECT_TRUE(job.Stamps() == before);
}

TEST(Scheme225Job, ProgramAndVerify) {
    SchemeJob job;
    job.Image(3);
    // Upward from block 1000: the reserve is 1000 to 1039, its 0xFFFF rule from 1000.
    struct Socket {
        std::vector<uint32_t> bad;
        std::vector<std::pair<uint32_t, uint32_t>> entries;  // as shown
        std::map<uint32_t, uint32_t> moved;                  // image block -> chip block
    };
    const std::map<int, Socket> sockets = {
        {1, {{1}, {{1, 1000}}, {{1, 1000}}}},
        {2, {{}, {}, {}}},
        {3, {{2, 1000}, {{2, 1001}, {1000, 0xFFFF}}, {{2, 1001}}}},
        {4, {{5, 1039}, {{5, 1000}, {1039, 0xFFFF}}, {}}},
    };
    std::map<int, std::vector<uint32_t>> bad;
    for (const auto& [s, sk] : sockets) bad[s] = sk.bad;
    const std::map<std::string, uint32_t> settings = {{"Bad block handling type", 225},
                                                      {"RBA area: Number of blocks", 40},
                                                      {"RBA area: Start block", 1000},
                                                      {"Reserved block direction", 0}};
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, bad));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.report["socket_fail"].empty());

    for (const auto& [s, sk] : sockets) {
        SCOPED_TRACE("socket " + std::to_string(s));
        Bytes want = TablePage(sk.entries, 40);
        uint8_t ecc[30];
        CalBootRomEcc(want.data(), ecc);
        for (int m = 0; m < 30; ++m) want[2048 + 32 + m] = ecc[29 - m];
        EXPECT_EQ(job.ChipPage(s, 0, 63), want);
        EXPECT_EQ(job.ChipPage(s, 0, 62), ImagePage(0, 62));
        for (uint32_t l = 0; l < 3; ++l) {
            const uint32_t phys = sk.moved.count(l) ? sk.moved.at(l) : l;
            for (uint32_t p : {0u, 63u}) {
                if (l == 0 && p == 63) continue;  // the table page
                EXPECT_EQ(job.ChipPage(s, phys, p), ImagePage(l, p)) << l << " " << p;
            }
        }
    }

    // A reserve larger than the device stops the job at Initialize.
    auto refused = settings;
    refused["RBA area: Number of blocks"] = 3000;
    ExpectRefusedAtInitialize(job, refused, bad, "the value of 'RBA area: Number of blocks' is over range!");
}

TEST(Scheme236Job, ProgramAndVerify) {
    // m = 6, r = 5: B sees 2037 device and image blocks, a reserve of 47,
    // so composite blocks 6 to 1995 are B's user blocks and 1996, 1997 its
    // block-map blocks (X = 1996).
    constexpr uint32_t kM = 6, kX = 1996, kTopB = 2036;
    SchemeJob job;
    job.Image(2048);
    const std::map<int, std::vector<uint32_t>> bad = {{1, {}}, {2, {3}}, {3, {8}}, {4, {9, 2045}}};
    const std::map<std::string, uint32_t> settings = {{"Bad block handling type", 236},
                                                      {"MON: Number of Reserved blocks", 5}};
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, bad));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.report["socket_fail"].empty());
    EXPECT_TRUE(Logged(r.report, "Bad blocking scheme = Datalight FlashFX Pro 4.1"));

    const std::map<int, std::vector<std::pair<uint32_t, uint32_t>>> tables = {
        {1, {}}, {2, {{3, 2047}}}, {3, {{8, 2047}}}, {4, {{9, 2047}, {2045, 0xFFFF}}}};
    const Bytes fixed = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
    for (const auto& [s, list] : bad) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(job.ChipPage(s, 0, 63), TablePage(tables.at(s), 5));
        // A's blocks: socket 2's block 3 is replaced from the device end.
        EXPECT_EQ(job.ChipPage(s, s == 2 ? 2047 : 3, 5), ImagePage(3, 5));

        // B's block-map blocks: the two blocks of its reserve whose page 0
        // carries the fixed spare bytes.
        std::vector<uint32_t> maps;
        for (uint32_t b = kM + kTopB - 46; b <= kM + kTopB; ++b) {
            const Bytes p = job.ChipPage(s, b, 0);
            if (Bytes(p.begin() + 2048, p.begin() + 2056) == fixed) maps.push_back(b);
        }
        ASSERT_EQ(maps.size(), 2u);
        EXPECT_EQ(maps[1], maps[0] + 1);
        // Their other pages are the image's pages of composite blocks X and X + 1.
        for (uint32_t copy = 0; copy < 2; ++copy) EXPECT_EQ(job.ChipPage(s, maps[copy], 1), ImagePage(kX + copy, 1));

        // B's user blocks in place, offset by m, or on the reserve block its
        // map names (entry k: B's block kTopB - k).
        const Bytes map = job.ChipPage(s, maps[0], 0);
        for (uint32_t l : {kM, kM + 2, kM + 3, 100u, kX - 1}) {
            uint32_t phys = l;
            for (uint32_t k = 0; k < 47; ++k) {
                const uint8_t* e = map.data() + 32 + 4 * k;
                const uint32_t v = e[0] | e[1] << 8 | e[2] << 16 | static_cast<uint32_t>(e[3]) << 24;
                if (v == (0x80000000u | (l - kM))) phys = kTopB - k + kM;
            }
            const bool listed = std::find(list.begin(), list.end(), l) != list.end();
            EXPECT_EQ(phys != l, listed) << l;
            for (uint32_t p : {0u, 63u}) EXPECT_EQ(job.ChipPage(s, phys, p), ImagePage(l, p)) << l << " " << p;
        }
    }

    // No room left for B: refused before anything reaches the chips.
    auto refused = settings;
    refused["MONFX41_MIX: Monahans blocks"] = 2043;
    ExpectRefusedAtInitialize(job, refused, bad,
                              "2043 Monahans blocks and 5 reserved blocks leave no room for FlashFX (2048 device "
                              "blocks, 2048 image blocks)");
}

}  // namespace
