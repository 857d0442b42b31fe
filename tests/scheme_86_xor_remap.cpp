// BroadCom XOR Remapping (ID 86): the address conversions and start offset,
// bad blocks in linear numbers, the partition walk converted back, and the
// QMP settings and checks it shares.
#include <string>
#include <vector>

#include "partition_qmp_rig.h"
#include "schemes/partition/BBMgr_BH200_Broadcom.h"

using qmprig::kNone;
using qmprig::Part;
using skiprig::RaisedBy;

namespace {

constexpr uint32_t kB = 0x20000;  // data bytes of a block of this chip

class Xor86 : public qmprig::QmpTest {
protected:
    BBMgr_BH200_Broadcom& X() { return *dynamic_cast<BBMgr_BH200_Broadcom*>(mgr.get()); }
};

}  // namespace

TEST(Xor86Conversions, WorkedValuesAndStartOffsets) {
    const uint32_t off = BBMgr_BH200_Broadcom::StartOffsetFor(uint64_t{kB} * 2048);
    EXPECT_EQ(off, 0x10000000u);
    struct Pair {
        uint32_t linear, device;
    };
    for (Pair p : {Pair{0, 2016}, Pair{31, 2047}, Pair{32, 1984}, Pair{2047, 31}, Pair{2026, 10}, Pair{24, 2040}}) {
        EXPECT_EQ(BBMgr_BH200_Broadcom::LinearToDevice(p.linear, kB, off), p.device) << p.linear;
        EXPECT_EQ(BBMgr_BH200_Broadcom::DeviceToLinear(p.device, kB, off), p.linear) << p.device;
    }
    // Every block of the device has exactly one linear number.
    std::vector<bool> seen(2048);
    for (uint32_t l = 0; l < 2048; ++l) {
        const uint32_t dev = BBMgr_BH200_Broadcom::LinearToDevice(l, kB, off);
        ASSERT_LT(dev, 2048u);
        EXPECT_FALSE(seen[dev]);
        seen[dev] = true;
    }
    EXPECT_EQ(BBMgr_BH200_Broadcom::StartOffsetFor(0x08000000u), 0x18000000u);
    EXPECT_EQ(BBMgr_BH200_Broadcom::StartOffsetFor(0x08000001u), 0x10000000u);
    EXPECT_EQ(BBMgr_BH200_Broadcom::StartOffsetFor(0x10000001u), 0u);
    // Offset 0: linear equals the device address XOR 0x1FC00000.
    EXPECT_EQ(BBMgr_BH200_Broadcom::LinearToDevice(5, kB, 0), (5 * kB ^ 0x1FC00000u) / kB);
    EXPECT_EQ(BBMgr_BH200_Broadcom::DeviceToLinear(4096 + 5, kB, 0), 4096 + ((5 * kB ^ 0x1FC00000u) / kB));
}

TEST_F(Xor86, BadBlocksAreWalkedInLinearNumbers) {
    Parts({{0, 63, 60}, {64, 99, 30}});
    Build(86);
    EXPECT_NE(rig.Debug().find("m_dev_blocks = 2048, m_dwStartOffset = 0x10000000\n"), std::string::npos);
    EXPECT_FALSE(PowerUp({{2016}, {10, 2040}, {}, {1984, 1985}}));
    EXPECT_TRUE(rig.state.failed_masks.empty());
    // Device bad block 2016 is linear 0: linear 0 goes to linear 1 (device 2017).
    EXPECT_EQ(Map(0), (std::array<uint32_t, 4>{2017, 2016, 2016, 2016}));
    EXPECT_EQ(Map(31), (std::array<uint32_t, 4>{1984, 1984, 2047, 2047})) << "linear 24 is bad on DUT 1";
    // Device 10 and 2040 are linear 2026 and 24, walked in ascending order.
    EXPECT_EQ(X().m_linear_count[1], 2u);
    EXPECT_EQ(X().m_linear_bad_p[1][0].bad_blk, 24u);
    EXPECT_EQ(X().m_linear_bad_p[1][1].bad_blk, 2026u);
    EXPECT_EQ(Map(24)[1], BBMgr_BH200_Broadcom::LinearToDevice(25, kB, 0x10000000));
    // Device 1984 and 1985 are linear 32 and 33.
    EXPECT_EQ(Map(32)[3], BBMgr_BH200_Broadcom::LinearToDevice(34, kB, 0x10000000));
    EXPECT_EQ(Map(64)[0], BBMgr_BH200_Broadcom::LinearToDevice(64, kB, 0x10000000));
    EXPECT_EQ(Map(100), (std::array<uint32_t, 4>{kNone, kNone, kNone, kNone}));
    EXPECT_EQ(X().m_part_bad_cnt[3][0], 2u);
}

TEST_F(Xor86, ShortPartitionFailsTheSocketAndStillMaps) {
    Parts({{0, 9, 8}});
    Build(86);
    // Device 2016 to 2018 are linear 0 to 2: three bad where two are spare.
    bbrig::BBMgrRig::ReportLists(*mgr.get(), {{}, {}, {2016, 2017, 2018}, {}});
    rig.state.evtlog.clear();
    EXPECT_FALSE(mgr->BadBlocksReadNotify());
    EXPECT_EQ(rig.state.evtlog, std::vector<std::string>{"Not enough blocks in partition 0 on DUT2 \n"});
    EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x4});
    EXPECT_EQ(Map(0)[2], 2019u);
}

TEST_F(Xor86, SettingsProgramListAndAssertsAsTheQmpModel) {
    Parts({{1, 10, 5}, {11, 2049, 5}});
    skiprig::Raised r = RaisedBy([&] { Build(86); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "Partition End Address exceeds device size.");
    EXPECT_EQ(r.file, "..\\BBMgr_BH200_Broadcom");

    usage.clear();
    Parts({{4, 19, 10}, {20, 2048, 15}});  // End = device blocks passes Initialize
    Build(86);
    // The shared gap rule: the tail above partition 2's data, the gap below it, the blocks below partition 1.
    std::vector<int64_t> want(13, qmprig::kCommit);
    const std::vector<int64_t> tail = qmprig::Down(2048, 35);
    want.insert(want.end(), tail.begin(), tail.end());
    want.push_back(qmprig::kCommit);
    for (int64_t b : {19, 18, 17, 16, 15, 14}) want.push_back(b);
    want.push_back(qmprig::kCommit);
    for (int64_t b : {3, 2, 1, 0}) want.push_back(b);
    want.push_back(qmprig::kCommit);
    EXPECT_EQ(usage, want);
    r = RaisedBy([&] { PowerUp({{}, {}, {}, {}}); });
    EXPECT_EQ(r.code, 32);
    EXPECT_EQ(r.message, "assert failed: endPart<m_dev_blocks");

    mgr.reset(nullptr);
    EXPECT_NE(rig.Debug().find("BBMgr_BH200_Broadcom: dtor\nBBMgr_Qualcomm: dtor\n"), std::string::npos);
}
