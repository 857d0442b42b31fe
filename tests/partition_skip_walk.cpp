// Partition walks of the skip-partition schemes: single steps past listed
// bad blocks, paired steps inside a special range, and the list preparation.
#include <gtest/gtest.h>

#include <vector>

#include "schemes/partition/SkipPartitionWalk.h"

namespace {

// One walk with the map entries it must produce. The bad list must be ascending, as SortedBadList
// leaves it.
struct WalkCase {
    const char* name;
    std::vector<uint32_t> bad;  // ascending
    partwalk::Walk walk;
    std::vector<uint32_t> expect;  // map[logical_first..logical_last]
};

constexpr uint32_t kStart = 96, kEnd = 111;
// Blocks 96 to 111, with logical blocks 100 to 103 placed in pairs.
partwalk::Walk Pairs() { return {kStart, kStart, kEnd, true, 100, 103}; }
// Logical and device numbers start at the same block here. The walk takes the first device block,
// then the first and last logical block.
partwalk::Walk Single(uint32_t first, uint32_t last) { return {first, first, last}; }

// Pairing follows the logical range, not fixed device blocks. With 98 bad, the first pair lands on
// 101 and 102. With 101 and 104 bad, logical 100 and 101 go to 102 and 103, then 104 and 105 are
// given up together and the next pair takes 106 and 107. The walk does not stop at the partition's
// end: three bad blocks push logical 13 to 16.
const WalkCase kCases[] = {
    {"no_bad_blocks", {}, Single(10, 15), {10, 11, 12, 13, 14, 15}},
    {"run_at_the_start", {10, 11}, Single(10, 15), {12, 13, 14, 15, 16, 17}},
    {"bad_below_and_above_ignored", {3, 9, 16, 40}, Single(10, 15), {10, 11, 12, 13, 14, 15}},
    {"scattered", {5, 12, 14, 15}, Single(10, 15), {10, 11, 13, 16, 17, 18}},
    {"too_many_runs_past_the_end", {10, 11, 12}, Single(10, 13), {13, 14, 15, 16}},
    // Logical numbering apart from the device blocks (the second fixed partition).
    {"logical_behind_physical", {9}, {8, 4, 7}, {8, 10, 11, 12}},
    {"pairs_no_bad_blocks", {}, Pairs(), {96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111}},
    {"pair_with_one_bad_given_up_whole",
     {101},
     Pairs(),
     {96, 97, 98, 99, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113}},
    {"pair_both_bad_then_a_later_bad",
     {100, 101, 108},
     Pairs(),
     {96, 97, 98, 99, 102, 103, 104, 105, 106, 107, 109, 110, 111, 112, 113, 114}},
    {"bad_before_the_range_shifts_the_pairs",
     {98},
     Pairs(),
     {96, 97, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112}},
    {"pairs_over_several_bad_pairs",
     {101, 104},
     Pairs(),
     {96, 97, 98, 99, 102, 103, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115}},
};

class PartitionWalk : public ::testing::TestWithParam<WalkCase> {};

}  // namespace

TEST_P(PartitionWalk, MapsTheLogicalBlocks) {
    const WalkCase& c = GetParam();
    // Prefilled with the no-block value, so a stray write shows up in the last loop. The size only
    // has to exceed the highest logical block, 111.
    std::vector<uint32_t> map(200, partwalk::kNoBlock);
    partwalk::PartitionWalk(c.bad.data(), static_cast<uint32_t>(c.bad.size()), c.walk, map.data());
    const std::vector<uint32_t> got(map.begin() + c.walk.logical_first, map.begin() + c.walk.logical_last + 1);
    EXPECT_EQ(got, c.expect);
    // Nothing outside the walked entries is written.
    for (uint32_t l = 0; l < map.size(); ++l) {
        if (l < c.walk.logical_first || l > c.walk.logical_last) {
            EXPECT_EQ(map[l], partwalk::kNoBlock) << l;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PartitionWalk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WalkCase>& i) { return std::string(i.param.name); });

// The list is sorted in place and the new length returned: six entries with 10 twice become five.
// The caller must use that length, as the array itself does not shrink.
TEST(PartitionWalkList, SortedWithoutRepeatsAndCounted) {
    // A rebuild after marking appends the marked blocks behind the sorted ones.
    std::vector<uint32_t> list{3, 10, 11, 40, 7, 10};
    const uint32_t n = partwalk::SortedBadList(list.data(), static_cast<uint32_t>(list.size()));
    list.resize(n);
    EXPECT_EQ(list, (std::vector<uint32_t>{3, 7, 10, 11, 40}));
    // Both ends of the range count: 7, 10 and 11 lie in 7 to 11.
    EXPECT_EQ(partwalk::CountInRange(list.data(), n, 7, 11), 3u);
    EXPECT_EQ(partwalk::CountInRange(list.data(), n, 8, 9), 0u);
    EXPECT_EQ(partwalk::CountInRange(list.data(), n, 40, 40), 1u);
}

// PageBlock rounds down to the block holding a page, while PagesToBlocks rounds a page count up,
// so 65 pages need 2 blocks.
TEST(PartitionWalkList, PagesToBlocks) {
    EXPECT_EQ(partwalk::PageBlock(63, 64), 0u);
    EXPECT_EQ(partwalk::PageBlock(64, 64), 1u);
    EXPECT_EQ(partwalk::PagesToBlocks(64, 64), 1u);
    EXPECT_EQ(partwalk::PagesToBlocks(65, 64), 2u);
    EXPECT_EQ(partwalk::PagesToBlocks(0, 64), 0u);
    // Adding 63 before dividing would wrap in 32 bits and give 0, so this value guards the
    // rounding at the top of the range.
    EXPECT_EQ(partwalk::PagesToBlocks(0xFFFFFFFFu, 64), 0x4000000u);
}
