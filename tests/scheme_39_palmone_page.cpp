// PalmOne table page and its CRC, against layouts written out here and an
// independent CRC reference.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SkipSchemePages.h"

namespace {

// CRC-32/BZIP2, bit by bit.
uint32_t Bzip2(const uint8_t* p, uint32_t len) {
    // Starting from all ones makes leading zero bytes count; from a zero register they would leave
    // no trace in the result.
    uint32_t r = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < len; ++i) {
        r ^= static_cast<uint32_t>(p[i]) << 24;
        for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    }
    return ~r;
}

// The scheme's CRC is the BZIP2 CRC of all but the last four bytes, XOR those
// four bytes read big-endian.
uint32_t Reference(const std::vector<uint8_t>& d) {
    // The split is taken from the vector's size, so a caller must pass exactly the bytes to be
    // covered, and at least four of them.
    const uint32_t n = static_cast<uint32_t>(d.size());
    const uint32_t tail = static_cast<uint32_t>(d[n - 4]) << 24 | static_cast<uint32_t>(d[n - 3]) << 16 |
                          static_cast<uint32_t>(d[n - 2]) << 8 | d[n - 1];
    return Bzip2(d.data(), n - 4) ^ tail;
}

uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

TEST(Scheme39PalmOnePage, CrcCheckValueAndReference) {
    const uint8_t check[] = "123456789";
    EXPECT_EQ(skippages::PalmOneCrc(check, 9), 0x74527081u);
    std::vector<uint8_t> c(check, check + 9);
    // The reference has to meet the fixed check value too. Otherwise an error shared by both
    // implementations could pass the comparisons below.
    EXPECT_EQ(Reference(c), 0x74527081u);

    std::vector<uint8_t> d(2048);
    // 37 is odd, so the pattern runs through all 256 byte values before it repeats.
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 37 + 11);
    for (uint32_t len : {4u, 5u, 64u, 2048u}) {
        // Cut to len because Reference finds its last four bytes by size; the whole vector would
        // give the tail of all 2048 bytes.
        std::vector<uint8_t> part(d.begin(), d.begin() + len);
        EXPECT_EQ(skippages::PalmOneCrc(part.data(), len), Reference(part)) << len;
    }
}

TEST(Scheme39PalmOnePage, EmptyListOn2048PlusSpare) {
    std::vector<uint8_t> page(2112, 0x00);
    // A null list is allowed with a count of 0. The last argument is the CRC's byte offset in the
    // page, here one past the start of the spare area.
    skippages::BuildPalmOnePage(nullptr, 0, page.data(), 2048, 64, 2049);
    const uint8_t head[12] = {0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA};
    EXPECT_EQ(std::memcmp(page.data(), head, 12), 0);
    for (size_t i = 12; i < 2048; ++i) ASSERT_EQ(page[i], 0xFF) << i;
    EXPECT_EQ(page[2048], 0xFF);
    // Only the 2048 data bytes go into the CRC, not the spare area that holds it.
    std::vector<uint8_t> data(page.begin(), page.begin() + 2048);
    EXPECT_EQ(LE32(&page[2049]), Reference(data));
    for (size_t i = 2053; i < 2112; ++i) ASSERT_EQ(page[i], 0xFF) << i;
}

TEST(Scheme39PalmOnePage, EntriesAndCrcAtSpareStartOnSmallPage) {
    // 0x10000 + 300 must come out as 0x2C, 1, 0, 0: the entry is four bytes wide, but its upper
    // two stay zero.
    const uint32_t blocks[2] = {5, 300 + 0x10000};  // only the low 16 bits are kept
    std::vector<uint8_t> page(512 + 16, 0x00);
    skippages::BuildPalmOnePage(blocks, 2, page.data(), 512, 16, 512);
    const uint8_t expect[20] = {0xCE, 0xFA, 0xAD, 0xBA, 2, 0, 0, 0, 5, 0, 0, 0, 0x2C, 1, 0, 0,
                                0xAF, 0xDE, 0xFE, 0xCA};
    EXPECT_EQ(std::memcmp(page.data(), expect, 20), 0);
    std::vector<uint8_t> data(page.begin(), page.begin() + 512);
    EXPECT_EQ(LE32(&page[512]), Reference(data));
    // The CRC fills bytes 512 to 515, which leaves twelve spare bytes at 0xFF.
    for (size_t i = 516; i < page.size(); ++i) ASSERT_EQ(page[i], 0xFF) << i;
}

}  // namespace
