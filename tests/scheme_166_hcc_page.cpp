// HCC EFFS table page, its CRC and its XOR check word.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SkipSchemePages.h"

namespace {

// Widening p[3] first keeps the shift by 24 out of the sign bit of an int.
uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Independent form of the check word: bit number k in the high half, its
// 16-bit complement in the low half.
uint32_t XorReference(const uint8_t* d, uint32_t len) {
    uint32_t w = 0;
    // The bit number must fit 16 bits, which holds for 2048 bytes (16384 bits). With an even
    // number of set bits the complements cancel and both halves agree: bits 0 and 1 give
    // 0x0000FFFF ^ 0x0001FFFE = 0x00010001.
    for (uint32_t k = 0; k < 8 * len; ++k)
        if (d[k / 8] & (1u << (k % 8))) w ^= (k << 16) | (0xFFFFu - k);
    return w;
}

TEST(Scheme166HccPage, CheckValues) {
    const uint8_t check[] = "123456789";
    EXPECT_EQ(skippages::HccCrc(check, 9), 0x04FC6C0Au);
    const uint8_t one[4] = {1, 0, 0, 0};
    const uint8_t two[4] = {2, 0, 0, 0};
    const uint8_t zero[4] = {0, 0, 0, 0};
    // Bit 0 alone puts 0 in the high half and 0xFFFF in the low half, so a set bit 0 still differs
    // from the all-zero input, whose word is 0.
    EXPECT_EQ(skippages::HccXorWord(one, 4), 0x0000FFFFu);
    EXPECT_EQ(skippages::HccXorWord(two, 4), 0x0001FFFEu);
    EXPECT_EQ(skippages::HccXorWord(zero, 4), 0u);
    std::vector<uint8_t> d(2048);
    // The factor 91 is odd, so every byte value occurs once in each run of 256 bytes.
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 91 + 7);
    EXPECT_EQ(skippages::HccXorWord(d.data(), 2048), XorReference(d.data(), 2048));
}

TEST(Scheme166HccPage, LayoutWithTwoEntries) {
    const uint32_t blocks[2] = {17, 2047};
    // The page starts as zeros, so each 0xFF found later must have been written by BuildHccPage.
    std::vector<uint8_t> page(2112, 0x00);
    skippages::BuildHccPage(blocks, 2, page.data(), 2112);
    const uint8_t head[4] = {0x42, 0x23, 0x1A, 0xBB};
    const uint8_t list[6] = {0x02, 0x00, 0x11, 0x00, 0xFF, 0x07};
    EXPECT_EQ(std::memcmp(&page[0], head, 4), 0);
    EXPECT_EQ(std::memcmp(&page[8], list, 6), 0);
    // The list ends at 8 + 6 = 14. The filler runs on to the check word, so bytes 2048 to 2051 are
    // 0xFF although neither the CRC nor the check word covers them.
    for (size_t i = 14; i < 2052; ++i) ASSERT_EQ(page[i], 0xFF) << i;
    const uint8_t sig[4] = {0x53, 0x74, 0x98, 0x78};
    EXPECT_EQ(std::memcmp(&page[2056], sig, 4), 0);
    for (size_t i = 2060; i < 2112; ++i) ASSERT_EQ(page[i], 0xFF) << i;

    // CRC over bytes 8..2047 (the same bytes rebuilt here), check word over 0..2047.
    std::vector<uint8_t> area(2040, 0xFF);
    std::memcpy(area.data(), list, 6);
    EXPECT_EQ(LE32(&page[4]), skippages::HccCrc(area.data(), 2040));
    EXPECT_EQ(LE32(&page[2052]), XorReference(page.data(), 2048));
}

TEST(Scheme166HccPage, EmptyListCrcIsOfZeroCountAndFiller) {
    // 2060 bytes is the shortest page that holds the layout, ending with the signature at 2056 to
    // 2059. A null list is accepted with a count of 0.
    std::vector<uint8_t> page(2060, 0x00);
    skippages::BuildHccPage(nullptr, 0, page.data(), 2060);
    std::vector<uint8_t> area(2040, 0xFF);
    area[0] = area[1] = 0;
    EXPECT_EQ(page[8], 0);
    EXPECT_EQ(page[9], 0);
    EXPECT_EQ(LE32(&page[4]), skippages::HccCrc(area.data(), 2040));
}

}  // namespace
