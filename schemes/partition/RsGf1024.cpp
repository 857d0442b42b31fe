/*
 * Computes Reed-Solomon parity over 10-bit symbols. The field constructor tabulates the powers of
 * its generator, and the RsGf1024 constructor expands the code's generator polynomial from them.
 * Parity then feeds one message byte per symbol through a division register and packs the
 * remainder into bytes, lowest bit first.
 */
#include "RsGf1024.h"

BinaryGaloisField::BinaryGaloisField(uint32_t poly, uint32_t generator, uint32_t size)
    : m_poly(poly), m_generator(generator), m_size(size > 1024 ? 1024 : size), m_exp{} {
    m_exp[0] = 1;
    for (uint32_t i = 1; i < m_size; ++i) m_exp[i] = Multiply(m_exp[i - 1], static_cast<uint16_t>(m_generator));
}

// Gives the position of the highest set bit; 0 and 1 both give 0, so Multiply tests for zero
// separately.
uint32_t BinaryGaloisField::Order(uint32_t v) {
    uint32_t n = 0;
    while (v >>= 1) ++n;
    return n;
}

uint16_t BinaryGaloisField::Multiply(uint16_t a, uint16_t b) const {
    uint32_t r = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        if (b & (1u << i)) r ^= uint32_t{a} << i;
    }
    const uint32_t deg = Order(m_poly);
    while (r && Order(r) >= deg) r ^= m_poly << (Order(r) - deg);
    return static_cast<uint16_t>(r);
}

uint16_t BinaryGaloisField::AlphaFromIndex(uint32_t i) const { return m_exp[i % (m_size - 1)]; }

RsGf1024::RsGf1024() : m_rs_gen{} {
    m_rs_gen[0] = 1;
    for (uint32_t i = 1; i <= kParitySymbols; ++i) {
        const uint16_t ai = m_gf.AlphaFromIndex(i);
        m_rs_gen[i] = 1;
        // Runs downwards so that entry j - 1 still holds the previous round's coefficient.
        for (uint32_t j = i - 1; j >= 1; --j) {
            m_rs_gen[j] = m_rs_gen[j] ? static_cast<uint16_t>(m_gf.Multiply(m_rs_gen[j], ai) ^ m_rs_gen[j - 1])
                                      : m_rs_gen[j - 1];
        }
        // The constant term is the product of the roots so far: for i = 3 the exponents 1 + 2 + 3
        // give 6.
        m_rs_gen[0] = m_gf.AlphaFromIndex(i * (i + 1) / 2);
    }
}

void RsGf1024::Parity(const uint8_t* msg, size_t len, uint8_t* out) const {
    uint16_t r[kParitySymbols] = {};  // r[k]: coefficient of x^k
    for (size_t n = 0; n < len; ++n) {
        const uint16_t fb = static_cast<uint16_t>(msg[n] ^ r[kParitySymbols - 1]);
        for (uint32_t k = kParitySymbols - 1; k >= 1; --k)
            r[k] = static_cast<uint16_t>(r[k - 1] ^ m_gf.Multiply(m_rs_gen[k], fb));
        r[0] = m_gf.Multiply(m_rs_gen[0], fb);
    }
    for (uint32_t i = 0; i < kParityBytes; ++i) out[i] = 0;
    for (uint32_t k = 0; k < kParitySymbols; ++k) {
        for (uint32_t bit = 0; bit < 10; ++bit) {
            // Symbol 1 covers bits 10 to 19: the top six bits of byte 1 and the low four of byte
            // 2.
            const uint32_t pos = 10 * k + bit;
            if (r[k] >> bit & 1) out[pos / 8] = static_cast<uint8_t>(out[pos / 8] | 1u << (pos % 8));
        }
    }
}
