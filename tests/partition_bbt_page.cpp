// Two-bit bad-block table pages, the GF(2^9) Reed-Solomon sector code and
// the NFC Hamming code.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "schemes/partition/TwoBitBBTPage.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kRawPage = 2112;

// GF(2^9) product by shift and add, independent of the scheme's tables.
uint32_t GfMul(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (; b; b >>= 1) {
        if (b & 1) r ^= a;
        a <<= 1;
        if (a & 0x200) a ^= 0x211;
    }
    return r;
}

uint32_t GfPow(uint32_t x, uint32_t n) {
    uint32_t r = 1;
    while (n--) r = GfMul(r, x);
    return r;
}

// The 9-bit symbol at stream bit `bit` of the complemented bytes, `width` bits.
uint32_t StreamBits(const uint8_t* raw, uint32_t bit, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t j = 0; j < width; ++j) {
        const uint32_t b = bit + j;
        v |= ((static_cast<uint8_t>(~raw[b / 8]) >> (b % 8)) & 1u) << j;
    }
    return v;
}

// Evaluates the stored code word of a raw sector (462 message symbols, then
// b7..b0 from stream bit 4152) at x.
uint32_t CodeWordAt(const uint8_t* raw, uint32_t x) {
    uint32_t acc = 0;
    for (uint32_t k = 0; k < 462; ++k) acc = GfMul(acc, x) ^ StreamBits(raw, 9 * k, k == 461 ? 3 : 9);
    for (uint32_t s = 0; s < 8; ++s) acc = GfMul(acc, x) ^ StreamBits(raw, 4152 + 9 * s, 9);
    return acc;
}

Bytes Sector(const char* spare7) {
    Bytes s(528, 0xFF);
    std::memcpy(s.data() + 512, spare7, 7);
    return s;
}

TEST(PartitionBbtRsCode, FieldTablesAndGenerator) {
    EXPECT_EQ(RsGf512::dec2gf[511], 1);
    EXPECT_EQ(RsGf512::gf2dec[0], 0);
    EXPECT_EQ(RsGf512::gf2dec[1], 511);
    std::vector<bool> seen(512, false);
    for (uint32_t i = 0; i < 511; ++i) {
        const uint32_t a = RsGf512::dec2gf[i];
        ASSERT_EQ(a, GfPow(2, i)) << i;
        ASSERT_FALSE(seen[a]) << i;
        seen[a] = true;
        if (i != 0) {
            ASSERT_EQ(RsGf512::gf2dec[a], i);
        }
    }
    // g(alpha^i) = 0 for the eight roots alpha^1..alpha^8.
    for (uint32_t i = 1; i <= 8; ++i) {
        const uint32_t x = GfPow(2, i);
        uint32_t acc = 1;
        for (int j = 7; j >= 0; --j) acc = GfMul(acc, x) ^ RsGf512::dec2gf[RsGf512::kGenLog[j]];
        EXPECT_EQ(acc, 0u) << "root alpha^" << i;
    }
}

TEST(PartitionBbtRsCode, KnownSectors) {
    struct Case {
        const char* spare;
        uint8_t parity[9];
    };
    const Case cases[] = {
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"Bbt0\x01\xFF\xFF", {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}},
        {"1tbB\x01\xFF\xFF", {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}},
    };
    for (const Case& c : cases) {
        Bytes s = Sector(c.spare);
        calc_ecc(s.data(), s.data() + 512);
        EXPECT_EQ(0, std::memcmp(s.data() + 519, c.parity, 9)) << c.spare;
        for (uint32_t i = 512; i < 519; ++i) EXPECT_EQ(s[i], static_cast<uint8_t>(c.spare[i - 512]));
    }
}

// Random sectors: the stored bytes form a code word (zero at alpha^1..8), and
// the bytes from 519 on (the parity's own place) do not change it.
TEST(PartitionBbtRsCode, RandomSectorsAreCodeWords) {
    std::mt19937 rng(5110);
    for (int round = 0; round < 6; ++round) {
        Bytes s(528);
        for (uint8_t& b : s) b = static_cast<uint8_t>(rng());
        uint8_t first[9];
        RsGf512::SectorParity(s.data(), first);
        for (uint32_t i = 519; i < 528; ++i) s[i] = static_cast<uint8_t>(rng());
        calc_ecc(s.data(), s.data() + 512);
        EXPECT_EQ(0, std::memcmp(first, s.data() + 519, 9)) << round;
        for (uint32_t i = 1; i <= 8; ++i) EXPECT_EQ(CodeWordAt(s.data(), GfPow(2, i)), 0u) << round << " " << i;
        s[100] ^= 0x10;  // a data change must change the parity
        uint8_t again[9];
        RsGf512::SectorParity(s.data(), again);
        EXPECT_NE(0, std::memcmp(first, again, 9));
    }
}

TEST(PartitionBbtRsCode, SparePacksRegistersHighFirst) {
    uint16_t b[8] = {0x1FF, 0, 0, 0, 0, 0, 0, 0x001};  // b0 all ones, b7 = 1
    Bytes out(528, 0);
    calc_spare(b, out.data());
    const uint8_t want[9] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00};
    EXPECT_EQ(0, std::memcmp(out.data() + 519, want, 9));
    for (uint32_t i = 0; i < 519; ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST(PartitionBbtTable, BadEntriesLandOnTheirBytes) {
    using P = TwoBitBBTPage::Placement;
    struct Case {
        uint32_t block;
        P where;
        uint32_t at;
        uint8_t value;
    };
    const Case cases[] = {
        {0, P::Sectored, 0, 0xFC},    {5, P::Sectored, 1, 0xF3},      {2047, P::Sectored, 511, 0x3F},
        {2048, P::Sectored, 528, 0xFC}, {4098, P::Sectored, 1056, 0xCF}, {2048, P::Linear, 512, 0xFC},
        {7, P::Linear, 1, 0x3F},
    };
    for (const Case& c : cases) {
        Bytes page(kRawPage, 0xFF);
        TwoBitBBTPage::MarkBad(page.data(), kRawPage, c.where, &c.block, 1);
        for (uint32_t i = 0; i < kRawPage; ++i) ASSERT_EQ(page[i], i == c.at ? c.value : 0xFF) << c.block << " @" << i;
    }
    // Blocks whose byte lies beyond the page are passed over.
    Bytes small(600, 0xFF);
    const uint32_t far[2] = {2400, 0xFFFFFFFF};
    TwoBitBBTPage::MarkBad(small.data(), 600, P::Sectored, far, 2);
    EXPECT_EQ(small, Bytes(600, 0xFF));
}

TEST(PartitionBbtTable, BuildAndReadBack) {
    const uint32_t bad[] = {1, 2, 3, 1000, 2047};
    Bytes page(kRawPage, 0);
    TwoBitBBTPage::Build(page.data(), kRawPage, TwoBitBBTPage::Copy::Mirror, 0x00, bad, 5);
    EXPECT_EQ(0, std::memcmp(page.data() + 512, "1tbB\x00\xFF\xFF", 7));
    EXPECT_TRUE(TwoBitBBTPage::HasSignature(page.data() + 512, TwoBitBBTPage::Copy::Mirror, 0x00));
    EXPECT_FALSE(TwoBitBBTPage::HasSignature(page.data() + 512, TwoBitBBTPage::Copy::Main, 0x00));
    EXPECT_FALSE(TwoBitBBTPage::HasSignature(page.data() + 512, TwoBitBBTPage::Copy::Mirror, 0x01));
    EXPECT_EQ(page[0], 0x03);
    std::vector<uint32_t> got;
    TwoBitBBTPage::ForEachBad(page.data(), kRawPage, TwoBitBBTPage::Placement::Sectored, 2048,
                              [&](uint32_t b) { got.push_back(b); });
    EXPECT_EQ(got, std::vector<uint32_t>(bad, bad + 5));

    // Half-cleared pairs (01, 10) read as good; the device size bounds the read.
    Bytes odd(kRawPage, 0xFF);
    odd[0] = 0b00'01'10'00;  // blocks 0 and 3 bad, 1 and 2 half cleared
    odd[1] = 0x00;           // blocks 4..7 bad, but a 6-block device ends at 5
    got.clear();
    TwoBitBBTPage::ForEachBad(odd.data(), kRawPage, TwoBitBBTPage::Placement::Linear, 6,
                              [&](uint32_t b) { got.push_back(b); });
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 3, 4, 5}));
}

TEST(PartitionBbtTable, FitsAndSectorCodes) {
    using P = TwoBitBBTPage::Placement;
    EXPECT_TRUE(TwoBitBBTPage::Fits(2048, P::Linear, 512));
    EXPECT_FALSE(TwoBitBBTPage::Fits(2052, P::Linear, 512));
    EXPECT_TRUE(TwoBitBBTPage::Fits(8192, P::Sectored, kRawPage));
    EXPECT_FALSE(TwoBitBBTPage::Fits(8196, P::Sectored, kRawPage));

    // Sector 1 of a table with blocks from 2048 gets its own parity; sectors
    // not asked for keep 0xFF.
    const uint32_t bad[] = {3000};
    Bytes page(kRawPage, 0);
    TwoBitBBTPage::Build(page.data(), kRawPage, TwoBitBBTPage::Copy::Main, TwoBitBBTPage::kVersion, bad, 1);
    TwoBitBBTPage::CodeSectorsRs(page.data(), kRawPage, 2);
    const uint8_t main_template[9] = {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
    EXPECT_EQ(0, std::memcmp(page.data() + 519, main_template, 9));
    for (uint32_t i = 1; i <= 8; ++i) EXPECT_EQ(CodeWordAt(page.data() + 528, GfPow(2, i)), 0u);
    EXPECT_NE(page[1047], 0xFF);
    for (uint32_t i = 1056; i < kRawPage; ++i) ASSERT_EQ(page[i], 0xFF) << i;
}

TEST(PartitionBbtHamming, KnownAnswers) {
    struct Case {
        uint8_t fill;
        int at;  // -1: none
        uint8_t value;
        uint32_t ecc;
    };
    const Case cases[] = {
        {0xFF, -1, 0, 0xFFFFFF},
        {0x00, -1, 0, 0xFFFFFF},
        {0xFF, 0, 0xFE, 0xAAAAAA},
        {0xFF, 511, 0x7F, 0x555555},
    };
    for (const Case& c : cases) {
        Bytes d(512, c.fill);
        if (c.at >= 0) d[c.at] = c.value;
        EXPECT_EQ(make_ecc_512byte(d.data()), c.ecc) << int(c.fill) << " " << c.at;
    }
    const uint8_t ff[3] = {0xFF, 0xFF, 0xFF};
    EXPECT_EQ(make_ecc_3byte(ff), 0x3FFu);
    EXPECT_EQ(make_ecc_3byte(reinterpret_cast<const uint8_t*>("Bbt")), 0x1AAu);

    int bits[9];
    parity_code(0xB1, bits);
    const int want[9] = {1, 0, 0, 0, 1, 1, 0, 1, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(bits[i], want[i]) << i;
}

// A single flipped data bit changes exactly the parities that name it: the
// inverted code XOR the clean one is the bit's line and column address.
TEST(PartitionBbtHamming, SingleBitErrorNamesItsPlace) {
    Bytes d(512, 0x5A);
    const uint32_t clean = make_ecc_512byte(d.data());
    d[0x135] ^= 0x08;  // byte 0x135, bit 3
    const uint32_t diff = clean ^ make_ecc_512byte(d.data());
    // Per address bit one of LP(2k), LP(2k+1) flips; per column bit one of CP pairs.
    uint32_t addr = 0;
    for (uint32_t k = 0; k < 9; ++k) {
        const uint32_t lp_even = k == 0 ? (diff >> 22) & 1 : (diff >> (2 * k - 2)) & 1;
        const uint32_t lp_odd = k == 0 ? (diff >> 23) & 1 : (diff >> (2 * k - 1)) & 1;
        ASSERT_EQ(lp_even ^ lp_odd, 1u) << k;
        addr |= lp_odd << k;
    }
    EXPECT_EQ(addr, 0x135u);
    // Bit 3 = 0b011: CP1, CP3 and CP4 flip.
    EXPECT_EQ(diff >> 16 & 0x3F, 0b011010u);
}

TEST(PartitionBbtHamming, SectorSpare) {
    Bytes s = Sector("Bbt0\x01\xFF\xFF");
    TwoBitBBTPage::CodeSectorHamming(s.data(), s.data() + 512);
    EXPECT_EQ(0, std::memcmp(s.data() + 512, "Bbt0\x01\xFF\xFF\xFF\xFF\xAA\x01\xFF\xFF\xFF\xFF\xFF", 16));
}

}  // namespace
