/*
 * Computes polynomial remainders over GF(2) one message byte at a time and turns them into the
 * parity layouts of two BCH codes. Gf2Remainder picks a bit order, DivideAnyWidth a register
 * width, and Divide runs the table loop; the parity functions only rearrange bits around that. The
 * BCH class derives its generator from field tables fixed at compile time, then hands it to a
 * Gf2Divisor, so its encoding runs through the same loop.
 */
#include "BBBch.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform.h"

namespace {

constexpr std::array<uint8_t, 256> BuildReversed() {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t r = 0;
        // Bit b moves to bit 7 - b, so 0x06 becomes 0x60.
        for (uint32_t b = 0; b < 8; ++b) r |= ((v >> b) & 1u) << (7 - b);
        t[v] = static_cast<uint8_t>(r);
    }
    return t;
}

constexpr std::array<uint8_t, 256> kReversed = BuildReversed();

// W register words; kReflect takes each byte least significant bit first.
template <uint32_t W, bool kReflect>
void Divide(const Gf2Divisor& g, const uint8_t* msg, size_t len, uint8_t* out) {
    uint64_t r[W] = {};
    for (size_t n = 0; n < len; ++n) {
        const uint8_t byte = kReflect ? kReversed[msg[n]] : msg[n];
        // The register is left-aligned, so its top byte is what leaves on the next shift. XORed
        // with the message byte it selects the remainder to add back.
        const Gf2Divisor::Register& e = g.Entry(static_cast<uint32_t>(r[0] >> 56) ^ byte);
        // Ascending order matters: r[w] needs the top byte of r[w + 1] before that word is shifted
        // itself.
        for (uint32_t w = 0; w + 1 < W; ++w) r[w] = ((r[w] << 8) | (r[w + 1] >> 56)) ^ e[w];
        r[W - 1] = (r[W - 1] << 8) ^ e[W - 1];
    }
    // Byte 9, for example, is word 1 shifted right by 48.
    for (uint32_t i = 0; i < g.RemainderBytes(); ++i) out[i] = static_cast<uint8_t>(r[i / 8] >> (56 - 8 * (i % 8)));
}

template <bool kReflect>
void DivideAnyWidth(const Gf2Divisor& g, const uint8_t* msg, size_t len, uint8_t* out) {
    // The register width becomes a template argument here, so the loops in Divide have a fixed
    // count. Degree 240 needs 4 words, the largest case; degree 0 leaves out untouched.
    switch (g.Words()) {
        case 1: Divide<1, kReflect>(g, msg, len, out); break;
        case 2: Divide<2, kReflect>(g, msg, len, out); break;
        case 3: Divide<3, kReflect>(g, msg, len, out); break;
        case 4: Divide<4, kReflect>(g, msg, len, out); break;
        default: break;  // degree 0: no remainder bytes
    }
}

// g's coefficients x^0 .. x^51 reversed: bit i = coefficient of x^(51 - i).
constexpr uint64_t ReflectedLow52(const Gf2Poly& g) {
    uint64_t r = 0;
    // Coefficient 52 is left out because the shift register implies it.
    for (uint32_t i = 0; i < 52; ++i) {
        if (g.Coefficient(i)) r |= uint64_t{1} << (51 - i);
    }
    return r;
}
static_assert(ReflectedLow52(kBchGenT4P25AF) == kBchParity25AFFeedback);
static_assert(kBchGenT4.Degree() == 52 && kBchGenT4X1.Degree() == 53 && kBchGenT4P25AF.Degree() == 52 &&
              kBchGenT8.Degree() == 104);

constexpr std::array<int32_t, 32768> BuildExpTable() {
    std::array<int32_t, 32768> t{};
    int32_t v = 1;
    for (int32_t i = 0; i < BCH::kZeroLog; ++i) {
        t[static_cast<uint32_t>(i)] = v;
        v <<= 1;
        // x^15 = x + 1, so XOR with 0x8003 clears bit 15 and adds 3: entry 14 is 0x4000, entry 15
        // is 3.
        if (v & 0x8000) v ^= 0x8003;
    }
    t[32767] = 0;
    return t;
}

constexpr std::array<int32_t, BCH::kParityBits> BuildRoots() {
    std::array<bool, BCH::kZeroLog> in{};
    for (int32_t r0 = 1; r0 <= 32; ++r0) {
        int32_t e = r0;
        // Since 2^15 mod 32767 is 1, fifteen doublings close the cycle. An even r0 only marks
        // exponents already set by its odd part; the 16 odd ones give 16 * 15 = 240.
        for (int k = 0; k < 15; ++k) {
            in[static_cast<uint32_t>(e)] = true;
            e = (e * 2) % BCH::kZeroLog;
        }
    }
    std::array<int32_t, BCH::kParityBits> roots{};
    uint32_t n = 0;
    for (int32_t e = 0; e < BCH::kZeroLog; ++e) {
        if (!in[static_cast<uint32_t>(e)]) continue;
        // Tested before the store, so the array is never overrun. As root is constinit, reaching
        // either throw stops the build.
        if (n == roots.size()) throw "more than 240 roots";
        roots[n++] = e;
    }
    if (n != roots.size()) throw "fewer than 240 roots";
    return roots;
}

}  // namespace

void Gf2Remainder(const Gf2Divisor& g, const uint8_t* msg, size_t len, Gf2BitOrder order, uint8_t* out) {
    if (order == Gf2BitOrder::kLsbFirst) {
        DivideAnyWidth<true>(g, msg, len, out);
    } else {
        DivideAnyWidth<false>(g, msg, len, out);
    }
}

constinit const Gf2Divisor kBchDivisorT4{kBchGenT4};
constinit const Gf2Divisor kBchDivisorT4X1{kBchGenT4X1};
constinit const Gf2Divisor kBchDivisorT4P25AF{kBchGenT4P25AF};
constinit const Gf2Divisor kBchDivisorT8{kBchGenT8};

uint64_t BchParity25AF(const uint8_t* data, size_t len) {
    constexpr size_t kWholeBytes = kBchParity25AFMaxBits / 8;  // 1017
    constexpr uint32_t kTailBits = kBchParity25AFMaxBits % 8;  // 3, of byte 1017
    uint8_t r[7];
    // The table takes whole bytes only, so at most 1017 go through it; the three bits left over
    // are handled below.
    Gf2Remainder(kBchDivisorT4P25AF, data, std::min(len, kWholeBytes), Gf2BitOrder::kLsbFirst, r);
    uint64_t p = 0;
    for (uint32_t i = 0; i < 52; ++i) {
        // Packed bit i from the top is the coefficient of x^(51 - i), which is exactly the state
        // of the right-shifting register, so the tail loop can carry on from p.
        if ((r[i / 8] >> (7 - i % 8)) & 1u) p |= uint64_t{1} << i;
    }
    if (len > kWholeBytes) {
        for (uint32_t k = 0; k < kTailBits; ++k) {
            const bool f = ((data[kWholeBytes] >> k) ^ p) & 1u;
            p >>= 1;
            if (f) p ^= kBchParity25AFFeedback;
        }
    }
    return p;
}

constinit const std::array<int32_t, 32768> BCH::exp2IntConversionTable = BuildExpTable();
constinit const std::array<int32_t, BCH::kParityBits> BCH::root = BuildRoots();

BCH::BCH() {
    // The powers below 32767 meet each nonzero 15-bit value once, so this fills all of m_log
    // except entry 0.
    for (int32_t i = 0; i < kZeroLog; ++i) m_log[static_cast<uint32_t>(exp2IntConversionTable[i])] = i;
    m_log[0] = kZeroLog;

    // g = 1, then g *= (x + a^r) for each root; log form.
    m_g.fill(kZeroLog);
    // Log 0 stands for the element 1, while zero is kZeroLog; mixing them up changes the
    // polynomial.
    m_g[0] = 0;
    std::array<int32_t, kParityBits + 1> next;
    for (int k = 0; k < kParityBits; ++k) {
        const int32_t factor[2] = {root[static_cast<uint32_t>(k)], 0};
        // m_g has degree k here and the product k + 2 coefficients. It needs its own buffer
        // because polyMult clears the output before reading its inputs.
        polyMult(m_g.data(), k, factor, 1, next.data());
        std::copy_n(next.begin(), k + 2, m_g.begin());
    }

    Gf2Poly bits;
    for (uint32_t i = 0; i < m_g.size(); ++i) {
        // The roots are closed under doubling, so each coefficient is 0 or 1, in log form kZeroLog
        // or 0. The else-if chain keeps a freshly converted value from being tested again.
        if (m_g[i] == 0) {
            m_g[i] = 1;
        } else if (m_g[i] == kZeroLog) {
            m_g[i] = 0;
        } else {
            plat::dbgprintf("BCH constructor error!\n");
        }
        if (m_g[i] != 0) bits.bits[i / 64] |= uint64_t{1} << (i % 64);
    }
    m_divisor.Build(bits);
}

int32_t BCH::multiply(int32_t a, int32_t b) const {
    // Without this test zero would act as one: (32767 + 5) % 32767 is 5.
    if (a == kZeroLog || b == kZeroLog) return kZeroLog;
    return (a + b) % kZeroLog;
}

int32_t BCH::add(int32_t a, int32_t b) const {
    // Addition is XOR of the elements, so both logs are converted and the sum looked up again:
    // add(0, 1) is 1 ^ 2 = 3, log 15. Equal operands give element 0 and thus kZeroLog.
    return m_log[static_cast<uint32_t>(exp2IntConversionTable[static_cast<uint32_t>(a) & 0x7FFFu] ^
                                       exp2IntConversionTable[static_cast<uint32_t>(b) & 0x7FFFu])];
}

void BCH::polyMult(const int32_t* a, int degA, const int32_t* b, int degB, int32_t* out) const {
    for (int i = 0; i <= degA + degB; ++i) out[i] = kZeroLog;
    for (int i = 0; i <= degA; ++i) {
        for (int j = 0; j <= degB; ++j) out[i + j] = add(out[i + j], multiply(a[i], b[j]));
    }
}

void BCH::RemainderBits(const Gf2Divisor& div, const int32_t* dividend, int degD, int32_t* rem) {
    const int n = static_cast<int>(div.Degree());
    // A dividend of lower degree is its own remainder; returning here also keeps high below from
    // going negative.
    if (degD < n) {
        for (int i = 0; i < n; ++i) rem[i] = i <= degD ? dividend[i] : 0;
        return;
    }
    // D(x) = H(x) x^n + L(x): D mod g = (H x^n mod g) + L. H's top bit goes
    // first, behind zero bits that fill its first byte.
    const size_t high = static_cast<size_t>(degD - n + 1);
    // With 13 high coefficients pad is 3 and the first one lands on 0x10 of byte 0. Leading zeros
    // leave the register at zero, so they do not change the result.
    const size_t pad = (8 - high % 8) % 8;
    std::vector<uint8_t> msg((high + pad) / 8, 0);
    for (int c = degD; c >= n; --c) {
        const size_t pos = pad + static_cast<size_t>(degD - c);
        if (dividend[c] != 0) msg[pos / 8] |= static_cast<uint8_t>(0x80u >> (pos % 8));
    }
    uint8_t r[kGf2MaxRemainderBytes];
    Gf2Remainder(div, msg.data(), msg.size(), Gf2BitOrder::kMsbFirst, r);
    for (int i = 0; i < n; ++i) {
        const int p = n - 1 - i;  // r(i)'s place in the packed form
        const int32_t bit = (r[p / 8] >> (7 - p % 8)) & 1;
        rem[i] = bit ^ (dividend[i] != 0 ? 1 : 0);
    }
}

void BCH::findRemainderGF2(const int32_t* dividend, int degD, const int32_t* divisor, int degG, int32_t* rem) {
    // Checked before degG is used as an index into the polynomial's words.
    if (degG < 1 || degG > static_cast<int>(kGf2MaxDegree)) return;
    Gf2Poly g;
    g.bits[0] = 1;
    g.bits[static_cast<uint32_t>(degG) / 64] |= uint64_t{1} << (degG % 64);
    for (int i = 1; i < degG; ++i) {
        if (divisor[i] != 0) g.bits[static_cast<uint32_t>(i) / 64] |= uint64_t{1} << (i % 64);
    }
    // The table is rebuilt on every call; encode avoids that cost by using the divisor kept in the
    // object.
    const auto div = std::make_unique<Gf2Divisor>(g);
    RemainderBits(*div, dividend, degD, rem);
}

void BCH::encode(const int32_t* message, int32_t* parity) const {
    std::fill_n(parity, kParityBits, 0);
    // The message is not multiplied by x^240 first, so entries 0 to 239 are XORed into the parity.
    // They must be 0 if the parity is to take their place in the codeword.
    RemainderBits(m_divisor, message, kMessageBits - 1, parity);
}

void CalBootRomEcc(const unsigned char* data, unsigned char* ecc) {
    static const BCH bch;
    // Data byte j bit k is coefficient 16879 - 8j - k: the bytes in order,
    // least significant bit first, then 240 zero coefficients.
    uint8_t r[kBootRomEccBytes];
    Gf2Remainder(bch.Divisor(), data, kBootRomEccDataBytes, Gf2BitOrder::kLsbFirst, r);
    // Packed byte p holds r(239 - 8p) .. r(232 - 8p) from bit 7; output byte q
    // holds r(8q) .. r(8q + 7) from bit 7.
    for (uint32_t q = 0; q < kBootRomEccBytes; ++q) ecc[q] = kReversed[r[kBootRomEccBytes - 1 - q]];
}
