// Multi bad block scheme multi partition style (ID 243): settings and their
// errors, the three range walks per socket, page data withheld from sockets
// without a device block, the program list and the mark table.
#include <string>
#include <vector>

#include "partition_qmp_rig.h"
#include "schemes/partition/BBMgr_MBBS_MPF.h"

using qmprig::kCommit;
using qmprig::kNone;
using skiprig::RaisedBy;

namespace {

// Length is the number of data blocks and size the number of blocks reserved, so size minus length
// is the room for bad blocks.
struct MPart {
    uint32_t start, length, size;
};

class Mbbs : public qmprig::QmpTest {
protected:
    // Partitions 0.. from `parts` (Start -1 = settings left out), range borders when given.
    void Parts(const std::vector<MPart>& parts, int64_t bbs0 = -1, int64_t bbs1 = -1) {
        // Clears every setting, not just the partitions, so other settings a test needs must be
        // written after this call.
        rig.state.settings.clear();
        for (size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].start == kNone) continue;
            const std::string base = "ALG_MBBS: Partition " + std::to_string(i) + " ";
            rig.state.settings[base + "Start"] = parts[i].start;
            rig.state.settings[base + "Length"] = parts[i].length;
            rig.state.settings[base + "Size"] = parts[i].size;
        }
        // Each border is the last partition index of its range: up to BBS 0 in place, then up to
        // BBS 1 in pairs, the rest skipped. A negative argument leaves the setting out, and the
        // defaults then act like 0 and 1.
        if (bbs0 >= 0) rig.state.settings["ALG_MBBS: BBS 0 partition"] = static_cast<uint32_t>(bbs0);
        if (bbs1 >= 0) rig.state.settings["ALG_MBBS: BBS 1 partition"] = static_cast<uint32_t>(bbs1);
    }
    BadBlockMgr& Small() { return Build(243, rig.Params(64, 64, 16)); }
    BBMgr_MBBS_MPF& M() { return *dynamic_cast<BBMgr_MBBS_MPF*>(mgr.get()); }
};

}  // namespace

TEST_F(Mbbs, IdentityAndFixedAnswers) {
    skiprig::ExpectIdentity(243, "Multi bad block scheme multi partition style", "..\\BBMgr_MBBS_MPF");
    Parts({});
    Small();
    EXPECT_EQ(mgr->BBMDisturbBlankCheck(), 1);
    EXPECT_EQ(mgr->HasSpecialBBmark(), 1);
    EXPECT_EQ(Marks(), qmprig::MarkList(64, {0}, SPBM_LOW_BYTE_ANY));
    EXPECT_EQ(mgr->NumBlocksProgGet(), 64u);
}

// With no partition used, every block maps to kNone and a page request returns null pointers for
// all four sockets, although the program count still covers the whole device.
TEST_F(Mbbs, NothingSetLeavesEveryPageUnprogrammed) {
    Parts({});
    Small();
    EXPECT_EQ(usage, std::vector<int64_t>(18, kCommit)) << "two border reads and sixteen gap stretches, nothing cleared";
    EXPECT_FALSE(PowerUp({{}, {}, {}, {}}));
    for (uint32_t b : {0u, 30u, 63u}) EXPECT_EQ(Map(b), (std::array<uint32_t, 4>{kNone, kNone, kNone, kNone}));
    const PageData pd = Page(5, 0);
    EXPECT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(pd.ptr, (std::array<uint8_t*, 4>{}));
}

TEST_F(Mbbs, ThreeRangesWithTheDefaultBorders) {
    // 0 in place, 1 in pairs, 2 and 3 skipped.
    Parts({{10, 4, 4}, {20, 4, 4}, {30, 5, 8}, {40, 4, 6}});
    Small();
    // Two commits come first, then one stretch per partition index from 15 down to 0, so gaps[15 -
    // n] belongs to partition n. Down(40, 35) is blocks 39 to 35: partition 2 holds data in 30 to
    // 34 and partition 3 starts at 40.
    const std::vector<int64_t> want_usage = [] {
        std::vector<int64_t> u = {kCommit, kCommit};
        std::vector<std::vector<int64_t>> gaps(16);
        gaps[11] = qmprig::Down(64, 44);  // index 4: tail after partition 3's data
        gaps[12] = qmprig::Down(40, 35);
        gaps[13] = qmprig::Down(30, 24);
        gaps[14] = qmprig::Down(20, 14);
        gaps[15] = qmprig::Down(10, 0);
        for (const auto& g : gaps) {
            u.insert(u.end(), g.begin(), g.end());
            u.push_back(kCommit);
        }
        return u;
    }();
    EXPECT_EQ(usage, want_usage);
    EXPECT_FALSE(PowerUp({{11, 31}, {23}, {20, 41, 42}, {}}));
    EXPECT_TRUE(rig.state.failed_masks.empty());
    EXPECT_EQ(Map(10), (std::array<uint32_t, 4>{10, 10, 10, 10}));
    // In place means no shifting: bad block 11 loses its data on DUT 0, while block 13 behind it
    // stays at 13.
    EXPECT_EQ(Map(11), (std::array<uint32_t, 4>{kNone, 11, 11, 11}));
    EXPECT_EQ(Map(13), (std::array<uint32_t, 4>{13, 13, 13, 13}));
    // One bad block costs the whole pair. Block 20 is bad on DUT 2, so 21 is withheld too, and bad
    // block 23 on DUT 1 takes 22 with it. Later pairs are not shifted.
    EXPECT_EQ(Map(20), (std::array<uint32_t, 4>{20, 20, kNone, 20}));
    EXPECT_EQ(Map(21), (std::array<uint32_t, 4>{21, 21, kNone, 21}));
    EXPECT_EQ(Map(22), (std::array<uint32_t, 4>{22, kNone, 22, 22}));
    EXPECT_EQ(Map(23), (std::array<uint32_t, 4>{23, kNone, 23, 23}));
    EXPECT_EQ(Map(31), (std::array<uint32_t, 4>{32, 31, 31, 31}));
    // Bad block 31 shifts the rest of partition 2 by one on DUT 0, so its last data block ends at
    // 35, inside the reserved 30 to 37.
    EXPECT_EQ(Map(34), (std::array<uint32_t, 4>{35, 34, 34, 34}));
    EXPECT_EQ(Map(41), (std::array<uint32_t, 4>{41, 41, 43, 41}));
    EXPECT_EQ(Map(25), (std::array<uint32_t, 4>{kNone, kNone, kNone, kNone}));

    const PageData hole = Page(11, 3);
    // Block 11 is withheld from DUT 0 alone, which forces separate pointers per socket. Block 12
    // is present on all four, so the common mode returns.
    EXPECT_EQ(hole.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(hole.ptr[0], nullptr);
    for (int d = 1; d < 4; ++d) EXPECT_TRUE(IsImagePage(hole.ptr[d], 3)) << d;
    const PageData whole = Page(12, 3);
    EXPECT_EQ(whole.mode, BadBlockMgr::DATA_MODE_COMMON);
    for (int d = 0; d < 4; ++d) EXPECT_TRUE(IsImagePage(whole.ptr[d], 3)) << d;
}

// The first two cases leave DUT 0 no usable block or pair, and the walk gives up the rest of that
// range, so the next partition maps to kNone. In the third, four data blocks meet three good ones
// out of five: the socket fails, but the walk goes on and block 20 is mapped.
TEST_F(Mbbs, UnusableRangesFailTheSocketAndStopTheirRange) {
    struct Case {
        const char* name;
        std::vector<MPart> parts;
        int64_t bbs0, bbs1;
        std::vector<uint32_t> bad0;  // DUT 0 (socket 4)
        std::vector<std::string> lines;
        uint32_t probe;               // a block of the next partition of the range
        uint32_t probe_dut0;          // its map entry on DUT 0
    };
    const Case cases[] = {
        {"in place, all bad", {{10, 2, 2}, {12, 2, 2}, {20, 2, 2}}, 1, 2, {10, 11},
         {"Not enough blocks in partition 0 on SKT 4 \n"}, 12, kNone},
        {"paired, no good pair", {{2, 2, 2}, {10, 4, 4}, {14, 2, 2}}, 0, 2, {10, 13},
         {"Not enough blocks in partition 1 on SKT 4 \n"}, 14, kNone},
        {"skipped, short but walked on", {{2, 2, 2}, {4, 2, 2}, {10, 4, 5}, {20, 2, 2}}, 0, 1, {10, 11},
         {"Not enough blocks in partition 2 on SKT 4 \n"}, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state.failed_masks.clear();
        // Every case starts with no recorded failure and four active sockets, so the masks checked
        // below come from its own walk.
        SetActive(0xF);
        Parts(c.parts, c.bbs0, c.bbs1);
        Small();
        bbrig::BBMgrRig::ReportLists(*mgr.get(), {c.bad0, {}, {}, {}});
        // Cleared after the lists are reported, so the log holds just the lines written by
        // BadBlocksReadNotify.
        rig.state.evtlog.clear();
        EXPECT_FALSE(mgr->BadBlocksReadNotify());
        EXPECT_EQ(rig.state.evtlog, c.lines);
        EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x1});
        EXPECT_EQ(Map(c.probe)[0], c.probe_dut0);
        EXPECT_EQ(Map(c.probe)[1], c.probe) << "other sockets mapped";
    }
}

// A length of 0 leaves no good block to find, so even sockets without bad blocks fail. Partition 1
// shares the in-place range and is lost with it; partition 2 belongs to the paired range, which is
// walked separately.
TEST_F(Mbbs, EmptyInPlacePartitionFailsEverySocket) {
    Parts({{10, 0, 0}, {12, 2, 2}, {20, 2, 2}}, 1, 2);
    Small();
    bbrig::BBMgrRig::ReportLists(*mgr.get(), {{}, {}, {}, {}});
    EXPECT_FALSE(mgr->BadBlocksReadNotify());
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1, 0x2, 0x4, 0x8}));
    EXPECT_EQ(Map(12), (std::array<uint32_t, 4>{kNone, kNone, kNone, kNone})) << "the range stops";
    EXPECT_EQ(Map(20), (std::array<uint32_t, 4>{20, 20, 20, 20})) << "the paired range goes on";
}

// Examples of the limits: partition 1 at 2 with size 4 covers 2 to 5, so a start at 5 overlaps.
// Border 16 is one past the last index, 15. A paired partition needs both an even start and an
// even size.
TEST_F(Mbbs, SettingErrors) {
    struct Case {
        const char* name;
        std::vector<MPart> parts;
        int64_t bbs0, bbs1;
        const char* message;
    };
    const Case cases[] = {
        {"data longer than the partition", {{0, 11, 10}}, -1, -1, "Partition size too small for data."},
        {"partition 2 inside partition 1", {{0, 2, 2}, {2, 4, 4}, {5, 2, 2}}, -1, -1, "Partition overlap."},
        {"used after an unused one", {{0, 2, 2}, {2, 2, 2}, {kNone, 0, 0}, {10, 2, 2}}, -1, -1, "Partition overlap."},
        {"partition 1 inside partition 0", {{0, 4, 4}, {2, 2, 2}}, -1, -1, "Partition overlap."},
        {"border past the table", {{0, 2, 2}}, 0, 16, "BBS Partition index error."},
        {"borders reversed", {{0, 2, 2}}, 3, 2, "BBS Partition index error."},
        {"paired partition on an odd block", {{0, 2, 2}, {3, 2, 2}}, -1, -1, "BBS 2 must be aligned to 2."},
        {"paired partition of odd size", {{0, 2, 2}, {4, 2, 3}}, -1, -1, "BBS 2 must be aligned to 2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parts(c.parts, c.bbs0, c.bbs1);
        // The errors come up while the manager is being built, before any bad block list is known.
        const skiprig::Raised r = RaisedBy([&] { Small(); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, c.message);
    }
    // An unused partition 0 does not make partition 1 overlap.
    Parts({{kNone, 0, 0}, {4, 2, 2}});
    Small();
    EXPECT_FALSE(PowerUp({{}, {}, {}, {}}));
    EXPECT_EQ(Map(5)[0], 5u);
}

// Start 60 plus size 6 ends past the 64 blocks of the device. Building accepts it, and error 32
// appears once PowerUp builds the maps, in the in-place walk as well as in the paired one.
TEST_F(Mbbs, PartitionsPastTheDeviceAreRefusedAtTheMapBuild) {
    for (int64_t bbs0 : {0, -1}) {  // in place, or the default pairs range
        SCOPED_TRACE(bbs0);
        Parts({{kNone, 0, 0}, {60, 6, 6}}, bbs0 == 0 ? 1 : -1, bbs0 == 0 ? 1 : -1);
        Small();
        const skiprig::Raised r = RaisedBy([&] { PowerUp({{}, {}, {}, {}}); });
        EXPECT_EQ(r.code, 32);
        EXPECT_EQ(r.message, "assert failed: endPart<m_dev_blocks");
    }
}

TEST_F(Mbbs, MarkTableAsTheQmpModel) {
    Parts({});
    rig.state.settings["Special BB Mark Valid"] = 1;
    // Entry 63 of the 64-entry table is taken by the end code, so this offset is refused.
    rig.state.settings["Bad Block Marker Offset"] = 63;
    EXPECT_EQ(RaisedBy([&] { Small(); }).code, 553);
    rig.state.settings["Bad Block Marker Offset"] = 5;
    // The manager from the refused build is still there, and a second Initialize with a valid
    // offset completes it.
    mgr->Initialize();
    EXPECT_EQ(Marks(), qmprig::MarkList(64, {0, 5}, SPBM_LOW_BYTE_ANY));
    mgr.reset(nullptr);
    // The derived destructor reports before its base, the order C++ guarantees.
    EXPECT_NE(rig.Debug().find("BBMgr_MBBS_MPF: dtor\nBBMgr_Qualcomm: dtor\n"), std::string::npos);
}
