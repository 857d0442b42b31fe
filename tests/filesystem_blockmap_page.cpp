// The reserved-area block-map page: header bytes, parity fields, the two map
// builders and the sector Hamming code, against known answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "schemes/filesystem/DatalightBlockMapPage.h"

namespace {

using Table = std::vector<BadBlockMgr::BadBlkTable>;

// Every entry starts with 0 in its second field, which the builder tests read as "no replacement
// assigned".
Table List(std::vector<uint32_t> blocks) {
    Table t;
    for (uint32_t b : blocks) t.push_back({b, 0});
    return t;
}

// The iterator-range constructor converts each int to a byte, so hex literals can be listed
// without casts.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

TEST(FilesystemBlockMapPage, HeaderOfTheTwoGeometries) {
    struct Case {
        uint32_t blocks, pages, data, spare, word;
        std::vector<uint8_t> head;  // bytes 0-31
        uint32_t entries;
    };
    const Case cases[] = {
        {2048, 64, 2048, 64, 1,
         Bytes({0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xD0, 0x07, 0x00, 0x80, 0x11, 0x80, 0x00, 0x00,
                0xD0, 0x07, 0x00, 0x80, 0x11, 0x80, 0x00, 0x08, 0xFF, 0xFF, 0x30, 0x80, 0x30, 0x80, 0xFF, 0xFF}),
         504},
        // 16384-byte blocks: the size is stored as it is.
        {4096, 32, 512, 16, 1,
         Bytes({0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xA0, 0x0F, 0x00, 0x80, 0x00, 0x40, 0x00, 0x00,
                0xA0, 0x0F, 0x00, 0x80, 0x00, 0x40, 0x00, 0x02, 0xFF, 0xFF, 0x60, 0x80, 0x60, 0x80, 0xFF, 0xFF}),
         120},
    };
    for (const Case& c : cases) {
        // Multiplying first keeps the division exact: 2048 blocks give 48 reserve blocks and 4096
        // give 96, the 0x30 and 0x60 in the expected headers.
        const uint32_t r = c.blocks * 24 / 1024;
        // Four different bytes in the filler value expose the byte order: the first entry must
        // come out as 4, 3, 2, 1 at offset 32.
        std::vector<uint32_t> map(dlbmp::EntryCount(c.data), 0x01020304u);
        ASSERT_EQ(map.size(), c.entries);
        // A distinct last entry proves that the map fills the data area exactly: 32 header bytes
        // plus 504 entries of 4 bytes end at 2048, and 32 plus 120 times 4 end at 512.
        map.back() = 0xA1B2C3D4u;
        // The page starts as zeros, so the 0xFF spare bytes checked below must have been written
        // by BuildPage.
        std::vector<uint8_t> page(c.data + c.spare, 0);
        // For the first geometry this is 2000, code 17 (131072-byte blocks) and 48. Each has an
        // even number of ones, so each is stored with its top bit set: 0x800007D0, 0x8011 and
        // 0x8030.
        const dlbmp::HeaderFields h{c.blocks - r, dlbmp::BlockSizeCode(c.data * c.pages), r};
        for (uint32_t copy = 0; copy < 2; ++copy) {
            dlbmp::BuildPage(h, map.data(), copy, c.data, c.spare, c.word, page.data());
            std::vector<uint8_t> want = c.head;
            // The two copies differ only in bytes 14 and 15, which are zero in copy 0 and 0xFF in
            // copy 1.
            if (copy == 1) want[14] = want[15] = 0xFF;
            EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 32), want) << c.blocks << " " << copy;
            EXPECT_EQ(Bytes({page[32], page[33], page[34], page[35]}), Bytes({4, 3, 2, 1}));
            EXPECT_EQ(Bytes({page[c.data - 4], page[c.data - 3], page[c.data - 2], page[c.data - 1]}),
                      Bytes({0xD4, 0xC3, 0xB2, 0xA1}));
            for (uint32_t i = c.data; i < c.data + c.spare; ++i) EXPECT_EQ(page[i], 0xFF) << i;
        }
    }
}

// A word size of 2 swaps the bytes within each 16-bit unit, in header and map alike: 0x11223344 is
// 44 33 22 11 on a byte-wide bus and 33 44 11 22 here.
TEST(FilesystemBlockMapPage, SixteenBitBusExchangesEveryPair) {
    std::vector<uint32_t> map(504, dlbmp::kEntryFree);
    map[0] = 0x11223344u;
    std::vector<uint8_t> page(2112);
    dlbmp::BuildPage({2000, 17, 48}, map.data(), 0, 2048, 64, 2, page.data());
    EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 16),
              Bytes({0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7, 0x07, 0xD0, 0x80, 0x00, 0x80, 0x11, 0x00, 0x00}));
    EXPECT_EQ(Bytes({page[32], page[33], page[34], page[35]}), Bytes({0x33, 0x44, 0x11, 0x22}));
}

TEST(FilesystemBlockMapPage, ParityAndBlockSizeCode) {
    EXPECT_EQ(dlbmp::WithParityBit(2000, true, 31, 32), 0x800007D0u);  // six ones: bit set
    // The parity bit already in the input is not counted. 0x7D1 has seven ones, which is odd, so
    // bit 31 is cleared.
    EXPECT_EQ(dlbmp::WithParityBit(0x800007D1u, true, 31, 32), 0x000007D1u);
    EXPECT_EQ(dlbmp::WithParityBit(48, true, 15, 16), 0x8030u);
    // Bit 15 is left out of the count again; the remaining single one needs it set to make the
    // total even.
    EXPECT_EQ(dlbmp::WithParityBit(0x8001u, false, 15, 16), 0x8001u);  // even parity
    // Counted over 32 bits: 0x20000 has one bit above the stored half.
    EXPECT_EQ(dlbmp::WithParityBit(0x20000u, true, 15, 32) & 0xFFFFu, 0u);
    // Only sizes from 2^15 to 2^21 become an exponent; the sizes just outside, 2^14 and 2^22, come
    // back unchanged.
    for (uint32_t k = 15; k <= 21; ++k) EXPECT_EQ(dlbmp::BlockSizeCode(1u << k), k);
    EXPECT_EQ(dlbmp::BlockSizeCode(16384), 16384u);
    EXPECT_EQ(dlbmp::BlockSizeCode(1u << 22), 1u << 22);
}

TEST(FilesystemBlockMapPage, FromTopBuilder) {
    struct Case {
        std::vector<uint32_t> bad;
        uint32_t upper;
        std::vector<std::pair<uint32_t, uint32_t>> entries;  // index, value; the rest free
        std::vector<uint32_t> replace;                      // per list entry, 0 = none
        std::vector<uint32_t> posted;
    };
    // Entry i describes block 2047 - i. 0x7FFFFFFF stands on the two map blocks and 0x7FFFFFFE on
    // a bad reserve block, whose index is also posted. In the second case 2046 is bad, so the map
    // pair moves to 2045 and 2044, while the good block 2047 still replaces block 10 and 2043
    // replaces 11.
    const Case cases[] = {
        {{}, 2047, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}}, {}, {}},
        {{10, 11, 2046},
         2045,
         {{0, 0x8000000A}, {1, 0x7FFFFFFE}, {2, 0x7FFFFFFF}, {3, 0x7FFFFFFF}, {4, 0x8000000B}},
         {2047, 2043, 0},
         {1}},
        {{2047}, 2046, {{0, 0x7FFFFFFE}, {1, 0x7FFFFFFF}, {2, 0x7FFFFFFF}}, {0}, {0}},
        {{5, 2000, 2047},
         2046,
         {{0, 0x7FFFFFFE}, {1, 0x7FFFFFFF}, {2, 0x7FFFFFFF}, {3, 0x80000005}, {47, 0x7FFFFFFE}},
         {2044, 0, 0},
         {0, 47}},
    };
    for (const Case& c : cases) {
        Table t = List(c.bad);
        // Starting from zeros shows that the builder itself writes the free value into unused
        // entries.
        std::vector<uint32_t> map(504, 0);
        std::vector<uint32_t> posted;
        // The lambda captures nothing, so that it can convert to a plain function pointer; the
        // result vector travels through the context argument.
        auto post = [](void* ctx, uint32_t i) { static_cast<std::vector<uint32_t>*>(ctx)->push_back(i); };
        const auto r = dlbmp::BlockMapFromTop({t.data(), static_cast<uint32_t>(t.size())}, 2048, 48, true,
                                              map.data(), 504, post, &posted);
        EXPECT_EQ(r.upper, c.upper);
        EXPECT_TRUE(r.pair_found);
        EXPECT_FALSE(r.replacements_ran_out);
        std::vector<uint32_t> want(504, 0xFFFFFFFFu);
        for (auto [i, v] : c.entries) want[i] = v;
        EXPECT_EQ(map, want) << c.bad.size();
        for (size_t k = 0; k < c.replace.size(); ++k) EXPECT_EQ(t[k].replace_blk, c.replace[k]) << k;
        EXPECT_EQ(posted, c.posted);
    }
}

TEST(FilesystemBlockMapPage, FromTopBuilderLimits) {
    // Every other reserve block bad: no adjacent free pair, map on the top.
    std::vector<uint32_t> odd;
    // Blocks 2001, 2003 up to 2047 are bad, so the reported upper block 2047 is itself a bad one.
    for (uint32_t b = 2000; b < 2048; b += 2) odd.push_back(b + 1);
    Table t = List(odd);
    std::vector<uint32_t> map(504);
    auto r = dlbmp::BlockMapFromTop({t.data(), static_cast<uint32_t>(t.size())}, 2048, 48, true, map.data(), 504,
                                    nullptr, nullptr);
    EXPECT_FALSE(r.pair_found);
    EXPECT_EQ(r.upper, 2047u);
    // 47 user blocks for 46 free reserve blocks.
    std::vector<uint32_t> many;
    for (uint32_t b = 100; b < 147; ++b) many.push_back(b);
    t = List(many);
    r = dlbmp::BlockMapFromTop({t.data(), 47}, 2048, 48, true, map.data(), 504, nullptr, nullptr);
    EXPECT_TRUE(r.replacements_ran_out);
    t.pop_back();
    r = dlbmp::BlockMapFromTop({t.data(), 46}, 2048, 48, true, map.data(), 504, nullptr, nullptr);
    EXPECT_FALSE(r.replacements_ran_out);
    // The map pair takes 2047 and 2046, and replacements run down from 2045, so the 46th lands on
    // 2000, the lowest reserve block.
    EXPECT_EQ(t.back().replace_blk, 2000u);
}

// Stores the block's distance from fs with odd parity: 2001 - 165 is 0x72C, six ones, so bit 31 is
// set, while 2000 - 165 is 0x72B, seven ones, and stays as it is.
uint32_t Relative(uint32_t b, uint32_t fs) { return dlbmp::WithParityBit(b - fs, true, 31, 32); }
// Sets bit 31 whatever the parity; the unused second parameter keeps the signature that
// Case::value needs.
uint32_t Marked(uint32_t b, uint32_t) { return b | 0x80000000u; }

// Unlike the from-top builder, this one gives up every block above the map pair: with 2046 bad,
// the good block 2047 is marked too and replaces nothing. Listed blocks below fs or above the
// bound get neither a replacement nor an entry, as 10, 11 and 2010 show with fs 165 and bound
// 2008.
TEST(FilesystemBlockMapPage, TopRunBuilder) {
    struct Case {
        std::vector<uint32_t> bad;
        uint32_t bound, fs;
        uint32_t (*value)(uint32_t, uint32_t);
        uint32_t lower, upper;
        std::vector<uint32_t> head;     // the first entries; the rest free
        std::vector<uint32_t> replace;  // per list entry, 0 = none
    };
    // F is a free entry, M a map block, and B a reserve block that was passed over.
    const uint32_t F = 0xFFFFFFFFu, M = 0x7FFFFFFFu, B = 0x7FFFFFFEu;
    const Case cases[] = {
        {{}, 2000, 0, Marked, 2046, 2047, {M, M, F}, {}},
        {{2000, 2001, 2003, 2010}, 2008, 165, Relative, 2046, 2047, {M, M, 0x72B, 0x8000072C, 0x72E, F},
         {2045, 2044, 2043, 0}},
        {{10, 11, 200, 2046}, 2008, 165, Relative, 2044, 2045, {B, B, M, M, 0x23, F}, {0, 0, 2043, 0}},
        {{10, 11, 2046}, 2000, 0, Marked, 2044, 2045, {B, B, M, M, 0x8000000A, 0x8000000B, F}, {2043, 2042, 0}},
        {{5, 2047}, 2000, 0, Marked, 2045, 2046, {B, M, M, 0x80000005, F}, {2044, 0}},
        // A listed reserve block met on the way down is passed and marked.
        {{7, 8, 2045}, 2000, 0, Marked, 2046, 2047, {M, M, B, 0x80000007, 0x80000008, F}, {2044, 2043, 0}},
        // A block at the bound is replaced without an entry.
        {{2000, 2047}, 2000, 0, Marked, 2045, 2046, {B, M, M, F}, {2044, 0}},
        // The list used up in the top run: the provisional pair stands.
        {{2046, 2047}, 2000, 0, Marked, 2044, 2045, {B, B, M, M, F}, {0, 0}},
    };
    for (const Case& c : cases) {
        Table t = List(c.bad);
        // The map is handed over already filled with free entries, not zeros as in the from-top
        // test.
        std::vector<uint32_t> map(504, F);
        const auto r = dlbmp::TopRunBuild({t.data(), static_cast<uint32_t>(t.size())}, 2048, c.bound, c.fs,
                                          c.value, map.data(), 504);
        EXPECT_EQ(r.lower, c.lower) << c.bad.size();
        EXPECT_EQ(r.upper, c.upper);
        std::vector<uint32_t> want(504, F);
        std::copy(c.head.begin(), c.head.end(), want.begin());
        EXPECT_EQ(map, want) << c.bad.size() << " " << (c.bad.empty() ? 0 : c.bad[0]);
        for (size_t k = 0; k < c.replace.size(); ++k) EXPECT_EQ(t[k].replace_blk, c.replace[k]) << k;
    }
}

// From the definition: complemented parities of bit sets.
uint32_t DclReference(const std::vector<uint8_t>& d) {
    // XORs together the data bits whose byte index i and bit index b satisfy the predicate.
    auto par = [&](auto pick) {
        uint32_t x = 0;
        for (uint32_t i = 0; i < d.size(); ++i)
            for (uint32_t b = 0; b < 8; ++b)
                if (pick(i, b)) x ^= (d[i] >> b) & 1u;
        return x;
    };
    // Bits 0-5 hold a pair of parities for each of the 3 bit-index bits, and bits 6-31 a pair for
    // each of 13 byte-index bits. In each pair the lower bit covers positions where that index bit
    // is 0.
    uint32_t code = 0;
    for (uint32_t j = 0; j < 3; ++j)
        for (uint32_t s = 0; s < 2; ++s)
            code |= (1u ^ par([&](uint32_t, uint32_t b) { return ((b >> j) & 1u) == s; })) << (2 * j + s);
    for (uint32_t k = 0; k < 13; ++k)
        for (uint32_t s = 0; s < 2; ++s)
            code |= (1u ^ par([&](uint32_t i, uint32_t) { return ((i >> k) & 1u) == s; })) << (6 + 2 * k + s);
    return code;
}

TEST(FilesystemBlockMapPage, SectorHammingCode) {
    std::vector<uint8_t> s(512, 0);
    EXPECT_EQ(dlbmp::DclEccGenerate(s.data(), 512), 0xFFFFFFFFu);
    s[0] = 0x01;
    // Byte 0, bit 0 has all index bits zero, so it clears the lower bit of every pair.
    EXPECT_EQ(dlbmp::DclEccGenerate(s.data(), 512), 0xAAAAAAAAu);
    s[0] = 0;
    s[511] = 0x80;
    // Byte 511 sets index bits 0-8 only. The low 24 code bits therefore lose the upper bit of each
    // pair, and the top 8 lose the lower one.
    EXPECT_EQ(dlbmp::DclEccGenerate(s.data(), 512), 0xAA555555u);
    s.assign(512, 0xFF);
    // Every group holds an even number of ones, so a full sector gives the same code as an empty
    // one.
    EXPECT_EQ(dlbmp::DclEccGenerate(s.data(), 512), 0xFFFFFFFFu);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i * 29 + (i >> 4) * 3);
    EXPECT_EQ(dlbmp::DclEccGenerate(s.data(), 512), DclReference(s));
    // A single flipped bit belongs to exactly one group of each pair, so 16 of the 32 code bits
    // change.
    s[300] ^= 0x10;
    EXPECT_EQ(dlbmp::DclEccGenerate(s.data(), 512), DclReference(s));
}

}  // namespace
