// Generic multiple-partition schemes (IDs 114, 116, 129): the program list
// holds exactly the partitions' data blocks, partition bounds are refused
// against the device, maps per socket, the special mark lists and the NFC
// member's zero fill.
#include <algorithm>
#include <set>

#include "partition_qmp_rig.h"
#include "support/skip_oracle.h"

using namespace qmprig;
using skiprig::RaisedBy;

namespace {

constexpr int kGenericIds[] = {114, 116, 129};

// Fixture that logs the flag calls in order and counts commits. The handler also fails a test if a
// list other than the program list is touched.
class GenericMpf : public QmpTest {
protected:
    GenericMpf() {
        using ::testing::_;
        using ::testing::Invoke;
        // This family sets blocks too, and never commits.
        ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault(Invoke([this](int list, uint32_t b, int on) {
            EXPECT_EQ(list, 1);
            flags.push_back({b, on});
        }));
        ON_CALL(rig.host, BlockUsageCommit()).WillByDefault(Invoke([this] { ++commits; }));
    }

    // Blocks whose last flag is set.
    std::set<uint32_t> ProgramList() const {
        // Later calls overwrite earlier ones in the map, so a block cleared first and set
        // afterwards counts as set.
        std::map<uint32_t, int> last;
        for (auto [b, on] : flags) last[b] = on;
        std::set<uint32_t> s;
        for (auto [b, on] : last)
            if (on) s.insert(b);
        return s;
    }

    std::vector<std::pair<uint32_t, int>> flags;
    int commits = 0;
};

// The upper bound is excluded, so Range(0, 90) ends at block 89.
std::set<uint32_t> Range(uint32_t lo, uint32_t hi_excl) {
    std::set<uint32_t> s;
    for (uint32_t b = lo; b < hi_excl; ++b) s.insert(b);
    return s;
}

}  // namespace

TEST_F(GenericMpf, ProgramListHoldsExactlyTheDataBlocks) {
    for (int id : kGenericIds) {
        SCOPED_TRACE(id);
        flags.clear();
        // A partition is given as first block, last block and number of data blocks. These two
        // leave 90 to 99 and 2000 to 2047 as spares, which must stay out of the program list.
        Parts({{0, 99, 90}, {100, 2047, 1900}});
        Build(id);
        // The whole device is cleared first, in order, then the data set.
        ASSERT_GE(flags.size(), 2048u);
        for (uint32_t b = 0; b < 2048; ++b) ASSERT_EQ(flags[b], (std::pair<uint32_t, int>{b, 0}));
        std::set<uint32_t> want = Range(0, 90);
        for (uint32_t b : Range(100, 2000)) want.insert(b);
        EXPECT_EQ(ProgramList(), want);
        // The exact count rules out repeated or extra calls: 2048 clears followed by 90 + 1900
        // sets.
        EXPECT_EQ(flags.size(), 2048u + 90 + 1900);
        EXPECT_EQ(commits, 0);
    }
}

TEST_F(GenericMpf, PartitionBoundsAreCheckedAgainstTheDevice) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        const char* message;  // null: accepted
    };
    // The accepted case ends exactly at the device end, 1000 + 1048 = 2048. In the wrapping case
    // 100 + 0xFFFFFFF0 is 84 in 32 bits, so comparing the sum alone would let it through. The
    // negative start is -2 as a signed number.
    const Case cases[] = {
        {"data up to the device end", {{0, 9, 5}, {1000, 2047, 1048}}, nullptr},
        {"one block more", {{0, 9, 5}, {1000, 2047, 1049}}, "Partition Length is invalid value."},
        {"start past the device", {{2049, 0xFFFFFFFFu, 0}}, "Partition Start Address is invalid value."},
        {"negative start", {{0xFFFFFFFEu, 10, 1}}, "Partition Start Address is invalid value."},
        {"length wrapping the sum", {{100, 200, 0xFFFFFFF0u}}, "Partition Length is invalid value."},
        {"end past the device", {{0, 2048, 5}, {100, 2049, 5}}, "Partition End Address exceeds device size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flags.clear();
        Parts(c.parts);
        const skiprig::Raised r = RaisedBy([&] { Build(116); });
        if (!c.message) {
            // Code -1 stands for a build that raised nothing.
            EXPECT_EQ(r.code, -1) << r.message;
            continue;
        }
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.file, "..\\BBMgr_GenericMPF");
    }
    // A bad second partition stops the walk with the first one already set.
    flags.clear();
    // Blocks 0 to 4 remain set after the error: the sets made for the first partition are not
    // taken back.
    Parts({{0, 9, 5}, {10, 20, 0xFFFFFFF0u}});
    EXPECT_EQ(RaisedBy([&] { Build(116); }).code, 553);
    EXPECT_EQ(ProgramList(), Range(0, 5));
}

// A single partition is in use here, yet the length of partition 7 is still read, so its absence
// stops the build. The message names the setting, and the file belongs to ID 114.
TEST_F(GenericMpf, MissingSettingNamesIt) {
    Parts({{0, 9, 5}});
    rig.state.settings.erase("QMP Partition 7 Length");
    const skiprig::Raised r = RaisedBy([&] { Build(114); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "Missing parameter: QMP Partition 7 Length");
    EXPECT_EQ(r.file, "..\\BBMgr_X-Loader_Skip");
}

// Bad blocks shift placement only within their own partition. On socket 0 the bad blocks 3 and 99
// do not move block 150; it goes to 151 because it is bad itself. The unused middle entry must not
// end the walk, since the partition after it is still mapped.
TEST_F(GenericMpf, SocketsSkipTheirBadBlocksInsideEachPartition) {
    const std::vector<Part> parts = {{0, 99, 90}, {kNone, 0, 0}, {100, 2047, 1900}};
    Parts(parts);
    Build(116);
    const std::vector<uint32_t> bad[4] = {{3, 99, 150}, {}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {2000, 2047}};
    EXPECT_FALSE(PowerUp(bad));
    // DUT 2 (socket 2) has eleven bad blocks where ten are spare.
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Not enough blocks in partition 0 on DUT2 \n"}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x4}));
    for (uint32_t d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        std::vector<uint32_t> want(2048, kNone);
        for (const Part& p : parts)
            if (p.start != kNone)
                for (uint32_t k = p.start; k <= p.end; ++k) want[k] = skiporacle::Place(bad[d], k, p.start);
        EXPECT_EQ(MapOf(d), want);
    }
    // Socket 2 has failed but its map is still built: with 2 to 12 bad its good blocks are 0, 1,
    // 13, 14, so image block 3 lands on 14.
    EXPECT_EQ(Map(3), (std::array<uint32_t, 4>{4, 3, 14, 3}));
    EXPECT_EQ(Map(150), (std::array<uint32_t, 4>{151, 150, 150, 150}));
}

// Build accepts an end of 2048, and the stricter check comes later, when power-up builds the maps.
// The highest end that passes both is 2047.
TEST_F(GenericMpf, MapBuildRejectsAnEndAtTheDeviceEnd) {
    Parts({{0, 2048, 5}});
    Build(116);
    const skiprig::Raised r = RaisedBy([&] { PowerUp({{}, {}, {}, {}}); });
    EXPECT_EQ(r.code, 32);
    EXPECT_EQ(r.message, "assert failed: endPart<m_dev_blocks");
}

TEST_F(GenericMpf, SpecialMarkListsAndZeroFill) {
    struct Case {
        int id;
        uint32_t page_words;
        uint8_t width;
        int has;
        std::vector<uint16_t> list;  // up to the end code
        int zeros;
    };
    // The list for the 8-bit case of ID 129 has 54 entries before the end code, with the first and
    // last of them tested and the rest skipped.
    std::vector<uint16_t> nfc8(55, SPBM_SKIP);
    nfc8[0] = nfc8[53] = SPBM_LOW_BYTE_ANY;
    nfc8[54] = SPBM_END;
    // Having a special mark and having a list are separate answers: ID 116 with 2048 words at 8
    // bits reports no special mark, yet returns the same list as with 512.
    const Case cases[] = {
        {116, 512, 8, 1, {3, 0, 0, 0, 0, 3, 15}, 0},
        {116, 256, 16, 1, {1, 0, 0, 0, 0, 1, 15}, 0},
        {116, 2048, 8, 0, {3, 0, 0, 0, 0, 3, 15}, 0},
        {114, 512, 8, 1, {3, 0, 0, 0, 0, 3, 15}, 0},
        {114, 2048, 8, 0, {3, 0, 0, 0, 0, 3, 15}, 0},
        {129, 2048, 8, 1, nfc8, 1},
        {129, 1024, 16, 1, {1, 0, 0, 0, 0, 1, 15}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.page_words << " x" << int(c.width));
        Parts({{0, 99, 90}});
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
        p.page_words = c.page_words;
        // The spare size follows the page size, so 512 words get 16 and 2048 words get 64.
        p.spare_words = c.page_words / 32;
        p.data_width = c.width;
        Build(c.id, p);
        EXPECT_EQ(mgr->HasSpecialBBmark(), c.has);
        EXPECT_EQ(Marks(), c.list);
        EXPECT_EQ(mgr->FillBadBlocksWithZeros(), c.zeros);
    }
}

// The width is checked during the build, so no manager with an unsupported bus gets as far as
// power-up.
TEST_F(GenericMpf, OtherBusWidthsAreRefused) {
    Parts({{0, 99, 90}});
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.data_width = 32;
    const skiprig::Raised r = RaisedBy([&] { Build(129, p); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "device data width specified niether 16 nor 8!?");
}

TEST_F(GenericMpf, NoMarkListWhenTheHostHasNoMemoryForIt) {
    Parts({{0, 99, 90}});
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.page_words = 512;
    p.spare_words = 16;
    Build(116, p);
    // The first build serves to count the allocations. The second uses the same parameters, so the
    // same count from the current total hits the mark list.
    const uint64_t per_build = allocs;  // the mark list is the last one
    mgr.reset(nullptr);
    fail_alloc_at = allocs + per_build;
    Build(116, p);
    // Losing this allocation does not raise an error: the build completes, and the manager reports
    // that it has no special mark.
    EXPECT_EQ(mgr->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(mgr->HasSpecialBBmark(), 0);
}
