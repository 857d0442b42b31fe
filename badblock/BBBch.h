// Binary BCH codes: one GF(2) polynomial remainder for every generator up to
// degree 240, the generators the schemes use, the 16-error code over
// GF(2^15) (class BCH, CalBootRomEcc) and the 4-error code with least
// significant bit first parity (BchParity25AF). Encode only.
//
// Polynomials over GF(2) are bit masks: bit i is the coefficient of x^i.
//
// Gf2Remainder computes r(x) = m(x) * x^n mod g(x), n = deg g (1 to 240):
// - the message is `len` whole bytes in ascending order; within each byte the
//   bits are taken most significant first (Gf2BitOrder::kMsbFirst) or least
//   significant first (kLsbFirst); the first bit taken is the highest
//   coefficient of m(x);
// - packed result: ceil(n / 8) bytes, r(n - 1) in bit 7 of byte 0, then
//   r(n - 2) in bit 6, ... down to r(0); left-aligned, so the low
//   8 * ceil(n / 8) - n bits of the last byte are 0. Nothing is complemented;
//   an all-zero message gives all-zero bytes.
// Byte-table division: a Gf2Divisor holds the 256 remainders of the one-byte
// messages, built at compile time for the constant generators below (and at
// first use for BCH's). Whatever a target adds around the remainder (bit
// complement, 16-bit word order, placement, pad bits) is the scheme's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kGf2MaxDegree = 240;
inline constexpr uint32_t kGf2MaxRemainderBytes = (kGf2MaxDegree + 7) / 8;  // 30

enum class Gf2BitOrder : uint8_t {
    kMsbFirst,  // bit 7 of each byte first
    kLsbFirst,  // bit 0 of each byte first
};

// A polynomial of degree up to 255: coefficient of x^i = bit i % 64 of
// bits[i / 64].
struct Gf2Poly {
    std::array<uint64_t, 4> bits{};

    constexpr bool Coefficient(uint32_t i) const { return i < 256 && ((bits[i / 64] >> (i % 64)) & 1u); }
    // -1 for the zero polynomial.
    constexpr int Degree() const {
        for (int i = 255; i >= 0; --i) {
            if (Coefficient(static_cast<uint32_t>(i))) return i;
        }
        return -1;
    }
    constexpr uint32_t Weight() const {
        uint32_t w = 0;
        for (uint32_t i = 0; i < 256; ++i) w += Coefficient(i) ? 1u : 0u;
        return w;
    }
    friend constexpr bool operator==(const Gf2Poly&, const Gf2Poly&) = default;
};

// The bit mask written as hexadecimal text ("0x14523043AB86AB"); compile time
// only, so a malformed constant does not build.
consteval Gf2Poly Gf2PolyFromHex(const char* text) {
    uint32_t n = 0;
    while (text[n] != '\0') ++n;
    if (n < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') || n - 2 > 64) throw "bad hex polynomial";
    Gf2Poly p;
    for (uint32_t k = 0; k < n - 2; ++k) {  // k-th digit from the right: bits 4k .. 4k + 3
        const char c = text[n - 1 - k];
        uint64_t d = 0;
        if (c >= '0' && c <= '9') {
            d = static_cast<uint64_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<uint64_t>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<uint64_t>(c - 'a' + 10);
        } else {
            throw "bad hex digit";
        }
        p.bits[(4 * k) / 64] |= d << ((4 * k) % 64);
    }
    return p;
}

// A generator prepared for byte-at-a-time division. Built from g of degree 1
// to 240; any other g gives a divisor of degree 0 whose remainder has no
// bytes.
class Gf2Divisor {
public:
    static constexpr uint32_t kWords = 4;
    // Register of up to 256 bits, word 0 the most significant: a remainder
    // r(x) of degree < n is held as r(x) * x^(64 * words - n).
    using Register = std::array<uint64_t, kWords>;

    constexpr Gf2Divisor() = default;
    constexpr explicit Gf2Divisor(const Gf2Poly& g) { Build(g); }

    // Builds the table in place (a Gf2Divisor is 8 KB: no stack temporaries).
    constexpr void Build(const Gf2Poly& g) {
        m_g = Gf2Poly{};
        m_degree = 0;
        m_words = 0;
        for (Register& e : m_table) e = Register{};
        const int n = g.Degree();
        if (n < 1 || n > static_cast<int>(kGf2MaxDegree)) return;
        m_g = g;
        m_degree = static_cast<uint32_t>(n);
        m_words = (m_degree + 63) / 64;
        // g(x) * x^(64 * words - n) without its top term.
        Register low{};
        const uint32_t shift = 64 * m_words - m_degree;
        for (uint32_t i = 0; i < m_degree; ++i) {
            if (!g.Coefficient(i)) continue;
            const uint32_t p = i + shift;
            low[m_words - 1 - p / 64] |= uint64_t{1} << (p % 64);
        }
        for (uint32_t v = 0; v < 256; ++v) {
            Register r{};
            for (int b = 7; b >= 0; --b) {
                const bool feedback = ((r[0] >> 63) ^ (v >> b)) & 1u;
                for (uint32_t w = 0; w + 1 < m_words; ++w) r[w] = (r[w] << 1) | (r[w + 1] >> 63);
                r[m_words - 1] <<= 1;
                if (feedback) {
                    for (uint32_t w = 0; w < m_words; ++w) r[w] ^= low[w];
                }
            }
            m_table[v] = r;
        }
    }

    constexpr uint32_t Degree() const { return m_degree; }
    constexpr uint32_t RemainderBytes() const { return (m_degree + 7) / 8; }
    constexpr uint32_t Words() const { return m_words; }
    constexpr const Gf2Poly& Generator() const { return m_g; }
    // Entry v: the remainder of the one-byte message v (most significant bit
    // first) in register form.
    constexpr const Register& Entry(uint32_t v) const { return m_table[v & 0xFFu]; }
    // Byte i (0 to RemainderBytes() - 1) of entry v in the packed form.
    constexpr uint8_t EntryByte(uint32_t v, uint32_t i) const {
        return static_cast<uint8_t>(Entry(v)[i / 8] >> (56 - 8 * (i % 8)));
    }

private:
    Gf2Poly m_g{};
    uint32_t m_degree = 0;
    uint32_t m_words = 0;
    std::array<Register, 256> m_table{};
};

// r(x) = m(x) * x^n mod g(x) into out[0 .. g.RemainderBytes() - 1], in the
// packed form above. Pure: no state is kept between calls.
void Gf2Remainder(const Gf2Divisor& g, const uint8_t* msg, size_t len, Gf2BitOrder order, uint8_t* out);

// Generators, as bit masks.
// t = 4 over GF(2^13), p(x) = x^13 + x^4 + x^3 + x + 1 (0x201B): the
// product of the minimal polynomials of a, a^3, a^5 and a^7; degree 52.
inline constexpr Gf2Poly kBchGenT4 = Gf2PolyFromHex("0x14523043AB86AB");
// (x + 1) * kBchGenT4, degree 53.
inline constexpr Gf2Poly kBchGenT4X1 = Gf2PolyFromHex("0x3CF650C4FC8BFD");
// t = 4 over GF(2^13) with p(x) = 0x25AF, degree 52.
inline constexpr Gf2Poly kBchGenT4P25AF = Gf2PolyFromHex("0x1000061B19E2E9");
// t = 8 over GF(2^13), p(x) = 0x201B: minimal polynomials of a to a^16;
// degree 104.
inline constexpr Gf2Poly kBchGenT8 = Gf2PolyFromHex("0x115F914E07B0C138741C5C4FB23");

// The same generators prepared for Gf2Remainder (constant, built at compile
// time).
extern const Gf2Divisor kBchDivisorT4;       // 7 remainder bytes
extern const Gf2Divisor kBchDivisorT4X1;     // 7 remainder bytes
extern const Gf2Divisor kBchDivisorT4P25AF;  // 7 remainder bytes
extern const Gf2Divisor kBchDivisorT8;       // 13 remainder bytes

// 4-error code over GF(2^13) with p(x) = 0x25AF (kBchGenT4P25AF): the 52-bit
// parity P of `len` bytes taken in ascending order, each least significant
// bit first, the first bit the highest coefficient; bit i of P is the
// coefficient of x^(51 - i) of m(x) * x^52 mod g(x), bits 52 to 63 are 0.
// Equivalently the right-shifting register: P = 0; per message bit b,
// f = b ^ (P & 1), P >>= 1, and P ^= kBchParity25AFFeedback when f is 1.
// At most kBchParity25AFMaxBits bits are taken: bytes 0 to 1016 and bits 0
// to 2 of byte 1017; longer input is cut there.
inline constexpr uint32_t kBchParity25AFMaxBits = 8139;
inline constexpr uint64_t kBchParity25AFFeedback = 0x974798D860000ull;
uint64_t BchParity25AF(const uint8_t* data, size_t len);

// Narrow-sense BCH code with binary coefficients and roots in GF(2^15),
// p(x) = x^15 + x + 1: 16 errors, 240 parity bits. Field elements are 15-bit
// integers (bit k = coefficient of a^k); log form uses kZeroLog for zero.
// Polynomials are arrays indexed by the power of x: log-form field
// coefficients while the generator is built, one bit (0 or 1) per entry for
// messages, divisors and remainders.
class BCH {
public:
    static constexpr int32_t kZeroLog = 32767;  // also the multiplicative order
    static constexpr int kParityBits = 240;
    static constexpr int kMessageBits = 16880;  // shortened code length

    // Entry i = a^i for i < 32767, entry 32767 = 0. Constant, generated at
    // compile time by its rule (1, then shift left and XOR 0x8003 whenever
    // bit 15 becomes set).
    static const std::array<int32_t, 32768> exp2IntConversionTable;
    // The 240 root exponents: the cyclotomic cosets {r0 * 2^k mod 32767} of
    // the odd r0 from 1 to 31, ascending. Constant, generated at compile time.
    static const std::array<int32_t, kParityBits> root;

    // Log table from exp2IntConversionTable, then g(x) = product of (x + a^r)
    // over `root` in table order, turned from log form into bits. A
    // coefficient that is neither 1 nor 0 stays as it is and prints
    // "BCH constructor error!\n" to the debug output (cannot happen with
    // these tables). About 140 KB: keep it in static or heap storage.
    BCH();

    // Log-form product and sum.
    int32_t multiply(int32_t a, int32_t b) const;
    int32_t add(int32_t a, int32_t b) const;
    // Log-form product: out[0 .. degA + degB] (may not alias a or b).
    void polyMult(const int32_t* a, int degA, const int32_t* b, int degB, int32_t* out) const;
    // rem[0 .. degG - 1] = dividend(x) mod divisor(x), one bit per entry;
    // divisor[0] is taken as 1 and divisor[degG] as implied. degG from 1 to
    // 240 (other values leave rem untouched); degD < degG copies
    // dividend[0 .. degD] into rem, the rest 0.
    static void findRemainderGF2(const int32_t* dividend, int degD, const int32_t* divisor, int degG, int32_t* rem);
    // parity[0 .. 239] = message(x) mod g(x) for message[0 .. 16879].
    void encode(const int32_t* message, int32_t* parity) const;

    // g(x): 241 entries, index = power of x.
    const int32_t* Generator() const { return m_g.data(); }
    const Gf2Divisor& Divisor() const { return m_divisor; }
    int32_t Log(int32_t element) const { return m_log[static_cast<uint32_t>(element) & 0x7FFFu]; }

private:
    static void RemainderBits(const Gf2Divisor& div, const int32_t* dividend, int degD, int32_t* rem);

    std::array<int32_t, 32768> m_log{};
    std::array<int32_t, kParityBits + 1> m_g{};
    Gf2Divisor m_divisor;
};

// The 30-byte code of kBootRomEccDataBytes bytes: data byte j bit k (bit 0
// the least significant) is the coefficient of x^(16879 - 8j - k); output
// byte q holds r(8q) in bit 7 down to r(8q + 7) in bit 0. The BCH object is
// built at the first call and kept for the module's life.
inline constexpr uint32_t kBootRomEccDataBytes = 2080;
inline constexpr uint32_t kBootRomEccBytes = 30;
void CalBootRomEcc(const unsigned char* data, unsigned char* ecc);
