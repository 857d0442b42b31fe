// QMP layout behind a header (IDs 115 and 182): settings and their errors,
// the program list, the per-socket maps with their checks and the mark list.
#include <algorithm>
#include <string>
#include <vector>

#include "partition_qmp_rig.h"
#include "schemes/partition/QmpOffsetModel.h"

using qmprig::kCommit;
using qmprig::kNone;
using qmprig::Part;
using skiprig::RaisedBy;

namespace {

// Builds schemes 115 and 182 on simulated host settings and checks what they report, map and
// serve. A test writes its settings with Parts, then calls Small or Build, which also runs
// Initialize, so settings errors are raised there. PowerUp then reports one bad-block list per
// socket and makes the scheme build its maps; Map and Page are read after that. Settings, event
// log and failure masks sit in the shared rig.state, so loops over a case table clear the settings
// before each row.
constexpr uint32_t kBlockUnits = 2112 * 64;  // one block of the image, spare included

// The QMP fixture (program-list recorder, host memory) with the settings of
// a counted partition table behind a header.
class Qmp21 : public qmprig::QmpTest {
protected:
    // Setting names carry the zero-based index of the partition. Existing entries are overwritten
    // but not removed, so a shorter list written after a longer one leaves the higher-numbered
    // settings behind unless the caller clears the map first. A header of 1 block becomes an
    // offset of 135168, a whole number of blocks; a test that wants another offset must overwrite
    // it after this call.
    void Parts(const std::vector<Part>& parts, uint32_t header_blocks = 0) {
        rig.state.settings["QMP Max Partitions"] = static_cast<uint32_t>(parts.size());
        rig.state.settings["QMP Data Offset"] = header_blocks * kBlockUnits;
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::string base = "QMP Partition " + std::to_string(i) + " ";
            rig.state.settings[base + "Start"] = parts[i].start;
            rig.state.settings[base + "End"] = parts[i].end;
            rig.state.settings[base + "Length"] = parts[i].length;
        }
    }
    // Device size and image size are the same here, so an image block beyond the device does not
    // arise from the parameters alone.
    BadBlockMgr& Small(int id, uint32_t blocks = 128) { return Build(id, rig.Params(blocks, blocks, 16)); }
    // Needs a built manager: the cast result is dereferenced without a check, so call it only
    // after Small or Build.
    QmpOffsetModel& Model() { return *dynamic_cast<QmpOffsetModel*>(mgr.get()); }

    // Hides the inherited Marks and supplies the list length of this model, so that tests can
    // compare the whole list.
    std::vector<uint16_t> Marks() { return QmpTest::Marks(QmpOffsetModel::kMarkEntries); }
};

std::vector<uint16_t> MarkList(std::vector<size_t> set, uint16_t code) { return qmprig::MarkList(64, set, code); }

}  // namespace

TEST_F(Qmp21, Identity) {
    skiprig::ExpectIdentity(115, "Qualcomm Multiple Partition v2.1", "..\\BBMgr_QualcommMPF_21");
    skiprig::ExpectIdentity(182, "NComputing L300 0.4", "..\\BBMgr_NC_L300_04");
}

TEST_F(Qmp21, HeaderAndBlocksOutsideTheDataLeaveTheProgramList) {
    // One header block; data of partition 0 in image blocks 1 to 6, of
    // partition 2 in 41 to 45; the unused partition 1 changes nothing.
    Parts({{0, 19, 6}, {kNone, 30, 9}, {40, 59, 5}}, 1);
    Small(115, 64);
    // The expected record starts with a 0 entry of its own. Block 0 is the header and lies outside
    // both data ranges, so the loop adds a second 0 right behind it. The order of the entries is
    // compared too, with the commit last.
    std::vector<int64_t> want = {0};
    for (uint32_t k = 0; k < 64; ++k)
        if (!(k >= 1 && k <= 6) && !(k >= 41 && k <= 45)) want.push_back(k);
    want.push_back(kCommit);
    EXPECT_EQ(usage, want);
    EXPECT_EQ(Model().m_data_offset_blocks, 1u);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 64u);
}

TEST_F(Qmp21, OnlyTheCountedPartitionsAreRead) {
    Parts({{0, 9, 5}, {10, 19, 5}});
    rig.state.settings.erase("QMP Partition 2 Start");  // never asked for
    // Keeps the names in the order of the requests, which is what the final comparison checks.
    std::vector<std::string> asked;
    // Must be installed before Small, because the settings are read while the manager is being
    // built.
    ON_CALL(rig.host, SFValueGet(::testing::_, ::testing::_))
        .WillByDefault(::testing::Invoke([&](const char* name, uint32_t* v) {
            asked.emplace_back(name);
            auto it = rig.state.settings.find(name);
            // An absent setting is answered with 0 and leaves *v untouched; 1 means the value was
            // written.
            if (it == rig.state.settings.end()) return 0;
            *v = it->second;
            return 1;
        }));
    Small(115);
    // Other settings are read before the partitions, so the comparison starts at the first
    // partition name and covers two partitions of three names each.
    const auto first = std::find(asked.begin(), asked.end(), "QMP Partition 0 Start");
    ASSERT_NE(first, asked.end());
    EXPECT_EQ(std::vector<std::string>(first, first + 6),
              (std::vector<std::string>{"QMP Partition 0 Start", "QMP Partition 0 End", "QMP Partition 0 Length",
                                        "QMP Partition 1 Start", "QMP Partition 1 End", "QMP Partition 1 Length"}));
}

TEST_F(Qmp21, SettingErrors) {
    struct Case {
        const char* name;
        int id;
        std::vector<Part> parts;
        uint32_t header_blocks;
        const char* change;  // setting removed ("-name") or set to `value`
        uint32_t value;
        const char* message;
    };
    const Case cases[] = {
        {"no partitions", 115, {}, 0, nullptr, 0, "Image Error: Number of Partitions set to 0."},
        {"count missing", 115, {{0, 9, 5}}, 0, "-QMP Max Partitions", 0, "Missing parameter: QMP Max Partitions"},
        {"offset missing", 182, {{0, 9, 5}}, 0, "-QMP Data Offset", 0, "Missing parameter: QMP Data Offset"},
        {"offset not whole blocks", 115, {{0, 9, 5}}, 0, "QMP Data Offset", 1000,
         "This algorithm only supports data beginning at a block offset."},
        {"partition setting missing", 115, {{0, 9, 5}, {10, 19, 5}}, 0, "-QMP Partition 1 End", 0,
         "Missing parameter: QMP Partition 1 End"},
        {"end past the device", 182, {{0, 9, 5}, {10, 129, 5}}, 0, nullptr, 0,
         "Partition End Address exceeds device size."},
        {"header beyond the spare room", 115, {{0, 9, 5}, {10, 19, 8}}, 3, nullptr, 0,
         "QMP Partition 1: its spare room of 2 blocks cannot take the header of 3 blocks"},
        {"115 data longer than its region", 115, {{0, 4, 8}}, 0, nullptr, 0,
         "QMP Partition 0: Length of 8 blocks exceeds the partition's 5 blocks"},
        {"182 data longer than the one-to-one partition 0", 182, {{0, 4, 8}, {5, 9, 4}, {10, 19, 5}}, 0, nullptr,
         0, "QMP Partition 0: Length of 8 blocks exceeds the partition's 5 blocks"},
        {"partition 0 unused on 182", 182, {{kNone, 9, 5}, {10, 19, 5}}, 0, nullptr, 0,
         "Partition 0 is unused: this scheme places partition 0 one to one and needs it"},
        {"mark position on the end code", 115, {{0, 9, 5}}, 0, "BB Mark position", 63,
         "BB Mark position 63 is outside the special bad-block mark list (64 entries)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state.settings.clear();
        Parts(c.parts, c.header_blocks);
        if (c.change && c.change[0] == '-')
            rig.state.settings.erase(c.change + 1);
        else if (c.change)
            rig.state.settings[c.change] = c.value;
        const skiprig::Raised r = RaisedBy([&] { Small(c.id); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, c.message);
    }
}

// The limit itself is allowed: 10 blocks less 8 of data leave 2, just enough for the header of 2.
// The last data block has image number 2 + 10 + 7 = 19 and lands on device block 17, since the
// header shifts image numbers but takes no device block.
TEST_F(Qmp21, HeaderExactlyFillingTheSpareRoomIsAccepted) {
    Parts({{0, 9, 5}, {10, 19, 8}}, 2);
    Small(115);
    EXPECT_FALSE(PowerUp({{}, {}, {}, {}}));
    EXPECT_EQ(Map(2 + 10 + 7)[0], 17u) << "last data block of partition 1";
}

// Where each scheme puts the data blocks, per DUT, in one table.
TEST_F(Qmp21, MapsPerScheme) {
    // One image block and the device block expected for it on each of the four sockets, in the
    // order of the bad-block lists.
    struct Spot {
        uint32_t logical;
        std::array<uint32_t, 4> phys;
    };
    struct Case {
        const char* name;
        int id;
        std::vector<Part> parts;
        uint32_t header_blocks;
        std::vector<uint32_t> bad[4];
        std::vector<Spot> spots;
    };
    // In the first row, bad blocks 3 and 50 on the first socket shift image block 3 to 4 and image
    // block 49 to 51, while bad block 0x70 on the third lies past the partition and moves nothing.
    // The two rows with bad block 9 differ only in the scheme: image block 11 is the first of
    // partition 1, and 115 puts it on 10 where 182 puts it on 11. In the one-to-one rows a bad
    // block leaves a hole and its neighbours stay where they are.
    const Case cases[] = {
        {"115 without header",
         115,
         {{0, 99, 95}},
         0,
         {{3, 50}, {}, {0x70}, {}},
         {{3, {4, 3, 3, 3}}, {49, {51, 49, 49, 49}}, {93, {95, 93, 93, 93}}}},
        {"115 one header block",
         115,
         {{0, 99, 90}},
         1,
         {{3}, {}, {0x70}, {}},
         // Image block 1 is device block 0; the header's own entry has no block.
         {{1, {0, 0, 0, 0}}, {4, {4, 3, 3, 3}}, {90, {90, 89, 89, 89}}, {0, {kNone, kNone, kNone, kNone}}}},
        {"115 a bad block just below the partition does not push its walk",
         115,
         {{0, 9, 5}, {10, 19, 5}},
         1,
         {{9}, {}, {}, {}},
         {{11, {10, 10, 10, 10}}, {15, {14, 14, 14, 14}}}},
        {"182 bad block just below the partition pushes its walk",
         182,
         {{0, 9, 5}, {10, 19, 5}},
         1,
         {{9}, {}, {}, {}},
         {{11, {11, 10, 10, 10}}, {15, {15, 14, 14, 14}}}},
        {"182 partition 0 one to one with a hole",
         182,
         {{0, 9, 9}, {10, 19, 5}},
         0,
         {{4}, {}, {4, 12}, {}},
         {{4, {kNone, 4, kNone, 4}}, {9, {9, 9, 9, 9}}, {12, {12, 12, 13, 12}}}},
        {"182 partition 0 behind a header",
         182,
         {{0, 9, 5}, {10, 19, 5}},
         2,
         {{3}, {}, {}, {}},
         {{0, {kNone, kNone, kNone, kNone}}, {2, {0, 0, 0, 0}}, {5, {kNone, 3, 3, 3}}, {6, {4, 4, 4, 4}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state.settings.clear();
        Parts(c.parts, c.header_blocks);
        Small(c.id);
        EXPECT_FALSE(PowerUp(c.bad));
        EXPECT_TRUE(rig.state.failed_masks.empty());
        for (const Spot& s : c.spots) EXPECT_EQ(Map(s.logical), s.phys) << "logical " << s.logical;
        // Image block 200 is past the 128 blocks of the device, so no socket may have a place for
        // it.
        EXPECT_EQ(Map(200), (std::array<uint32_t, 4>{kNone, kNone, kNone, kNone}));
    }
}

TEST_F(Qmp21, ShortPartitionsAndBlockSevenFailTheSocket) {
    struct Case {
        const char* name;
        int id;
        std::vector<Part> parts;
        std::vector<uint32_t> bad[4];
        std::vector<std::string> lines;
        std::vector<uint8_t> masks;
        struct {
            uint32_t logical, dut, phys;
        } spot;
    };
    const Case cases[] = {
        {"spare room used up exactly, then one more",
         115,
         {{0, 9, 7}, {10, 19, 7}},
         {{1, 2, 3}, {11, 12, 13, 14}, {}, {}},
         {"Not enough blocks in partition 1 on DUT3 \n"},
         {0x2},
         {11, 1, 15}},
        {"182 block 7 once per walked partition",
         182,
         {{0, 9, 5}, {10, 19, 5}, {kNone, 0, 0}, {20, 29, 5}, {30, 39, 5}},
         {{}, {7}, {}, {}},
         {"Block#7 is bad on DUT3 \n", "Block#7 is bad on DUT3 \n", "Block#7 is bad on DUT3 \n"},
         {0x2, 0x2, 0x2},
         {7, 1, kNone}},
        {"182 block 7 without a walked partition",
         182,
         {{0, 19, 5}},
         {{7}, {}, {}, {}},
         {},
         {},
         {8, 0, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state.settings.clear();
        rig.state.failed_masks.clear();
        SetActive(0xF);
        Parts(c.parts);
        Small(c.id);
        bbrig::BBMgrRig::ReportLists(*mgr.get(), c.bad);
        rig.state.evtlog.clear();
        EXPECT_FALSE(mgr->BadBlocksReadNotify());
        EXPECT_EQ(rig.state.evtlog, c.lines);
        EXPECT_EQ(rig.state.failed_masks, c.masks);
        // The map is built all the same for a failed socket.
        EXPECT_EQ(Map(c.spot.logical)[c.spot.dut], c.spot.phys);
    }
}

TEST_F(Qmp21, MapBuildRejectsEndsAndStartsOutsideTheDevice) {
    struct Case {
        int id;
        Part first;
        const char* message;
    };
    // With 128 blocks the last valid end is 127. Start 0x80000000 is negative as a signed 32-bit
    // number, which is what the second assertion catches.
    const Case cases[] = {
        {115, {10, 128, 5}, "assert failed: endPart<m_dev_blocks"},
        {115, {0x80000000u, 20, 5}, "assert failed: logBlock>=0"},
        {182, {0, 128, 5}, "assert failed: endPart<m_dev_blocks"},  // the one-to-one partition too
        {182, {0, kNone, 5}, "assert failed: endPart<m_dev_blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        rig.state.settings.clear();
        Parts({c.first});
        // Stands outside RaisedBy on purpose: Initialize accepts these values, even an end of 128,
        // and the assertion comes only with the map build in PowerUp.
        Small(c.id);
        const skiprig::Raised r = RaisedBy([&] { PowerUp({{}, {}, {}, {}}); });
        EXPECT_EQ(r.code, 32);
        EXPECT_EQ(r.message, c.message);
    }
}

// A configured position is added to the default entry and does not replace it. On a 16-bit bus 115
// halves the position, rounding down, so 125 gives entry 62, while 182 uses it as it stands. On 8
// bits the default entry depends on the page size: 0 for 2048, 5 for 512.
TEST_F(Qmp21, MarkListByBusWidthAndPosition) {
    struct Case {
        const char* name;
        int id;
        uint32_t page_words, spare_words;
        uint8_t width;
        int64_t position;  // -1 = setting absent
        std::vector<uint16_t> want;
    };
    const Case cases[] = {
        {"x8 2048 default", 115, 2048, 64, 8, -1, MarkList({0}, SPBM_LOW_BYTE_ANY)},
        {"x8 2048 position 10", 182, 2048, 64, 8, 10, MarkList({0, 10}, SPBM_LOW_BYTE_ANY)},
        {"x8 512 default", 115, 512, 16, 8, -1, MarkList({5}, SPBM_LOW_BYTE_ANY)},
        {"x8 512 position 0", 115, 512, 16, 8, 0, MarkList({0, 5}, SPBM_LOW_BYTE_ANY)},
        {"x16 position 10 halved", 115, 1024, 32, 16, 10, MarkList({0, 5}, SPBM_WORD_ANY)},
        {"x16 position 10 as set", 182, 1024, 32, 16, 10, MarkList({0, 10}, SPBM_WORD_ANY)},
        {"x16 position 125 halved", 115, 1024, 32, 16, 125, MarkList({0, 62}, SPBM_WORD_ANY)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state.settings.clear();
        Parts({{0, 9, 5}});
        // The signed 64-bit field keeps -1 apart from position 0, which is a real setting and adds
        // an entry.
        if (c.position >= 0) rig.state.settings["BB Mark position"] = static_cast<uint32_t>(c.position);
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(64, 64, 16);
        p.page_words = c.page_words;
        p.spare_words = c.spare_words;
        p.data_width = c.width;
        Build(c.id, p);
        EXPECT_TRUE(mgr->HasSpecialBBmark());
        EXPECT_EQ(Marks(), c.want);
    }
}

TEST_F(Qmp21, RefusedMarkPositionIsBuiltOnceCorrected) {
    Parts({{0, 9, 5}});
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(64, 64, 16);
    p.page_words = 1024;
    p.spare_words = 32;
    p.data_width = 16;
    rig.state.settings["BB Mark position"] = 126;  // halved: 63, the end code's entry
    // Scheme 182 does not halve the position, so for it 126 is beyond the 64 entries altogether;
    // both schemes refuse it for their own reason.
    EXPECT_EQ(RaisedBy([&] { Build(182, p); }).code, 553);
    EXPECT_EQ(RaisedBy([&] { Build(115, p); }).code, 553);
    // The manager outlives its failed Initialize and must not expose a half-built list.
    EXPECT_EQ(mgr->GetSpecialBBmark(), nullptr);
    rig.state.settings["BB Mark position"] = 124;
    // Runs on the manager of scheme 115, the last one built. The order of the two builds matters,
    // since 182 would take 124 unhalved and refuse it again.
    mgr->Initialize();
    EXPECT_EQ(Marks(), MarkList({0, 62}, SPBM_WORD_ANY));
}

TEST_F(Qmp21, OtherBusWidthIsRefused) {
    Parts({{0, 9, 5}});
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(64, 64, 16);
    p.data_width = 32;
    p.page_words = 512;
    p.spare_words = 16;
    const skiprig::Raised r = RaisedBy([&] { Build(115, p); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "device data width specified niether 16 nor 8!?");
}

// Initialize may run again with other settings. It must take over the new partition count yet
// reuse the map buffers, so neither the allocation count nor the first map's address may change.
// Bad block 31 then moves image block 31 to 32 on the last socket, which shows that the new
// partition is in use.
TEST_F(Qmp21, SecondInitializeKeepsBuffersAndDestructorFreesThem) {
    Parts({{0, 19, 10}});
    Small(182);
    uint32_t* map0 = Model().m_blk_map_p[0];
    const uint64_t before = allocs;
    Parts({{0, 29, 10}, {30, 39, 5}});
    mgr->Initialize();
    EXPECT_EQ(allocs, before);
    EXPECT_EQ(Model().m_blk_map_p[0], map0);
    EXPECT_EQ(Model().m_part_count, 2u);
    EXPECT_FALSE(PowerUp({{}, {}, {}, {31}}));
    EXPECT_EQ(Map(31)[3], 32u);
    mgr.reset(nullptr);
    // The derived destructor logs first and the base one directly after it.
    EXPECT_NE(rig.Debug().find("BBMgr_NC_L300_04: dtor\nBBMgr_Qualcomm: dtor\n"), std::string::npos);
}

TEST_F(Qmp21, FailedHostAllocationRaises) {
    Parts({{0, 9, 5}});
    for (uint64_t n : {1u, 4u, 5u}) {  // first map, last map, mark list
        SCOPED_TRACE(n);
        // The limit is an absolute allocation number, so it is set relative to the running count
        // in each round. A build allocates four maps and then the mark list, hence 1, 4 and 5.
        fail_alloc_at = allocs + n;
        EXPECT_EQ(RaisedBy([&] { Small(115); }).code, 553);
    }
}

// Bad block 4 lies in the one-to-one partition and has no substitute, so the second socket gets a
// null pointer. That forces the per-socket mode, in which the others still receive the image page;
// block 5 has a place everywhere and needs only the common mode.
TEST_F(Qmp21, HoleOfThePlacedPartitionGetsNoPageOnThatSocket) {
    Parts({{0, 9, 9}, {10, 19, 5}});
    Small(182);
    EXPECT_FALSE(PowerUp({{}, {4}, {}, {}}));
    const PageData hole = Page(4, 2);
    EXPECT_EQ(hole.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(hole.ptr[1], nullptr);
    for (int d : {0, 2, 3}) EXPECT_TRUE(IsImagePage(hole.ptr[d], 2)) << d;
    const PageData whole = Page(5, 2);
    EXPECT_EQ(whole.mode, BadBlockMgr::DATA_MODE_COMMON);
    for (int d = 0; d < 4; ++d) EXPECT_TRUE(IsImagePage(whole.ptr[d], 2)) << d;
}
