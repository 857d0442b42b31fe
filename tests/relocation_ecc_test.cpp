// Spare codes of the relocation-table schemes: known answers and the
// single-bit-error signature each code must have.
#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <cstring>
#include <vector>

#include "schemes/relocation/MonahansEcc.h"

namespace {

using Six = std::array<uint8_t, 6>;

// Type 1 is the x8 form and type 2 the x16 form, as the case names below use them.
Six Ecc6(const std::vector<uint8_t>& sector, uint8_t type) {
    Six out{};
    ECC_Monahans_6BYTE(sector.data(), out.data(), type);
    return out;
}

// A 512-byte sector of `fill` with single bytes replaced. Indexes are not checked and must stay
// below 512.
std::vector<uint8_t> Sector(std::initializer_list<std::pair<size_t, uint8_t>> bytes, uint8_t fill = 0) {
    std::vector<uint8_t> s(512, fill);
    for (auto [i, v] : bytes) s[i] = v;
    return s;
}

TEST(RelocationEcc6Byte, KnownAnswers) {
    struct Case {
        const char* name;
        std::vector<uint8_t> sector;
        uint8_t type;
        Six ecc;
    };
    // Byte 1 on x16 gives the same code as byte 0 on x8, because x16 takes the high byte of each
    // pair first. All zeros and all ones both give a zero code, so the code alone does not tell an
    // erased sector from a zeroed one.
    const Case cases[] = {
        {"zeros x8", Sector({}), 1, {0, 0, 0, 0, 0, 0}},
        {"zeros x16", Sector({}), 2, {0, 0, 0, 0, 0, 0}},
        {"ones x8", Sector({}, 0xFF), 1, {0, 0, 0, 0, 0, 0}},
        {"ones x16", Sector({}, 0xFF), 2, {0, 0, 0, 0, 0, 0}},
        {"byte 0 bit 0 x8", Sector({{0, 0x01}}), 1, {0x55, 0x55, 0x15, 0, 0, 0}},
        {"byte 1 bit 0 x16", Sector({{1, 0x01}}), 2, {0x55, 0x55, 0x15, 0, 0, 0}},
        {"byte 511 bit 7 x8", Sector({{511, 0x80}}), 1, {0x00, 0x00, 0x80, 0xAA, 0xAA, 0x0A}},
        {"byte 511 bit 7 x16", Sector({{511, 0x80}}), 2, {0x20, 0x00, 0x80, 0xA2, 0xAA, 0x0A}},
        {"abc x8", Sector({{0, 'a'}, {1, 'b'}, {2, 'c'}}), 1, {0xE2, 0xFF, 0x7F, 0x07, 0x00, 0x00}},
        {"abc x16", Sector({{0, 'a'}, {1, 'b'}, {2, 'c'}}), 2, {0xD2, 0xFF, 0x7F, 0x0B, 0x00, 0x00}},
    };
    for (const Case& c : cases) EXPECT_EQ(Ecc6(c.sector, c.type), c.ecc) << c.name;
}

// The 4096 data bits fall into two classes, even and odd bit numbers, of 2048 = 2^11 bits each. A
// flipped bit changes one parity of each of the 11 pairs in its class, which is why the count must
// be exactly 11.
TEST(RelocationEcc6Byte, SingleBitErrorTouchesElevenBitsOfItsClass) {
    std::vector<uint8_t> base(512);
    // A varied pattern, so that the property is tested on differences between codes and not just
    // against a zero code.
    for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::vector<uint8_t> keep = base;
    for (uint8_t type : {uint8_t{1}, uint8_t{2}}) {
        const Six ref = Ecc6(base, type);
        EXPECT_EQ(base, keep);  // input untouched
        // The odd step of 7 reaches both even and odd bytes, and so both halves of the 16-bit
        // words.
        for (size_t byte = 0; byte < 512; byte += 7)
            for (int bit = 0; bit < 8; ++bit) {
                std::vector<uint8_t> s = base;
                s[byte] ^= static_cast<uint8_t>(1u << bit);
                const Six e = Ecc6(s, type);
                // Which bit of its 16-bit word the flipped bit is.
                const bool high = type == 1 ? (byte & 1) : !(byte & 1);
                // Bit 3 of a high byte is bit 11 of its word, which is odd. The 8 added for the
                // high byte leaves even and odd unchanged.
                const int x = (bit + (high ? 8 : 0)) & 1;
                int changed = 0;
                for (int b = 0; b < 48; ++b) {
                    const bool diff = ((ref[b / 8] ^ e[b / 8]) >> (b % 8)) & 1;
                    if (!diff) continue;
                    ++changed;
                    // Even data bits touch only even code bits and odd ones only odd code bits, as
                    // in the 0x55 and 0xAA patterns of the known answers.
                    EXPECT_EQ(b % 2, x) << "type " << int(type) << " byte " << byte << " bit " << bit;
                    // The top four bits of the sixth byte carry no parity and must not change.
                    EXPECT_LT(b, 44);
                }
                EXPECT_EQ(changed, 11) << "type " << int(type) << " byte " << byte << " bit " << bit;
            }
    }
}

TEST(RelocationEcc256, KnownAnswers) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        std::array<uint8_t, 3> code;
    };
    // This code is stored inverted, so all-zero and all-one data both give 0xFF bytes, and the
    // lone bit shows as 11 cleared bits in AA AA AB.
    std::vector<uint8_t> abc(256, 0);
    abc[0] = 'a', abc[1] = 'b', abc[2] = 'c';
    std::vector<uint8_t> one(256, 0);
    one[0] = 1;
    const Case cases[] = {
        {"zeros", std::vector<uint8_t>(256, 0), {0xFF, 0xFF, 0xFF}},
        {"ones", std::vector<uint8_t>(256, 0xFF), {0xFF, 0xFF, 0xFF}},
        {"byte 0 bit 0", one, {0xAA, 0xAA, 0xAB}},
        {"abc", abc, {0xFF, 0xFC, 0xC3}},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 3> code{};
        Compute256(c.data.data(), code.data());
        EXPECT_EQ(code, c.code) << c.name;
    }
}

// A block of 256 bytes has 2048 = 2^11 bits, so here too one flipped bit changes 11 parities, one
// from each pair.
TEST(RelocationEcc256, SingleBitErrorTouchesElevenBits) {
    std::vector<uint8_t> base(256);
    for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<uint8_t>(i * 91 + 5);
    std::array<uint8_t, 3> ref{};
    Compute256(base.data(), ref.data());
    for (size_t byte = 0; byte < 256; byte += 5)
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> s = base;
            s[byte] ^= static_cast<uint8_t>(1u << bit);
            std::array<uint8_t, 3> code{};
            Compute256(s.data(), code.data());
            const uint32_t diff = uint32_t(ref[0] ^ code[0]) << 16 | uint32_t(ref[1] ^ code[1]) << 8 |
                                  uint32_t(ref[2] ^ code[2]);
            EXPECT_EQ(std::bitset<24>(diff).count(), 11u) << byte << " " << bit;
            // The two lowest bits of the third byte hold no parity and stay set.
            EXPECT_EQ(code[2] & 3, 3);
        }
}

TEST(RelocationEcc256, SectorCodeSwapsPairsPerHalf) {
    std::vector<uint8_t> sector(512, 0);
    sector[0] = 'a', sector[1] = 'b', sector[2] = 'c';
    const std::vector<uint8_t> keep = sector;
    Six ecc{};
    ECC_Monahans_2_3BByte(sector.data(), ecc.data());
    // Equal to the plain abc answer in spite of the pair swap: 'a' and 'b' both have three set
    // bits, so exchanging them leaves the parities alone, and 'c' has four, so its move has no
    // effect either. The empty second half gives FF FF FF.
    EXPECT_EQ(ecc, (Six{0xFF, 0xFC, 0xC3, 0xFF, 0xFF, 0xFF}));
    // The swap must be done on a copy, since the caller's sector has to stay as it was.
    EXPECT_EQ(sector, keep);

    // A lone bit in the second half: the pair swap moves byte 257 to index 0
    // of the work block, so the second code equals Compute256 of "byte 0".
    std::vector<uint8_t> s2(512, 0);
    s2[257] = 1;
    ECC_Monahans_2_3BByte(s2.data(), ecc.data());
    EXPECT_EQ(ecc, (Six{0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAB}));

    std::array<uint8_t, 256> block{};
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
    // Swaps the block in place. Checking both the first and the last pair shows that the loop
    // covers the whole block.
    Byte256Swap(block.data());
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[1], 0);
    EXPECT_EQ(block[254], 255);
    EXPECT_EQ(block[255], 254);
}

}  // namespace
