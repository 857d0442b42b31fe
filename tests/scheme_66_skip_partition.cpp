// Skip with Partition style (ID 66): partition settings in pages, the
// program list it leaves, the per-socket maps, its errors and the special
// bad-block mark table.
#include <map>

#include "partition_skip_rig.h"

using namespace partrig;
using skiprig::RaisedBy;

namespace {

class SkipPartition : public PartitionTest {};

}  // namespace

TEST_F(SkipPartition, Identity) {
    skiprig::ExpectIdentity(66, "Skip with Partition style", "..\\BBMgr_Skip_Partition");
}

TEST_F(SkipPartition, PagesBecomeBlocksAndTailsAndGapsLeaveTheProgramList) {
    auto& s = rig.state.settings;
    s["SMP Partition Number"] = 3;
    s["SMP Partition 1 Start"] = 5;             // inside block 0
    s["SMP Partition 1 End"] = 9 * 64;          // first page of block 9
    s["SMP Partition 1 Length"] = 65;           // one page more than a block: 2 blocks
    s["SMP Partition 2 Start"] = 10 * 64 + 63;  // touches partition 1
    s["SMP Partition 2 End"] = 19 * 64 + 1;
    s["SMP Partition 2 Length"] = 0;  // all tail
    s["SMP Partition 3 Start"] = 30 * 64;
    s["SMP Partition 3 End"] = 39 * 64 + 63;
    s["SMP Partition 3 Length"] = 10 * 64;  // no tail
    Build(66);
    SkipMPFModel& m = Model();
    ASSERT_EQ(m.m_part_count, 3u);
    EXPECT_EQ((std::vector<uint32_t>{m.m_part_start[0], m.m_part_end[0], m.m_part_length[0], m.m_part_size[0],
                                     m.m_part_tail[0]}),
              (std::vector<uint32_t>{0, 9, 2, 10, 8}));
    EXPECT_EQ((std::vector<uint32_t>{m.m_part_start[1], m.m_part_end[1], m.m_part_length[1], m.m_part_tail[1]}),
              (std::vector<uint32_t>{10, 19, 0, 10}));
    EXPECT_EQ(m.m_part_tail[2], 0u);
    // Kept: partition 1's data (0, 1) and partition 3; nothing is flagged on.
    std::vector<uint32_t> cleared = Span(2, 29);
    for (uint32_t b = 40; b < 2048; ++b) cleared.push_back(b);
    EXPECT_EQ(Cleared(), cleared);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(m.NumBlocksProgGet(), 2048u);
    EXPECT_EQ(m.NumBlocksReadGet(), 2048u);
}

TEST_F(SkipPartition, NoPartitionClearsEveryBlockAndMapsNothing) {
    SmpParts({});
    Build(66);
    EXPECT_EQ(Cleared().size(), 2048u);
    EXPECT_FALSE(PowerUp({{3}, {}, {}, {}}));
    for (uint32_t l : {0u, 1u, 1000u, 2047u}) EXPECT_EQ(Map(l), (std::array<uint32_t, 4>{kAll, kAll, kAll, kAll}));
}

TEST_F(SkipPartition, MapsEachPartitionOverItsOwnBadBlocks) {
    SmpParts({{0, 9, 8}, {10, 29, 18}});
    Build(66);
    // DUT 0: run 10, 11 at partition 2's start (its two spares); DUT 1: a bad
    // block of partition 1 does not move partition 2; DUT 2: three bad blocks
    // in partition 2 fail it; DUT 3: a bad block outside every partition.
    EXPECT_FALSE(PowerUp({{10, 11}, {5}, {10, 11, 12}, {30}}));
    EXPECT_EQ(MapRange(0, 8, 13), (std::vector<uint32_t>{8, 9, 12, 13, 14, 15}));
    EXPECT_EQ(Map(27)[0], 29u);
    EXPECT_EQ(Map(29)[0], 31u);  // tail entries run on; tails are not programmed
    EXPECT_EQ(MapRange(1, 4, 11), (std::vector<uint32_t>{4, 6, 7, 8, 9, 10, 10, 11}));
    EXPECT_EQ(MapRange(2, 10, 11), (std::vector<uint32_t>{13, 14}));  // still mapped, past the end
    EXPECT_EQ(Map(29)[2], 32u);
    EXPECT_EQ(MapRange(3, 28, 31), (std::vector<uint32_t>{28, 29, kAll, kAll}));
    EXPECT_EQ(Model().m_part_bad_cnt[2][1], 3u);
    EXPECT_EQ(Model().m_part_bad_cnt[3][1], 0u);
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x4}));
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Not enough blocks in partition 1 on DUT2 \n"}));

    // The next power-up rebuilds the maps from the new lists.
    SetActive(0xF);
    rig.state.failed_masks.clear();
    EXPECT_FALSE(PowerUp({{}, {}, {}, {}}));
    EXPECT_EQ(Map(10), (std::array<uint32_t, 4>{10, 10, 10, 10}));
    EXPECT_TRUE(rig.state.failed_masks.empty());
}

TEST_F(SkipPartition, SchemeFailureThatLeavesNoSocketEndsTheCheck) {
    SmpParts({{1, 4, 3}});
    Build(66);
    SetActive(0x1);
    EXPECT_TRUE(PowerUp({{1, 2}, {}, {}, {}}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1}));
}

TEST_F(SkipPartition, DefaultChecksFailFirstAndSkipTheMapping) {
    SmpParts({{0, 9, 8}});
    Build(66);
    rig.state.settings.clear();
    SetActive(0x1);
    EXPECT_TRUE(PowerUp({{0}, {}, {}, {}}));  // block 0 bad on the only socket
    EXPECT_EQ(Map(1)[0], kAll);
}

namespace {

struct ErrorCase {
    const char* name;
    std::vector<Part> parts;
    std::map<std::string, uint32_t> extra;  // settings set after the parts (0xDEAD: removed)
    int code;
    const char* message;
};

constexpr uint32_t kRemove = 0xDEAD;

const ErrorCase kErrors[] = {
    {"number_missing", {}, {{"SMP Partition Number", kRemove}}, 553, "Missing parameter: SMP Partition Number"},
    {"length_missing",
     {{0, 9, 1}, {10, 19, 1}},
     {{"SMP Partition 2 Length", kRemove}},
     553,
     "Missing parameter: SMP Partition 2 Length"},
    {"end_beyond_device",
     {{0, 9, 1}, {10, 2048, 1}},
     {{"SMP Partition 2 End", 2049 * 64}},
     553,
     "Partition End Address exceeds device size."},
    {"too_many_partitions",
     {},
     {{"SMP Partition Number", 29}},
     553,
     "SMP Partition Number 29 exceeds the 28 partitions this scheme holds"},
    {"end_below_start", {{20, 19, 0}}, {}, 553, "SMP Partition 1: End block 19 lies below Start block 20"},
    {"length_above_size",
     {{0, 9, 11}},
     {},
     553,
     "SMP Partition 1: Length of 11 blocks exceeds the partition's 10 blocks"},
    {"overlap",
     {{0, 9, 1}, {9, 19, 1}},
     {},
     553,
     "SMP Partition 2: Start block 9 does not follow partition 1, which ends at block 9"},
    {"descending",
     {{10, 19, 1}, {0, 9, 1}},
     {},
     553,
     "SMP Partition 2: Start block 0 does not follow partition 1, which ends at block 19"},
    {"marker_offset_beyond_table",
     {{0, 9, 1}},
     {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}},
     553,
     "Bad Block Marker Offset 63 lies beyond the special mark table (0 to 62)"},
};

class SkipPartitionError : public SkipPartition, public ::testing::WithParamInterface<ErrorCase> {};

}  // namespace

TEST_P(SkipPartitionError, IsRaisedAtInitialize) {
    const ErrorCase& c = GetParam();
    SmpParts(c.parts);
    for (const auto& [k, v] : c.extra) {
        if (v == kRemove)
            rig.state.settings.erase(k);
        else
            rig.state.settings[k] = v;
    }
    const skiprig::Raised r = RaisedBy([&] { Build(66); });
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.message, c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipPartitionError, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

TEST_F(SkipPartition, EndAtTheDeviceSizePassesInitializeButNotTheMapping) {
    SmpParts({{2000, 2048, 10}});
    Build(66);
    const skiprig::Raised r = RaisedBy([&] { PowerUp({{}, {}, {}, {}}); });
    EXPECT_EQ(r.code, 32);
    EXPECT_EQ(r.message, "assert failed: endPart<m_dev_blocks");
    EXPECT_EQ(r.file, "..\\BBMgr_Skip_Partition");
}

namespace {

struct MarkCase {
    const char* name;
    uint8_t width;
    uint32_t page_words, spare_words;
    std::map<std::string, uint32_t> settings;
    std::map<uint32_t, uint16_t> expect;  // entries other than SPBM_SKIP, the end code aside
};

const MarkCase kMarks[] = {
    {"x8_default", 8, 2048, 64, {}, {{0, 3}}},
    {"x8_offset_without_valid", 8, 2048, 64, {{"Bad Block Marker Offset", 2}}, {{0, 3}}},
    {"x8_valid_offset", 8, 2048, 64, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}}, {{0, 3}, {2, 3}}},
    {"x8_small_page", 8, 512, 16, {}, {{0, 3}, {5, 3}}},
    {"x16_default", 16, 1024, 32, {}, {{0, 1}}},
    {"x16_valid_offset",
     16,
     1024,
     32,
     {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}},
     {{0, 1}, {3, 1}}},
    {"x16_low_byte",
     16,
     1024,
     32,
     {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}, {"Bad Block Mark Masks", 1}},
     {{0, 3}, {3, 3}}},
    {"x16_high_byte_small_page",
     16,
     256,
     8,
     {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 2}},
     {{0, 5}, {2, 5}, {5, 5}}},
    {"x16_masks_without_valid", 16, 1024, 32, {{"Bad Block Mark Masks", 2}}, {{0, 1}}},
    {"x16_other_mask_value",
     16,
     1024,
     32,
     {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 4}, {"Bad Block Mark Masks", 3}},
     {{0, 1}, {4, 1}}},
};

class SkipPartitionMarks : public SkipPartition, public ::testing::WithParamInterface<MarkCase> {};

}  // namespace

TEST_P(SkipPartitionMarks, TableEntries) {
    const MarkCase& c = GetParam();
    SmpParts({{0, 9, 1}});
    for (const auto& [k, v] : c.settings) rig.state.settings[k] = v;
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.data_width = c.width;
    p.page_words = c.page_words;
    p.spare_words = c.spare_words;
    Build(66, p);
    ASSERT_EQ(mgr->HasSpecialBBmark(), 1);
    const uint16_t* marks = mgr->GetSpecialBBmark();
    ASSERT_NE(marks, nullptr);
    for (uint32_t k = 0; k < 63; ++k) {
        auto it = c.expect.find(k);
        EXPECT_EQ(marks[k], it == c.expect.end() ? 0 : it->second) << k;
    }
    EXPECT_EQ(marks[63], SPBM_END);
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipPartitionMarks, ::testing::ValuesIn(kMarks),
                         [](const ::testing::TestParamInfo<MarkCase>& i) { return std::string(i.param.name); });

TEST_F(SkipPartition, MarkOffsetMustLieInsideTheSpare) {
    SmpParts({{0, 9, 1}});
    rig.state.settings["Special BB Mark Valid"] = 1;
    rig.state.settings["Bad Block Marker Offset"] = 8;
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.data_width = 16, p.page_words = 256, p.spare_words = 8;
    const skiprig::Raised r = RaisedBy([&] { Build(66, p); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "Bad Block Marker Offset 8 lies beyond the special mark table (0 to 7)");
}

TEST_F(SkipPartition, SecondInitializeReusesMapsAndKeepsTheFirstMarkTable) {
    SmpParts({{0, 9, 1}});
    Build(66);
    SkipMPFModel& m = Model();
    const uint16_t* marks = m.m_special_bb_mark_p;
    const uint32_t* map0 = m.m_blk_map_p[0];
    const uint64_t allocs_before = allocs;
    rig.state.settings["Special BB Mark Valid"] = 1;
    rig.state.settings["Bad Block Marker Offset"] = 2;
    m.Initialize();
    EXPECT_EQ(m.m_special_bb_mark_p, marks);
    EXPECT_EQ(m.m_blk_map_p[0], map0);
    EXPECT_EQ(marks[2], SPBM_SKIP);
    EXPECT_EQ(allocs, allocs_before);  // only the base's own lists are new (heap, not host memory)
}

TEST_F(SkipPartition, DestructorFreesItsHostMemory) {
    SmpParts({{0, 9, 1}});
    Build(66);
    EXPECT_EQ(live.size(), 5u);  // four maps and the mark table
    mgr.reset(nullptr);
    EXPECT_TRUE(live.empty());
    EXPECT_NE(rig.Debug().find("BBMgr_SkipMPF: dtor\nBBMgr_Skip: dtor\n"), std::string::npos);
}

TEST_F(SkipPartition, FailedHostAllocationIsAnError) {
    SmpParts({{0, 9, 1}});
    fail_alloc_at = 3;
    const skiprig::Raised r = RaisedBy([&] { Build(66); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "HostMemoryAlloc of 8192 bytes failed");
}
