// BCH(4200, 4096) over GF(2^13), t = 8: the generator derived from the field,
// a slow bit-serial reference divider against the table encoder, known
// answers and the codeword property (syndromes S1..S16 zero).
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <vector>

#include "schemes/partition/Bch8192Encoder.h"

namespace {

using Parity = std::array<uint8_t, 13>;

// GF(2^13) with p(x) = x^13 + x^4 + x^3 + x + 1.
uint16_t GfMul(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (int i = 0; i < 13; ++i) {
        // Both operands must already be reduced to 13 bits; the shifted terms then stay below bit
        // 25, inside the range the reduction loop covers.
        if (b & (1u << i)) r ^= a << i;
    }
    // Reduction runs from the top down, because clearing bit i can set lower bits that are
    // themselves at 13 or above. For example 0x1000 times 2 gives 0x2000, and the XOR with 0x201B
    // leaves 0x001B.
    for (int i = 25; i >= 13; --i) {
        if (r & (1u << i)) r ^= 0x201Bu << (i - 13);
    }
    return static_cast<uint16_t>(r);
}

// The exponent wraps at 8191 = 2^13 - 1, the number of nonzero field elements, so alpha^8191 is 1
// again.
uint16_t Alpha(uint32_t i) {
    uint16_t v = 1;
    for (uint32_t n = 0; n < i % 8191; ++n) v = GfMul(v, 2);
    return v;
}

// g(x) = lcm of the minimal polynomials of alpha^1..alpha^16, coefficient
// of x^k at index k.
std::vector<uint8_t> DeriveGenerator() {
    std::vector<uint8_t> g{1};
    std::set<uint32_t> done;
    for (uint32_t j = 1; j <= 16; ++j) {
        // Even exponents were already reached by doubling a smaller one, so just 1, 3, ..., 15 add
        // a factor: eight factors of degree 13 give degree 104.
        if (done.count(j)) continue;
        std::vector<uint16_t> m{1};  // product of (x + beta) over the coset
        // The roots of a binary polynomial are closed under squaring, so the coset is walked by
        // doubling the exponent: 1, 2, 4, ..., 4096, then 8192 % 8191 = 1 ends it.
        for (uint32_t e = j;; e = (e * 2) % 8191) {
            if (done.count(e) && e != j) break;
            // The size test tells the return to j from the first pass, where e equals j as well.
            if (e == j && m.size() > 1) break;
            done.insert(e);
            const uint16_t beta = Alpha(e);
            std::vector<uint16_t> next(m.size() + 1, 0);
            for (size_t k = 0; k < m.size(); ++k) {
                // Multiplying by (x + beta): the x term moves the coefficient up one place, the
                // beta term stays. Addition is XOR in this field.
                next[k + 1] ^= m[k];
                next[k] ^= GfMul(m[k], beta);
            }
            m = next;
        }
        std::vector<uint8_t> prod(g.size() + m.size() - 1, 0);
        for (size_t a = 0; a < g.size(); ++a) {
            for (size_t b = 0; b < m.size(); ++b) {
                EXPECT_LE(m[b], 1u) << "minimal polynomial outside GF(2)";
                prod[a + b] ^= static_cast<uint8_t>(g[a] & m[b]);
            }
        }
        g = prod;
    }
    return g;
}

std::vector<uint8_t> Bits(const std::vector<uint8_t>& bytes) {  // highest coefficient first
    std::vector<uint8_t> bits;
    for (uint8_t b : bytes) {
        for (int i = 7; i >= 0; --i) bits.push_back((b >> i) & 1);
    }
    return bits;
}

// m(x) x^104 mod g(x) by long division over bits.
Parity SlowParity(const std::vector<uint8_t>& msg, const std::vector<uint8_t>& g) {
    std::vector<uint8_t> r = Bits(msg);
    // The 104 appended zeros are the factor x^104; the remainder ends up in their place.
    r.resize(r.size() + 104, 0);
    for (size_t i = 0; i + 104 < r.size(); ++i) {
        if (!r[i]) continue;
        // g[104] is 1 and lines up with r[i], so the leading bit is cleared. The loop bound on i
        // keeps r[i + 104] inside the vector. g must hold 105 coefficients.
        for (int k = 0; k <= 104; ++k) r[i + k] ^= g[104 - k];
    }
    Parity p{};
    // The coefficient of x^103 comes first and goes to bit 7 of byte 0, the constant term to bit 0
    // of byte 12.
    for (int k = 0; k < 104; ++k) p[k / 8] |= static_cast<uint8_t>(r[r.size() - 104 + k] << (7 - k % 8));
    return p;
}

// Calls the table division directly, so messages of other lengths than a sector can be compared
// too.
Parity FastParity(const std::vector<uint8_t>& msg) {
    Parity p{};
    bch8192::BchRemainder(msg.data(), msg.size(), p.data());
    return p;
}

// Goes through the public pair of calls instead: initialize_BCH fills the record that
// bch_compute_checks reads. No length is passed, so callers hand in 512 bytes.
Parity SectorParity(const std::vector<uint8_t>& sector) {
    codeparams cp{};
    decparams dp{};
    EXPECT_EQ(initialize_BCH(&cp, &dp), 0);
    Parity p{};
    bch_compute_checks(&cp, sector.data(), p.data());
    return p;
}

std::vector<uint8_t> Random(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Horner's rule: multiplying by alpha^j before adding the next bit evaluates the codeword
// polynomial at alpha^j, with the first bit as the highest coefficient.
uint16_t Syndrome(const std::vector<uint8_t>& codeword_bits, uint32_t j) {
    const uint16_t a = Alpha(j);
    uint16_t s = 0;
    for (uint8_t bit : codeword_bits) s = static_cast<uint16_t>(GfMul(s, a) ^ bit);
    return s;
}

TEST(Bch8192, GeneratorFollowsFromTheField) {
    const std::vector<uint8_t> g = DeriveGenerator();
    ASSERT_EQ(g.size(), 105u);
    EXPECT_EQ(g[104], 1);
    Parity r{};
    // Coefficient k lands in byte (103 - k) / 8 at bit k % 8, so g[0] is bit 0 of byte 12. The
    // leading g[104] is left out, as 105 bits do not fit 13 bytes.
    for (int k = 0; k < 104; ++k) r[(103 - k) / 8] |= static_cast<uint8_t>(g[k] << (k % 8));
    EXPECT_EQ(r, (Parity{0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13, 0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23}));
    for (int i = 0; i < 13; ++i) EXPECT_EQ(bch8192::_bgenpoly_data[i], r[i]);
}

TEST(Bch8192, KnownSectors) {
    const Parity r{0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13, 0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23};
    std::vector<uint8_t> last_bit(512, 0);
    // This sector is the polynomial 1, so its parity is x^104 mod g(x), which is g(x) without its
    // leading term.
    last_bit[511] = 0x01;
    struct Case {
        const char* what;
        std::vector<uint8_t> sector;
        Parity parity;
    } const cases[] = {
        {"zeros", std::vector<uint8_t>(512, 0x00), Parity{}},
        {"erased",
         std::vector<uint8_t>(512, 0xFF),
         {0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A}},
        {"bit 0 of byte 511", last_bit, r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SectorParity(c.sector), c.parity);
    }
    // Table entry 1 is r(x) and entry 0 is zero.
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(bch8192::EncodeTable()[i], 0);
        EXPECT_EQ(bch8192::EncodeTable()[13 + i], r[i]);
    }
}

TEST(Bch8192, TableEncoderMatchesTheDivider) {
    const std::vector<uint8_t> g = DeriveGenerator();
    std::mt19937 rng(8191);
    // The lengths fall on both sides of the 13-byte parity. Even 2048 bytes, longer than the code
    // allows, have a well-defined remainder.
    for (size_t len : {1u, 2u, 13u, 14u, 511u, 515u, 2048u}) {
        const auto msg = Random(rng, len);
        EXPECT_EQ(FastParity(msg), SlowParity(msg, g)) << len << " bytes";
    }
    for (int n = 0; n < 8; ++n) {
        const auto sector = Random(rng, 512);
        EXPECT_EQ(SectorParity(sector), SlowParity(sector, g));
    }
    // Every table entry is the division of one byte.
    for (uint32_t v = 0; v < 256; ++v) {
        Parity e;
        std::copy_n(bch8192::EncodeTable() + 13 * v, 13, e.begin());
        EXPECT_EQ(e, SlowParity({static_cast<uint8_t>(v)}, g)) << v;
    }
}

TEST(Bch8192, CodewordsHaveZeroSyndromes) {
    std::mt19937 rng(4200);
    std::vector<std::vector<uint8_t>> sectors = {std::vector<uint8_t>(512, 0xFF), Random(rng, 512),
                                                 Random(rng, 512)};
    for (const auto& sector : sectors) {
        std::vector<uint8_t> codeword = sector;
        const Parity p = SectorParity(sector);
        codeword.insert(codeword.end(), p.begin(), p.end());
        ASSERT_EQ(codeword.size(), 525u);
        std::vector<uint8_t> bits = Bits(codeword);
        // g(x) has alpha^1 to alpha^16 as roots and divides the codeword, so each of these
        // evaluations must give zero.
        for (uint32_t j = 1; j <= 16; ++j) EXPECT_EQ(Syndrome(bits, j), 0) << "S" << j;
        // One flipped bit, in data or parity, shows in every syndrome.
        for (size_t pos : {size_t{0}, size_t{2048}, size_t{4199}}) {
            // With S1 zero before, one flipped bit leaves alpha^(4199 - pos), which is never zero;
            // for pos 4199 it is 1. The second flip restores the codeword for the next position.
            bits[pos] ^= 1;
            EXPECT_NE(Syndrome(bits, 1), 0) << pos;
            bits[pos] ^= 1;
        }
    }
}

TEST(Bch8192, UnfilledRecordWritesZeros) {
    codeparams cp{};
    std::vector<uint8_t> sector(512, 0xA5);
    Parity p;
    // A nonzero fill shows that the zeros are written by the call and not left over from the
    // buffer.
    p.fill(0x77);
    bch_compute_checks(&cp, sector.data(), p.data());
    EXPECT_EQ(p, Parity{});
}

}  // namespace
