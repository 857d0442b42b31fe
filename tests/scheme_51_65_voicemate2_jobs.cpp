// IDs 51 and 65 end to end through nandprog on four chips with different bad
// blocks: every programmed block where the layout puts it, the management
// blocks in page 0 of blocks 0 and 65, the table blocks with each socket's
// rewritten words and their ECC; a refused setting leaves the chips alone.
#include <fstream>
#include <set>

#include "BBByteOrder.h"
#include "scheme_job_rig.h"
#include "schemes/filesystem/Voicemate2Model.h"
#include "support/skip_oracle.h"

using namespace skip2job;

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::map<uint32_t, std::map<uint32_t, uint32_t>>;  // block -> byte -> word

constexpr uint32_t A(uint32_t block) { return block * 131072u; }

uint32_t Ecc(uint32_t w) {
    uint8_t b[4];
    PutBE32(b, w);
    return vm2::tools_calculate_ecc(b, 4);
}

// The test's own reading of one scheme's block map, over the part of the
// device the images cover.
struct Layout {
    struct Area {
        uint32_t first, last;
        bool limit;
    };
    std::vector<Area> areas;
    uint32_t dyn_first;
    std::vector<uint32_t> dyn_size;
    uint32_t shared_first, shared_last;
    uint32_t lang_first;  // region 0
};

struct Socket {
    std::vector<uint32_t> bad;
    std::vector<uint32_t> dyn;  // where each dynamic region starts (worked out by hand)
    uint32_t p1, p2;            // region 0's table pairs
    Words rewritten;            // the words that differ from the image, with their ECC words
};

uint32_t Phys(const Layout& lay, const Socket& s, uint32_t l) {
    for (const auto& a : lay.areas)
        if (l >= a.first && l <= a.last) {
            const uint32_t p = skiporacle::Place(s.bad, l, a.first);
            return a.limit && p > a.last ? a.last : p;
        }
    if (l >= lay.shared_first && l <= lay.shared_last) return lay.shared_last;
    uint32_t first = lay.dyn_first;
    for (size_t i = 0; i < lay.dyn_size.size(); ++i) {
        if (l >= first && l < first + lay.dyn_size[i]) return s.dyn[i] + l - first;
        first += lay.dyn_size[i];
    }
    const uint32_t u = l - lay.lang_first;
    if (u < 2) return s.p1 + u;
    if (u < 4) return s.p2 + u - 2;
    if (u < 68) {
        const uint32_t p = skiporacle::Place(s.bad, s.p2 + 2 + u - 4, s.p2 + 2);
        return std::min(p, lay.lang_first + 67);
    }
    return std::min(skiporacle::Place(s.bad, l, lay.lang_first + 68), lay.lang_first + 397);
}

// Image of `blocks` blocks: the rig's page pattern, table blocks blank but
// for their words.
std::string MakeImage(uint32_t blocks, const std::set<uint32_t>& tables, const Words& words) {
    std::string s;
    s.reserve(static_cast<size_t>(blocks) * kBlockBytes);
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < kPages; ++p) {
            Bytes page = tables.count(b) ? Bytes(kPageBytes, 0xFF) : ImagePage(b, p);
            auto it = words.find(b);
            if (it != words.end())
                for (auto [at, w] : it->second)
                    if (at / kPageBytes == p) PutBE32(page.data() + at % kPageBytes, w);
            s.append(page.begin(), page.end());
        }
    return s;
}

std::string ProgramBlocks(uint32_t blocks, const std::set<uint32_t>& left_out) {
    std::string t = "program_blocks = [";
    for (uint32_t b = 0; b < blocks; ++b)
        if (!left_out.count(b)) t += (t.back() == '[' ? "" : ", ") + std::to_string(b);
    return t + "]";
}

// Reads pages of one socket's chip file.
class Chip {
public:
    Chip(SchemeJob& job, int socket)
        : f_(job.dir / ("chips/socket" + std::to_string(socket) + ".nand"), std::ios::binary) {}
    Bytes Page(uint32_t block, uint32_t page) {
        f_.seekg(static_cast<std::streamoff>((uint64_t{block} * kPages + page) * kPageBytes));
        Bytes out(kPageBytes);
        f_.read(reinterpret_cast<char*>(out.data()), kPageBytes);
        return out;
    }

private:
    std::ifstream f_;
};

struct Job {
    int id;
    uint32_t blocks;
    std::map<std::string, uint32_t> settings;
    Layout lay;
    std::set<uint32_t> tables;  // table and ECC blocks inside the image
    Words words;
    std::set<uint32_t> left_out;
    std::map<int, Socket> sockets;
};

// Runs the program-and-verify job and checks every socket's chip.
void RunAndCheck(SchemeJob& job, const Job& j) {
    job.dir.write("image.bin", MakeImage(j.blocks, j.tables, j.words));
    std::map<int, std::vector<uint32_t>> bad;
    for (const auto& [s, sk] : j.sockets) bad[s] = sk.bad;
    auto settings = j.settings;
    settings["Bad block handling type"] = static_cast<uint32_t>(j.id);
    const JobResult r =
        job.Run(JobToml("[\"program\", \"verify\"]", settings, bad, ProgramBlocks(j.blocks, j.left_out)));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.report["socket_fail"].empty());

    vm2::Plan plan;
    const vm2::Descriptor& desc = j.id == 51 ? vm2::kVoicemate2 : vm2::kVoicemate2_1;
    ASSERT_TRUE(vm2::MakePlan(desc, 2048, j.id == 51 ? 3 : 4, A(1), &plan));
    for (const auto& [s, sk] : j.sockets) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>());
        Chip chip(job, s);

        // The management block, in page 0 of block 0 and of logical 65's block.
        std::vector<BadBlockMgr::BadBlkTable> list;
        for (uint32_t b : sk.bad) list.push_back({b, 0});
        const vm2::BadList bl{list.data(), static_cast<uint32_t>(list.size())};
        Bytes mgmt(kPageBytes);
        vm2::MgmtBlockStart(plan, mgmt.data(), kPageBytes);
        vm2::MgmtBlockFinish(plan, vm2::Place(plan, bl), bl, mgmt.data(), kPageBytes);
        EXPECT_EQ(GetBE32(mgmt.data() + 18), A(sk.dyn[0]));
        for (size_t k = 0; k < sk.bad.size(); ++k) EXPECT_EQ(GetBE32(mgmt.data() + 256 + 4 * k), A(sk.bad[k]));
        EXPECT_EQ(chip.Page(0, 0), mgmt);
        EXPECT_EQ(chip.Page(sk.dyn[0], 0), mgmt);

        std::set<uint32_t> want;
        for (uint32_t l = 0; l < j.blocks; ++l) {
            if (j.left_out.count(l)) continue;
            const uint32_t p = Phys(j.lay, sk, l);
            want.insert(p);
            for (uint32_t pg : {0u, 2u, 10u, 63u}) {
                if (pg == 0 && (l == 0 || l == 65)) continue;
                Bytes page = j.tables.count(l) ? Bytes(kPageBytes, 0xFF) : ImagePage(l, pg);
                for (const Words* w : {&j.words, &sk.rewritten}) {
                    auto it = w->find(l);
                    if (it != w->end())
                        for (auto [at, v] : it->second)
                            if (at / kPageBytes == pg) PutBE32(page.data() + at % kPageBytes, v);
                }
                ASSERT_EQ(chip.Page(p, pg), page) << "logical " << l << " on " << p << " page " << pg;
            }
        }
        std::set<uint32_t> written;
        for (const auto& [bp, n] : job.ChipFacts(s).programs) written.insert(bp.first);
        EXPECT_EQ(written, want);
    }
}

std::set<uint32_t> Range(uint32_t first, uint32_t last, std::set<uint32_t> more = {}) {
    for (uint32_t b = first; b <= last; ++b) more.insert(b);
    return more;
}

TEST(Voicemate2Job, Id51ProgramAndVerify) {
    SchemeJob job;
    Job j;
    j.id = 51;
    j.blocks = 600;
    j.lay = {{{0, 0, false}, {1, 64, true}, {193, 448, true}, {449, 512, true}, {513, 523, true}},
             65, {2, 2, 2, 2, 2, 2, 2, 3}, 82, 192, 524};
    j.tables = {79, 80, 524, 525, 526, 527, 592, 593};
    j.words = {
        {79, {{0, A(81) + 0x40}, {21136, A(81) + 0x800}}},  // into the triple's third block
        {80, {{0, 0x11111111}}},
        {524, {{0, A(70) + 0x10}, {4, A(300) + 0x24}, {8, A(40)}}},
        {526, {{8, 0x22222222}}},
        {525, {{4224, A(540) + 8}}},
        {592, {{0, A(700)}}},
    };
    // Sockets 1 and 4 have bad blocks in region 0's body (one and two), and
    // socket 4 one each in 1-64 and 193-448: their top blocks leave the list.
    j.left_out = Range(82, 192, {64, 448, 590, 591});
    j.sockets[1] = {{66, 560},
                    {67, 69, 71, 73, 75, 77, 79, 81},
                    524,
                    526,
                    {{79, {{0, A(83) + 0x40}, {21136, A(83) + 0x800}}},
                     {80, {{0, Ecc(A(83) + 0x40)}, {21136, Ecc(A(83) + 0x800)}}},
                     {524, {{0, A(72) + 0x10}}},
                     {526, {{0, Ecc(A(72) + 0x10)}}}}};
    j.sockets[2] = {{70, 71},
                    {65, 67, 72, 74, 76, 78, 80, 82},
                    524,
                    526,
                    {{79, {{0, A(84) + 0x40}, {21136, A(84) + 0x800}}},
                     {80, {{0, Ecc(A(84) + 0x40)}, {21136, Ecc(A(84) + 0x800)}}},
                     {524, {{0, A(73) + 0x10}}},
                     {526, {{0, Ecc(A(73) + 0x10)}}}}};
    j.sockets[3] = {{}, {65, 67, 69, 71, 73, 75, 77, 79}, 524, 526, {}};
    j.sockets[4] = {{30, 200, 525},
                    {65, 67, 69, 71, 73, 75, 77, 79},
                    526,
                    528,
                    {{524, {{4, A(301) + 0x24}, {8, A(41)}}},
                     {526, {{4, Ecc(A(301) + 0x24)}, {8, Ecc(A(41))}}},
                     {525, {{4224, A(542) + 8}}},
                     {527, {{4224, Ecc(A(542) + 8)}}}}};
    RunAndCheck(job, j);
}

TEST(Voicemate2Job, Id65ProgramAndVerifyThenARefusedCount) {
    SchemeJob job;
    Job j;
    j.id = 65;
    j.blocks = 530;
    j.settings = {{"Voicemate2 - language cnt", 4}};
    j.lay = {{{0, 0, false}, {1, 64, true}, {129, 384, true}, {385, 448, true}, {449, 455, true}},
             65, {1, 2, 2, 2, 2, 2, 2, 2, 4, 4}, 88, 128, 456};
    j.tables = {80, 81, 84, 85, 456, 457, 458, 459, 524, 525};
    j.words = {
        {80, {{0, A(82) + 0x10}}},  // into block 2 of the first run of four
        {84, {{8, A(86) + 0x20}}},  // and of the second
        {456, {{0, A(460)}, {4, A(300) + 4}}},
        {457, {{12, A(70)}}},
        {524, {{0, A(529)}}},
    };
    j.left_out = Range(88, 128, {64, 384, 522, 523});
    j.sockets[1] = {{65},
                    {66, 67, 69, 71, 73, 75, 77, 79, 81, 85},
                    456,
                    458,
                    {{80, {{0, A(83) + 0x10}}},
                     {81, {{0, Ecc(A(83) + 0x10)}}},
                     {84, {{8, A(87) + 0x20}}},
                     {85, {{8, Ecc(A(87) + 0x20)}}},
                     {457, {{12, A(71)}}},
                     {459, {{12, Ecc(A(71))}}}}};
    j.sockets[2] = {{82},
                    {65, 66, 68, 70, 72, 74, 76, 78, 83, 87},
                    456,
                    458,
                    {{80, {{0, A(85) + 0x10}}},
                     {81, {{0, Ecc(A(85) + 0x10)}}},
                     {84, {{8, A(89) + 0x20}}},
                     {85, {{8, Ecc(A(89) + 0x20)}}}}};
    j.sockets[3] = {{10}, {65, 66, 68, 70, 72, 74, 76, 78, 80, 84}, 456, 458, {}};
    j.sockets[4] = {{100, 200, 457},
                    {65, 66, 68, 70, 72, 74, 76, 78, 80, 84},
                    458,
                    460,
                    {{456, {{0, A(462)}, {4, A(301) + 4}}}, {458, {{0, Ecc(A(462))}, {4, Ecc(A(301) + 4)}}}}};
    RunAndCheck(job, j);

    // The same chips with a count out of range: the job stops at Initialize.
    const SchemeJob::ChipStamps before = job.Stamps();
    std::map<int, std::vector<uint32_t>> bad;
    for (const auto& [s, sk] : j.sockets) bad[s] = sk.bad;
    const JobResult r = job.Run(JobToml("[\"erase\", \"program\", \"verify\"]",
                                        {{"Bad block handling type", 65}, {"Voicemate2 - language cnt", 3}}, bad));
    EXPECT_EQ(r.status, 2) << r.output;
    const auto& last = r.report["calls"].back();
    EXPECT_EQ(last["call"], "Initialize");
    EXPECT_EQ(last["raised"]["code"], 553);
    EXPECT_EQ(last["raised"]["message"], "Parameter out of range: Voicemate2 - language cnt ");
    EXPECT_TRUE(job.Stamps() == before);
}

}  // namespace
