// Reed-Solomon parity over GF(2^10): the erased-fragment known answer, and
// codewords whose evaluations at a^1..a^8 vanish.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "schemes/partition/RsGf1024.h"

namespace {

// The parity is eight 10-bit symbols, which fill exactly 10 bytes. A zero message must give zero
// parity, and the generator has degree 8 with leading coefficient 1.
TEST(RsGf1024, ErasedFragmentAndGenerator) {
    const RsGf1024 rs;
    std::vector<uint8_t> frag(512, 0xFF);
    std::array<uint8_t, 10> p{};
    rs.Parity(frag.data(), frag.size(), p.data());
    EXPECT_EQ(p, (std::array<uint8_t, 10>{0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14}));
    std::vector<uint8_t> zeros(512, 0);
    rs.Parity(zeros.data(), zeros.size(), p.data());
    EXPECT_EQ(p, (std::array<uint8_t, 10>{}));
    EXPECT_EQ(rs.m_rs_gen[8], 1);
    // The field has 1023 nonzero elements, so the powers of a repeat after 1023 steps.
    EXPECT_EQ(rs.m_gf.AlphaFromIndex(1023), 1);
    EXPECT_EQ(rs.m_gf.AlphaFromIndex(10), 0x009);  // x^10 = x^3 + 1
}

// c(x) = m(x) x^8 + r(x) evaluated at a^j by Horner, symbols from the top.
uint16_t Eval(const BinaryGaloisField& gf, const std::vector<uint16_t>& c, uint32_t j) {
    // Each step multiplies the sum by a^j and adds the next symbol, addition being XOR in this
    // field.
    const uint16_t a = gf.AlphaFromIndex(j);
    uint16_t s = 0;
    for (uint16_t v : c) s = static_cast<uint16_t>(gf.Multiply(s, a) ^ v);
    return s;
}

TEST(RsGf1024, CodewordsVanishAtTheGeneratorRoots) {
    const RsGf1024 rs;
    std::mt19937 rng(1024);
    for (int n = 0; n < 4; ++n) {
        std::vector<uint8_t> msg(512);
        for (auto& b : msg) b = static_cast<uint8_t>(rng());
        std::array<uint8_t, 10> p{};
        rs.Parity(msg.data(), msg.size(), p.data());
        // Each message byte becomes one symbol with its top two bits zero.
        std::vector<uint16_t> c(msg.begin(), msg.end());
        for (int k = 7; k >= 0; --k) {  // r7 first
            uint16_t r = 0;
            // Symbol k occupies bits 10k to 10k + 9, lowest bit first, so r1 starts at bit 2 of
            // byte 1.
            for (int bit = 0; bit < 10; ++bit) r |= static_cast<uint16_t>((p[(10 * k + bit) / 8] >> ((10 * k + bit) % 8) & 1) << bit);
            c.push_back(r);
        }
        for (uint32_t j = 1; j <= 8; ++j) EXPECT_EQ(Eval(rs.m_gf, c, j), 0) << j;
        // A single changed symbol adds a nonzero multiple of a power of a, so the evaluation
        // cannot stay zero.
        c[100] ^= 1;
        EXPECT_NE(Eval(rs.m_gf, c, 1), 0);
    }
}

}  // namespace
