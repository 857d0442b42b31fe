// QMP partition model (ID 26): settings and their errors, the program-list
// gap rule, the per-socket partition maps and the special mark table.
#include <algorithm>
#include <set>

#include "partition_qmp_rig.h"
#include "support/skip_oracle.h"

using namespace qmprig;
using skiprig::RaisedBy;

namespace {

class Qmp26 : public QmpTest {
protected:
    // A small device of 64 blocks, so whole maps and program lists can be compared entry by entry.
    BadBlockMgr& Small() { return Build(26, rig.Params(64, 64, 16)); }
};


}  // namespace

TEST_F(Qmp26, GapRuleClearsEverythingOutsideThePartitionsData) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::vector<std::vector<int64_t>> stretches;  // per partition index 15 .. 0, each ended by a commit
    };
    std::vector<Part> sixteen;
    for (uint32_t n = 0; n < 16; ++n) sixteen.push_back({4 * n, 4 * n + 3, 2});
    std::vector<std::vector<int64_t>> sixteen_cleared;
    for (uint32_t n = 16; n-- > 0;) sixteen_cleared.push_back(n ? Down(4 * n, 4 * n - 2) : std::vector<int64_t>{});
    // Partition 16's tail comes first, before its own gap.
    sixteen_cleared[0].insert(sixteen_cleared[0].begin(), {63, 62});

    std::vector<std::vector<int64_t>> three(16);
    three[12] = Down(64, 52);  // index 3, unused after a used one: the tail
    three[13] = Down(40, 35);
    three[14] = Down(20, 14);
    three[15] = Down(4, 0);

    const Case cases[] = {
        {"none used", {}, std::vector<std::vector<int64_t>>(16)},
        {"three used", {{4, 19, 10}, {20, 39, 15}, {40, 59, 12}}, three},
        {"all sixteen", sixteen, sixteen_cleared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usage.clear();
        Parts(c.parts);
        Small();
        std::vector<int64_t> want;
        for (const auto& s : c.stretches) {
            want.insert(want.end(), s.begin(), s.end());
            want.push_back(kCommit);
        }
        EXPECT_EQ(usage, want);
    }
}

TEST_F(Qmp26, GapCountsAreKeptPerPartition) {
    Parts({{4, 19, 10}, {20, 39, 15}, {40, 59, 12}});
    Small();
    // Each count covers the blocks cleared before that partition: 0 to 3, 14 to 19 and 35 to 39.
    // Index 3 is the first unused one and holds the tail, 52 to 63, which is 12 blocks; the others
    // are 0.
    const uint32_t want[16] = {4, 6, 5, 12};
    EXPECT_TRUE(std::equal(want, want + 16, Qmp().m_part_gap));
}

// Setting names count partitions from 1 to 16, while the log and the arrays count from 0. A
// setting is required even for an unused partition, and an End of 65 exceeds the 64 device blocks.
TEST_F(Qmp26, SettingErrors) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        const char* missing;  // setting removed, or null
        const char* message;
    };
    const Case cases[] = {
        {"missing end", {{1, 10, 5}, {11, 20, 5}, {21, 30, 5}}, "QMP Partition 3 End",
         "Missing parameter: QMP Partition 3 End"},
        {"missing for an unused partition", {}, "QMP Partition 16 Length", "Missing parameter: QMP Partition 16 Length"},
        {"end past the device", {{1, 10, 5}, {11, 65, 5}}, nullptr, "Partition End Address exceeds device size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usage.clear();
        rig.state.settings.clear();
        Parts(c.parts);
        if (c.missing) rig.state.settings.erase(c.missing);
        const skiprig::Raised r = RaisedBy([&] { Small(); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, c.message);
        // Settings are read and checked before anything else happens, so a refused build leaves
        // neither cleared blocks nor allocated maps.
        EXPECT_TRUE(usage.empty()) << "no program-list change before the settings are whole";
        EXPECT_EQ(allocs, 0u) << "no map allocated";
    }
}

TEST_F(Qmp26, EndCheckStopsReadingLaterPartitions) {
    Parts({{1, 65, 5}});
    std::vector<std::string> asked;
    // Answers from the same settings map and also records the order of the names asked for.
    ON_CALL(rig.host, SFValueGet(::testing::_, ::testing::_))
        .WillByDefault(::testing::Invoke([&](const char* name, uint32_t* v) {
            asked.emplace_back(name);
            auto it = rig.state.settings.find(name);
            if (it == rig.state.settings.end()) return 0;
            *v = it->second;
            return 1;
        }));
    EXPECT_EQ(RaisedBy([&] { Small(); }).code, 553);
    // End 65 is already too large, but it is judged after the Length of the same partition has
    // been read and before partition 2 is touched.
    EXPECT_EQ(asked.back(), "QMP Partition 1 Length");
}

// These values get through Initialize and are caught when PowerUp builds the maps. End 64 equals
// the device size, but the last block is 63. Start 0x80000000 is negative as a signed number and
// fails the other check.
TEST_F(Qmp26, MapBuildRejectsEndsAndStartsOutsideTheDevice) {
    struct Case {
        Part part;
        const char* message;
    };
    const Case cases[] = {
        {{10, 64, 5}, "assert failed: endPart<m_dev_blocks"},  // End = device blocks passes Initialize
        {{10, kNone, 5}, "assert failed: endPart<m_dev_blocks"},
        {{0x80000000u, 20, 5}, "assert failed: logBlock>=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Parts({c.part});
        // Called outside RaisedBy on purpose: an error here would show that the values are refused
        // earlier than expected.
        Small();
        const skiprig::Raised r = RaisedBy([&] { PowerUp({{}, {}, {}, {}}); });
        EXPECT_EQ(r.code, 32);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.file, "..\\BBMgr_QualcommMPF");
    }
}

// The program and read counts stay at 64 although no block has a device block behind it; the kNone
// entries alone carry that.
TEST_F(Qmp26, AllUnusedMapsNothing) {
    Parts({});
    Small();
    EXPECT_EQ(mgr->NumBlocksProgGet(), 64u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 64u);
    EXPECT_FALSE(PowerUp({{5}, {}, {}, {}}));
    for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(MapOf(d), std::vector<uint32_t>(64, kNone)) << d;
}

TEST_F(Qmp26, EachSocketSkipsItsBadBlocksInsideEachPartition) {
    const std::vector<Part> parts = {{1, 20, 15}, {21, 40, 10}, {45, 60, 8}};
    Parts(parts);
    Small();
    const std::vector<uint32_t> bad[4] = {
        {3, 5, 25},           // spread over two partitions
        {},                   // clean
        {2, 3, 4, 5, 6},      // exactly the spare room of partition 1
        {42, 43, 61, 62},     // outside every partition
    };
    EXPECT_FALSE(PowerUp(bad));
    EXPECT_TRUE(rig.state.failed_masks.empty());
    for (uint32_t d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        std::vector<uint32_t> want(64, kNone);
        for (uint32_t n : {0u, 1u, 2u})
            for (uint32_t k = parts[n].start; k <= parts[n].end; ++k)
                want[k] = skiporacle::Place(bad[d], k, parts[n].start);
        EXPECT_EQ(MapOf(d), want);
        EXPECT_EQ(Qmp().m_part_bad_cnt[d][0], d == 0 ? 2u : d == 2 ? 5u : 0u);
    }
    // The spot checks the oracle is meant to give.
    EXPECT_EQ(Map(4), (std::array<uint32_t, 4>{6, 4, 9, 4}));
    EXPECT_EQ(Map(26), (std::array<uint32_t, 4>{27, 26, 26, 26}));
    EXPECT_EQ(Map(0), (std::array<uint32_t, 4>{kNone, kNone, kNone, kNone}));
    EXPECT_EQ(Map(41), (std::array<uint32_t, 4>{kNone, kNone, kNone, kNone}));
}

// DUT 2 has eleven bad blocks where partition 2 has 20 - 10 = 10 spare, so each of the two sockets
// is one block short. The other two are not affected.
TEST_F(Qmp26, ShortPartitionFailsOnlyThatSocketAndStillMaps) {
    Parts({{1, 20, 15}, {21, 40, 10}});
    Small();
    // DUT 0 (socket 4): six bad blocks where five are spare; DUT 2 short in partition 2.
    const std::vector<uint32_t> bad[4] = {{2, 3, 4, 5, 6, 7}, {}, {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}, {}};
    bbrig::BBMgrRig::ReportLists(*mgr.get(), bad);
    rig.state.evtlog.clear();
    EXPECT_FALSE(mgr->BadBlocksReadNotify());
    // The number in the message is the partition index from 0, so the second partition is reported
    // as partition 1.
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Not enough blocks in partition 0 on SKT 4 \n",
                                                          "Not enough blocks in partition 1 on SKT 2 \n"}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1, 0x4}));
    // The map is built all the same; the last logical blocks run past End.
    EXPECT_EQ(Map(1)[0], 1u);
    EXPECT_EQ(Map(2)[0], 8u);
    // Logical 20 plus six bad blocks gives 26, which lies in the range of the next partition.
    // Failing the socket is what marks this map as unusable.
    EXPECT_EQ(Map(20)[0], 26u);
    EXPECT_EQ(Map(40)[2], 51u);
    EXPECT_EQ(Map(21)[1], 21u);
}

TEST_F(Qmp26, MapsAreRebuiltFromTheCurrentLists) {
    Parts({{1, 20, 15}});
    Small();
    EXPECT_FALSE(PowerUp({{3}, {}, {}, {}}));
    EXPECT_EQ(Map(3)[0], 4u);
    EXPECT_FALSE(PowerUp({{}, {}, {}, {2}}));
    // DUT 0 no longer has block 3 bad, so its entry goes back to 3 while DUT 3 now moves to 4. The
    // count must restart from 0 as well, not add up over chips.
    EXPECT_EQ(Map(3), (std::array<uint32_t, 4>{3, 3, 3, 4}));
    EXPECT_EQ(Qmp().m_part_bad_cnt[0][0], 0u);
}

TEST_F(Qmp26, NoMapBuiltWhenTheBaseChecksLeaveNoSocket) {
    Parts({{1, 20, 15}});
    Small();
    // Block 0 is bad on every socket, so the base checks fail all four and PowerUp returns true
    // before the map step.
    EXPECT_TRUE(PowerUp({{0}, {0}, {0}, {0}}));
    EXPECT_EQ(Qmp().m_blk_map_p[0][1], 0xA5A5A5A5u) << "map untouched";
}

TEST_F(Qmp26, SecondInitializeRereadsPartitionsAndKeepsBuffers) {
    Parts({{1, 20, 15}});
    rig.state.settings["Special BB Mark Valid"] = 1;
    rig.state.settings["Bad Block Marker Offset"] = 7;
    Small();
    uint32_t* map0 = Qmp().m_blk_map_p[0];
    const uint16_t* marks = mgr->GetSpecialBBmark();
    // The counter keeps running across calls, so an equal value after the second Initialize means
    // nothing was allocated again.
    const uint64_t before = allocs;
    Parts({{2, 30, 20}});
    rig.state.settings["Bad Block Marker Offset"] = 9;
    usage.clear();
    mgr->Initialize();
    EXPECT_EQ(allocs, before);
    EXPECT_EQ(Qmp().m_blk_map_p[0], map0);
    EXPECT_EQ(mgr->GetSpecialBBmark(), marks);
    // The offset setting is now 9, but the table keeps 5's place empty and 7 marked: it is built
    // on the first Initialize and reused afterwards.
    EXPECT_EQ(Marks(), MarkList(64, {0, 7}, SPBM_LOW_BYTE_ANY));
    // Sixteen commits, blocks 0 and 1 before the partition, and 22 to 63 after its data, which
    // runs from 2 for 20 blocks: 16 + 2 + 42 = 60.
    EXPECT_EQ(usage.size(), 16u + 2 + 64 - 22);
    EXPECT_FALSE(PowerUp({{}, {}, {}, {}}));
    EXPECT_EQ(Map(2)[0], 2u);
}

TEST_F(Qmp26, MarkTableFollowsPageSizeBusWidthAndSettings) {
    struct Case {
        const char* name;
        uint32_t page_words, spare_words;
        uint8_t width;
        uint32_t valid, offset, masks;
        std::vector<uint16_t> want;
    };
    // The table has one entry per spare byte, so 8 words on x16 give 16. Code 0 is always set and
    // 512-byte pages add 5. The extra offset and the masks count only when Valid is set, and the
    // masks change the code just on x16. A spare area that is too small is widened to the highest
    // code plus the end code: 2 or 7 entries.
    const Case cases[] = {
        {"x8 2048", 2048, 64, 8, 0, 0, 0, MarkList(64, {0}, SPBM_LOW_BYTE_ANY)},
        {"x8 2048 offset 5", 2048, 64, 8, 1, 5, 2, MarkList(64, {0, 5}, SPBM_LOW_BYTE_ANY)},
        {"x8 512", 512, 16, 8, 0, 0, 0, MarkList(16, {0, 5}, SPBM_LOW_BYTE_ANY)},
        {"x8 4096 offset without valid", 4096, 128, 8, 0, 9, 0, MarkList(128, {0}, SPBM_LOW_BYTE_ANY)},
        {"x16 512 masks 2", 256, 8, 16, 1, 2, 2, MarkList(16, {0, 2, 5}, SPBM_HIGH_BYTE_ANY)},
        {"x16 512 masks 1", 256, 8, 16, 1, 2, 1, MarkList(16, {0, 2, 5}, SPBM_LOW_BYTE_ANY)},
        {"x16 512 masks 3", 256, 8, 16, 1, 2, 3, MarkList(16, {0, 2, 5}, SPBM_WORD_ANY)},
        {"x16 512 masks without valid", 256, 8, 16, 0, 2, 2, MarkList(16, {0, 5}, SPBM_WORD_ANY)},
        {"x16 2048", 1024, 32, 16, 0, 0, 0, MarkList(64, {0}, SPBM_WORD_ANY)},
        // No spare area: still room for the codes and the end code.
        {"x8 2048 no spare", 2048, 0, 8, 0, 0, 0, MarkList(2, {0}, SPBM_LOW_BYTE_ANY)},
        {"x8 512 tiny spare", 512, 4, 8, 0, 0, 0, MarkList(7, {0, 5}, SPBM_LOW_BYTE_ANY)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state.settings.clear();
        Parts({});
        rig.state.settings["Special BB Mark Valid"] = c.valid;
        rig.state.settings["Bad Block Marker Offset"] = c.offset;
        rig.state.settings["Bad Block Mark Masks"] = c.masks;
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(64, 64, 16);
        p.page_words = c.page_words;
        p.spare_words = c.spare_words;
        p.data_width = c.width;
        Build(26, p);
        EXPECT_TRUE(mgr->HasSpecialBBmark());
        EXPECT_EQ(Marks(), c.want);
    }
}

TEST_F(Qmp26, MarkerOffsetOutsideTheTableIsRefusedUntilCorrected) {
    Parts({});
    rig.state.settings["Special BB Mark Valid"] = 1;
    // Offset 63 would fall on the end code in the last entry, so 62 is the highest one accepted.
    for (uint32_t bad_offset : {63u, 64u, 70000u}) {
        rig.state.settings["Bad Block Marker Offset"] = bad_offset;
        const skiprig::Raised r = RaisedBy([&] { Small(); });
        EXPECT_EQ(r.code, 553) << bad_offset;
        EXPECT_EQ(r.message, "Bad Block Marker Offset " + std::to_string(bad_offset) +
                                 " is outside the special bad-block mark table (64 entries)");
        // No table is left behind by a refused offset, so the later Initialize on the same manager
        // can still build it.
        EXPECT_EQ(mgr->GetSpecialBBmark(), nullptr);
    }
    rig.state.settings["Bad Block Marker Offset"] = 62;
    mgr->Initialize();
    EXPECT_EQ(Marks(), MarkList(64, {0, 62}, SPBM_LOW_BYTE_ANY));
}

TEST_F(Qmp26, OtherBusWidthIsRefused) {
    Parts({});
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(64, 64, 16);
    p.data_width = 32;
    // 512 words of four bytes keep the page at 2048 bytes, so the bus width is the one thing out
    // of line.
    p.page_words = 512;
    p.spare_words = 16;
    const skiprig::Raised r = RaisedBy([&] { Build(26, p); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "device data width specified niether 16 nor 8!?");
    EXPECT_NE(mgr->GetSpecialBBmark(), nullptr) << "kept for the destructor to free";
}

TEST_F(Qmp26, FailedHostAllocationRaises) {
    Parts({});
    // One map per DUT is allocated before the mark table, which makes the table the fifth request.
    for (uint64_t n : {1u, 4u, 5u}) {  // first map, last map, mark table
        SCOPED_TRACE(n);
        // The counter is not reset between rounds, so the failing request is set relative to its
        // current value.
        fail_alloc_at = allocs + n;
        EXPECT_EQ(RaisedBy([&] { Small(); }).code, 553);
    }
}

// PowerUp comes first so that the maps have been filled by the time they are released.
TEST_F(Qmp26, DestructorFreesAndSaysSo) {
    Parts({{1, 20, 15}});
    Small();
    PowerUp({{}, {}, {}, {}});
    mgr.reset(nullptr);
    EXPECT_NE(rig.Debug().find("BBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\n"), std::string::npos);
    // The fixture checks that every host block came back.
}
