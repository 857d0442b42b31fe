// EFS partition schemes (IDs 9, 43, 56): placement of the boot and EFS
// regions and the gap, the socket checks, the host's usage lists and the
// refused settings.
#include <algorithm>
#include <map>
#include <utility>

#include "scheme_skip_rig.h"

namespace {

using skiprig::Blocks;
using skiprig::RaisedBy;
using ::testing::_;

// Map entry of an image block that has no place on the device, such as one in the gap.
constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Efs {
    uint32_t boot, image_start, dev_start;
};
// The padding is dev_start - boot, here 1023 - 900 = 123 blocks.
constexpr Efs kDefaults{900, 1023, 1023};
constexpr Efs kSmall{900, 910, 910};  // padding 10, gap 900..909

// Fixture that records the block usage calls the scheme makes on the host. The record grows across
// builds, so a test that builds more than once clears it before looking at the next one.
class EfsScheme : public skiprig::SchemeTest {
protected:
    EfsScheme() {
        ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault([this](int list, uint32_t b, int on) {
            usage.push_back({list, b, on});
        });
    }

    // The settings must be stored before Build, which evaluates them: refused values raise from
    // inside this call.
    BadBlockMgr& BuildEfs(int id, const Efs& e) {
        rig.state.settings["EFS: Boot/Code Partition Size"] = e.boot;
        rig.state.settings["EFS: Image Start block"] = e.image_start;
        rig.state.settings["EFS: Device Start block"] = e.dev_start;
        return Build(id);
    }

    // Blocks set to `on` in host list `list`, in call order.
    std::vector<uint32_t> Usage(int list, int on) const {
        // Repeated calls for one block stay in the result as duplicates, so comparing with a block
        // list also checks order and count.
        std::vector<uint32_t> v;
        for (const auto& u : usage)
            if (u.list == list && u.on == on) v.push_back(u.block);
        return v;
    }

    struct Flag {
        int list;
        uint32_t block;
        int on;
    };
    // List 0 is the erase list and list 1 the program list; on is 0 when a block is taken out.
    std::vector<Flag> usage;
};

std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(EfsScheme, Identity) {
    skiprig::ExpectIdentity(9, "Qualcomm MSM6100 EFS style", "..\\BBMgr_QualcommEFS");
    skiprig::ExpectIdentity(43, "Qualcomm MSM EFS Skip", "..\\BBMgr_QualcommSkipEFS");
    skiprig::ExpectIdentity(56, "Qualcomm MSM6280 EFS style", "..\\BBMgr_Qualcomm6280EFS");
}

// Each case gives DUT 1 a bad block list and leaves DUT 0 without one, so shifted and unshifted
// placement are checked by the same lookup. The shift starts afresh at the EFS start: with
// defaults and block 5 bad, image block 899 lands on 900, yet 1023 stays on 1023.
TEST_F(EfsScheme, Placement) {
    struct Case {
        const char* what;
        int id;
        Efs efs;
        std::vector<uint32_t> bad;  // DUT 1's list
        std::map<uint32_t, uint32_t> places;
        std::vector<uint32_t> erase_off;  // gap blocks taken out of the erase list
    };
    // In the third case bad blocks 5 to 9 shift the boot region by five. Gap blocks 900 to 904
    // then take 905 to 909, and 905 to 909 find no room below the EFS start at 910.
    const Case cases[] = {
        {"defaults",
         9,
         kDefaults,
         {5, 1100},
         {{0, 0}, {4, 4}, {5, 6}, {899, 900}, {900, kNone}, {1022, kNone}, {1023, 1023}, {1099, 1099},
          {1100, 1101}, {2007, 2008}},
         {}},
        {"bad blocks in the padding are passed over",
         9,
         kSmall,
         {3, 905, 906, 911, 912},
         {{2, 2}, {3, 4}, {899, 900}, {909, kNone}, {910, 910}, {911, 913}, {912, 914}},
         {}},
        {"skip gap fills the padding", 43, kSmall, Blocks(5, 5),
         {{4, 4}, {5, 10}, {899, 904}, {900, 905}, {904, 909}, {905, kNone}, {909, kNone}, {910, 910}},
         {905, 906, 907, 908, 909}},
        {"skip gap over a bad block and a bad EFS start", 43, kSmall, {902, 910},
         {{899, 899}, {900, 900}, {901, 901}, {902, 903}, {907, 908}, {908, 909}, {909, kNone}, {910, 911}},
         {909}},
        {"6280 over a bad EFS start", 56, kSmall, {910}, {{899, 899}, {900, kNone}, {910, 911}, {911, 912}}, {}},
        {"boot size 1000, gap 1000..1022", 9, {1000, 1023, 1023}, {},
         {{999, 999}, {1000, kNone}, {1022, kNone}, {1023, 1023}}, {}},
        {"boot region past the EFS image start", 9, {1000, 950, 1023}, {1},
         {{949, 950}, {999, 1000}, {1000, 1023}, {1001, 1024}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before the build, so the erase list check below sees the calls of this case
        // alone, from the build and from power-up.
        usage.clear();
        BuildEfs(c.id, c.efs);
        EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);
        EXPECT_FALSE(PowerUp({{}, c.bad, {}, {}}));
        EXPECT_TRUE(rig.state.failed_masks.empty());
        for (auto [l, p] : c.places) {
            const auto phys = Map(l);
            EXPECT_EQ(phys[1], p) << "image block " << l;
            // DUT 0 has no bad block.
            const uint32_t efs_first = std::max(c.efs.boot, c.efs.image_start);
            const uint32_t clean = l < c.efs.boot ? l
                                   : l < efs_first ? (c.id == 43 ? l : kNone)
                                                   : c.efs.dev_start + (l - efs_first);
            EXPECT_EQ(phys[0], clean) << "image block " << l;
        }
        // The erase list is shared by the sockets. A gap block without room on DUT 1 leaves it
        // even though DUT 0 still maps that block to itself.
        EXPECT_EQ(Usage(0, 0), c.erase_off);
    }
}

TEST_F(EfsScheme, SkipGapKeepsEveryDeviceBlockASocketProgramsInTheEraseList) {
    BuildEfs(43, kSmall);
    // DUT 1's five bad blocks leave gap blocks 905..909 without a device
    // block, and no DUT programs device blocks 905..909: they leave the list.
    EXPECT_FALSE(PowerUp({{}, Blocks(5, 5), {}, {}}));
    EXPECT_EQ(Usage(0, 0), Blocks(905, 5));
    EXPECT_TRUE(Usage(0, 1).empty());
    // The next chips: DUT 2's ten bad blocks push its boot region up to
    // device block 909, so no gap block fits below the EFS start there, but
    // every one of those device blocks carries boot data: the list keeps
    // them, and the five taken out before come back.
    usage.clear();
    EXPECT_FALSE(PowerUp({{}, {}, Blocks(1, 10), {}}));
    EXPECT_EQ(Map(899)[2], 909u);
    EXPECT_TRUE(Usage(0, 0).empty());
    EXPECT_EQ(Usage(0, 1), Blocks(905, 5));
}

// The gap from boot size 1000 up to image start 1023 is 23 blocks, 1000 to 1022. The total count
// shows that no other usage call was made, and the host must not see a commit.
TEST_F(EfsScheme, GapLeavesTheProgramList) {
    EXPECT_CALL(rig.host, BlockUsageCommit()).Times(0);
    BuildEfs(9, {1000, 1023, 1023});
    EXPECT_EQ(Usage(1, 0), Blocks(1000, 23));
    EXPECT_EQ(usage.size(), 23u);
    usage.clear();
    BuildEfs(43, {1000, 950, 1023});  // the boot region covers the gap: nothing to take out
    EXPECT_TRUE(usage.empty());
}

// Checks which bad blocks count against the padding under each ID. List index i belongs to mask
// bit i, while the messages number the sockets the other way round: index 0 is DUT 4 and index 3
// is DUT 1.
TEST_F(EfsScheme, SocketChecks) {
    const std::string padding10 =
        "There are too many bad blocks before the FS start on the device need:10 blocks of padding on DUT";
    struct Case {
        int id;
        Efs efs;
        std::vector<uint32_t> lists[4];
        std::vector<std::string> log;
        std::vector<uint8_t> failed;
    };
    // The small layout has 910 - 900 = 10 blocks of padding. In the ID 9 case with two failing
    // sockets, the last list has eleven bad blocks below the start and a bad start, but logs just
    // the start message: that check ends the socket's test.
    const Case cases[] = {
        // Ten bad blocks below the EFS start fit the padding of ten, eleven do not.
        {9, kSmall, {Blocks(1, 10), Blocks(1, 11), {}, {}}, {padding10 + "3 \n"}, {0x2}},
        {43, kSmall, {{}, {}, Blocks(1, 10), Join(Blocks(1, 10), {909})}, {padding10 + "1 \n"}, {0x8}},
        {56, kSmall, {{}, {}, Blocks(1, 10), Blocks(1, 11)}, {"Reserved block array too small, need:11 blocks on DUT1 \n"}, {0x8}},
        // A bad EFS start: ID 9 fails it, 43 counts it, 56 does not test it.
        {9, kSmall, {{910}, {}, {}, Join(Blocks(1, 11), {910})}, {"Device FS Start block is bad on DUT 4.",
                                                                "Device FS Start block is bad on DUT 1."}, {0x1, 0x8}},
        {43, kSmall, {Join(Blocks(1, 9), {910}), Join(Blocks(1, 10), {910}), {}, {}}, {padding10 + "3 \n"}, {0x2}},
        {56, kSmall, {{910}, {}, {}, {}}, {}, {}},
        // Bad blocks above the EFS start: only the 6280 rule counts them.
        {9, kSmall, {Blocks(1000, 11), {}, {}, {}}, {}, {}},
        {43, kSmall, {Blocks(1000, 11), {}, {}, {}}, {}, {}},
        {56, kSmall, {Blocks(1000, 11), {}, {}, {}}, {"Reserved block array too small, need:11 blocks on DUT4 \n"}, {0x1}},
        // Defaults: padding 123 outlasts the 40-block limit; only block 1023 fails ID 9.
        {9, kDefaults, {Blocks(1, 40), {1023}, {}, {}}, {"Device FS Start block is bad on DUT 3."}, {0x2}},
        {56, kDefaults, {Blocks(1, 40), {1023}, {}, {}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ID " << c.id << " log " << (c.log.empty() ? "" : c.log[0]));
        BuildEfs(c.id, c.efs);
        // Every case starts with four active sockets and an empty failure record, so a socket
        // failed earlier cannot affect the next expectation.
        SetActive(0xF);
        rig.state.failed_masks.clear();
        // False means that at least one socket is still usable, which holds for these cases even
        // where two fail.
        EXPECT_FALSE(PowerUp(c.lists));
        EXPECT_EQ(rig.state.evtlog, c.log);
        EXPECT_EQ(rig.state.failed_masks, c.failed);
    }
}

// PowerUp returns true once its last active socket has failed. Block 0 would map to itself on a
// good socket, so kNone there shows that the maps were not filled.
TEST_F(EfsScheme, NoSocketLeftLeavesTheMapsUnbuilt) {
    BuildEfs(9, kSmall);
    SetActive(0x1);
    EXPECT_TRUE(PowerUp({{910}, {}, {}, {}}));
    EXPECT_EQ(Map(0)[0], kNone);
    // The framework's own check comes first and stops the scheme's.
    BuildEfs(56, kSmall);
    SetActive(0x1);
    rig.state.failed_masks.clear();
    EXPECT_TRUE(PowerUp({{0}, {}, {}, {}}));
    EXPECT_EQ(rig.state.evtlog, std::vector<std::string>{"Block 0 is bad on Skt4"});
}

// Each entry breaks one rule and keeps the others: the first has boot size equal to the device
// start, which is allowed, and 2048 is the first number past the last block, 2047.
TEST_F(EfsScheme, RefusedSettings) {
    struct Case {
        Efs efs;
        std::string message;
    };
    const Case cases[] = {
        {{900, 1000, 900}, "Device FS start is less than the Image FS start."},
        {{950, 910, 910},
         "\"EFS: Boot/Code Partition Size\" 950 exceeds \"EFS: Device Start block\" 910: no room for the boot region"},
        {{900, 1023, 2048}, "\"EFS: Device Start block\" 2048 lies outside the 2048 device blocks"},
    };
    for (int id : {9, 43, 56})
        for (const Case& c : cases) {
            const auto r = RaisedBy([&] { BuildEfs(id, c.efs); });
            EXPECT_EQ(r.code, 553) << id;
            EXPECT_EQ(r.message, c.message) << id;
        }
    // Boot size equal to the EFS start leaves no padding and is accepted.
    BuildEfs(43, {910, 910, 910});
    EXPECT_FALSE(PowerUp({{}, {}, {}, {}}));
    EXPECT_EQ(Map(909)[0], 909u);
    EXPECT_EQ(Map(910)[0], 910u);
}

// Initialize reads the settings again on the same object. The default gap is 900 to 1022, 123
// blocks; values kept from the first build would give 900 to 909 and map 1022 to itself.
TEST_F(EfsScheme, AbsentSettingsTakeTheDefaultsAgain) {
    BadBlockMgr& m = BuildEfs(9, kSmall);
    rig.state.settings.erase("EFS: Boot/Code Partition Size");
    rig.state.settings.erase("EFS: Image Start block");
    rig.state.settings.erase("EFS: Device Start block");
    usage.clear();
    m.Initialize();
    EXPECT_EQ(Usage(1, 0), Blocks(900, 123));
    EXPECT_FALSE(PowerUp({{}, {}, {}, {}}));
    EXPECT_EQ(Map(1022)[0], kNone);
    EXPECT_EQ(Map(1023)[0], 1023u);
}

TEST_F(EfsScheme, EfsRegionPushedPastTheDeviceFailsOnlyItsSocket) {
    for (int id : {9, 43, 56}) {
        SCOPED_TRACE(id);
        rig.state.failed_masks.clear();
        SetActive(0xF);
        BuildEfs(id, {900, 1000, 1030});  // image block 2007 needs device block 2037 + bad blocks
        // DUT 1: eleven bad blocks in the EFS region push its last block to 2048.
        EXPECT_FALSE(PowerUp({{}, Blocks(1100, 11), {}, {}}));
        EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"EFS region pushed past the device end by bad blocks on DUT3 \n"}));
        EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x2}));
        EXPECT_EQ(Map(2006)[0], 2036u);
        EXPECT_EQ(Map(2006)[1], 2047u);
        EXPECT_EQ(Map(2007)[1], 2048u);  // the failed DUT's entry is handed back unchecked
    }
    // A socket still active with such an entry would have it refused.
    SetActive(0xF);
    const auto r = RaisedBy([&] { Map(2007); });
    EXPECT_EQ(r.code, 40);
    EXPECT_EQ(r.message, "Image block 2007 lands on block 2048 beyond the 2048 device blocks on Skt3");
}

// The debug text shows the order of destruction, derived class before base, and that ID 56 derives
// from the class of ID 9.
TEST_F(EfsScheme, DestructorsAndHostMemory) {
    for (int id : {9, 43, 56}) {
        BuildEfs(id, kSmall);
        mgr.reset(nullptr);
    }
    EXPECT_NE(rig.Debug().find("BBMgr_QualcommEFS: dtor\nBBMgr_Qualcomm: dtor\n"), std::string::npos);
    EXPECT_NE(rig.Debug().find("BBMgr_QualcommSkipEFS: dtor\nBBMgr_Qualcomm: dtor\n"), std::string::npos);
    EXPECT_NE(rig.Debug().find("BBMgr_Qualcomm6280EFS: dtor\nBBMgr_QualcommEFS: dtor\n"), std::string::npos);
    // A later Initialize keeps the maps; a failed allocation raises 553.
    const uint64_t start = allocs;
    BadBlockMgr& m = BuildEfs(9, kSmall);
    // The difference to start is the number of allocations one build makes. Initialize on a built
    // object must not add to it, since the maps are kept.
    const uint64_t built = allocs;
    m.Initialize();
    EXPECT_EQ(allocs, built);
    mgr.reset(nullptr);
    // Counted on from the current total, this makes the final allocation of the next build fail.
    // The 8192 bytes in the message are 2048 blocks of four bytes.
    fail_alloc_at = allocs + (built - start);  // the last map
    const auto r = RaisedBy([&] { BuildEfs(43, kSmall); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "HostMemoryAlloc of 8192 bytes failed");
}

}  // namespace
