// MTK WCT block maps as pure functions: FMD 4 in modes 2 and 3 (code area,
// placed partitions, regions and pattern blocks) and FMD 5 (map-table
// positions, region replacements with their records, map blocks), with the
// per-socket failures. Expected blocks are written out by hand.
#include <gtest/gtest.h>

#include "schemes/mtk/MtkWctMaps.h"

using namespace mtk;

namespace {

constexpr uint32_t kD = 2048;
constexpr uint32_t kU = kWctUnmapped;

struct Maps {
    std::vector<uint32_t> map, idx, bad_in_region;
    std::vector<MtkRemapRecord> rec;
    WctSocketMaps out;
    explicit Maps(uint32_t regions = 4, uint32_t cap = 40)
        : map(kD), idx(kD), bad_in_region(regions), rec(cap) {
        out.map = map.data();
        out.remap_idx = idx.data();
        out.bad_in_region = bad_in_region.data();
        out.records = rec.data();
        out.record_cap = cap;
    }
    std::vector<uint32_t> Range(uint32_t first, uint32_t last) const {
        return {map.begin() + first, map.begin() + last + 1};
    }
    std::vector<uint32_t> Positions(uint32_t first, uint32_t last) const {
        return {idx.begin() + first, idx.begin() + last + 1};
    }
};

WctLayout Base(uint32_t mode, const std::vector<std::array<uint32_t, 3>>& parts) {
    WctLayout l;
    l.dev_blocks = kD;
    l.prog_blocks = kD - 40;
    l.mode = mode;
    l.parts = l.code_parts = static_cast<uint32_t>(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        l.start[i] = parts[i][0];
        l.size[i] = parts[i][1];
        l.max_blks[i] = parts[i][2];
    }
    l.fs_start_l = kD;
    return l;
}

// Mode 2: partitions 0..2 skip-mapped from H = 3, partition 3 (Max Blks 5)
// behind partition 2, partition 4 behind partition 3's reserve; two regions
// from block 30, three file-system blocks, the third in region 1.
WctLayout Mode2Fs() {
    WctLayout l = Base(2, {{3, 2, 0}, {5, 1, 0}, {6, 2, 0}, {8, 3, 5}, {13, 2, 0}});
    l.file_system = true;
    l.fs_start_l = 20;
    l.fs_start_p = 30;
    l.regions = 2;
    l.logical_blks = 3;
    return l;
}

}  // namespace

TEST(MtkWctFmd4Map, Mode3SkipsFromTheHeaderBlocks) {
    WctLayout l = Base(3, {{3, 2, 0}, {5, 4, 0}});
    Maps m;
    EXPECT_TRUE(Fmd4MapBlocks(l, {4, 6}, {}, 1, m.out).empty());
    // Image blocks 0..2 are never mapped; block 3 takes the first good block.
    EXPECT_EQ(m.Range(0, 8), (std::vector<uint32_t>{kU, kU, kU, 0, 1, 2, 3, 5, 7}));
    EXPECT_EQ(m.map[2047], 2046u);
}

TEST(MtkWctFmd4Map, Mode2PlacesPartitionsBehindReservesAndRegions) {
    const WctLayout l = Mode2Fs();
    struct Case {
        WctBadList bad;
        std::vector<uint32_t> code;  // logical 3..19
        std::vector<uint32_t> fs;    // logical 20..24: three FS blocks, two pattern blocks
        std::vector<uint32_t> bad_in_region;
    };
    const Case cases[] = {
        {{},
         {0, 1, 2, 3, 4, 5, 6, 7, kU, kU, 10, 11, kU, kU, kU, kU, kU},
         {31, 32, 287, 30, 286},
         {0, 0}},
        // A bad block at region 0's start moves its pattern block and every
        // file-system block of the region one good block on.
        {{4, 30, 290},
         {0, 1, 2, 3, 5, 6, 7, 8, kU, kU, 11, 12, kU, kU, kU, kU, kU},
         {32, 33, 287, 31, 286},
         {1, 1}},
    };
    for (const Case& c : cases) {
        Maps m;
        EXPECT_TRUE(Fmd4MapBlocks(l, c.bad, {0, 1, 250}, 2, m.out).empty());
        EXPECT_EQ(m.Range(3, 19), c.code);
        EXPECT_EQ(m.Range(20, 24), c.fs);
        EXPECT_EQ(std::vector<uint32_t>(m.bad_in_region.begin(), m.bad_in_region.begin() + 2), c.bad_in_region);
        EXPECT_EQ(m.map[25], kU);
    }
}

TEST(MtkWctFmd4Map, RegionWithoutFileSystemBlocksKeepsItsPatternBlock) {
    WctLayout l = Mode2Fs();
    Maps m;
    EXPECT_TRUE(Fmd4MapBlocks(l, {}, {244, 245, 246}, 2, m.out).empty());
    EXPECT_EQ(m.Range(20, 24), (std::vector<uint32_t>{287, 288, 289, 30, 286}));
}

TEST(MtkWctFmd4Map, SocketFailures) {
    struct Case {
        const char* name;
        uint32_t fs_start_p;
        std::vector<uint32_t> table;
        WctBadList bad;
        const char* line;
    };
    const Case cases[] = {
        // Code area 3..14 on a socket with bad block 4: its last block is 12.
        {"fs start equals the last code block", 12, {0, 1, 2}, {4},
         "FS Image start after 12, on DUT3, currently 12 \n"},
        {"fs start below the last code block", 10, {0, 1, 2}, {}, "FS Image start after 10, on DUT3, currently 11 \n"},
        {"value behind the last region", 30, {0, 1, 488}, {}, "FS block 2 has no block in FS region 2 on DUT3 \n"},
        {"value behind a shrunk last region", 30, {0, 1, 487}, {40},
         "FS block 2 has no block in FS region 2 on DUT3 \n"},
        // Equal values keep the counter running: the 256th block leaves region 0.
        {"region overflow", 30, std::vector<uint32_t>(256, 0), {},
         "FS block 255 has no block in FS region 0 on DUT3 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WctLayout l = Mode2Fs();
        l.fs_start_p = c.fs_start_p;
        l.logical_blks = static_cast<uint32_t>(c.table.size());
        l.fs_start_l = 2048 - 2 - l.logical_blks;
        Maps m;
        EXPECT_EQ(Fmd4MapBlocks(l, c.bad, c.table, 3, m.out), (WctFailures{c.line}));
        EXPECT_EQ(m.map[l.fs_start_l + l.logical_blks], kU);  // no pattern block placed
    }
    // Without a file-system area, a programmed code block past the device.
    WctLayout l = Base(2, {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 3000}, {5, 1, 0}});
    Maps m;
    EXPECT_EQ(Fmd4MapBlocks(l, {}, {}, 4, m.out), (WctFailures{"Code block 5 does not fit the device on DUT4 \n"}));
    EXPECT_EQ(m.map[5], kU);
}

namespace {

// Mode 1: partition 0 of three blocks from H = 1, code partitions 1..5
// (partition 3 behind five free positions, partition 4 behind partition 3's
// reserve of 4), file-system partition 6 holding two regions at blocks 12
// and 18. Map table: T[0] = 2, T[j] = 20 + j.
WctLayout Mode1Fmd5() {
    WctLayout l = Base(1, {{1, 3, 0}, {4, 2, 0}, {6, 1, 0}, {7, 2, 4}, {9, 2, 0}, {11, 1, 0}, {12, 8, 0}});
    l.code_parts = 6;
    l.file_system = true;
    l.fs_start_l = 12;
    l.regions = 2;
    return l;
}

std::vector<uint32_t> Table(uint32_t n) {
    std::vector<uint32_t> t{2};
    for (uint32_t j = 1; j < n; ++j) t.push_back(20 + j);
    return t;
}

// Region 0: data blocks 40..43 in groups 0, 5, 0, 1, reserve entries from
// index 4 in groups 0, 5, 0, 1, 5, 0, 0, 3. Region 1: no data, three
// group-0 entries.
std::vector<WctRegion> Regions() {
    WctRegion r0;
    r0.first_block = 12;
    r0.lead_blks = 1;
    r0.group_num = 6;
    r0.data_num = 4;
    r0.rvd_start = 4;
    r0.table_size = 2056;
    const uint32_t groups[12] = {0, 5, 0, 1, 0, 5, 0, 1, 5, 0, 0, 3};
    for (uint32_t i = 0; i < 12; ++i) r0.entries.push_back((40 + i) << 8 | groups[i]);
    WctRegion r1;
    r1.first_block = 18;
    r1.lead_blks = 1;
    r1.group_num = 1;
    r1.table_size = 16;
    r1.entries = {52u << 8, 53u << 8, 54u << 8};
    return {r0, r1};
}

bool operator==(const MtkRemapRecord& a, const MtkRemapRecord& b) {
    return a.region == b.region && a.unused1 == 0xFF && b.unused1 == 0xFF && a.index == b.index &&
           a.group == b.group && a.unused5 == 0xFF && b.unused5 == 0xFF && a.next_pos == b.next_pos &&
           a.pos == b.pos;
}

}  // namespace

TEST(MtkWctFmd5Map, CodePartitionsTakeConsecutiveGoodPositions) {
    struct Case {
        WctBadList bad;
        std::vector<uint32_t> phys;  // logical 0..11
        std::vector<uint32_t> pos;   // logical 4..11
    };
    const Case cases[] = {
        {{}, {kU, 0, 1, 2, 21, 22, 23, 29, 30, 33, 34, 35}, {1, 2, 3, 9, 10, 13, 14, 15}},
        // Listed table entries are stepped over; partition 4 still starts
        // four positions behind partition 3's first.
        {{22, 30}, {kU, 0, 1, 2, 21, 23, 24, 31, 32, 35, 36, 37}, {1, 3, 4, 11, 12, 15, 16, 17}},
    };
    for (const Case& c : cases) {
        Maps m;
        EXPECT_TRUE(Fmd5MapBlocks(Mode1Fmd5(), c.bad, Table(40), {}, WctFmd5CodeStep::kInOrder, 1, m.out).empty());
        EXPECT_EQ(m.Range(0, 11), c.phys);
        EXPECT_EQ(m.Positions(4, 11), c.pos);
        EXPECT_EQ(m.Positions(1, 3), (std::vector<uint32_t>{kU, kU, kU}));  // partition 0 has no positions
    }
}

TEST(MtkWctFmd5Map, RegionsReplaceBadDataBlocksFromTheirGroup) {
    struct Case {
        const char* name;
        WctBadList bad;
        uint32_t cap;
        std::vector<uint32_t> fs;  // logical 12..19
        std::vector<MtkRemapRecord> records;
        WctFailures fails;
    };
    const Case cases[] = {
        {"clean", {}, 40, {kU, 50, 40, 41, 42, 43, kU, 54}, {}, {}},
        // 41 (group 5) goes to reserve entry 5 (45), which is bad too, then
        // to entry 8 (48): two records, positions 5 / 6 and 8 / 6.
        {"chain", {41, 45}, 40, {kU, 50, 40, 48, 42, 43, kU, 54},
         {{0, 0xFF, 1, 5, 0xFF, 1, 0}, {0, 0xFF, 1, 5, 0xFF, 2, 1}}, {}},
        {"group out of reserves", {41, 45, 48}, 40, {kU, kU, 40, 48, kU, kU, kU, kU},
         {{0, 0xFF, 1, 5, 0xFF, 1, 0}, {0, 0xFF, 1, 5, 0xFF, 2, 1}},
         {"Found too many bad blocks on DUT2, Can not allocate FS remap block \n"}},
        {"more records than the list holds", {41, 45}, 1, {kU, kU, 40, 45, kU, kU, kU, kU},
         {{0, 0xFF, 1, 5, 0xFF, 1, 0}},
         {"Found too many bad blocks on DUT2, Can not allocate FS remap block \n"}},
        // No good group-0 entry above the reserve in use: the region's map
        // block stays unmapped, the next region is still mapped.
        {"no map block", {44, 46, 49, 50}, 40, {kU, kU, 40, 41, 42, 43, kU, 54}, {},
         {"Found too many bad blocks on DUT2, Can not allocate FS remap block \n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Maps m(4, c.cap);
        EXPECT_EQ(Fmd5MapBlocks(Mode1Fmd5(), c.bad, Table(40), Regions(), WctFmd5CodeStep::kInOrder, 2, m.out),
                  c.fails);
        EXPECT_EQ(m.Range(12, 19), c.fs);
        ASSERT_EQ(m.out.records_made, c.records.size());
        for (size_t i = 0; i < c.records.size(); ++i) EXPECT_TRUE(m.rec[i] == c.records[i]) << i;
        for (size_t i = c.records.size(); i < c.cap; ++i) EXPECT_EQ(m.rec[i].region, 0xFF) << i;
    }
}

TEST(MtkWctFmd5Map, SocketFailuresOfTheCodeArea) {
    struct Case {
        const char* name;
        WctBadList bad;
        uint32_t table;
        const char* line;
    };
    const Case cases[] = {
        {"partition 0 end not in the table", {1}, 40, "Partition 0 end block 3 is not in the map table on DUT4 \n"},
        {"table ends", {}, 9, "Map table of 9 entries ends before block 7 on DUT4 \n"},
        {"table ends on bad entries", {29, 30}, 11, "Map table of 11 entries ends before block 7 on DUT4 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Maps m;
        EXPECT_EQ(Fmd5MapBlocks(Mode1Fmd5(), c.bad, Table(c.table), Regions(), WctFmd5CodeStep::kInOrder, 4, m.out),
                  (WctFailures{c.line}));
        EXPECT_EQ(m.map[13], kU);  // the file-system area is not mapped
    }
}

TEST(MtkWctFmd5Map, OutsideMode1TheFirstDataBlockAndRecordsAreChecked) {
    WctLayout l = Mode1Fmd5();
    l.mode = 2;
    l.fs_start_p = 41;
    Maps m;
    EXPECT_EQ(Fmd5MapBlocks(l, {41}, Table(40), Regions(), WctFmd5CodeStep::kInOrder, 1, m.out),
              (WctFailures{"FS Image start after 41, on DUT1, currently 40 \n",
                           "FS remap record not written in mode 2 on DUT1 \n"}));
    EXPECT_EQ(m.Range(13, 15), (std::vector<uint32_t>{50, 40, 45}));
    l.fs_start_p = 40;
    Maps clean;
    EXPECT_TRUE(Fmd5MapBlocks(l, {}, Table(40), Regions(), WctFmd5CodeStep::kInOrder, 1, clean.out).empty());
}

TEST(MtkWctFmd5Map, V306RotatesPartitionsWithBit6) {
    WctLayout l = Mode1Fmd5();
    l.attr[1] = kWctRotated;  // blocks 4, 5
    l.attr[5] = kWctRotated;  // one block: unchanged
    struct Case {
        WctFmd5CodeStep step;
        WctBadList bad;
        std::vector<uint32_t> phys, pos;  // logical 4..11
    };
    const Case cases[] = {
        {WctFmd5CodeStep::kInOrder, {}, {21, 22, 23, 29, 30, 33, 34, 35}, {1, 2, 3, 9, 10, 13, 14, 15}},
        // The partition's first physical block holds its last logical block.
        {WctFmd5CodeStep::kRotateBit6, {}, {22, 21, 23, 29, 30, 33, 34, 35}, {2, 1, 3, 9, 10, 13, 14, 15}},
        {WctFmd5CodeStep::kRotateBit6, {22}, {23, 21, 24, 30, 31, 34, 35, 36}, {3, 1, 4, 10, 11, 14, 15, 16}},
    };
    for (const Case& c : cases) {
        Maps m;
        EXPECT_TRUE(Fmd5MapBlocks(l, c.bad, Table(40), {}, c.step, 1, m.out).empty());
        EXPECT_EQ(m.Range(4, 11), c.phys);
        EXPECT_EQ(m.Positions(4, 11), c.pos);
    }
}
