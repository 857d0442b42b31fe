// Skip with Partition style with an OMAP boot area (ID 120) and without it
// (ID 149): at most 16 partitions, the program list they leave, the boot
// copy of image block 0 and the page data of both.
#include "partition_skip_rig.h"

using namespace partrig;
using skiprig::RaisedBy;

namespace {

// Runs schemes 120 and 149 against a simulated host that supplies a work space and image data. The
// constructor installs both answers, SmpParts writes the partition settings, and Build initializes
// the scheme, which for 120 also copies image block 0 into the work space. PowerUp must come
// before Map and Page, whose results depend on the reported bad blocks. The members scratch_answer
// and image_short have to be set before Build to provoke a host failure.
class SkipPartitionBoot : public PartitionTest {
protected:
    SkipPartitionBoot() {
        using ::testing::_;
        using ::testing::Invoke;
        // The 100 extra bytes and the fill value 0x5A reveal a copy that runs past the end of the
        // block.
        scratch.assign(skiprig::kBlockBytes + 100, 0x5A);
        ON_CALL(rig.host, ScratchBufferGet(_)).WillByDefault(Invoke([this](void** b) {
            *b = scratch.data();
            // Zero means the true size is reported; another value replaces the reported size only,
            // not the buffer.
            return scratch_answer ? scratch_answer : static_cast<uint32_t>(scratch.size());
        }));
        // The host answers a buffer of its own holding image block 0.
        ON_CALL(rig.host, ImageBufGet(_, _, _)).WillByDefault(Invoke([this](uint32_t off, uint8_t** b, uint32_t n) {
            // Resizing may move the storage, so a pointer handed out earlier is not to be used
            // after the next request.
            host_image.resize(n);
            for (uint32_t i = 0; i < n; ++i) host_image[i] = skiprig::SchemeTest::ImageByte(0, off + i);
            *b = host_image.data();
            image_calls.push_back({off, n});
            // A short read reports one byte less than requested although the buffer is filled
            // completely.
            return image_short ? n - 1 : n;
        }));
    }

    std::vector<uint8_t> scratch, host_image;
    uint32_t scratch_answer = 0;
    bool image_short = false;
    std::vector<std::pair<uint32_t, uint32_t>> image_calls;
};

}  // namespace

TEST_F(SkipPartitionBoot, Identities) {
    skiprig::ExpectIdentity(120, "Skip with Partition style", "..\\BBMgr_Skip_Partition_OMAP_boot");
    skiprig::ExpectIdentity(149, "Skip with Partition style", "..\\BBMgr_Skip_Partition_NO_OMAP_boot");
}

TEST_F(SkipPartitionBoot, OmapBootAreaFlagsAllButItsLastBlockAndKeepsOneSpare) {
    for (uint32_t length : {0u, 1000u}) {
        SmpParts({{0, 3, 0}, {4, 9, 3}, {20, 29, 10}});
        rig.state.settings["SMP Partition 1 Length"] = length;
        program.assign(2049, 1);
        program[1] = 0;  // flagged on by the boot area
        Build(120);
        EXPECT_EQ(Model().m_part_length[0], 3u) << length;
        // The boot area's last block, partition 2's tail, and the blocks
        // outside every partition.
        EXPECT_EQ(Cleared(), Span(3, 3, Span(7, 19, Span(30, 2047)))) << length;
    }
    EXPECT_EQ(mgr->HasSpecialBBmark(), 0);
    EXPECT_EQ(mgr->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(image_calls,
              (std::vector<std::pair<uint32_t, uint32_t>>{{0, skiprig::kBlockBytes}, {0, skiprig::kBlockBytes}}));
}

// Three copies are needed from four blocks. With block 1 bad they go to 0, 2 and 3; with 1 and 2
// bad only two good blocks remain, so the second socket fails. The message counts partitions from
// 0, whereas the setting names count from 1.
TEST_F(SkipPartitionBoot, OmapBootCopiesGoOnTheGoodBlocksOfTheBootArea) {
    SmpParts({{0, 3, 0}, {4, 9, 3}});
    Build(120);
    EXPECT_FALSE(PowerUp({{1}, {1, 2}, {}, {}}));
    EXPECT_EQ(MapRange(0, 0, 2), (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x2}));
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Not enough blocks in partition 0 on DUT3 \n"}));
}

TEST_F(SkipPartitionBoot, OmapServesEveryBlockUpToTheBootAreaEndFromTheCopy) {
    SmpParts({{2, 5, 0}, {6, 9, 3}});
    Build(120);
    EXPECT_FALSE(PowerUp({{}, {}, {}, {}}));
    EXPECT_EQ(Map(0), (std::array<uint32_t, 4>{kAll, kAll, kAll, kAll}));  // before the boot area
    // One block before the boot area, one inside it and its last one: the page address depends on
    // the page number alone, not on the block.
    for (uint32_t blk : {0u, 3u, 5u}) {
        const PageData d = Page(blk, 7);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET) << blk;
        for (uint8_t* p : d.ptr) {
            ASSERT_EQ(p, scratch.data() + 7 * skiprig::kPageBytes) << blk;
        }
    }
    // The copy is image block 0, spare bytes included, in the scheme's work space.
    for (uint32_t i = 0; i < skiprig::kBlockBytes; i += 997)
        ASSERT_EQ(scratch[i], skiprig::SchemeTest::ImageByte(0, i)) << i;
    EXPECT_EQ(scratch[skiprig::kBlockBytes], 0x5A);
    // Block 6 is the first one after the boot area and comes from the image again, in common mode.
    const PageData d = Page(6, 7);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_TRUE(IsImagePage(d.ptr[0], 7));
    // Pages 0 to 63 fill the copied block, so page 64 would point just behind the copy.
    EXPECT_EQ(RaisedBy([&] { Page(5, 64); }).code, 40);  // beyond the one copied block
    // Read-back of the boot area goes to the host's window, never into the copy.
    uint8_t* read_to = nullptr;
    mgr->PageDataGetRead(3, 2, read_to, Window(3));
    EXPECT_TRUE(IsImagePage(read_to, 2));
}

namespace {

// A zero scratch_answer leaves the host's true work space size in force. The name becomes part of
// the test name, so it may hold only letters, digits and underscores.
struct BootError {
    const char* name;
    std::vector<Part> parts;
    uint32_t scratch_answer;
    bool image_short;
    const char* message;
};

// The block size in the messages is 64 pages of 2112 bytes, 135168 in all, and the short read is
// one byte below it. The last row has one partition more than the limit of 16, with otherwise
// ordinary values.
const BootError kBootErrors[] = {
    {"no_partition", {}, 0, false, "SMP Partition Number 0 leaves no partition for the boot area"},
    {"work_space_too_small",
     {{0, 3, 0}},
     1000,
     false,
     "Host work space of 1000 bytes cannot hold image block 0 (135168 bytes)"},
    {"image_read_short",
     {{0, 3, 0}},
     0,
     true,
     "Image block 0 could not be read for the boot area (135167 of 135168 bytes)"},
    {"seventeen_partitions",
     {{0, 1, 0},
      {2, 3, 1},
      {4, 5, 1},
      {6, 7, 1},
      {8, 9, 1},
      {10, 11, 1},
      {12, 13, 1},
      {14, 15, 1},
      {16, 17, 1},
      {18, 19, 1},
      {20, 21, 1},
      {22, 23, 1},
      {24, 25, 1},
      {26, 27, 1},
      {28, 29, 1},
      {30, 31, 1},
      {32, 33, 1}},
     0,
     false,
     "SMP Partition Number 17 exceeds the 16 partitions this scheme holds"},
};

class SkipPartitionBootError : public SkipPartitionBoot, public ::testing::WithParamInterface<BootError> {};

}  // namespace

TEST_P(SkipPartitionBootError, IsRaisedAtInitialize) {
    const BootError& c = GetParam();
    SmpParts(c.parts);
    scratch_answer = c.scratch_answer;
    image_short = c.image_short;
    const skiprig::Raised r = RaisedBy([&] { Build(120); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipPartitionBootError, ::testing::ValuesIn(kBootErrors),
                         [](const ::testing::TestParamInfo<BootError>& i) { return std::string(i.param.name); });

// The value of this setting has no effect on the boot area, yet its absence is still an error.
TEST_F(SkipPartitionBoot, OmapBootLengthMustBePresent) {
    SmpParts({{0, 3, 0}});
    rig.state.settings.erase("SMP Partition 1 Length");
    EXPECT_EQ(RaisedBy([&] { Build(120); }).message, "Missing parameter: SMP Partition 1 Length");
}

TEST_F(SkipPartitionBoot, OmapDestructorFreesTheMapsButNotTheWorkSpace) {
    SmpParts({{0, 3, 0}});
    Build(120);
    // The four live allocations are the maps, one per socket. The work space belongs to the host,
    // is not counted here and must survive the scheme.
    EXPECT_EQ(live.size(), 4u);
    mgr.reset(nullptr);
    EXPECT_TRUE(live.empty());
    EXPECT_NE(rig.Debug().find("BBMgr_SkipMPF_OMAP: dtor\n"), std::string::npos);
}

TEST_F(SkipPartitionBoot, NoOmapKeepsTheFirstTailAndClearsEveryBlockOutsideThePartitions) {
    SmpParts({{2, 9, 4}, {10, 19, 5}});
    Build(149);
    EXPECT_EQ(Cleared(), Span(0, 1, Span(15, 2047)));
    EXPECT_EQ(Model().m_part_length[0], 4u);
    EXPECT_TRUE(image_calls.empty());
    EXPECT_EQ(mgr->HasSpecialBBmark(), 0);
    mgr.reset(nullptr);
    EXPECT_NE(rig.Debug().find("BBMgr_SkipMPF_No_OMAP: dtor\n"), std::string::npos);
}

TEST_F(SkipPartitionBoot, NoOmapFailsTheSocketWhoseFirstTailWouldLandBeyondThePartition) {
    SmpParts({{0, 9, 4}, {10, 19, 5}});
    Build(149);
    // DUT 0: a bad block in partition 1 pushes its programmed tail block 9 onto block 10.
    EXPECT_FALSE(PowerUp({{2}, {}, {}, {}}));
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Not enough blocks in partition 0 on DUT4 \n"}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1}));
    EXPECT_EQ(MapRange(1, 8, 10), (std::vector<uint32_t>{8, 9, 10}));
    const PageData d = Page(9, 3);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_COMMON);
    // With the tail out of the host's program list, only the data must fit.
    rig.state.failed_masks.clear();
    SetActive(0xF);
    for (uint32_t b = 6; b <= 9; ++b) program[b] = 0;
    Build(149);
    EXPECT_FALSE(PowerUp({{2}, {}, {}, {}}));
    EXPECT_TRUE(rig.state.failed_masks.empty());
}
