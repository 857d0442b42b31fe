// MTK spare codes and layouts: known answers, a bit-by-bit reference of the
// parity codes, and the bytes each layout writes or leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "schemes/mtk/MtkSpareLayout.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The parities straight from their definition, one data bit at a time.
struct Ref {
    // Index k stands for bit k of the byte number: e[k] is the parity of the bytes where that bit
    // is clear, o[k] of those where it is set. col[b] is the parity of bit b over all bytes. Nine
    // pairs are enough for 512 bytes, and shorter blocks leave the upper ones at zero.
    int e[9]{}, o[9]{}, col[8]{};
};
Ref RefParities(const uint8_t* d, uint32_t n, uint32_t bits) {
    Ref r;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t b = 0; b < 8; ++b) {
            const int v = (d[i] >> b) & 1;
            r.col[b] ^= v;
            // A set data bit flips exactly one member of each pair. In byte 5 (binary 101) it
            // flips o[0], e[1] and o[2], and e[k] for the higher bits.
            for (uint32_t k = 0; k < bits; ++k) ((i >> k) & 1 ? r.o[k] : r.e[k]) ^= v;
        }
    return r;
}
// The column parities group bit positions the same way: P1 splits them by bit 0 of the position,
// P2 by bit 1 and P4 by bit 2, with "e" for clear and "o" for set.
int P1e(const Ref& r) { return r.col[0] ^ r.col[2] ^ r.col[4] ^ r.col[6]; }
int P1o(const Ref& r) { return r.col[1] ^ r.col[3] ^ r.col[5] ^ r.col[7]; }
int P2e(const Ref& r) { return r.col[0] ^ r.col[1] ^ r.col[4] ^ r.col[5]; }
int P2o(const Ref& r) { return r.col[2] ^ r.col[3] ^ r.col[6] ^ r.col[7]; }
int P4e(const Ref& r) { return r.col[0] ^ r.col[1] ^ r.col[2] ^ r.col[3]; }
int P4o(const Ref& r) { return r.col[4] ^ r.col[5] ^ r.col[6] ^ r.col[7]; }

// The result is two little-endian 12-bit values, first the even parities and then the odd ones.
// Bits 0..2 hold P1, P2 and P4, bits 3..11 the nine index parities. Nothing is inverted, so data
// with even parity everywhere codes to zeros.
Bytes Ref512(const uint8_t* d) {
    const Ref r = RefParities(d, 512, 9);
    uint32_t ev = P1e(r) | P2e(r) << 1 | P4e(r) << 2, od = P1o(r) | P2o(r) << 1 | P4o(r) << 2;
    for (int k = 0; k < 9; ++k) ev |= r.e[k] << (3 + k), od |= r.o[k] << (3 + k);
    return {uint8_t(ev), uint8_t(ev >> 8), uint8_t(od), uint8_t(od >> 8)};
}
// The 22 parities are stored inverted. Bit 7 of byte 0 and bit 3 of byte 1 carry none and stay 0,
// which is why uniform data gives 0x7F, 0xF7, 0xFF.
Bytes Ref256(const uint8_t* d) {
    const Ref r = RefParities(d, 256, 8);
    auto n = [](int v) { return v ^ 1; };
    int b0 = 0, b1 = 0, b2 = 0;
    for (int k = 1; k < 8; ++k) b0 |= n(r.e[k]) << (k - 1);
    b1 = n(r.e[0]) << 7 | n(P4e(r)) << 6 | n(P2e(r)) << 5 | n(P1e(r)) << 4 | n(r.o[7]) << 2 | n(r.o[6]) << 1 |
         n(r.o[5]);
    for (int k = 0; k < 5; ++k) b2 |= n(r.o[k]) << (3 + k);
    b2 |= n(P4o(r)) << 2 | n(P2o(r)) << 1 | n(P1o(r));
    return {uint8_t(b0), uint8_t(b1), uint8_t(b2)};
}
Bytes Ref8(const uint8_t* d) {
    // Eight bytes need three index bits, but the code has room for a fourth. Bit 3 of the index is
    // never set here, so o[3] stays 0 and is stored as 1, while e[3] is the parity of the whole
    // block.
    const Ref r = RefParities(d, 8, 4);
    auto n = [](int v) { return v ^ 1; };
    int b0 = n(P4e(r)) << 2 | n(P2e(r)) << 1 | n(P1e(r)), b1 = n(P4o(r)) << 2 | n(P2o(r)) << 1 | n(P1o(r));
    for (int k = 0; k < 4; ++k) b0 |= n(r.e[k]) << (3 + k), b1 |= n(r.o[k]) << (3 + k);
    return {uint8_t(b0), uint8_t(b1)};
}

// The output starts as 0xAA, a value that none of the known answers contains, so a byte left
// unwritten is noticed there. Mind the argument order: GetECCVal takes the data first, the two
// make_ecc functions take the output first.
Bytes Code512(const Bytes& d) {
    Bytes out(4, 0xAA);
    mtk::GetECCVal(d.data(), out.data());
    return out;
}
Bytes Code256(const Bytes& d) {
    Bytes out(3, 0xAA);
    mtk::make_ecc_256_ECC2(out.data(), d.data());
    return out;
}
Bytes Code8(const Bytes& d) {
    Bytes out(2, 0xAA);
    mtk::make_ecc_8_ECC2(out.data(), d.data());
    return out;
}

Bytes Filled(uint32_t n, uint8_t v, uint8_t last) {
    Bytes b(n, v);
    b.back() = last;
    return b;
}

TEST(MtkSpareCodes, KnownAnswers) {
    EXPECT_EQ(Code512(Bytes(512, 0xFF)), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Code512(Bytes(512, 0x00)), (Bytes{0, 0, 0, 0}));
    // The one set bit is bit 0 of byte 511, whose nine index bits are all set. That sets the three
    // even column parities (0x007) and all nine odd index parities (0xFF8).
    EXPECT_EQ(Code512(Filled(512, 0x00, 0x01)), (Bytes{0x07, 0x00, 0xF8, 0x0F}));
    EXPECT_EQ(Code256(Bytes(256, 0xFF)), (Bytes{0x7F, 0xF7, 0xFF}));
    EXPECT_EQ(Code256(Bytes(256, 0x00)), (Bytes{0x7F, 0xF7, 0xFF}));
    // Clearing bit 0 of byte 255 flips every odd index parity and the even column parities. After
    // inversion those become 0 and the rest stay 1.
    EXPECT_EQ(Code256(Filled(256, 0xFF, 0xFE)), (Bytes{0x7F, 0x80, 0x07}));
    EXPECT_EQ(Code8(Bytes(8, 0xFF)), (Bytes{0x7F, 0x7F}));
    EXPECT_EQ(Code8(Filled(8, 0xFF, 0xFE)), (Bytes{0x38, 0x47}));
}

TEST(MtkSpareCodes, MatchBitwiseReferenceOnRandomAndSingleBitData) {
    // The fixed seed gives the same data on each run, so a mismatch can be reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        Bytes d(512);
        for (auto& b : d) b = static_cast<uint8_t>(rng());
        if (round & 1) {  // one bit set somewhere in zeros: every index bit matters
            std::fill(d.begin(), d.end(), 0);
            d[rng() % 512] = static_cast<uint8_t>(1u << (rng() % 8));
        }
        EXPECT_EQ(Code512(d), Ref512(d.data()));
        EXPECT_EQ(Code256(Bytes(d.begin(), d.begin() + 256)), Ref256(d.data()));
        EXPECT_EQ(Code8(Bytes(d.begin() + 100, d.begin() + 108)), Ref8(d.data() + 100));
    }
    for (int v = 0; v < 256; ++v) EXPECT_EQ(mtk::XORTable[v], __builtin_popcount(v) & 1) << v;
}

// A 2048 + 64 page of the image: data and spare with recognisable bytes.
struct Page {
    // Data and spare share one vector, so comparing raw covers both, and copying a Page gives an
    // independent original to compare with. Each new Page starts with the same bytes, which lets
    // one original serve several pages.
    Bytes raw = Bytes(2112);
    Page() {
        for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    uint8_t* data() { return raw.data(); }
    uint8_t* spare() { return raw.data() + 2048; }
};

// The second value is the number of 512-byte sectors that get a code in a file-system page. The
// third says whether such a page also stores the caller's value.
constexpr mtk::MtkSpareParams kLarge2{true, 2, true, 64};
constexpr mtk::MtkSpareParams kLarge4{true, 4, true, 64};

// Ranges include both ends. Named bytes are skipped, so the caller must check their content
// itself. All 64 spare bytes are looked at even for the 16-byte layout, which catches writes past
// its end.
void ExpectUntouched(const Page& got, const Page& orig, std::vector<std::pair<int, int>> written) {
    for (int i = 0; i < 64; ++i) {
        bool named = false;
        for (auto [lo, hi] : written) named |= i >= lo && i <= hi;
        if (!named) {
            EXPECT_EQ(got.raw[2048 + i], orig.raw[2048 + i]) << "spare byte " << i;
        }
    }
}

TEST(MtkSpareLayoutV1, ErasedOrdinaryLargePage) {
    Page pg;
    std::fill(pg.raw.begin(), pg.raw.end(), 0xFF);
    mtk::SetSpareAreaValues(kLarge2, pg.data(), pg.spare(), false, 0);
    for (int i = 0; i < 64; ++i) {
        // Erased sectors code to zeros, so 44..59 become 0. Of the 31 summed words 8 are then 0
        // and 23 are 0xFFFF; the low 16 bits of that sum are 0xFFE9, stored as 0xE9, 0xFF.
        const uint8_t want = i >= 44 && i < 60 ? 0x00 : i == 62 ? 0xE9 : 0xFF;
        EXPECT_EQ(pg.spare()[i], want) << i;
    }
}

TEST(MtkSpareLayoutV1, OrdinaryLargePageChecksumCoversEccNotItself) {
    Page pg;
    const Page orig = pg;
    mtk::SetSpareAreaValues(kLarge2, pg.data(), pg.spare(), false, 0);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(Bytes(pg.spare() + 44 + 4 * s, pg.spare() + 48 + 4 * s), Ref512(pg.data() + 512 * s)) << s;
    uint32_t sum = 0;
    // The sum is taken over bytes 0..61 of the finished page. It therefore includes the new codes,
    // which have to be in place before the checksum is formed.
    for (int i = 0; i < 31; ++i) sum += pg.spare()[2 * i] | pg.spare()[2 * i + 1] << 8;
    EXPECT_EQ(pg.spare()[62], sum & 0xFF);
    EXPECT_EQ(pg.spare()[63], (sum >> 8) & 0xFF);
    ExpectUntouched(pg, orig, {{44, 59}, {62, 63}});
    // The old checksum bytes play no part.
    Page again = orig;
    again.spare()[62] ^= 0x5A;
    again.spare()[63] ^= 0xA5;
    mtk::SetSpareAreaValues(kLarge2, again.data(), again.spare(), false, 0);
    EXPECT_EQ(again.raw, pg.raw);
}

TEST(MtkSpareLayoutV1, FsLargePageCodesFSectorsAndTheValue) {
    for (const auto& p : {kLarge2, kLarge4}) {
        Page pg;
        const Page orig = pg;
        mtk::SetSpareAreaValues(p, pg.data(), pg.spare(), true, 0x12345678);
        EXPECT_EQ(Bytes(pg.spare() + 4, pg.spare() + 8), (Bytes{0x78, 0x56, 0x34, 0x12}));
        std::vector<std::pair<int, int>> named{{4, 7}};
        // Codes sit 16 bytes apart: two sectors use bytes 8 and 24, four go on to 40 and 56.
        for (uint32_t s = 0; s < p.fs_sectors; ++s) {
            EXPECT_EQ(Bytes(pg.spare() + 8 + 16 * s, pg.spare() + 12 + 16 * s), Ref512(pg.data() + 512 * s));
            named.push_back({int(8 + 16 * s), int(11 + 16 * s)});
        }
        ExpectUntouched(pg, orig, named);  // sectors past F and the checksum keep the image's bytes
    }
    Page pg;  // the value is left out where the scheme says so
    const Page orig = pg;
    mtk::SetSpareAreaValues({true, 4, false, 64}, pg.data(), pg.spare(), true, 0x12345678);
    ExpectUntouched(pg, orig, {{8, 11}, {24, 27}, {40, 43}, {56, 59}});
}

TEST(MtkSpareLayoutV1, OtherPageSizesCodeOneSector) {
    constexpr mtk::MtkSpareParams kSmall{false, 2, true, 16};
    Page pg;
    const Page orig = pg;
    mtk::SetSpareAreaValues(kSmall, pg.data(), pg.spare(), false, 0);
    EXPECT_EQ(Bytes(pg.spare() + 8, pg.spare() + 12), Ref512(pg.data()));
    uint32_t sum = 0;
    // Seven words cover bytes 0..13, so the new code at 8..11 counts and the checksum at 14..15
    // does not.
    for (int i = 0; i < 7; ++i) sum += pg.spare()[2 * i] | pg.spare()[2 * i + 1] << 8;
    EXPECT_EQ(pg.spare()[14] | pg.spare()[15] << 8, sum & 0xFFFF);
    ExpectUntouched(pg, orig, {{8, 11}, {14, 15}});

    Page fs;
    mtk::SetSpareAreaValues(kSmall, fs.data(), fs.spare(), true, 0xA1B2C3D4);
    // In a file-system page the code moves to byte 0, and the value takes 12..15, over the place
    // where an ordinary page keeps its checksum.
    EXPECT_EQ(Bytes(fs.spare(), fs.spare() + 4), Ref512(fs.data()));
    EXPECT_EQ(Bytes(fs.spare() + 12, fs.spare() + 16), (Bytes{0xD4, 0xC3, 0xB2, 0xA1}));
    ExpectUntouched(fs, orig, {{0, 3}, {12, 15}});
}

TEST(MtkSpareLayoutV2, SegmentsPerSectorAndFsTail) {
    Page pg;
    const Page orig = pg;
    mtk::SetSpareAreaValues_Ver2(kLarge2, pg.data(), pg.spare(), false);
    std::vector<std::pair<int, int>> named;
    for (int s = 0; s < 4; ++s) {
        // Each sector owns a 16-byte segment, with the code of its first 256 bytes at offset 8 and
        // that of the second half at 11.
        EXPECT_EQ(Bytes(pg.spare() + 16 * s + 8, pg.spare() + 16 * s + 11), Ref256(pg.data() + 512 * s));
        EXPECT_EQ(Bytes(pg.spare() + 16 * s + 11, pg.spare() + 16 * s + 14), Ref256(pg.data() + 512 * s + 256));
        named.push_back({16 * s + 8, 16 * s + 13});
    }
    ExpectUntouched(pg, orig, named);  // bytes 14..15 of ordinary segments stay

    Page fs;
    mtk::SetSpareAreaValues_Ver2(kLarge2, fs.data(), fs.spare(), true);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(Bytes(fs.spare() + 16 * s + 8, fs.spare() + 16 * s + 11), Ref256(fs.data() + 512 * s));
        // The tail code protects the segment's own bytes 0..7. The layout does not change those,
        // so the reference can be computed from the finished page.
        EXPECT_EQ(Bytes(fs.spare() + 16 * s + 14, fs.spare() + 16 * s + 16), Ref8(fs.spare() + 16 * s));
    }
    ExpectUntouched(fs, orig, {{8, 15}, {24, 31}});  // sectors 2 and 3 keep the image's spare
}

TEST(MtkSpareLayout, BytesNeededCoverEveryField) {
    // The need is set by the last field, not just by the codes: an ordinary large page's checksum
    // ends at byte 63, the small layout's at byte 15.
    EXPECT_EQ(mtk::MtkSpareBytesNeeded(kLarge2, 1), 64u);
    EXPECT_EQ(mtk::MtkSpareBytesNeeded(kLarge4, 2), 64u);
    EXPECT_EQ(mtk::MtkSpareBytesNeeded({false, 2, true, 16}, 1), 16u);
    EXPECT_EQ(mtk::MtkSpareBytesNeeded({false, 2, true, 16}, 2), 16u);
}

}  // namespace
