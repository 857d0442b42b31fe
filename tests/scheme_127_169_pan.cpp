// PAN no-map schemes: boot-area geometry, the program list, the count
// checks of both schemes, the replacement map through the translation, the
// reserve error and inactive sockets.
#include "scheme_skip_rig.h"

namespace {

using ::testing::_;
using skiprig::Blocks;
using skiprig::RaisedBy;

class Pan : public skiprig::SchemeTest {};

TEST_F(Pan, Identity) {
    skiprig::ExpectIdentity(127, "PAN No Map style", "..\\BBMgr_PAN_No_Map");
    skiprig::ExpectIdentity(169, "PAN No Map Config style", "..\\BBMgr_PAN_No_Map_Config");
}

TEST_F(Pan, InitializeTakesReserveAndAboveOutOfTheProgramList) {
    for (int id : {127, 169}) {
        std::vector<uint32_t> cleared;
        EXPECT_CALL(rig.host, BlockUsageFlagSet(1, _, 0)).WillRepeatedly([&](int, uint32_t b, int) {
            cleared.push_back(b);
        });
        EXPECT_CALL(rig.host, BlockUsageCommit()).Times(0);
        BadBlockMgr& m = Build(id);
        EXPECT_EQ(cleared, Blocks(480, 2048 - 480));
        EXPECT_EQ(m.NumBlocksProgGet(), 480u);
        EXPECT_EQ(m.NumBlocksReadGet(), 480u);
        ::testing::Mock::VerifyAndClearExpectations(&rig.host);
    }
    EXPECT_EQ(Build(127, rig.Params(2048, 100, 40)).NumBlocksProgGet(), 100u);
}

TEST_F(Pan, MapThroughTranslation) {
    Build(127);
    EXPECT_FALSE(PowerUp({{5, 100}, {5, 100, 511}, {}, {}}));
    EXPECT_EQ(Map(5), (std::array<uint32_t, 4>{511, 510, 5, 5}));
    EXPECT_EQ(Map(100), (std::array<uint32_t, 4>{510, 509, 100, 100}));
    EXPECT_EQ(Map(6), (std::array<uint32_t, 4>{6, 6, 6, 6}));
    EXPECT_EQ(Map(479), (std::array<uint32_t, 4>{479, 479, 479, 479}));
}

TEST_F(Pan, CountChecks) {
    // 33 bad blocks: one in the data part, the rest above the boot area.
    std::vector<uint32_t> spread{7};
    for (uint32_t b : Blocks(600, 32)) spread.push_back(b);
    struct Case {
        int id;
        int allowed;  // -1: setting absent
        std::vector<std::string> log;
        std::vector<uint8_t> failed;
    };
    const Case cases[] = {
        {127, -1, {"Too many bad blocks in SKT3 (33 bad blks)"}, {0x2}},
        {169, -1, {}, {}},
        {169, 0, {"Too many bad blocks in Boot Storage Area of SKT3 (1 bad blks)"}, {0x2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.allowed);
        SetActive(0xF);
        rig.state.failed_masks.clear();
        if (c.allowed >= 0)
            rig.state.settings["# of Allowable Bad Blocks in Boot Area"] = static_cast<uint32_t>(c.allowed);
        else
            rig.state.settings.erase("# of Allowable Bad Blocks in Boot Area");
        Build(c.id, rig.Params(2048, 2048, 40));
        EXPECT_FALSE(PowerUp({{}, spread, {}, {}}));
        EXPECT_EQ(rig.state.evtlog, c.log);
        EXPECT_EQ(rig.state.failed_masks, c.failed);
        // A failed socket keeps its blocks in place; an active one is remapped.
        EXPECT_EQ(Map(7)[1], c.failed.empty() ? 511u : 7u);
    }
}

TEST_F(Pan, ReserveExhaustedOnActiveSocketOnly) {
    const std::vector<uint32_t> data33 = Blocks(10, 33);  // the 33rd replacement would be block 479
    rig.state.settings["# of Allowable Bad Blocks in Boot Area"] = 40;
    Build(169);
    const skiprig::Raised r = RaisedBy([&] { PowerUp({{}, {}, {}, data33}); });
    EXPECT_EQ(r.code, 40);
    EXPECT_EQ(r.message, "Too many bad blocks in Device");
    EXPECT_EQ(r.file, "..\\BBMgr_PAN_No_Map_Config");

    // The same chip in a socket the host has disabled, or one the count check fails.
    SetActive(0x7);
    Build(169);
    EXPECT_FALSE(PowerUp({{}, {}, {}, data33}));
    EXPECT_EQ(Map(10)[3], 10u);
    SetActive(0xF);
    rig.state.failed_masks.clear();
    Build(127);
    EXPECT_FALSE(PowerUp({{}, {}, {}, data33}));
    EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x8});
    EXPECT_EQ(Map(42)[3], 42u);
}

TEST_F(Pan, GeometryNotInTheTable) {
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.page_words = 4096;
    p.pages_per_block = 32;
    for (int id : {127, 169}) {
        const skiprig::Raised r = RaisedBy([&] { Build(id, p); });
        EXPECT_EQ(r.code, 40);
        EXPECT_EQ(r.message, "Device with these parameters is not found in table");
    }
    p.page_words = 512;
    EXPECT_EQ(Build(127, p).NumBlocksProgGet(), 992u);  // 1024 - 32
}

}  // namespace
