// ID 111: the spare code against a bit-serial division, the spare layouts,
// banks and pads, the VFL context record and its pages, the program list,
// the block maps of the examples on one, two and four banks, the socket
// failures, the refused settings and the pages handed out.
#include <gmock/gmock.h>

#include <cstring>
#include <map>
#include <random>
#include <set>

#include "BBByteOrder.h"
#include "scheme_variant_rig.h"
#include "schemes/pcb/BBMgr_SAM_PocketMory.h"

using namespace skip2test;
using ::testing::_;
using ::testing::Invoke;

namespace {

using Bytes = std::vector<uint8_t>;
using Settings = std::map<std::string, uint32_t>;
namespace pm = pocketmory;

constexpr uint32_t kD = 2048;

// The remainder one bit at a time: r = r * x + bit, reduced by G.
Bytes BitSerialCode(const uint8_t* data, size_t n) {
    const uint64_t g = 0x3CF650C4FC8BFDull, top = 1ull << 53;
    uint64_t r = 0;
    for (size_t i = 0; i < n; ++i)
        for (int b = 7; b >= 0; --b) {
            const bool fb = ((r >> 52) & 1) ^ ((data[i] >> b) & 1);
            r = (r << 1) & (top - 1);
            if (fb) r ^= g & (top - 1);
        }
    Bytes out(7);
    const uint64_t v = r << 3;  // 53 bits left-aligned in 56
    for (int i = 0; i < 7; ++i) out[i] = static_cast<uint8_t>(v >> (48 - 8 * i));
    return out;
}

Bytes Code(const uint8_t* data, size_t n) {
    Bytes c(7);
    pm::PocketMorySpareCode(data, n, c.data());
    return c;
}

TEST(PocketMoryCode, KnownAnswersAndABitSerialDivision) {
    const Bytes zeros(512, 0x00), ones(512, 0xFF);
    EXPECT_EQ(Code(zeros.data(), 512), Bytes(7, 0x00));
    EXPECT_EQ(Code(ones.data(), 512), (Bytes{0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}));
    std::mt19937 rng(111);
    for (size_t n : {1u, 44u, 512u}) {
        Bytes d(n);
        for (uint8_t& b : d) b = static_cast<uint8_t>(rng());
        EXPECT_EQ(Code(d.data(), n), BitSerialCode(d.data(), n)) << n;
    }
}

TEST(PocketMorySpare, LayoutsOf2048And4096ByteMainAreas) {
    std::mt19937 rng(7);
    Bytes main(4096);
    for (uint8_t& b : main) b = static_cast<uint8_t>(rng());

    struct Case {
        uint32_t main_bytes, spare_bytes, sectors, gap;
    };
    for (const Case c : {Case{2048, 64, 4, 0}, Case{4096, 128, 8, 8}})
        for (uint8_t flag : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.main_bytes << " flag " << int(flag));
            Bytes spare(c.spare_bytes, 0x5A);
            pm::MakeSpareData(main.data(), c.main_bytes, spare.data(), c.spare_bytes, flag);
            Bytes head = {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, flag ? uint8_t{0} : uint8_t{0xFF},
                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            head.resize(16 + c.gap, 0xFF);
            EXPECT_EQ(Bytes(spare.begin(), spare.begin() + head.size()), head);
            uint32_t at = 16 + c.gap;
            for (uint32_t s = 0; s < c.sectors; ++s, at += 8) {
                Bytes want = Code(main.data() + 512 * s, 512);
                want.push_back(0x00);
                EXPECT_EQ(Bytes(spare.begin() + at, spare.begin() + at + 8), want) << s;
            }
            Bytes work(512, 0xFF);
            std::copy(spare.begin() + 4, spare.begin() + at, work.begin());
            Bytes tail = Code(work.data(), 512);
            tail.push_back(0x00);
            tail.insert(tail.end(), tail.begin(), tail.end());
            EXPECT_EQ(Bytes(spare.begin() + at, spare.begin() + at + 16), tail);
            EXPECT_EQ(Bytes(spare.begin() + at + 16, spare.end()), Bytes(c.spare_bytes - at - 16, 0xFF));
        }
    // Other sizes, and a 4096-byte main area without room: the first four bytes.
    for (auto [m, s] : {std::pair{512u, 16u}, std::pair{4096u, 64u}}) {
        Bytes spare(s, 0x5A);
        pm::MakeSpareData(main.data(), m, spare.data(), s, 1);
        Bytes want(s, 0xFF);
        want[1] = 0x00;
        EXPECT_EQ(spare, want) << m;
    }
}

// One bank: 1 0-3, TOC 4-7, 3 10-15, 4 20-299, candidates 300-307,
// reserved 308-999, 7 1000-1050 (pad 7 = 11).
Settings OneBank() {
    return {{"PocketMory 1 Start", 0},    {"PocketMory 1 End", 3},    {"PocketMory 1 Length", 4},
            {"PocketMory 1 Option", 0},   {"PocketMory 2 Start", 4},  {"PocketMory 2 End", 7},
            {"PocketMory 2 Length", 1},   {"PocketMory 2 Option", 0}, {"PocketMory 3 Start", 10},
            {"PocketMory 3 End", 15},     {"PocketMory 3 Length", 4}, {"PocketMory 3 Option", 0},
            {"PocketMory 4 Start", 20},   {"PocketMory 4 End", 299},  {"PocketMory 4 Length", 280},
            {"PocketMory 4 Option", 0},   {"PocketMory 5 Start", 300}, {"PocketMory 5 End", 307},
            {"PocketMory 5 Length", 8},   {"PocketMory 5 Option", 0}, {"PocketMory 6 Start", 308},
            {"PocketMory 6 End", 999},    {"PocketMory 6 Length", 692}, {"PocketMory 6 Option", 0},
            {"PocketMory 7 Start", 1000}, {"PocketMory 7 End", 1050}, {"PocketMory 7 Length", 40},
            {"PocketMory 7 Option", 0}};
}

// Banks of 512: 4 20-99, candidates 100-107, reserved 108-299, 7 300-511
// (length 200).
Settings Banks(uint32_t option1) {
    Settings s = OneBank();
    s["PocketMory 1 Option"] = option1;
    s["PocketMory 4 End"] = 99;
    s["PocketMory 4 Length"] = 80;
    s["PocketMory 5 Start"] = 100;
    s["PocketMory 5 End"] = 107;
    s["PocketMory 6 Start"] = 108;
    s["PocketMory 6 End"] = 299;
    s["PocketMory 6 Length"] = 192;
    s["PocketMory 7 Start"] = 300;
    s["PocketMory 7 End"] = 511;
    s["PocketMory 7 Length"] = 200;
    return s;
}

pm::Layout LayoutOf(const Settings& s) {
    pm::Partition p[7];
    for (int n = 1; n <= 7; ++n) {
        const std::string k = "PocketMory " + std::to_string(n) + " ";
        p[n - 1] = {s.at(k + "Start"), s.at(k + "End"), s.at(k + "Length"), s.at(k + "Option")};
    }
    return pm::MakeLayout(kD, p);
}

TEST(PocketMoryLayout, BanksPlanesAndPads) {
    struct Case {
        uint32_t option1;
        uint32_t banks, planes, half;
        std::vector<uint32_t> phys, log;
    };
    const Case cases[] = {
        {0, 1, 1, 1024, {0}, {0}},
        {0x00010000, 1, 2, 1024, {0}, {0}},
        {0x30000000, 2, 1, 512, {0, 1024}, {0, 512}},
        {0x01000000, 2, 1, 1024, {0, 1024}, {0, 512}},  // bits 24-27 alone: H = D
        {0x11000000, 4, 1, 512, {0, 512, 1024, 1536}, {0, 512, 1024, 1536}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.option1);
        const pm::Layout lay = LayoutOf(Banks(c.option1));
        EXPECT_EQ(lay.banks, c.banks);
        EXPECT_EQ(lay.planes, c.planes);
        EXPECT_EQ(lay.half, c.half);
        for (uint32_t k = 0; k < c.banks; ++k) {
            EXPECT_EQ(lay.phys_start[k], c.phys[k]);
            EXPECT_EQ(lay.log_start[k], c.log[k]);
        }
    }
    const pm::Layout one = LayoutOf(OneBank());
    EXPECT_EQ(std::vector<int64_t>(one.pad, one.pad + 7), (std::vector<int64_t>{0, 0, 5, 6, 0, 0, 11}));
    Settings s = OneBank();
    s["PocketMory 3 Start"] = 4;
    EXPECT_EQ(LayoutOf(s).pad[2], -1);
}

// A record built from DUT-wide bad blocks.
pm::VflContext Record(const Settings& s, uint32_t bank, const std::vector<uint32_t>& bad) {
    static bool listed[kD];
    std::fill_n(listed, kD, false);
    for (uint32_t b : bad) listed[b] = true;
    pm::VflContext c;
    std::memset(&c, 0x5A, sizeof c);
    EXPECT_TRUE(pm::MakeVFLCxt(LayoutOf(s), bank, {listed, kD}, &c));
    return c;
}

TEST(PocketMoryContext, RecordsOfTheExamples) {
    // No bad block.
    pm::VflContext c = Record(OneBank(), 0, {});
    EXPECT_EQ(c.bad_count, 0);
    EXPECT_EQ(c.plane_count, 0);
    EXPECT_EQ(c.choice, 3u);
    for (uint32_t i = 0; i < 800; ++i) ASSERT_EQ(c.replace[i], 0) << i;
    EXPECT_EQ(Bytes(c.bitmap, c.bitmap + 256), Bytes(256, 0xFF));
    EXPECT_EQ(Bytes(c.status, c.status + 4), Bytes(4, 0x00));
    for (uint32_t j = 0; j < 10; ++j) EXPECT_EQ(c.blocks[j], 1000 + j);

    // Block 200 of partition 4, over the reserved area's first value (308
    // bad), and 1001 of partition 7 behind it.
    c = Record(OneBank(), 0, {200, 308, 310, 1001});
    EXPECT_EQ(c.bad_count, 4);
    EXPECT_EQ(c.replace[0], 200);
    EXPECT_EQ(c.replace[1], 1001);
    EXPECT_EQ(c.replace[2], 0xFFFF);  // block 310
    EXPECT_EQ(c.replace[3], 0);
    EXPECT_EQ(c.bitmap[3], 0xBF);
    EXPECT_EQ(c.bitmap[15], 0xFB);  // 1001: group 125

    // Two planes and c = 5: offset 150 holds 3; candidates every other block.
    Settings two = OneBank();
    two["PocketMory 1 Option"] = 0x00010000;
    c = Record(two, 0, {200, 201, 302, 303, 1001});
    EXPECT_EQ(c.bad_count, 4);  // 303 is no candidate with two planes
    c = Record(two, 0, {200, 201, 302, 308, 1001});
    EXPECT_EQ(c.bad_count, 5);
    EXPECT_EQ(c.plane_count, 3);
    EXPECT_EQ(Bytes(c.status, c.status + 4), (Bytes{0, 1, 0, 0}));
    EXPECT_EQ(c.blocks[0], 500);

    // One plane: neighbours share a status byte, the later one decides.
    c = Record(OneBank(), 0, {300, 303, 304, 305});
    EXPECT_EQ(Bytes(c.status, c.status + 4), (Bytes{0, 1, 1, 0}));

    // Bank 1 of two: its own blocks bank-relative; bank 0's scan from S7
    // runs on into bank 1.
    c = Record(Banks(0x30000000), 1, {1024 + 50});
    EXPECT_EQ(c.bank, 1u);
    EXPECT_EQ(c.replace[0], 50);
    c = Record(Banks(0x30000000), 0, {1024 + 50});
    EXPECT_EQ(c.replace[0], 1074);
    EXPECT_EQ(c.bad_count, 1);
}

TEST(PocketMoryContext, ContextAndStatusPages) {
    pm::VflContext c = Record(OneBank(), 0, {200, 308});
    c.choice = 0;
    Bytes page(2112, 0x5A);
    pm::ContextPageBuild(c, page.data(), 2048, 64);
    const std::pair<uint32_t, Bytes> fields[] = {
        {0, {0, 0, 0, 0}},          {4, {0xE8, 0x03, 0xE9, 0x03}}, {134, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {140, {0, 0, 0, 0, 2, 0}},  {146, {0, 0, 0, 0, 2, 0}},     {152, {200, 0, 0, 0}},
        {1752, {0xFF, 0xFF, 0xFF, 0xBF}}, {2008, {0, 0, 0, 0, 0}},
    };
    for (const auto& [at, want] : fields)
        EXPECT_EQ(Bytes(page.begin() + at, page.begin() + at + want.size()), want) << at;
    EXPECT_EQ(Bytes(page.begin() + 24, page.begin() + 134), Bytes(110, 0xFF));
    EXPECT_EQ(Bytes(page.begin() + 2012, page.begin() + 2048), Bytes(36, 0x00));
    Bytes spare(64);
    pm::MakeSpareData(page.data(), 2048, spare.data(), 64, 1);
    EXPECT_EQ(Bytes(page.begin() + 2048, page.end()), spare);

    c.status[1] = 1;
    pm::StatusPageBuild(c, page.data(), 2048, 64);
    Bytes main(2048, 0xFF);
    main[0] = 0, main[1] = 1, main[2] = 0, main[3] = 0;
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 2048), main);
    pm::MakeSpareData(main.data(), 2048, spare.data(), 64, 0);
    EXPECT_EQ(Bytes(page.begin() + 2048, page.end()), spare);
    EXPECT_EQ(page[2048 + 8], 0xFF);
}

class PocketMory : public SchemeTest {
protected:
    PocketMory() {
        ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault(Invoke([this](int list, uint32_t b, int on) {
            if (list == 1) flags[b] = on;
        }));
        ON_CALL(rig.host, BlockUsageCommit()).WillByDefault(Invoke([this] { ++commits; }));
    }
    void Use(const Settings& s) {
        for (const auto& [k, v] : s) rig.state.settings[k] = v;
    }
    BBMgr_SAMSUNG_Pocketmory& Scheme() { return *dynamic_cast<BBMgr_SAMSUNG_Pocketmory*>(mgr.get()); }
    // The scheme's own lines (socket failures and shortfalls).
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const auto& l : LogAfterSelection())
            if (l.find("on DUT") != std::string::npos || l.rfind("System block", 0) == 0) out.push_back(l);
        return out;
    }

    std::map<uint32_t, int> flags;
    int commits = 0;
};

TEST_F(PocketMory, ProgramList) {
    Settings s = OneBank();
    s["PocketMory 1 Start"] = 2;  // pad 1 = 2: blocks 0 and 1, then block 0 set again
    s["PocketMory 1 Length"] = 2;
    Use(s);
    Build(111);
    std::set<uint32_t> cleared, set;
    for (auto [b, on] : flags) (on ? set : cleared).insert(b);
    std::set<uint32_t> want = {1};
    for (uint32_t b = 5; b <= 9; ++b) want.insert(b);
    for (uint32_t b = 14; b <= 19; ++b) want.insert(b);
    for (uint32_t b = 1040; b <= 1050; ++b) want.insert(b);
    EXPECT_EQ(cleared, want);
    EXPECT_EQ(set, (std::set<uint32_t>{0, 300}));
    EXPECT_EQ(commits, 1);

    // Two banks: the pads and context block of each; the gap before
    // partition 7 stays.
    flags.clear();
    Use(Banks(0x30000000));
    rig.state.settings["PocketMory 6 Length"] = 150;  // gap 258-299
    Build(111);
    cleared.clear(), set.clear();
    for (auto [b, on] : flags) (on ? set : cleared).insert(b);
    want.clear();
    for (uint32_t base : {0u, 512u}) {
        for (uint32_t b = 5; b <= 9; ++b) want.insert(base + b);
        for (uint32_t b = 14; b <= 19; ++b) want.insert(base + b);
        for (uint32_t b = 500; b <= 511; ++b) want.insert(base + b);
    }
    EXPECT_EQ(cleared, want);
    EXPECT_EQ(set, (std::set<uint32_t>{0, 100, 612}));
}

struct MapCase {
    const char* name;
    Settings settings;
    std::vector<uint32_t> bad;  // DUT 0
    std::map<uint32_t, uint32_t> map;
};

TEST_F(PocketMory, MapsOfTheExamples) {
    Settings planes2 = OneBank();
    planes2["PocketMory 1 Option"] = 0x00010000;
    const MapCase cases[] = {
        {"no bad block", OneBank(), {}, {{0, 0}, {4, 4}, {10, 10}, {300, 300}, {1050, 1050}, {2047, 2047}}},
        {"TOC with 4 and 5 bad", OneBank(), {4, 5}, {{4, 6}, {5, 5}, {6, 6}}},
        {"partition 3 with 12 bad", OneBank(), {12}, {{10, 10}, {11, 11}, {12, 14}, {13, 15}, {14, 14}, {15, 15}}},
        {"partition 4: entry 0", OneBank(), {20}, {{20, 308}, {21, 21}}},
        {"partitions 4 and 7", OneBank(), {200, 1001}, {{200, 308}, {1001, 309}, {1000, 1000}}},
        {"second candidate", planes2, {300}, {{300, 301}}},
        // Two banks: bank 1's TOC and partition 4 its own; partition 3 is
        // packed in bank 0 only.
        {"two banks", Banks(0x30000000), {1028, 1036, 1074},
         {{516, 1029}, {524, 1036}, {562, 1024 + 108}, {512, 1024}, {1535, 2047}, {1536, 0xFFFFFFFF}}},
        {"four banks", Banks(0x11000000), {1540, 1536 + 300}, {{1540, 1541}, {1536 + 300, 1536 + 108}, {2047, 2047}}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state.settings.clear();
        Use(c.settings);
        Build(111);
        Lists lists;
        lists[0] = c.bad;
        EXPECT_FALSE(PowerUp(lists));
        EXPECT_THAT(Lines(), ::testing::IsEmpty());
        for (auto [l, p] : c.map) EXPECT_EQ(Map(l)[0], p) << "logical " << l;
    }
    // The choice follows the first good candidate.
    EXPECT_EQ(Scheme().m_pVFLCxt[0][0]->choice, 3u);
    Use(planes2);
    Build(111);
    Lists lists;
    lists[0] = {300};
    EXPECT_FALSE(PowerUp(lists));
    EXPECT_EQ(Scheme().m_pVFLCxt[0][0]->choice, 0u);
    EXPECT_EQ(Scheme().m_pVFLCxt[1][0]->choice, 3u);
}

struct FailCase {
    const char* name;
    Settings settings;
    std::vector<uint32_t> bad;  // DUT 0, socket 4
    std::vector<std::string> lines;
};

TEST_F(PocketMory, SocketFailures) {
    Settings overlap = OneBank();
    overlap["PocketMory 4 Start"] = 14;  // pad 4 = 0
    overlap["PocketMory 4 Length"] = 286;
    Settings planes2 = OneBank();
    planes2["PocketMory 1 Option"] = 0x00010000;
    Settings short6 = OneBank();
    short6["PocketMory 6 End"] = 308;
    std::vector<uint32_t> many, reserve;
    for (uint32_t b = 1100; b <= 1900; ++b) many.push_back(b);
    for (uint32_t b = 300; b < 492; ++b) reserve.push_back(b);
    const FailCase cases[] = {
        {"TOC all bad", OneBank(), {4, 5, 6, 7},
         {"Not enough blocks in TOC on DUT4 \n", "TOC block 7 is bad on DUT4 \n"}},
        {"partition 3 into partition 4", overlap, {12}, {"Partition 3 overlaps partition 4 on DUT4 \n"}},
        {"replacement listed bad", OneBank(), {200, 308}, {"No good replacement for block 200 on DUT4 \n"}},
        // 1030 mod 1024 matches no entry: the block keeps its number.
        {"no entry matches", OneBank(), {1030}, {"No good replacement for block 1030 on DUT4 \n"}},
        {"replacement past E6", short6, {200, 201},
         {"Not enough blocks in VFS reserved area on DUT4 \n", "No good replacement for block 201 on DUT4 \n"}},
        // One plane: 301 decides status byte 0, so bad 300 is chosen.
        {"status byte of another block", OneBank(), {300}, {"Context block 300 is bad on DUT4 \n"}},
        {"all candidates bad", planes2, {300, 302, 304, 306}, {"Context block 300 is bad on DUT4 \n"}},
        {"more than 800 entries", OneBank(), many, {"Too many bad blocks for the VFL context on DUT4 \n"}},
        // The reserve line once per bank, and nothing else.
        {"reserve short on two banks", Banks(0x30000000), reserve,
         {"Not enough blocks in VFS reserved area on DUT4 \n", "Not enough blocks in VFS reserved area on DUT4 \n"}},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state.settings.clear();
        rig.state.evtlog.clear();
        rig.state.failed_masks.clear();
        Use(c.settings);
        Build(111, rig.Params(kD, kD, 1000));
        Lists lists;
        lists[0] = c.bad;
        lists[2] = {2000};
        EXPECT_FALSE(PowerUp(lists));
        EXPECT_EQ(Lines(), c.lines);
        EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>(c.lines.size(), 0x1));
    }
    // The map is built all the same.
    EXPECT_EQ(Map(300)[0], 108u);
    EXPECT_EQ(Map(1)[2], 1u);

    // Any failure answered with no socket left ends the power-up.
    rig.state.socket_fail_answer = 0;
    Use(OneBank());
    Build(111);
    Lists lists;
    lists[1] = {4, 5, 6, 7};
    EXPECT_TRUE(PowerUp(lists));
}

TEST_F(PocketMory, SystemBlocks) {
    Use(Banks(0x30000000));
    Build(111);
    Lists lists;
    lists[1] = {1024};
    lists[3] = {1028};
    EXPECT_FALSE(PowerUp(lists));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"System block is bad, 1024 bad block in socket 3 \n"}));
    EXPECT_EQ(Map(516), (Phys{1028, 1028, 1028, 1029}));

    // No socket left: no map is built.
    rig.state.socket_fail_answer = 0;
    lists[3] = {1030, 1031};
    EXPECT_TRUE(PowerUp(lists));
    EXPECT_EQ(Map(516)[3], 1029u);
}

TEST_F(PocketMory, RefusedSettings) {
    struct Case {
        const char* name;
        std::map<std::string, uint32_t> change;
        const char* message;  // null: accepted
    };
    const Case cases[] = {
        {"End past the device", {{"PocketMory 3 End", 2049}}, "Partition End Address exceeds device size."},
        {"End at the device size", {{"PocketMory 3 End", 2048}}, nullptr},
        {"open End of partition 1", {{"PocketMory 1 End", 0xFFFFFFFF}}, nullptr},
        {"open End of the TOC", {{"PocketMory 2 End", 0xFFFFFFFF}},
         "PocketMory 2 End 4294967295: partition 2 needs its last block"},
        {"open End of partition 7", {{"PocketMory 7 End", 0xFFFFFFFF}},
         "PocketMory 7 End 4294967295: partition 7 needs its last block"},
        {"banks past the device", {{"PocketMory 1 Option", 0x30000000}},
         "PocketMory 7 End 1050: 2 banks of 1051 blocks pass the device's 2048 blocks"},
        {"overlapping partitions", {{"PocketMory 3 Start", 4}},
         "PocketMory 3 Start 4 lies below PocketMory 2 Start 4 + Length 1"},
        {"partition 7 past its End", {{"PocketMory 7 Length", 52}},
         "PocketMory 7 Start 1000 + Length 52 passes PocketMory 7 End 1050 + 1"},
        {"nine candidates", {{"PocketMory 6 Start", 309}},
         "PocketMory 6 Start 309 - PocketMory 5 Start 300 = 9 candidate blocks, more than the 8 the status bytes "
         "describe"},
        {"801 reserved blocks", {{"PocketMory 7 Start", 1109}, {"PocketMory 7 End", 1200}},
         "PocketMory 7 Start 1109 - PocketMory 6 Start 308 = 801 reserved blocks, more than the 800 entries of "
         "the VFL context"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flags.clear();
        rig.state.settings.clear();
        Use(OneBank());
        for (const auto& [k, v] : c.change) rig.state.settings[k] = v;
        std::string msg;
        const int code = bbrig::RaisedCode([&] { Build(111); }, &msg);
        if (!c.message) {
            EXPECT_EQ(code, -1) << msg;
            continue;
        }
        EXPECT_EQ(code, 553);
        EXPECT_EQ(msg, c.message);
        EXPECT_THAT(flags, ::testing::IsEmpty());
    }

    std::string msg;
    rig.state.settings.clear();
    Use(OneBank());
    rig.state.settings.erase("PocketMory 5 Option");
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(111); }, &msg), 553);
    EXPECT_EQ(msg, "Missing parameter: PocketMory 5 Option");

    Use(OneBank());
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.page_words = 512;
    p.spare_words = 16;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(111, p); }, &msg), 553);
    EXPECT_EQ(msg, "Page main area of 512 bytes cannot hold the 2012-byte VFL context");

    ON_CALL(rig.host, HostMemoryAlloc(_)).WillByDefault(::testing::Return(nullptr));
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(111); }, &msg), 553);
    EXPECT_EQ(msg, "No Enough memory allocated\n");

    // Only logical blocks below the device are translated.
    ON_CALL(rig.host, HostMemoryAlloc(_)).WillByDefault(Invoke([](uint32_t n) { return std::calloc(n, 1); }));
    Build(111);
    EXPECT_EQ(bbrig::RaisedCode([&] { Map(kD); }), 40);
}

TEST_F(PocketMory, PagesHandedOut) {
    // 128 pages a block, so page 126 exists; the context block of each bank
    // and the status page of its first block.
    Use(Banks(0x30010000));  // two banks, two planes
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.pages_per_block = 128;
    Build(111, p);
    Lists lists;
    lists[0] = {1024 + 100};  // bank 1's first candidate on DUT 0
    EXPECT_FALSE(PowerUp(lists));

    ImageWindow w(0, 6, 128), bank1(512, 1, 128), context(612, 1, 128);
    std::fill_n(context.Page(612, 0), 2112, 0xFF);
    std::fill_n(w.Page(5, 3), 2112, 0xFF);
    PageAnswer a = Page(5, 3, w);  // all 0xFF: not programmed
    EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(a.data, (std::array<uint8_t*, 4>{}));
    EXPECT_EQ(Page(5, 4, w).data[0], w.Page(5, 4));

    Bytes page(2112);
    a = Page(612, 0, context);  // bank 1's context block, blank in the image
    EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (int d = 0; d < 4; ++d) {
        pm::ContextPageBuild(*Scheme().m_pVFLCxt[d][1], page.data(), 2048, 64);
        EXPECT_EQ(Bytes(a.data[d], a.data[d] + 2112), page) << d;
    }
    EXPECT_EQ(GetLE32(a.data[0] + 140), 0u);  // DUT 0 chose candidate 1
    EXPECT_EQ(GetLE32(a.data[1] + 140), 3u);
    EXPECT_EQ(Map(612), (Phys{1024 + 101, 1124, 1124, 1124}));

    a = Page(512, 126, bank1);  // bank 1's status page
    EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(Bytes(a.data[0], a.data[0] + 6), (Bytes{1, 0, 0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(a.data[2], a.data[2] + 6), (Bytes{0, 0, 0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(a.data[0][2048 + 8], 0xFF);
    EXPECT_EQ(Page(0, 126, w).mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(Page(512, 125, bank1).data[0], bank1.Page(512, 125));
}

}  // namespace
