// Thousand-logical-block zone schemes: placement inside zones, counts, the
// zone checks, the mark offset of ID 21 and the refusals.
#include <map>

#include "scheme_skip_rig.h"

namespace {

using skiprig::Blocks;
using skiprig::RaisedBy;

class Zone : public skiprig::SchemeTest {};

// Takes the first list by value and extends that copy, so the caller's list stays as it was. It is
// used to put bad blocks into two zones of one socket.
std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Zone, Identity) {
    skiprig::ExpectIdentity(21, "1000 Logical Block Skip", "..\\BBMgr_1000_Logical_Block_Skip");
    skiprig::ExpectIdentity(54, "1000 Logical Block Skip 2.0", "..\\BBMgr_1000_Logical_Block_Skip_2");
}

TEST_F(Zone, Placement) {
    struct Case {
        int id;
        std::vector<uint32_t> bad;  // DUT 2's list
        std::map<uint32_t, uint32_t> places;
    };
    // A zone is 1024 physical blocks. ID 21 places logical 0 to 1000 in zone 0, ID 54 only 0 to
    // 999. Bad blocks shift data within their own zone: with 10 and 1030 bad under ID 21, logical
    // 1006 starts at 1024 + 5 = 1029 and stays, 1007 would hit 1030 and moves to 1031, and block
    // 10 has no effect on either. In the last case bad block 1000 lies behind zone 0's data and
    // moves nothing.
    const Case cases[] = {
        {21, {}, {{0, 0}, {1000, 1000}, {1001, 1024}, {2000, 2023}}},
        {54, {}, {{999, 999}, {1000, 1024}, {1999, 2023}}},
        {21, {1024}, {{1001, 1025}, {1000, 1000}}},
        {21, {10, 1030}, {{1006, 1029}, {1007, 1031}, {10, 11}, {9, 9}}},
        {54, {1000, 1024, 1025}, {{999, 999}, {1000, 1026}, {998, 998}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        BadBlockMgr& m = Build(c.id);
        // Two zones give 1001 + 1000 blocks for ID 21 and 1000 + 1000 for ID 54.
        EXPECT_EQ(m.NumBlocksProgGet(), c.id == 21 ? 2001u : 2000u);
        EXPECT_EQ(m.NumBlocksReadGet(), m.NumBlocksProgGet());
        EXPECT_FALSE(PowerUp({{}, {}, c.bad, {}}));
        for (auto [l, p] : c.places) {
            const auto phys = Map(l);
            EXPECT_EQ(phys[2], p) << "logical " << l;
        }
    }
    // An image smaller than the device limits the counts.
    EXPECT_EQ(Build(54, rig.Params(2048, 1500, 40)).NumBlocksProgGet(), 1500u);
}

TEST_F(Zone, ZoneChecks) {
    struct Case {
        int id;
        std::vector<uint32_t> lists[4];
        std::vector<std::string> log;
        std::vector<uint8_t> failed;
    };
    // The cases sit on both sides of the limit: ID 21 accepts 22 bad blocks in zone 1 and refuses
    // 23, ID 54 accepts 24 and refuses 25. List index 1 appears as DUT2 in the log and as 0x2 in
    // the failure mask.
    const Case cases[] = {
        {21, {{}, Blocks(1024, 22), {}, {}}, {}, {}},
        {21, {{}, Blocks(1030, 23), Blocks(0 + 1, 23), {}},
         {"Too many bad blocks in DUT2 (Zone 1: 23 blks)", "Too many bad blocks in DUT3 (Zone 0: 23 blks)"},
         {0x2, 0x4}},
        {54, {Blocks(1024, 24), {}, {}, {}}, {}, {}},
        // Both zones over: one failure, for the first zone.
        {54, {{}, {}, {}, Join(Blocks(1, 25), Blocks(1100, 25))},
         {"Too many bad blocks in DUT4 (Zone 0: 25 blks)"}, {0x8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A case may have failed sockets, so all four are made active again and the recorded
        // failures dropped before the next one.
        SetActive(0xF);
        rig.state.failed_masks.clear();
        Build(c.id, rig.Params(2048, 2048, 60));
        EXPECT_FALSE(PowerUp(c.lists));
        EXPECT_EQ(rig.state.evtlog, c.log);
        EXPECT_EQ(rig.state.failed_masks, c.failed);
    }
    // The default checks come first and end the check when no socket is left.
    SetActive(0x1);
    rig.state.failed_masks.clear();
    Build(21);
    // The only active socket fails on block 0, so the call returns true and no zone message
    // follows in the log.
    EXPECT_TRUE(PowerUp({{0}, {}, {}, {}}));
    EXPECT_EQ(rig.state.evtlog, std::vector<std::string>{"Block 0 is bad on Skt4"});
}

TEST_F(Zone, FailedSocketTranslatesWithoutErrorActiveOneRaises) {
    // Logical 1999 is block 2023 on a good chip; 25 bad blocks before it give 2048, one past the
    // last block 2047.
    const std::vector<uint32_t> over = Blocks(1024, 25);  // pushes logical 1999 to 2048
    Build(54);
    // Only reports the lists, without the checks that PowerUp runs, so the overfull socket is
    // still active when Map is called and the translation has to raise.
    bbrig::BBMgrRig::ReportLists(*mgr.get(), {{}, over, {}, {}});
    const skiprig::Raised r = RaisedBy([&] { Map(1999); });
    EXPECT_EQ(r.code, 40);
    EXPECT_EQ(r.file, "..\\BBMgr_1000_Logical_Block_Skip_2");

    EXPECT_FALSE(PowerUp({{}, over, {}, {}}));
    EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x2});
    // After PowerUp has failed the socket, the same translation returns 2048 for it without
    // raising, and the other sockets get their normal block.
    EXPECT_EQ(Map(1999), (std::array<uint32_t, 4>{2023, 2048, 2023, 2023}));
}

TEST_F(Zone, MarkOffsetAndRefusals) {
    struct Case {
        int id;
        int marker;  // -1: setting absent
        uint32_t page_words;
        int code;    // at construction
        uint32_t offset;
    };
    // Code -1 means that construction must succeed. Marker 1 gives offset 53 only for ID 21 with
    // 2048-word pages; with 1024 words it is refused, and ID 54 keeps offset 0 whatever the
    // setting.
    const Case cases[] = {
        {21, 1, 2048, -1, 53}, {21, 2, 2048, -1, 0}, {21, -1, 2048, -1, 0},
        {21, 1, 1024, 553, 0}, {54, 1, 2048, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.marker << " " << c.page_words);
        if (c.marker >= 0)
            rig.state.settings["Bad Block Marker Offset"] = static_cast<uint32_t>(c.marker);
        else
            rig.state.settings.erase("Bad Block Marker Offset");
        // The settings outlive each loop pass, which is why the absent case above erases the entry
        // instead of just not writing it.
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
        p.page_words = c.page_words;
        const skiprig::Raised r = RaisedBy([&] { Build(c.id, p); });
        EXPECT_EQ(r.code, c.code);
        if (c.code < 0) {
            EXPECT_EQ(mgr->GetBadBlockMarkOffset(), c.offset);
        } else {
            EXPECT_EQ(r.message, "Invalid setting for \"BB Marker Offset\"");
        }
    }
    // Removed so that the refusal below can only come from the block count: 1000 blocks do not
    // fill even one 1024-block zone.
    rig.state.settings.erase("Bad Block Marker Offset");
    for (int id : {21, 54}) {
        const skiprig::Raised r = RaisedBy([&] { Build(id, rig.Params(1000, 1000, 20)); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, "Device does not contain the correct number of blocks for this method");
    }
}

}  // namespace
