// Harman V2 (ID 221): the valid-page limit of partitions 5 and up, and which
// of its settings are read.
#include "partition_qmp_rig.h"

using namespace qmprig;
using skiprig::RaisedBy;

namespace {

// Partition 4 fills all of its 10 blocks, so block 40 holds data and directly precedes partition 5
// at block 41. The tests use it to show that a limit does not reach back over the boundary.
const std::vector<Part> kFour = {{1, 10, 8}, {11, 20, 8}, {21, 30, 8}, {31, 40, 10}};

class HarmanV2 : public QmpTest {
protected:
    // Partitions 1-4 of kFour, then `more`; validpagecnt of partition 5 on is `valid`.
    void Setup(const std::vector<Part>& more, const std::vector<uint32_t>& valid) {
        std::vector<Part> parts = kFour;
        parts.insert(parts.end(), more.begin(), more.end());
        Parts(parts);
        // Index 0 belongs to partition 5, the first one with a valid-page count.
        for (size_t i = 0; i < valid.size(); ++i)
            rig.state.settings["QMP Partition " + std::to_string(i + 5) + " validpagecnt"] = valid[i];
        Build(221, rig.Params(64, 64, 16));
        // No bad blocks on any socket, so data stays on its nominal blocks and tests can name them
        // directly: length 3 from 41 means 41 to 43.
        PowerUp({{}, {}, {}, {}});
    }
    // Pages of `blk` served without data.
    std::vector<uint32_t> Withheld(uint32_t blk) {
        std::vector<uint32_t> v;
        // A withheld page is recognized by a null data pointer. Looking at the first pointer alone
        // is enough here, as the pages are served in common mode.
        for (uint32_t p = 0; p < 64; ++p)
            if (Page(blk, p).ptr[0] == nullptr) v.push_back(p);
        return v;
    }
};

std::vector<uint32_t> From(uint32_t first) {
    std::vector<uint32_t> v;
    for (uint32_t p = first; p < 64; ++p) v.push_back(p);
    return v;
}

}  // namespace

TEST_F(HarmanV2, PagesAboveTheValidCountInTheLastDataBlockGetNoData) {
    struct Case {
        uint32_t valid;
        std::vector<uint32_t> withheld;  // pages of block 43, partition 5's last data block
    };
    // The two earlier data blocks hold 2 * 64 = 128 pages, and the rest of the count is the last
    // page still programmed in block 43. For 130 that is page 2, so pages from 3 on are withheld;
    // for 191 it is page 63, so none are. For 100 the difference wraps to a huge value that no
    // page number exceeds.
    const Case cases[] = {
        {130, From(3)},  // numbers 128 to 130 programmed
        {128, From(1)},
        {191, {}},
        {100, {}},  // below the earlier blocks' 128 pages: the unsigned difference wraps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.valid);
        Setup({{41, 50, 3}}, {c.valid});
        EXPECT_EQ(Withheld(43), c.withheld);
        EXPECT_TRUE(Withheld(41).empty());
        EXPECT_TRUE(Withheld(42).empty());
        EXPECT_TRUE(Withheld(44).empty());
        // A withheld page keeps the common mode, so callers can tell it only by the missing data
        // pointer.
        EXPECT_EQ(Page(43, 63).mode, BadBlockMgr::DATA_MODE_COMMON);
        // Reads get every page, withheld ones included.
        uint8_t* read = nullptr;
        mgr->PageDataGetRead(43, 63, read, Window(43));
        EXPECT_TRUE(IsImagePage(read, 63));
    }
}

// Partition 5 has one earlier data block: 70 - 64 = 6, so block 42 is withheld from page 7.
// Partition 6 has none, so the count 10 applies directly and block 51 is withheld from page 11.
TEST_F(HarmanV2, EachLimitedPartitionHasItsOwnCount) {
    Setup({{41, 50, 2}, {51, 60, 1}}, {70, 10});
    EXPECT_EQ(Withheld(42), From(7));
    EXPECT_EQ(Withheld(51), From(11));
    EXPECT_TRUE(Withheld(40).empty()) << "partition 4 has no limit";
}

// The count is picked so that a wrongly applied limit would show. Length 0 would give -1 earlier
// blocks, or -64 pages, and 0xFFFFFFF0 + 64 wraps to 48, which would withhold the pages of block
// 40 from 49 on.
TEST_F(HarmanV2, PartitionWithoutDataWithholdsNothing) {
    // Length 0 has no last data block; the block before it is partition 4's data.
    Setup({{41, 50, 0}}, {0xFFFFFFF0u});
    EXPECT_TRUE(Withheld(40).empty());
}

TEST_F(HarmanV2, ValidCountsAreReadForPartitionsFiveToTheFirstUnused) {
    std::vector<std::string> asked;
    ON_CALL(rig.host, SFValueGet(::testing::_, ::testing::_))
        .WillByDefault(::testing::Invoke([&](const char* name, uint32_t* v) {
            if (std::string(name).find("validpagecnt") != std::string::npos) asked.emplace_back(name);
            auto it = rig.state.settings.find(name);
            if (it == rig.state.settings.end()) return 0;
            *v = it->second;
            return 1;
        }));
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::vector<std::string> want;
        int code;  // -1: accepted
    };
    const Case cases[] = {
        {"four used", kFour, {}, -1},
        // The counts stop at the first unused partition; the table check then
        // refuses the used ones after it.
        {"partition 3 unused", {{1, 10, 8}, {11, 20, 8}, {kNone, 0, 0}, {31, 40, 10}, {41, 50, 3}}, {}, 553},
        {"six used",
         {{1, 10, 8}, {11, 20, 8}, {21, 30, 8}, {31, 40, 8}, {41, 50, 3}, {51, 60, 3}},
         {"QMP Partition 5 validpagecnt", "QMP Partition 6 validpagecnt"},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        rig.state.settings.clear();
        Parts(c.parts);
        rig.state.settings["QMP Partition 5 validpagecnt"] = 1;
        rig.state.settings["QMP Partition 6 validpagecnt"] = 1;
        EXPECT_EQ(RaisedBy([&] { Build(221, rig.Params(64, 64, 16)); }).code, c.code);
        EXPECT_EQ(asked, c.want);
    }
    rig.state.settings.erase("QMP Partition 6 validpagecnt");
    asked.clear();
    const skiprig::Raised r = RaisedBy([&] { mgr->Initialize(); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "Missing parameter: QMP Partition 6 validpagecnt");
    EXPECT_EQ(asked, (std::vector<std::string>{"QMP Partition 5 validpagecnt", "QMP Partition 6 validpagecnt"}));
}
