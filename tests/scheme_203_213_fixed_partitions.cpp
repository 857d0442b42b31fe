// Mixed style Multiple Partition (ID 203), two fixed partitions, and
// MTK_MTD_MP (ID 213), partitions in bytes laid back to back in the image.
#include "partition_skip_rig.h"

using namespace partrig;
using skiprig::RaisedBy;

namespace {

class FixedPartitions : public PartitionTest {};

// Data bytes of one block without the spare: 64 pages of 2048 bytes.
constexpr uint32_t kBlockDataBytes = 131072;

}  // namespace

TEST_F(FixedPartitions, Identities) {
    skiprig::ExpectIdentity(203, "Mixed style Multiple Partition", "..\\BBMgr_PhoenixSkipType");
    skiprig::ExpectIdentity(213, "MTK_MTD_MP", "..\\BBMgr_MTK_MTD_MP");
}

TEST_F(FixedPartitions, PhoenixMapsFourBootBlocksInEightAndTheRestFromBlockEight) {
    // The second count, 2100, is larger than the device, and both block counts come back as 2048.
    Build(203, rig.Params(2048, 2100));
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 2048u);
    EXPECT_FALSE(PowerUp({{2}, {1, 2, 3, 4, 5}, {9}, {6, 7}}));
    // Image blocks 0 to 3 take good blocks among 0 to 7, and image block 4 starts afresh at block
    // 8. DUT 0 skips block 2 and uses 4 as its fourth, but the later blocks do not shift. On DUT
    // 2, bad block 9 moves image block 5 to 10.
    EXPECT_EQ(MapRange(0, 0, 5), (std::vector<uint32_t>{0, 1, 3, 4, 8, 9}));
    EXPECT_EQ(MapRange(2, 3, 6), (std::vector<uint32_t>{3, 8, 10, 11}));
    EXPECT_EQ(MapRange(3, 0, 4), (std::vector<uint32_t>{0, 1, 2, 3, 8}));  // entries 4 to 7 overwritten
    // DUT 1 has only blocks 0, 6 and 7 good among the first eight, one fewer than the four it
    // needs. The mask names it by bit 1, while the log line calls the same socket skt 3.
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x2}));
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Not enough blocks in partition 0 on skt 3 \n"}));
    // Destroys the scheme now, so that the destructor's line is in the debug text before it is
    // searched.
    mgr.reset(nullptr);
    EXPECT_NE(rig.Debug().find("BBMgr_PhoenixSkipType: construct\n"), std::string::npos);
    EXPECT_NE(rig.Debug().find("BBMgr_PhoenixSkipType: dtor\n"), std::string::npos);
}

namespace {

struct PhoenixCase {
    const char* name;
    uint32_t length;     // "Phoenix FileSystem Partition Length"; 0 = absent
    uint32_t allowance;  // bad blocks the file-system partition may hold
};

// 2048 blocks, at most 40 bad: default Length 2000.
const PhoenixCase kPhoenix[] = {
    {"default_length", 0, 40},
    {"forty_spares", 2000, 40},
    {"ten_spares", 2030, 10},
    {"twenty_spares_below_the_maximum", 2020, 20},
};

class PhoenixAllowance : public FixedPartitions, public ::testing::WithParamInterface<PhoenixCase> {};

}  // namespace

TEST_P(PhoenixAllowance, ProgramListAndSpareCheck) {
    const PhoenixCase& c = GetParam();
    if (c.length) rig.state.settings["Phoenix FileSystem Partition Length"] = c.length;
    // Starts switched off, so block 100 is missing from the cleared list only if Build switches it
    // on.
    program[100] = 0;  // flagged on again
    Build(203);
    const uint32_t length = c.length ? c.length : 2000;
    // The image holds the four boot blocks and then length blocks, so the list ends at length + 3.
    // With the default 2000, blocks 2004 to 2047 are off.
    EXPECT_EQ(Cleared(), Span(length + 4, 2047));
    EXPECT_EQ(commits, 1);
    // Bad blocks from 10 on in the file-system partition: the allowance passes,
    // one more fails the socket, whose last data block would lie beyond the device.
    EXPECT_FALSE(PowerUp({Span(10, 10 + c.allowance - 1), Span(10, 10 + c.allowance), {}, {}}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x2}));
    // DUT 0 uses up its whole allowance, so the last image block lands on the last device block: 8
    // + 2030 - 1 + 10 = 2047 for a length of 2030.
    EXPECT_LT(Map(length + 3)[0], 2048u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PhoenixAllowance, ::testing::ValuesIn(kPhoenix),
                         [](const ::testing::TestParamInfo<PhoenixCase>& i) { return std::string(i.param.name); });

TEST_F(FixedPartitions, PhoenixRefusesALengthBeyondThePartition) {
    // One more than the 2048 - 8 = 2040 blocks available; the setting is checked while the scheme
    // is built.
    rig.state.settings["Phoenix FileSystem Partition Length"] = 2041;
    const skiprig::Raised r = RaisedBy([&] { Build(203); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "Phoenix FileSystem Partition Length 2041 exceeds the 2040 blocks of the partition");
}

TEST_F(FixedPartitions, PhoenixWarnsOnSixteenBitDevices) {
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    // 1024 words of 16 bits are the same 2048 data bytes, so only the bus width differs. The
    // scheme is still built and merely logs a warning.
    p.data_width = 16, p.page_words = 1024, p.spare_words = 32;
    Build(203, p);
    EXPECT_EQ(rig.state.evtlog.back(),
              "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
              "under 16bit mode.\n");
}

TEST_F(FixedPartitions, MtkPartitionsInBytesFollowEachOtherInTheImage) {
    auto& s = rig.state.settings;
    s["Partition 0 Physical Start"] = 0;
    s["Partition 0 Data Size"] = 2 * kBlockDataBytes;
    s["Partition 1 Physical Start"] = 8 * kBlockDataBytes;
    s["Partition 1 Data Size"] = kBlockDataBytes;
    s["Partition 2 Physical Start"] = 20 * kBlockDataBytes + 5;  // inside block 20
    s["Partition 2 Data Size"] = kBlockDataBytes * 3 / 2;        // one and a half blocks: one
    // Image blocks are handed out in partition order: 0 and 1, then 2, then 3. This one takes
    // image block 4 although it has no place on the device, so partition 5 begins at image block
    // 5.
    s["Partition 4 Data Size"] = kBlockDataBytes;                // no start: unused, but counted on
    s["Partition 5 Physical Start"] = 30 * kBlockDataBytes;
    s["Partition 5 Data Size"] = kBlockDataBytes;
    Build(213, rig.Params(2048, 10));
    EXPECT_EQ(mgr->NumBlocksProgGet(), 10u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 10u);
    // Compares the whole log, so it also proves that partitions 3 and 4 get no line. Partition 2's
    // start is rounded down to block 20, and its size to one block.
    EXPECT_EQ(rig.state.evtlog,
              (std::vector<std::string>{
                  "Bad blocking scheme = MTK_MTD_MP", "Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#2\n",
                  "Partition #1: PhyStartBlock#8, DataStartBlock#2, DataBlocks#1\n",
                  "Partition #2: PhyStartBlock#20, DataStartBlock#3, DataBlocks#1\n",
                  "Partition #5: PhyStartBlock#30, DataStartBlock#5, DataBlocks#1\n",
                  "Please note data blocks should be continuously allocated, NO padding data!!!!\n",
                  "Please note FW >= 5.35.00 required!!!!\n"}));
    // Image blocks 4 (unused partition) and 6 to 9 (no partition) leave the list.
    EXPECT_EQ(Cleared(10), (std::vector<uint32_t>{4, 6, 7, 8, 9}));

    PowerUp({{}, {0}, {3, 21}, {}});
    EXPECT_EQ(Map(0), (std::array<uint32_t, 4>{0, 1, 0, 0}));
    // A bad block before a partition shifts it even if it lies outside all partitions: block 3
    // moves partition 1 on DUT 2 from 8 to 9. On that DUT partition 2 would then begin at 21,
    // which is bad, so it goes to 22, and partition 5 is two blocks late at 32.
    EXPECT_EQ(Map(2), (std::array<uint32_t, 4>{8, 9, 9, 8}));  // earlier bad blocks shift it
    EXPECT_EQ(Map(3), (std::array<uint32_t, 4>{20, 21, 22, 20}));
    EXPECT_EQ(Map(5), (std::array<uint32_t, 4>{30, 31, 32, 30}));
    // Image block 4 belongs to the partition without a start, so asking for its place raises an
    // error.
    const skiprig::Raised r = RaisedBy([&] { Map(4); });
    EXPECT_EQ(r.code, 40);
    EXPECT_NE(rig.Debug().find("blk = #4, doesn't belongs to any partition!\n"), std::string::npos);
}

TEST_F(FixedPartitions, MtkBlockBeyondTheDeviceIsAnErrorOnEverySocket) {
    // The partition fills the last two blocks exactly and leaves no spare. With 2046 bad, DUT 2
    // puts image block 0 at 2047 and image block 1 at 2048, one past the device.
    rig.state.settings["Partition 0 Physical Start"] = 2046 * kBlockDataBytes;
    rig.state.settings["Partition 0 Data Size"] = 2 * kBlockDataBytes;
    Build(213, rig.Params(2048, 2));
    SetActive(0x1);
    PowerUp({{}, {}, {2046}, {}});
    // DUT 2 is not active: the skip rule lets it pass, the scheme does not.
    EXPECT_EQ(RaisedBy([&] { Map(1); }).code, 40);
    EXPECT_NE(rig.Debug().find("blk = #1, dut = #2, translated_block_nums#2048 OVER RANGE as >= #2048 blcks\n"),
              std::string::npos);
    mgr.reset(nullptr);
    EXPECT_NE(rig.Debug().find("BBMgr_MTK_MTD_MP: ctor\n"), std::string::npos);
    EXPECT_NE(rig.Debug().find("BBMgr_MTK_MTD_MP: dtor\n"), std::string::npos);
}
