// Binary BCH codes: generators derived from their fields, the byte-table
// remainder against a bit-serial long division written here, the codeword
// property, and the known answers of the three fixed codes.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBBch.h"

namespace {

using Coeffs = std::vector<uint8_t>;  // index = power of x, 0 or 1
using Bytes = std::vector<uint8_t>;

// Digits are taken from the right end, four coefficients each, and k stops before the 0x. Leading
// zeros are dropped so that size minus one is the degree, which both the comparisons and Mod
// depend on: 0x14 becomes 0 0 1 0 1, or x^4 + x^2.
Coeffs FromHex(const std::string& hex) {
    Coeffs c;
    for (size_t k = 0; k + 2 < hex.size(); ++k) {
        const int d = std::stoi(hex.substr(hex.size() - 1 - k, 1), nullptr, 16);
        for (int b = 0; b < 4; ++b) c.push_back(static_cast<uint8_t>((d >> b) & 1));
    }
    while (!c.empty() && c.back() == 0) c.pop_back();
    return c;
}

Coeffs FromPoly(const Gf2Poly& p) {
    Coeffs c(static_cast<size_t>(p.Degree() + 1));
    for (size_t i = 0; i < c.size(); ++i) c[i] = p.Coefficient(static_cast<uint32_t>(i)) ? 1 : 0;
    return c;
}

// GF(2^m) by shift and reduce; `poly` includes x^m.
struct Field {
    uint32_t poly;
    uint32_t m;
    // Carry-less product first, up to degree 2m - 2, then reduction. Both operands must already be
    // below 2^m, and m of at most 16 keeps the product within 32 bits.
    uint32_t Mul(uint32_t a, uint32_t b) const {
        uint32_t r = 0;
        for (uint32_t i = 0; i < m; ++i) {
            if (b & (1u << i)) r ^= a << i;
        }
        // This runs from the top down, because clearing bit i with the polynomial's x^m term can
        // set lower bits, which later passes then clear.
        for (int i = 2 * static_cast<int>(m) - 2; i >= static_cast<int>(m); --i) {
            if (r & (1u << i)) r ^= poly << (i - static_cast<int>(m));
        }
        return r;
    }
    // Here alpha is x, the value 2. With polynomial 0x8003 and m = 15, Alpha(15) is 0x0003, since
    // x^15 reduces to x + 1.
    uint32_t Alpha(uint32_t e) const {
        uint32_t v = 1;
        for (uint32_t i = 0; i < e; ++i) v = Mul(v, 2);
        return v;
    }
};

// lcm of the minimal polynomials of alpha^1 .. alpha^two_t: the product of
// the minimal polynomial of each distinct cyclotomic coset.
Coeffs DeriveGenerator(const Field& f, uint32_t two_t) {
    const uint32_t order = (1u << f.m) - 1;
    Coeffs g{1};
    std::set<uint32_t> done;
    for (uint32_t j = 1; j <= two_t; ++j) {
        // Even exponents are already covered, as each is the double of an earlier one. For m = 13
        // and two_t = 8 that leaves the cosets of 1, 3, 5 and 7, each 13 long, and so degree 4 *
        // 13 = 52.
        if (done.count(j)) continue;
        std::vector<uint32_t> mp{1};  // product of (x + alpha^e) over the coset
        uint32_t e = j;
        do {
            done.insert(e);
            const uint32_t beta = f.Alpha(e);
            std::vector<uint32_t> next(mp.size() + 1, 0);
            for (size_t k = 0; k < mp.size(); ++k) {
                next[k + 1] ^= mp[k];
                next[k] ^= f.Mul(mp[k], beta);
            }
            mp = next;
            // Doubling walks the coset until it closes: for m = 13, 4096 goes to 8192 mod 8191 =
            // 1.
            e = (e * 2) % order;
        } while (e != j);
        Coeffs prod(g.size() + mp.size() - 1, 0);
        for (size_t a = 0; a < g.size(); ++a) {
            for (size_t b = 0; b < mp.size(); ++b) {
                // Partial products have coefficients anywhere in the field, but over a full coset
                // they collapse to 0 or 1. The check comes before the AND and the narrowing, which
                // would hide anything larger.
                EXPECT_LE(mp[b], 1u) << "minimal polynomial outside GF(2)";
                prod[a + b] ^= static_cast<uint8_t>(g[a] & mp[b]);
            }
        }
        g = prod;
    }
    return g;
}

// The message's bits, the first (highest coefficient) first.
Coeffs MessageBits(const Bytes& bytes, Gf2BitOrder order) {
    // The first bit out is bit 7 of byte 0 for kMsbFirst and bit 0 for kLsbFirst; the bytes
    // themselves keep their order either way.
    Coeffs bits;
    for (uint8_t b : bytes) {
        for (int i = 0; i < 8; ++i) {
            const int k = order == Gf2BitOrder::kMsbFirst ? 7 - i : i;
            bits.push_back(static_cast<uint8_t>((b >> k) & 1));
        }
    }
    return bits;
}

// Bits listed highest coefficient first, divided by g by long division;
// the remainder, index = power of x.
Coeffs Mod(Coeffs high_first, const Coeffs& g) {
    // Each pass cancels a leading one, with g read backwards because the list runs from the
    // highest power. The list is the function's own copy, so it can be worked in place. One no
    // longer than g's degree is its own remainder, padded with zeros.
    const size_t n = g.size() - 1;
    for (size_t i = 0; i + n < high_first.size(); ++i) {
        if (!high_first[i]) continue;
        for (size_t k = 0; k <= n; ++k) high_first[i + k] ^= g[n - k];
    }
    Coeffs r(n, 0);
    for (size_t i = 0; i < n && i < high_first.size(); ++i) r[i] = high_first[high_first.size() - 1 - i];
    return r;
}

// m(x) x^n mod g(x) packed: r(n - 1) first, most significant bit first.
Bytes ReferenceRemainder(const Bytes& msg, Gf2BitOrder order, const Coeffs& g) {
    const size_t n = g.size() - 1;
    Coeffs bits = MessageBits(msg, order);
    bits.resize(bits.size() + n, 0);
    const Coeffs r = Mod(bits, g);
    Bytes out((n + 7) / 8, 0);
    // Unused low bits of the last byte stay zero: 52 bits take 7 bytes and leave 4 over, 53 bits
    // leave 3.
    for (size_t p = 0; p < n; ++p) out[p / 8] |= static_cast<uint8_t>(r[n - 1 - p] << (7 - p % 8));
    return out;
}

Bytes Remainder(const Gf2Divisor& div, const Bytes& msg, Gf2BitOrder order) {
    Bytes out(div.RemainderBytes() + 1, 0xA5);  // the byte past the result stays
    Gf2Remainder(div, msg.data(), msg.size(), order, out.data());
    EXPECT_EQ(out.back(), 0xA5);
    out.pop_back();
    return out;
}

Bytes Random(std::mt19937& rng, size_t n) {
    Bytes v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

Bytes Hex(const std::string& text) {  // "82 EE 77"
    Bytes v;
    for (size_t i = 0; i + 1 < text.size(); i += 3) v.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return v;
}

const BCH& Bch() {
    static const auto bch = std::make_unique<BCH>();
    return *bch;
}

Coeffs BchGenerator() {
    return Coeffs(Bch().Generator(), Bch().Generator() + BCH::kParityBits + 1);
}

// Constants are checked by independent routes, from field polynomial and root count and from
// written-out texts, so that one mistyped digit cannot pass unnoticed.
TEST(BchCodes, GeneratorsFollowFromTheirFields) {
    const Field f201b{0x201B, 13};
    const Field f25af{0x25AF, 13};
    struct Case {
        const char* what;
        Field field;
        uint32_t two_t;
        Gf2Poly constant;
    } const cases[] = {
        {"t = 4, 0x201B", f201b, 8, kBchGenT4},
        {"t = 8, 0x201B", f201b, 16, kBchGenT8},
        {"t = 4, 0x25AF", f25af, 8, kBchGenT4P25AF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DeriveGenerator(c.field, c.two_t), FromPoly(c.constant));
    }
    // The constants against their hexadecimal and coefficient-string texts.
    EXPECT_EQ(FromPoly(kBchGenT4), FromHex("0x14523043AB86AB"));
    EXPECT_EQ(FromPoly(kBchGenT4X1), FromHex("0x3CF650C4FC8BFD"));
    EXPECT_EQ(FromPoly(kBchGenT4P25AF), FromHex("0x1000061B19E2E9"));
    EXPECT_EQ(FromPoly(kBchGenT8), FromHex("0x115F914E07B0C138741C5C4FB23"));
    // These texts list coefficient 0 first, the opposite of hexadecimal: the final digit B of
    // kBchGenT4 opens its string as 1101.
    auto from_text = [](const std::string& s) {
        Coeffs c;
        for (char ch : s) c.push_back(ch == '1' ? 1 : 0);
        return c;
    };
    EXPECT_EQ(FromPoly(kBchGenT4), from_text("11010101011000011101010111000010000011000100101000101"));
    EXPECT_EQ(FromPoly(kBchGenT8), from_text("110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001"));
    // (x + 1) g4.
    const Coeffs g4 = FromPoly(kBchGenT4);
    Coeffs x1g4(g4.size() + 1, 0);
    // Multiplying by x + 1 adds the polynomial to itself moved up one place, which takes degree 52
    // to 53.
    for (size_t i = 0; i < g4.size(); ++i) {
        x1g4[i] ^= g4[i];
        x1g4[i + 1] ^= g4[i];
    }
    EXPECT_EQ(FromPoly(kBchGenT4X1), x1g4);

    // GF(2^15): the class's generator, its divisor's mask and the field's.
    const Coeffs g240 = BchGenerator();
    // Exponents 1 to 32 fall into the cosets of the 16 odd numbers up to 31, each 15 long, which
    // makes degree 16 * 15 = 240.
    EXPECT_EQ(g240, DeriveGenerator(Field{0x8003, 15}, 32));
    EXPECT_EQ(FromPoly(Bch().Divisor().Generator()), g240);
    EXPECT_EQ(Bch().Divisor().Generator().Weight(), 139u);
    EXPECT_EQ(g240[0], 1);
    EXPECT_EQ(g240[240], 1);
}

TEST(BchCodes, RemainderMatchesTheLongDivision) {
    struct Case {
        const char* what;
        const Gf2Divisor& div;
        Coeffs g;
    } const cases[] = {
        {"degree 52", kBchDivisorT4, FromHex("0x14523043AB86AB")},
        {"degree 53", kBchDivisorT4X1, FromHex("0x3CF650C4FC8BFD")},
        {"degree 52, 0x25AF", kBchDivisorT4P25AF, FromHex("0x1000061B19E2E9")},
        {"degree 104", kBchDivisorT8, FromHex("0x115F914E07B0C138741C5C4FB23")},
        {"degree 240", Bch().Divisor(), BchGenerator()},
    };
    std::mt19937 rng(16880);
    for (const Case& c : cases) {
        ASSERT_EQ(c.div.Degree() + 1, c.g.size()) << c.what;
        for (Gf2BitOrder order : {Gf2BitOrder::kMsbFirst, Gf2BitOrder::kLsbFirst}) {
            // The lengths lie on both sides of the remainder sizes: 7 bytes is the packed size for
            // degree 52, and 31 is just past the 30 bytes of degree 240. Messages shorter than the
            // remainder are covered too, and an empty one must give zero.
            for (size_t len : {0u, 1u, 7u, 8u, 31u, 33u, 520u}) {
                SCOPED_TRACE(std::string(c.what) + (order == Gf2BitOrder::kMsbFirst ? " msb " : " lsb ") +
                             std::to_string(len));
                const Bytes msg = Random(rng, len);
                const Bytes r = Remainder(c.div, msg, order);
                ASSERT_EQ(r, ReferenceRemainder(msg, order, c.g));
                // Message then remainder, r(n - 1) first: a multiple of g.
                Coeffs codeword = MessageBits(msg, order);
                const Coeffs rbits = MessageBits(r, Gf2BitOrder::kMsbFirst);
                codeword.insert(codeword.end(), rbits.begin(), rbits.begin() + static_cast<long>(c.g.size() - 1));
                EXPECT_EQ(Mod(codeword, c.g), Coeffs(c.g.size() - 1, 0));
            }
        }
    }
}

TEST(BchCodes, BootRomCodeKnownAnswers) {
    Bytes top(kBootRomEccDataBytes, 0), first(kBootRomEccDataBytes, 0), abc(kBootRomEccDataBytes, 0);
    top[2079] = 0x80;
    first[0] = 0x01;
    abc[0] = 'a';
    abc[1] = 'b';
    abc[2] = 'c';
    struct Case {
        const char* what;
        Bytes data;
        Bytes ecc;
    } const cases[] = {
        {"zeros", Bytes(kBootRomEccDataBytes, 0), Bytes(kBootRomEccBytes, 0)},
        {"x^240", top, Hex("82 EE 77 97 CF 6D C8 54 4C 7D 37 CF D4 0F 47 56 FC E6 FD 5F 88 D7 6F F6 DA C2 11 FA 52 62 ")},
        {"x^16879", first, Hex("00 55 0B AE 78 36 A7 5C 39 F8 C5 A7 94 29 B7 FD 80 E0 1D 57 27 ED D6 AE 04 31 E1 ED E9 F3 ")},
        {"abc", abc, Hex("09 DB 07 89 4A 62 8D 34 47 F6 C2 4D CA 7B C3 3D ED C0 16 F7 30 46 FC 31 4F 67 7F 02 41 9B ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes ecc(kBootRomEccBytes + 1, 0x5A);
        CalBootRomEcc(c.data.data(), ecc.data());
        EXPECT_EQ(ecc.back(), 0x5A);
        ecc.pop_back();
        EXPECT_EQ(ecc, c.ecc);

        // encode on one integer per coefficient gives the same bits.
        std::vector<int32_t> message(BCH::kMessageBits, 0), parity(BCH::kParityBits, 7);
        for (uint32_t j = 0; j < kBootRomEccDataBytes; ++j) {
            // The index is the power of x: byte 0 bit 0 lands at 16879 and byte 2079 bit 7 at
            // 16879 - 16632 - 7 = 240. Indices 0 to 239 stay zero, the places the parity takes.
            for (uint32_t k = 0; k < 8; ++k) message[16879 - 8 * j - k] = (c.data[j] >> k) & 1;
        }
        // The parity starts out as 7s, neither 0 nor 1, so a coefficient that encode leaves
        // unwritten fails below.
        Bch().encode(message.data(), parity.data());
        for (uint32_t q = 0; q < kBootRomEccBytes; ++q) {
            for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(parity[8 * q + i], (c.ecc[q] >> (7 - i)) & 1) << q << " " << i;
        }
    }
    // The same object serves every call: a second round agrees.
    Bytes ecc(kBootRomEccBytes);
    CalBootRomEcc(abc.data(), ecc.data());
    EXPECT_EQ(ecc, cases[3].ecc);
}

TEST(BchCodes, BchClassPieces) {
    const BCH& bch = Bch();
    // Tables by their rules.
    EXPECT_EQ(BCH::exp2IntConversionTable[0], 1);
    EXPECT_EQ(BCH::exp2IntConversionTable[15], 0x0003);
    EXPECT_EQ(BCH::exp2IntConversionTable[32767], 0);
    // The last slot, which stands for zero, is left out. Finding 32767 different values means that
    // each nonzero element turns up, so a logarithm exists for all of them.
    std::set<int32_t> seen(BCH::exp2IntConversionTable.begin(), BCH::exp2IntConversionTable.end() - 1);
    EXPECT_EQ(seen.size(), 32767u);
    EXPECT_EQ(bch.Log(0), BCH::kZeroLog);
    EXPECT_EQ(bch.Log(BCH::exp2IntConversionTable[12345]), 12345);
    std::set<int32_t> roots;
    for (int32_t r0 = 1; r0 <= 31; r0 += 2) {
        // The set yields ascending order, so BCH::root has to be sorted too. Sixteen odd starts
        // with 15 doublings each make 240 exponents.
        for (int32_t k = 0, e = r0; k < 15; ++k, e = e * 2 % 32767) roots.insert(e);
    }
    EXPECT_EQ(std::vector<int32_t>(BCH::root.begin(), BCH::root.end()), std::vector<int32_t>(roots.begin(), roots.end()));

    // Log-form arithmetic.
    EXPECT_EQ(bch.multiply(32766, 3), 2);
    EXPECT_EQ(bch.multiply(BCH::kZeroLog, 5), BCH::kZeroLog);
    EXPECT_EQ(bch.add(7, 7), BCH::kZeroLog);
    EXPECT_EQ(bch.add(0, 15), 1);  // 1 + a^15 = a
    // Coefficients are logs, so 0 means a^0 = 1 and an absent term needs kZeroLog. In the square
    // the two middle terms are equal and cancel.
    const int32_t a[2] = {0, 0};   // x + 1
    int32_t sq[3];
    bch.polyMult(a, 1, a, 1, sq);  // x^2 + 1
    EXPECT_EQ(std::vector<int32_t>(sq, sq + 3), (std::vector<int32_t>{0, BCH::kZeroLog, 0}));

    // findRemainderGF2 against the long division, with a divisor whose
    // coefficient 0 is given as 0 (taken as 1) and its top left implicit.
    std::mt19937 rng(15);
    const Coeffs g = FromHex("0x3CF650C4FC8BFD");
    std::vector<int32_t> divisor(g.begin(), g.end() - 1);
    divisor[0] = 0;
    for (int degD : {0, 30, 52, 53, 54, 1000}) {
        SCOPED_TRACE(degD);
        std::vector<int32_t> dividend(static_cast<size_t>(degD + 1));
        for (auto& b : dividend) b = static_cast<int32_t>(rng() & 1);
        // Filling with 9s shows whether short dividends also get their upper places written as
        // zero.
        std::vector<int32_t> rem(53, 9);
        BCH::findRemainderGF2(dividend.data(), degD, divisor.data(), 53, rem.data());
        Coeffs high_first(dividend.rbegin(), dividend.rend());
        const Coeffs expect = degD < 53 ? Coeffs() : Mod(high_first, g);
        for (int i = 0; i < 53; ++i) {
            const int32_t want = degD < 53 ? (i <= degD ? dividend[static_cast<size_t>(i)] : 0) : expect[static_cast<size_t>(i)];
            EXPECT_EQ(rem[static_cast<size_t>(i)], want) << i;
        }
    }
}

TEST(BchCodes, Parity25AFKnownAnswersAndCut) {
    // The value is spelled out lowest byte first on any machine. The 52 parity bits fill six bytes
    // and half of the seventh, so the eighth stays 00.
    auto le = [](uint64_t p) {
        Bytes v;
        for (int i = 0; i < 8; ++i) v.push_back(static_cast<uint8_t>(p >> (8 * i)));
        return v;
    };
    Bytes top(528, 0), first(528, 0);
    top[527] = 0x80;
    first[0] = 0x01;
    struct Case {
        const char* what;
        Bytes data;
        Bytes parity;
    } const cases[] = {
        {"zeros", Bytes(528, 0x00), Hex("00 00 00 00 00 00 00 00 ")},
        {"0xFF", Bytes(528, 0xFF), Hex("F8 1F 48 9E F8 77 0C 00 ")},
        {"top bit of the last byte", top, Hex("00 00 86 8D 79 74 09 00 ")},
        {"byte 0 = 0x01", first, Hex("08 20 D4 B9 FA 70 06 00 ")},
        {"520 bytes 0xFF", Bytes(520, 0xFF), Hex("B5 1F 3D 12 0A 4C 05 00 ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(le(BchParity25AF(c.data.data(), c.data.size())), c.parity);
    }

    // The right-shifting register over the first 8139 bits, on input that
    // stops short of, at and past the cut.
    std::mt19937 rng(8139);
    auto shift_register = [](const Bytes& d) {
        uint64_t p = 0;
        // Message bits enter lowest first within each byte, and each is combined with the bit
        // leaving the register to decide the feedback. The cut at 8139 is 8191 - 52, the full code
        // length less the parity.
        for (size_t bit = 0; bit < d.size() * 8 && bit < kBchParity25AFMaxBits; ++bit) {
            const uint64_t f = ((d[bit / 8] >> (bit % 8)) ^ p) & 1u;
            p >>= 1;
            if (f) p ^= kBchParity25AFFeedback;
        }
        return p;
    };
    // 1017 bytes are 8136 bits, three short of the cut; 1018 bytes are 8144 and cross it by five.
    for (size_t len : {1u, 100u, 1017u, 1018u, 1100u}) {
        const Bytes d = Random(rng, len);
        EXPECT_EQ(BchParity25AF(d.data(), d.size()), shift_register(d)) << len;
    }
    // Past byte 1016 only bits 0 to 2 of byte 1017 count.
    Bytes d = Random(rng, 1019);
    d[1017] = 0x05;
    Bytes e = d;
    // 0x05 and 0xFD share the low bits 101 and differ in the five above. Byte 1018 is inverted
    // whole, so the two buffers differ only past the cut.
    e[1017] = 0xFD;
    e[1018] ^= 0xFF;
    EXPECT_EQ(BchParity25AF(d.data(), d.size()), BchParity25AF(e.data(), e.size()));
    // Bit 2 of byte 1017 is the last that counts, number 8138 from 0, and a change in that one bit
    // must alter the parity.
    e[1017] ^= 0x04;
    EXPECT_NE(BchParity25AF(d.data(), d.size()), BchParity25AF(e.data(), e.size()));
}

// Degree 53 packs into 7 bytes with the low three bits of the last one zero, which the closing
// 0x80 agrees with.
TEST(BchCodes, SpareCodeKnownAnswers) {
    EXPECT_EQ(Remainder(kBchDivisorT4X1, Bytes(512, 0x00), Gf2BitOrder::kMsbFirst), Hex("00 00 00 00 00 00 00 "));
    EXPECT_EQ(Remainder(kBchDivisorT4X1, Bytes(512, 0xFF), Gf2BitOrder::kMsbFirst), Hex("D7 EC 33 C6 69 53 80 "));
}

}  // namespace
