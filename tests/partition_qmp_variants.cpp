// The QMP family members besides ID 26: what each changes (setting names,
// shortage line, destructor line, program-list rule, mark table), and the
// erased-page rule of ID 153.
#include "partition_qmp_rig.h"

using namespace qmprig;
using skiprig::RaisedBy;

namespace {

// Fixture for tests that build several family members in a row. The rig, its settings and the
// recorded sequences outlive each build, so a test that loops over members must clear or refill
// whatever an earlier member could have left behind.
class QmpFamily : public QmpTest {
protected:
    // The program-list expectations below rely on this small geometry: the highest block cleared
    // there is 63.
    BadBlockMgr& Small(int id) { return Build(id, rig.Params(64, 64, 16)); }

    void RecordAsked() {
        // Replaces the host's lookup of settings. It must be called before the member is built,
        // because building is what reads the settings.
        ON_CALL(rig.host, SFValueGet(::testing::_, ::testing::_))
            .WillByDefault(::testing::Invoke([this](const char* name, uint32_t* v) {
                // The name is recorded before the lookup, so a setting that turns out to be
                // missing still ends up as the last entry.
                asked.emplace_back(name);
                auto it = rig.state.settings.find(name);
                // A missing setting returns 0 and leaves the caller's value as it was.
                if (it == rig.state.settings.end()) return 0;
                *v = it->second;
                return 1;
            }));
    }
    // Setting names in the order the scheme asked for them, repeats included.
    std::vector<std::string> asked;
};

}  // namespace

// Each member gets the same partitions and bad blocks, so the cases differ only in setting prefix,
// shortage line and destructor lines. Partition 2 is blocks 11 to 20 with 8 data blocks. Three bad
// blocks leave 7 good ones, one too few, and the log line calls it partition 1 because it counts
// from 0.
TEST_F(QmpFamily, EachMemberMapsItsOwnSettingsAndNamesItself) {
    struct Case {
        int id;
        const char* prefix;
        const char* short_line;
        const char* dtor_lines;
    };
    // The destructor lines run from the derived class to the base, so they also pin the class
    // chain: 219 and 231 print the BBMgr_QualcommMPF line between their own line and the base
    // line.
    const Case cases[] = {
        {26, "QMP", "Not enough blocks in partition 1 on SKT 3 \n", "BBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\n"},
        {217, "QMP", "Not enough blocks in partition 1 on SKT 3 \n", "BBMgr_Skip_MPF_OMAP: dtor\nBBMgr_Qualcomm: dtor\n"},
        {105, "QMP", "Not enough blocks in partition 1 on DUT3 \n", "BBMgr_Marvell: dtor\nBBMgr_Qualcomm: dtor\n"},
        {136, "IMP", "Not enough blocks in partition 1 on DUT3 \n", "BBMgr_InfinionMPF: dtor\nBBMgr_Qualcomm: dtor\n"},
        {153, "QMP", "Not enough blocks in partition 1 on DUT3 \n", "BBMgr_SkipMPF_MLC: dtor\nBBMgr_Qualcomm: dtor\n"},
        {190, "QMP", "Not enough blocks in partition 1 on DUT3 \n", "BBMgr_HarmanMPF: dtor\nBBMgr_Qualcomm: dtor\n"},
        {221, "QMP", "Not enough blocks in partition 1 on DUT3 \n", "BBMgr_HarmanMPF_V2: dtor\nBBMgr_Qualcomm: dtor\n"},
        {219, "QMP", "Not enough blocks in partition 1 on SKT 3 \n",
         "BBMgr_QMP_spBBM Destruct()\nBBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\n"},
        {231, "QMP", "Not enough blocks in partition 1 on SKT 3 \n",
         "BBMgr_QMP_BRCM_ECC Destruct()\nBBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Clears the previous member's names, so that a member reading the wrong prefix finds
        // nothing instead of stale QMP or IMP values.
        rig.state.settings.clear();
        Parts({{1, 10, 8}, {11, 20, 8}}, c.prefix);
        Small(c.id);
        // DUT 1 (socket 3): three bad blocks where partition 2 has two spare.
        const std::vector<uint32_t> bad[4] = {{2}, {12, 13, 14}, {}, {}};
        bbrig::BBMgrRig::ReportLists(*mgr.get(), bad);
        // Emptied after the lists are reported, so the comparisons below see only what
        // BadBlocksReadNotify adds.
        rig.state.evtlog.clear();
        rig.state.failed_masks.clear();
        SetActive(0xF);
        EXPECT_FALSE(mgr->BadBlocksReadNotify());
        EXPECT_EQ(rig.state.evtlog, std::vector<std::string>{c.short_line});
        // Bit 1 stands for DUT 1. The other three DUTs are not failed by its shortage.
        EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x2});
        // DUT 0 has block 2 bad, so its logical block 2 moves to 3 while the others stay in place.
        EXPECT_EQ(Map(2), (std::array<uint32_t, 4>{3, 2, 2, 2}));
        // On DUT 1 blocks 12, 13 and 14 are bad, so logical 12 lands on 15. The map entry is made
        // even though the partition as a whole is too short.
        EXPECT_EQ(Map(12), (std::array<uint32_t, 4>{12, 15, 12, 12}));
        // Block 0 lies before the first partition, which starts at 1, and so has no mapping.
        EXPECT_EQ(Map(0)[0], kNone);
        // The debug text keeps growing, so the position is taken just before the destructors run.
        const size_t from = rig.Debug().size();
        mgr.reset(nullptr);
        // Compares only as many characters as expected, so text printed after the listed lines
        // does not matter.
        EXPECT_EQ(rig.Debug().substr(from, std::string(c.dtor_lines).size()), c.dtor_lines);
    }
}

TEST_F(QmpFamily, MarkTables) {
    // The geometry is given in words, so the same page has half as many words at x16 as at x8.
    // `want` runs up to and including the end code, and `offered` is what HasSpecialBBmark must
    // answer.
    struct Case {
        const char* name;
        int id;
        uint32_t page_words, spare_words;
        uint8_t width;
        std::vector<uint16_t> want;
        bool offered;
    };
    // With these mark settings, which only the settings-made tables follow.
    const uint32_t offset = 3;
    // Built-in lists hold codes at entries 0 and 5 whatever the settings say: entry 3 stays 0
    // although the offset is 3. The closing 15 must be the end code, since Marks stops there.
    const std::vector<uint16_t> marvell8 = {3, 0, 0, 0, 0, 3, 15};
    const std::vector<uint16_t> marvell16 = {1, 0, 0, 0, 0, 1, 15};
    // The 512 x8 Infinion case has a table but does not offer it, which is why the pointer and the
    // answer are checked apart. Infinion's marks sit at entries 52 and 53 of 55 on x8 and at 26
    // and 27 of 29 on x16, also untouched by the offset.
    const Case cases[] = {
        {"omap 2048 x8", 217, 2048, 64, 8, MarkList(64, {0, offset}, SPBM_LOW_BYTE_ANY), true},
        {"omap 4096 x8", 217, 4096, 128, 8, MarkList(224, {0, offset}, SPBM_LOW_BYTE_ANY), true},
        {"omap 512 x16", 217, 256, 8, 16, MarkList(16, {0, offset, 5}, SPBM_WORD_ANY), true},
        {"marvell 2048 x8", 105, 2048, 64, 8, marvell8, true},
        {"marvell 512 x8", 105, 512, 16, 8, marvell8, true},
        {"marvell 1024 x16", 105, 1024, 32, 16, marvell16, true},
        {"infinion 2048 x8", 136, 2048, 64, 8, MarkList(55, {0, 52, 53}, SPBM_LOW_BYTE_ANY), true},
        {"infinion 512 x8", 136, 512, 16, 8, MarkList(55, {0, 52, 53}, SPBM_LOW_BYTE_ANY), false},
        {"infinion 1024 x16", 136, 1024, 32, 16, MarkList(29, {0, 26, 27}, SPBM_WORD_ANY), true},
        {"mlc 512 x8", 153, 512, 16, 8, MarkList(64, {0, 5, offset}, SPBM_LOW_BYTE_ANY), true},
        {"harman 4096 x8", 190, 4096, 128, 8, MarkList(64, {0, offset}, SPBM_LOW_BYTE_ANY), true},
        {"harman v2 2048 x16", 221, 1024, 32, 16, MarkList(64, {0, offset}, SPBM_WORD_ANY), true},
        {"brcm 2048 x8", 231, 2048, 64, 8, MarkList(64, {0, offset}, SPBM_LOW_BYTE_ANY), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state.settings.clear();
        Parts({}, c.id == 136 ? "IMP" : "QMP");
        rig.state.settings["Special BB Mark Valid"] = 1;
        rig.state.settings["Bad Block Marker Offset"] = offset;
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(64, 64, 16);
        p.page_words = c.page_words;
        p.spare_words = c.spare_words;
        p.data_width = c.width;
        Build(c.id, p);
        EXPECT_EQ(mgr->HasSpecialBBmark() != 0, c.offered);
        EXPECT_EQ(Marks(), c.want);
    }
}

// A failed allocation leaves the table pointer null while HasSpecialBBmark still says yes, so a
// user of the table must check the pointer as well.
TEST_F(QmpFamily, BuiltInMarkListsAreNotBuiltWhenHostMemoryIsShort) {
    for (int id : {105, 136}) {
        SCOPED_TRACE(id);
        Parts({}, id == 136 ? "IMP" : "QMP");
        // Counted from the allocations made so far, so the second ID fails at the same point of
        // its own build as the first.
        fail_alloc_at = allocs + 5;  // after the four maps
        Small(id);
        EXPECT_EQ(mgr->GetSpecialBBmark(), nullptr);
        EXPECT_TRUE(mgr->HasSpecialBBmark());
        mgr->Initialize();
        EXPECT_NE(mgr->GetSpecialBBmark(), nullptr) << "the next Initialize tries again";
    }
}

// The expected list holds block numbers only. The fixture records a commit as kCommit, so
// comparing the whole sequence also proves that none was made.
TEST_F(QmpFamily, MarvellLeavesTheTopAndNeverCommits) {
    std::vector<Part> sixteen;
    for (uint32_t n = 0; n < 16; ++n) sixteen.push_back({4 * n, 4 * n + 3, 2});
    Parts(sixteen);
    Small(105);
    std::vector<int64_t> want;
    // Partition n starts at 4n, so the two blocks cleared below it are the spares of the one
    // before: n = 15 gives 59 and 58, n = 1 gives 3 and 2. Blocks 63 and 62, the spares of the
    // last partition, are absent.
    for (uint32_t n = 15; n > 0; --n) {
        const auto s = Down(4 * n, 4 * n - 2);
        want.insert(want.end(), s.begin(), s.end());
    }
    EXPECT_EQ(usage, want);

    // The tail above the last used partition below 16 is still cleared.
    usage.clear();
    // Data takes blocks 4 to 13, so clearing runs from 63 down to 14, then from 3 down to 0. The
    // partition's own spare blocks 14 to 19 are part of the first run.
    Parts({{4, 19, 10}});
    mgr->Initialize();
    want = Down(64, 14);
    const auto below = Down(4, 0);
    want.insert(want.end(), below.begin(), below.end());
    EXPECT_EQ(usage, want);
}

TEST_F(QmpFamily, InfinionStopsAtItsFirstMissingSetting) {
    Parts({{1, 10, 8}, {11, 20, 8}, {21, 30, 8}}, "IMP");
    // Parts fills in all 16 partitions, so this one name is the only gap.
    rig.state.settings.erase("IMP Partition 3 End");
    RecordAsked();
    const skiprig::Raised r = RaisedBy([&] { Small(136); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "Missing parameter: IMP Partition 3 End");
    // The last four requests show both the order Start, End, Length and that nothing is asked
    // after the missing End.
    const std::vector<std::string> tail(asked.end() - 4, asked.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"IMP Partition 2 End", "IMP Partition 2 Length", "IMP Partition 3 Start",
                                              "IMP Partition 3 End"}));
}

// The lambda holds `op` by reference, so each case changes the operation without building the
// scheme again.
TEST_F(QmpFamily, MlcLeavesErasedPagesOutOnlyWhileProgramming) {
    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::PROGRAM;
    ON_CALL(rig.host, CurrentOperationGet(::testing::_))
        .WillByDefault(::testing::Invoke([&](AlgorithmTypes::DEV_OP_E* o) { *o = op; }));
    Parts({{1, 10, 8}});
    Build(153);
    PowerUp({{}, {}, {}, {}});
    struct Case {
        const char* name;
        AlgorithmTypes::DEV_OP_E op;
        int keep;  // image byte of the page left as it is: -1 none (all 0xFF)
        bool left_out;
    };
    const Case cases[] = {
        {"erased, program", AlgorithmTypes::PROGRAM, -1, true},
        {"erased, verify", AlgorithmTypes::VERIFY, -1, false},
        {"erased, read", AlgorithmTypes::READ, -1, false},
        {"last spare byte set", AlgorithmTypes::PROGRAM, 2111, false},
        {"first byte set", AlgorithmTypes::PROGRAM, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        op = c.op;
        ImagePageInfo& w = Window(3);
        // Only page 5 is filled, and it is filled anew for each case, which also wipes the zero
        // byte an earlier case put there.
        std::fill(window_data.begin() + 5 * skiprig::kPageBytes, window_data.begin() + 6 * skiprig::kPageBytes, 0xFF);
        // One byte other than 0xFF keeps the page in. Byte 2111 is the last of the page, so this
        // case fails if the check stops before the end of the spare area.
        if (c.keep >= 0) window_data[5 * skiprig::kPageBytes + c.keep] = 0;
        const size_t from = rig.Debug().size();
        // Starts from the other mode, so the check for COMMON proves that the call set it, also
        // when the page is left out.
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
        std::array<uint8_t*, 4> ptr{};
        mgr->PageDataGet(3, 5, mode, ptr.data(), w);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
        // Leaving a page out means a null pointer for all four sockets, not a buffer of 0xFF.
        for (uint8_t* p : ptr) EXPECT_EQ(p, c.left_out ? nullptr : window_data.data() + 5 * skiprig::kPageBytes);
        EXPECT_EQ(rig.Debug().substr(from), c.left_out ? "Page Skip on Blk = 3, Page = 5\n" : "");
        uint8_t* read = nullptr;
        // The read path still returns the page's data, even in the case where programming leaves
        // it out.
        mgr->PageDataGetRead(3, 5, read, w);
        EXPECT_EQ(read, window_data.data() + 5 * skiprig::kPageBytes);
    }
}
