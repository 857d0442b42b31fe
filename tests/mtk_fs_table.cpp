// The MTK file-system block table as read out of the image: its descent
// check and the region and ordinal each entry gives its block.
#include <gtest/gtest.h>

#include <vector>

#include "BBByteOrder.h"
#include "schemes/mtk/MtkFsTable.h"

namespace {

std::vector<uint8_t> Table(const std::vector<uint32_t>& values) {
    std::vector<uint8_t> t(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) PutLE32(t.data() + 4 * i, values[i]);
    return t;
}

}  // namespace

TEST(MtkFsTable, DescentAndSlots) {
    struct Case {
        const char* name;
        std::vector<uint32_t> values;
        uint32_t descent;
        uint32_t placed;
        std::vector<mtk::FsSlot> slots;
    };
    // Two regions holding 244 and 240 data blocks: values 0..243, then 244..483.
    const uint32_t cap_end[] = {244, 484};
    const Case cases[] = {
        {"both regions", {0, 1, 243, 244, 300, 483}, 6, 6, {{0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}}},
        {"a value past the area stops the slots", {0, 484, 485}, 3, 1, {{0, 1}}},
        {"equal values stay in order", {5, 5, 244}, 3, 3, {{0, 1}, {0, 2}, {1, 1}}},
        {"descending", {10, 9, 300}, 1, 3, {{0, 1}, {0, 2}, {1, 1}}},
        {"empty", {}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> t = Table(c.values);
        const uint32_t n = static_cast<uint32_t>(c.values.size());
        EXPECT_EQ(mtk::FsTableDescent(t.data(), n), c.descent);
        std::vector<mtk::FsSlot> slots(n);
        ASSERT_EQ(mtk::FsTableSlots(t.data(), n, cap_end, 2, slots.data()), c.placed);
        for (uint32_t l = 0; l < c.placed; ++l) {
            EXPECT_EQ(slots[l].region, c.slots[l].region) << l;
            EXPECT_EQ(slots[l].ordinal, c.slots[l].ordinal) << l;
        }
    }
}
