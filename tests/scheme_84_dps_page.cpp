// DPS boot record rewrite and its sector Hamming code.
#include <gtest/gtest.h>

#include <vector>

#include "SkipSchemePages.h"

namespace {

// The top byte is widened before the shift because p[3] promotes to int, where a value of 0x80 or
// more shifted left by 24 would not fit.
uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Straight from the definition: every parity as an XOR over single bits.
uint32_t EccReference(const uint8_t* s) {
    // m numbers the 256 little-endian 16-bit words of the sector and p a bit in the word: bits 0
    // to 7 come from byte 2m, bits 8 to 15 from byte 2m + 1.
    auto bit = [&](uint32_t m, uint32_t p) { return (s[2 * m + p / 8] >> (p % 8)) & 1u; };
    uint32_t code = 0;
    // Code bits 0 to 15 depend on the word index: bit 2i + side is the parity of the 128 words
    // whose index has bit i equal to side.
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t side = 0; side < 2; ++side) {
            uint32_t x = 0;
            for (uint32_t m = 0; m < 256; ++m)
                if (((m >> i) & 1u) == side)
                    for (uint32_t p = 0; p < 16; ++p) x ^= bit(m, p);
            code |= x << (2 * i + side);
        }
    // Code bits 16 to 23 do the same for the bit position inside a word, over all 256 words.
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t side = 0; side < 2; ++side) {
            uint32_t x = 0;
            for (uint32_t m = 0; m < 256; ++m)
                for (uint32_t p = 0; p < 16; ++p)
                    if (((p >> i) & 1u) == side) x ^= bit(m, p);
            code |= x << (16 + 2 * i + side);
        }
    // The inversion gives an all-zero sector the code 0xFFFFFF, and the mask clears the eight bits
    // above the 24-bit code.
    return ~code & 0xFFFFFFu;
}

TEST(Scheme84DpsPage, SectorEccKnownValues) {
    std::vector<uint8_t> s(512, 0);
    EXPECT_EQ(skippages::DpsSectorEcc(s.data()), 0xFFFFFFu);
    // Word 0, bit 0 has only zeros in its index bits, so it flips the side-0 parity of all 12
    // pairs: 0x555555, inverted 0xAAAAAA.
    s[0] = 1;
    EXPECT_EQ(skippages::DpsSectorEcc(s.data()), 0xAAAAAAu);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i * 13 + (i >> 3));
    EXPECT_EQ(skippages::DpsSectorEcc(s.data()), EccReference(s.data()));
    // Byte 301 is the high byte of word 150 and 0x40 is its bit 14, so this flip changes one
    // parity in each of the 12 pairs.
    s[301] ^= 0x40;
    EXPECT_EQ(skippages::DpsSectorEcc(s.data()), EccReference(s.data()));
}

// Page byte of record offset x in sector form.
uint32_t At(uint32_t x) { return x + 16 * (x / 512); }

struct Record {
    uint32_t v;
    std::vector<uint32_t> t;  // 16 entries
};

std::vector<uint8_t> MakePage(const Record& r) {
    std::vector<uint8_t> page(2112);
    // A varying filler makes a stray or misplaced write show up in the comparison with the
    // original page.
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7 + 3);
    PutLE32(&page[At(52)], r.v);
    // Entries 0 to 8 end below record offset 512. Entry 9, at offset 536, lands at page byte 552
    // because the first sector's 16 spare bytes come before it.
    for (uint32_t k = 0; k < 16; ++k) PutLE32(&page[At(104 + 48 * k)], r.t[k]);
    return page;
}

TEST(Scheme84DpsPage, RewritesBlockNumbersCountAndCodes) {
    struct Case {
        std::vector<uint32_t> bad;
        Record in;
        uint32_t v;
        std::vector<uint32_t> t;
    };
    std::vector<uint32_t> rising(16), rising_out(16);
    for (uint32_t k = 0; k < 16; ++k) rising[k] = 100 + k;
    const Case cases[] = {
        // Table 10, 20, 30, 0: three entries; bad block 15 moves 20 and 30.
        // t[15] = 15 steps back over the bad block 15.
        {{15}, {14, {10, 20, 30, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}}, 14,
         {10, 21, 31, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 14}},
        // v passes two bad blocks in a row; t[15] = 3 steps back over 40, 4 and 3.
        {{3, 4, 40}, {3, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}}, 5,
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Fifteen rising entries: t[0]..t[13] translated, t[14] kept; t[15] above every bad block.
        {{0, 101}, {200, rising}, 202, {}},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        const Case& cs = cases[c];
        std::vector<uint32_t> expect_t = cs.t;
        // An empty t stands for a table worked out from the rising input instead of being listed.
        if (expect_t.empty()) {
            expect_t = rising;
            // With bad blocks 0 and 101, entry 100 passes block 0 to 101, which is bad too, and
            // lands on 102.
            for (uint32_t k = 0; k < 14; ++k) expect_t[k] = rising[k] + (rising[k] >= 100 ? 2 : 1);
        }
        std::vector<uint8_t> page = MakePage(cs.in), orig = page;
        skippages::PatchDpsBootPage(page.data(), cs.bad.data(), static_cast<uint32_t>(cs.bad.size()));
        EXPECT_EQ(LE32(&page[52]), cs.v) << c;
        EXPECT_EQ(LE32(&page[68]), cs.bad.size()) << c;
        for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(LE32(&page[At(104 + 48 * k)]), expect_t[k]) << c << " t" << k;
        for (uint32_t s = 0; s < 4; ++s) {
            // The reference runs over the patched page, so the codes match only if they were
            // computed after the fields in that sector were rewritten.
            const uint32_t ecc = EccReference(&page[528 * s]);
            EXPECT_EQ(page[528 * s + 518], ecc & 0xFF) << c;
            EXPECT_EQ(page[528 * s + 519], (ecc >> 8) & 0xFF) << c;
            EXPECT_EQ(page[528 * s + 520], ecc >> 16) << c;
        }
        // Nothing else changes.
        std::vector<bool> touched(page.size());
        // Both offsets lie in the first sector, where page and record offsets are equal.
        for (uint32_t x : {52u, 68u}) for (uint32_t i = 0; i < 4; ++i) touched[x + i] = true;
        for (uint32_t k = 0; k < 16; ++k) for (uint32_t i = 0; i < 4; ++i) touched[At(104 + 48 * k) + i] = true;
        for (uint32_t s = 0; s < 4; ++s) for (uint32_t i = 518; i < 521; ++i) touched[528 * s + i] = true;
        for (size_t i = 0; i < page.size(); ++i)
            if (!touched[i]) {
                ASSERT_EQ(page[i], orig[i]) << c << " byte " << i;
            }
    }
}

}  // namespace

#include "SkipSchemeMaps.h"

namespace {

// Boot block j is the j-th good block counted down from the last device block. With 2046 bad, j =
// 1 is 2047 and j = 2 is 2045; a bad block far below, such as 7, moves nothing.
TEST(Scheme84DpsPage, BootBlocksFromTheDeviceEnd) {
    struct Case {
        std::vector<uint32_t> bad;
        uint32_t place[4];  // boot blocks 1..4
    };
    const Case cases[] = {
        {{}, {2047, 2046, 2045, 2044}},
        {{7, 2046}, {2047, 2045, 2044, 2043}},
        {{2046, 2047}, {2045, 2044, 2043, 2042}},
        {{2044, 2047}, {2046, 2045, 2043, 2042}},
    };
    for (const Case& c : cases)
        for (uint32_t j = 1; j <= 4; ++j)
            EXPECT_EQ(skipmaps::EndBlockPlace(c.bad.data(), static_cast<uint32_t>(c.bad.size()), 2048, j),
                      c.place[j - 1])
                << j;
}

}  // namespace
