// Skip with Partition V21 style (ID 215): the partition model with a special
// range mapped in pairs when it lies wholly inside one partition.
#include "partition_skip_rig.h"

using namespace partrig;
using skiprig::RaisedBy;

namespace {

class SkipPartitionV21 : public PartitionTest {
protected:
    void Range(uint32_t first, uint32_t last) {
        rig.state.settings["SWP: Special Range Start Block"] = first;
        rig.state.settings["SWP: Special Range End Block"] = last;
    }
};

}  // namespace

TEST_F(SkipPartitionV21, Identity) {
    skiprig::ExpectIdentity(215, "Skip with Partition V21 style", "..\\BBMgr_Skip_Partition_V21");
}

TEST_F(SkipPartitionV21, OddRangeIsRefusedBeforeThePartitionSettings) {
    Range(100, 104);
    const skiprig::Raised r = RaisedBy([&] { Build(215); });  // no partition settings at all
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "The special Range must have even number of blocks!");
    EXPECT_EQ(r.file, "..\\BBMgr_Skip_Partition_V21");
}

TEST_F(SkipPartitionV21, DefaultRangeLiesBeyondTheChipAndPairsNothing) {
    SmpParts({{500, 600, 90}});
    Build(215);
    EXPECT_EQ(Model().m_special_start, 509u);
    EXPECT_EQ(Model().m_special_end, 3708u);
    EXPECT_EQ(mgr->HasSpecialBBmark(), 1);
    EXPECT_FALSE(PowerUp({{510}, {}, {}, {}}));
    EXPECT_EQ(MapRange(0, 509, 512), (std::vector<uint32_t>{509, 511, 512, 513}));
    // Tails and gaps leave the program list as in the model.
    EXPECT_EQ(Cleared(), Span(0, 499, Span(590, 2047)));
}

TEST_F(SkipPartitionV21, RangeInsideAPartitionIsMappedInPairs) {
    SmpParts({{96, 127, 24}});
    Range(100, 103);
    Build(215);
    EXPECT_FALSE(PowerUp({{101}, {98}, {100, 101, 110}, {}}));
    EXPECT_EQ(MapRange(0, 99, 104), (std::vector<uint32_t>{99, 102, 103, 104, 105, 106}));
    EXPECT_EQ(MapRange(1, 98, 104), (std::vector<uint32_t>{99, 100, 101, 102, 103, 104, 105}));
    EXPECT_EQ(MapRange(2, 100, 109), (std::vector<uint32_t>{102, 103, 104, 105, 106, 107, 108, 109, 111, 112}));
    EXPECT_EQ(MapRange(3, 96, 127), Span(96, 127));
    EXPECT_TRUE(rig.state.failed_masks.empty());
}

TEST_F(SkipPartitionV21, RangeAcrossAPartitionBoundaryPairsNothing) {
    SmpParts({{90, 101, 8}, {102, 127, 20}});
    Range(100, 103);
    Build(215);
    EXPECT_FALSE(PowerUp({{100, 103}, {}, {}, {}}));
    EXPECT_EQ(MapRange(0, 99, 104), (std::vector<uint32_t>{99, 101, 102, 102, 104, 105}));
}

TEST_F(SkipPartitionV21, PairsThatPushDataBeyondThePartitionFailTheSocket) {
    // 2 spare blocks; bad 101 costs the pair 100, 101, and 106 one more block:
    // the last data block would land on 108, beyond the partition.
    SmpParts({{96, 107, 10}, {108, 127, 20}});
    Range(100, 103);
    Build(215);
    EXPECT_FALSE(PowerUp({{101, 106}, {101}, {}, {}}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1}));
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Not enough blocks in partition 0 on DUT4 \n"}));
    EXPECT_EQ(Map(105)[0], 108u);
    EXPECT_EQ(Map(105)[1], 107u);  // one bad pair fits the two spares exactly
}
