// FOTA table pages: field offsets, the space-page checksum and the bytes
// each format leaves as the image gave them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "schemes/mtk/FotaPages.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Since 13 is odd, the pattern takes all 256 values before it repeats, so neighbouring bytes
// differ and a write shifted by a few bytes shows up. Byte 0 is 5, byte 1 is 18.
Bytes ImagePage() {
    Bytes b(2112);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 13 + 5);
    return b;
}
// The top byte is cast before the shift because a value of 0x80 or more, moved up 24 places, would
// not fit a signed int.
uint32_t Le32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }

TEST(MtkFotaPages, HeaderWritesOnlyItsText) {
    Bytes pg = ImagePage();
    const Bytes orig = pg;
    mtk::FotaHeaderPage(pg.data());
    EXPECT_EQ(std::string(pg.begin(), pg.begin() + 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
    // The text is exactly 31 characters, so a terminating zero written after it would fail here:
    // the image holds 0x98 in byte 31.
    EXPECT_TRUE(std::equal(pg.begin() + 31, pg.end(), orig.begin() + 31));
}

TEST(MtkFotaPages, SpacePageLayoutAndChecksum) {
    mtk::FotaSpaceSlot slots[mtk::kFotaSpaceSlots]{};
    // Used and empty slots alternate, so both cases stand side by side in one page; slot 2, for
    // example, holds 0x102, 0x202, 0x302.
    for (uint32_t k = 0; k < mtk::kFotaSpaceSlots; k += 2) slots[k] = {true, 0x100 + k, 0x200 + k, 0x300 + k};
    Bytes pg = ImagePage();
    const Bytes orig = pg;
    mtk::FotaSpacePage(pg.data(), 0x0A0B0C0D, slots, {false, 0, 0});
    EXPECT_TRUE(std::equal(pg.begin(), pg.begin() + 4, orig.begin()));
    EXPECT_EQ(Bytes(pg.begin() + 4, pg.begin() + 8), (Bytes{0x0D, 0x0C, 0x0B, 0x0A}));
    for (uint32_t k = 0; k < mtk::kFotaSpaceSlots; ++k) {
        // Ten slots of 12 bytes fill 8..127. The special slot takes 128..143, so slot 10 resumes
        // at 144.
        const size_t at = k < 10 ? 8 + 12 * k : 144 + 12 * (k - 10);
        const bool used = k % 2 == 0;
        EXPECT_EQ(Le32(pg, at), used ? 0x100 + k : 0) << k;
        EXPECT_EQ(Le32(pg, at + 4), used ? 0x200 + k : 0) << k;
        EXPECT_EQ(Le32(pg, at + 8), used ? 0x300 + k : 0) << k;
    }
    // An unused special slot is filled with 0xFF, while an unused ordinary slot is zeroed.
    EXPECT_EQ(Bytes(pg.begin() + 128, pg.begin() + 144), Bytes(16, 0xFF));
    EXPECT_EQ(Bytes(pg.begin() + 192, pg.begin() + 268), Bytes(76, 0));
    uint32_t sum = 0;
    // The 67 words in bytes 0..267 are added modulo 2^32, so the checksum at 268 is not part of
    // its own sum.
    for (size_t i = 0; i < 268; i += 4) sum += Le32(pg, i);
    EXPECT_EQ(Le32(pg, 268), sum);
    EXPECT_TRUE(std::equal(pg.begin() + 272, pg.end(), orig.begin() + 272));

    // The image's bytes 0..3 count; bytes from 272 on do not.
    Bytes late = orig;
    late[500] ^= 0x40;
    mtk::FotaSpacePage(late.data(), 0x0A0B0C0D, slots, {false, 0, 0});
    EXPECT_EQ(Le32(late, 268), sum);
    Bytes early = orig;
    early[1] ^= 0x40;
    mtk::FotaSpacePage(early.data(), 0x0A0B0C0D, slots, {false, 0, 0});
    EXPECT_NE(Le32(early, 268), sum);
    // Byte 1 weighs 0x100 in its word. It goes from 0x12 to 0x52, so the expected sum rises by
    // 0x4000.
    EXPECT_EQ(Le32(early, 268), sum - (orig[1] & 0x40) * 0x100u + (early[1] & 0x40) * 0x100u);
}

TEST(MtkFotaPages, SpecialSlotNamesOnePartition) {
    mtk::FotaSpaceSlot slots[mtk::kFotaSpaceSlots]{};
    Bytes pg = ImagePage();
    mtk::FotaSpacePage(pg.data(), 0, slots, {true, 0x11223344, 0x55667788});
    EXPECT_EQ(Bytes(pg.begin() + 128, pg.begin() + 144),
              (Bytes{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Le32(pg, 268), mtk::MtkSpaceChecksum(pg.data()));
    // The second half alone names a partition in bytes 8..15.
    mtk::FotaSpacePage(pg.data(), 0, slots, {false, 1, 2}, {true, 0x0A0B0C0D, 0x01020304});
    EXPECT_EQ(Bytes(pg.begin() + 128, pg.begin() + 144),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0D, 0x0C, 0x0B, 0x0A, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(Le32(pg, 268), mtk::MtkSpaceChecksum(pg.data()));
}

TEST(MtkFotaPages, ListPageSlotsTagsAndCountWidths) {
    mtk::FotaListSlot slots[mtk::kFotaListSlots]{};
    slots[0] = {true, 0x1234, "ENFB"};
    // With a null tag only the value is written, and bytes 28..31 keep the image's content.
    slots[1] = {true, 0x55, nullptr};
    slots[2] = {false, 0x99, "RESB"};  // a tag stands also on an empty slot
    for (bool u16 : {false, true}) {
        Bytes pg = ImagePage();
        const Bytes orig = pg;
        // A count of all ones marks every byte it reaches. The 16-bit form must leave the image's
        // 0x3F and 0x4C in bytes 162 and 163.
        mtk::FotaListPage(pg.data(), 0xFFFFFFFFu, u16, slots);
        EXPECT_TRUE(std::equal(pg.begin(), pg.begin() + 8, orig.begin()));
        EXPECT_EQ(Le32(pg, 8), 0x1234u);
        EXPECT_EQ(std::string(pg.begin() + 12, pg.begin() + 16), "ENFB");
        EXPECT_EQ(Le32(pg, 24), 0x55u);
        EXPECT_TRUE(std::equal(pg.begin() + 28, pg.begin() + 32, orig.begin() + 28));
        EXPECT_EQ(Le32(pg, 40), 0u);
        EXPECT_EQ(std::string(pg.begin() + 44, pg.begin() + 48), "RESB");
        for (uint32_t k = 0; k + 1 < mtk::kFotaListSlots; ++k)  // slot 9's gap holds the count
            EXPECT_TRUE(std::equal(pg.begin() + 16 + 16 * k, pg.begin() + 24 + 16 * k, orig.begin() + 16 + 16 * k));
        EXPECT_EQ(pg[160], 0xFF);
        EXPECT_EQ(pg[161], 0xFF);
        EXPECT_EQ(pg[162], u16 ? orig[162] : 0xFF);
        EXPECT_EQ(pg[163], u16 ? orig[163] : 0xFF);
        EXPECT_TRUE(std::equal(pg.begin() + 164, pg.end(), orig.begin() + 164));
    }
}

}  // namespace
