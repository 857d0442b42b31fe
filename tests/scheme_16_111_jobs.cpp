// IDs 16 and 111 end to end through nandprog on four chips with different
// bad blocks. 16: replacements, the shifted pages, BBFI page 0 and the table
// pages, one socket over the limit. 111 on two banks: TOC blocks, the pairs
// of partition 3, replacements, context pages, blank pages left out, one
// socket with too many bad blocks; a refused setting leaves the chips alone.
#include <cstring>
#include <set>

#include "BBHammingEcc.h"
#include "scheme_job_rig.h"
#include "schemes/pcb/BBMgr_SAM_PocketMory.h"

using namespace skip2job;

namespace {

using Bytes = std::vector<uint8_t>;

// image.bin written in place: the rig's pages, spare byte 2 (scheme 16's
// mark column) erased too when `spare2` is set, the pages `blank` names all
// 0xFF.
template <class BlankPage>
void WriteImage(SchemeJob& job, uint32_t blocks, bool spare2, BlankPage blank) {
    std::string s(static_cast<size_t>(blocks) * kBlockBytes, '\xFF');
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < kPages; ++p) {
            if (blank(b, p)) continue;
            char* at = s.data() + (static_cast<size_t>(b) * kPages + p) * kPageBytes;
            std::memset(at, (b * 7 + p + 1) & 0xFF, kPageBytes);
            at[2048] = at[2049] = at[2053] = '\xFF';
            if (spare2) at[2050] = '\xFF';
        }
    job.dir.write("image.bin", s);
}

// The rig's page with spare byte 2 (scheme 16's mark column) erased too.
Bytes Page16(uint32_t b, uint32_t p) {
    Bytes page = ImagePage(b, p);
    page[2050] = 0xFF;
    return page;
}

// Table page k (0 = page 1 of the BBFI block), written slot by slot: 1024
// slots a page; the full pages carry image page 0's spare with the code of
// their first 512 bytes at spare bytes 8 to 10.
Bytes TablePage(uint32_t k, uint32_t count, const std::map<uint32_t, uint16_t>& entries) {
    Bytes page(kPageBytes, 0xFF);
    for (uint32_t i = 1024 * k; i < 1024 * (k + 1) && i <= 2048; ++i) {
        const uint32_t v = i == 0 ? count : entries.count(i - 1) ? entries.at(i - 1) : 0xFFFF;
        page[2 * (i % 1024)] = static_cast<uint8_t>(v);
        page[2 * (i % 1024) + 1] = static_cast<uint8_t>(v >> 8);
    }
    if (k < 2) {
        const Bytes p0 = Page16(0, 0);
        std::copy(p0.begin() + 2048, p0.end(), page.begin() + 2048);
        make_ecc_512(page.data());
        std::copy(ecc_gen, ecc_gen + 3, page.begin() + 2056);
    }
    return page;
}

struct Socket16 {
    std::vector<uint32_t> bad;
    uint32_t bbfi, count;
    std::map<uint32_t, uint16_t> entries;
};

TEST(Scheme16Job, ProgramAndVerify) {
    SchemeJob job;
    // "BB: max allowed" 1648 keeps the image small: it must cover D - M =
    // 400 blocks, the last of them the BBFI logical block.
    constexpr uint32_t kMax = 1648, kBlocks = 2048 - kMax;
    WriteImage(job, kBlocks, true, [](uint32_t, uint32_t) { return false; });
    std::vector<uint32_t> top;  // 824 at the top, counted twice: the limit
    for (uint32_t b = 2048 - kMax / 2; b < 2048; ++b) top.push_back(b);
    const std::map<int, Socket16> sockets = {
        {1, {{}, 2047, 0, {}}},
        {2, {{100, 2047}, 2046, 3, {{100, 2045}, {2047, 2044}}}},
        {3, {{5, 300, 2045, 2046}, 2047, 6, {{5, 2044}, {300, 2043}, {2045, 2042}, {2046, 2041}}}},
        {4, {top, 0, 0, {}}},
    };
    std::map<int, std::vector<uint32_t>> bad;
    for (const auto& [s, sk] : sockets) bad[s] = sk.bad;
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]",
                                        {{"Bad block handling type", 16}, {"BB: max allowed", kMax}}, bad, "",
                                        "pages01zero"));
    ASSERT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Logged(r.report, "Number of bad blocks exceeds maximum on dut4"));
    EXPECT_FALSE(r.report["sockets"]["4"]["passed"].get<bool>());
    EXPECT_TRUE(job.ChipFacts(4).programs.empty());

    for (int s = 1; s <= 3; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const Socket16& sk = sockets.at(s);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>());
        auto phys = [&](uint32_t l) { return sk.entries.count(l) ? uint32_t{sk.entries.at(l)} : l; };
        for (uint32_t l : {0u, 5u, 62u, 63u, 64u, 100u, 300u, kBlocks - 2})
            for (uint32_t p : {0u, 1u, 62u, 63u}) {
                const Bytes want = p < 63 ? Page16(l, p + 1) : Page16(l + 1, 0);
                ASSERT_EQ(job.ChipPage(s, phys(l), p), want) << "logical " << l << " page " << p;
            }
        EXPECT_EQ(job.ChipPage(s, sk.bbfi, 0), Page16(0, 0));
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(job.ChipPage(s, sk.bbfi, k + 1), TablePage(k, sk.count, sk.entries)) << k;
        EXPECT_EQ(job.ChipPage(s, sk.bbfi, 4), Bytes(kPageBytes, 0xFF));

        // Logical blocks 0 to D - M - 2 and the BBFI block, nothing else.
        std::set<uint32_t> want = {sk.bbfi}, written;
        for (uint32_t l = 0; l + 1 < kBlocks; ++l) want.insert(phys(l));
        for (const auto& [bp, n] : job.ChipFacts(s).programs) written.insert(bp.first);
        EXPECT_EQ(written, want);
    }
}

// ---- 111 ------------------------------------------------------------------

// Banks of 140 blocks (two, two planes): 1 0-3, TOC 4-7 (length 1), 3 10-17,
// 4 22-59, candidates 60-67, reserved 68-99, 7 100-135 (pad 7: 136-139).
std::map<std::string, uint32_t> Settings111() {
    const uint32_t part[7][4] = {{0, 3, 4, 0x30010000}, {4, 7, 1, 0},    {10, 19, 8, 0},  {22, 59, 38, 0},
                                 {60, 67, 8, 0},         {68, 99, 32, 0}, {100, 139, 36, 0}};
    std::map<std::string, uint32_t> s = {{"Bad block handling type", 111}, {"BB: max allowed", 5}};
    const char* field[4] = {"Start", "End", "Length", "Option"};
    for (int n = 0; n < 7; ++n)
        for (int f = 0; f < 4; ++f) s["PocketMory " + std::to_string(n + 1) + " " + field[f]] = part[n][f];
    return s;
}

constexpr uint32_t kBank = 140;  // logical blocks a bank
constexpr uint32_t kBank1 = 1024;

uint32_t Identity(uint32_t l) { return l < kBank ? l : kBank1 + l - kBank; }

// Bank-relative blocks the image leaves blank: the TOC's spare blocks, the
// candidates and the reserved area.
bool Blank(uint32_t l) {
    const uint32_t b = l % kBank;
    return (b >= 5 && b <= 7) || (b >= 60 && b <= 99);
}
bool Pad(uint32_t l) {
    const uint32_t b = l % kBank;
    return (b >= 5 && b <= 9) || (b >= 18 && b <= 21) || b >= 136;
}

struct Socket111 {
    std::vector<uint32_t> bad;
    std::map<uint32_t, uint32_t> moved;  // logical to physical, where not the identity
    uint32_t choice[2];                  // per bank
};

TEST(Scheme111Job, ProgramAndVerifyThenARefusedSetting) {
    SchemeJob job;
    const uint32_t blocks = 2 * kBank;
    WriteImage(job, blocks, false, [](uint32_t b, uint32_t p) { return Blank(b) || (b == 30 && p == 5); });
    const std::map<int, Socket111> sockets = {
        {1, {{}, {}, {3, 3}}},
        // TOC 4 and 5 bad, partition 3 with 12 bad, replacements for 30 (entry
        // 0: block 68) and 101 (entry 1: block 69).
        {2, {{4, 5, 12, 30, 101}, {{4, 6}, {12, 14}, {13, 15}, {14, 16}, {15, 17}, {16, 18}, {17, 19}, {30, 68}, {101, 69}}, {3, 3}}},
        // Bank 1: TOC 1028, partition-4 block 1046 to 1092, first candidate bad.
        {3, {{1028, 1046, 1084}, {{144, 1029}, {162, 1092}, {200, 1085}}, {3, 0}}},
        {4, {{300, 301, 302, 303, 304, 305}, {}, {3, 3}}},  // six, with "BB: max allowed" 5
    };
    std::map<int, std::vector<uint32_t>> bad;
    for (const auto& [s, sk] : sockets) bad[s] = sk.bad;
    const auto settings = Settings111();
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, bad));
    ASSERT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Logged(r.report, "To many bad blocks on Skt4, need:7 blocks"));
    EXPECT_FALSE(r.report["sockets"]["4"]["passed"].get<bool>());

    pocketmory::Partition part[7];
    for (int n = 1; n <= 7; ++n) {
        const std::string k = "PocketMory " + std::to_string(n) + " ";
        part[n - 1] = {settings.at(k + "Start"), settings.at(k + "End"), settings.at(k + "Length"),
                       settings.at(k + "Option")};
    }
    const pocketmory::Layout lay = pocketmory::MakeLayout(2048, part);
    for (int s = 1; s <= 3; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const Socket111& sk = sockets.at(s);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>());
        auto phys = [&](uint32_t l) { return sk.moved.count(l) ? sk.moved.at(l) : Identity(l); };
        std::set<uint32_t> want, written;
        for (uint32_t l = 0; l < blocks; ++l) {
            if (Pad(l) || Blank(l)) continue;
            want.insert(phys(l));
            for (uint32_t p : {0u, 1u, 63u}) ASSERT_EQ(job.ChipPage(s, phys(l), p), ImagePage(l, p)) << "logical " << l;
        }
        // The context page of each bank on its chosen candidate.
        static bool listed[2048];
        std::fill_n(listed, 2048, false);
        for (uint32_t b : sk.bad) listed[b] = true;
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t l = k * kBank + 60;
            pocketmory::VflContext cxt;
            ASSERT_TRUE(pocketmory::MakeVFLCxt(lay, k, {listed, 2048}, &cxt));
            cxt.choice = sk.choice[k];
            Bytes page(kPageBytes);
            pocketmory::ContextPageBuild(cxt, page.data(), 2048, 64);
            EXPECT_EQ(job.ChipPage(s, phys(l), 0), page) << "bank " << k;
            EXPECT_EQ(job.ChipPage(s, phys(l), 1), Bytes(kPageBytes, 0xFF));
            want.insert(phys(l));
        }
        const auto facts = job.ChipFacts(s);
        for (const auto& [bp, n] : facts.programs) written.insert(bp.first);
        EXPECT_EQ(written, want);
        EXPECT_EQ(facts.programs.count({phys(30), 5}), 0u);  // a blank page is left out
        EXPECT_EQ(facts.programs.count({phys(30), 6}), 1u);
    }

    // The same chips with nine candidate blocks: the job stops at Initialize.
    const SchemeJob::ChipStamps before = job.Stamps();
    auto refused = settings;
    refused["PocketMory 6 Start"] = 69;
    const JobResult r2 = job.Run(JobToml("[\"erase\", \"program\", \"verify\"]", refused, bad));
    EXPECT_EQ(r2.status, 2) << r2.output;
    const auto& last = r2.report["calls"].back();
    EXPECT_EQ(last["call"], "Initialize");
    EXPECT_EQ(last["raised"]["code"], 553);
    EXPECT_EQ(last["raised"]["message"],
              "PocketMory 6 Start 69 - PocketMory 5 Start 60 = 9 candidate blocks, more than the 8 the status bytes "
              "describe");
    EXPECT_TRUE(job.Stamps() == before);
}

}  // namespace
