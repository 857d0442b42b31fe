// Reed-Solomon parity over GF(2^10) (x^10 + x^3 + 1) with 8 parity symbols,
// generator (x + a^1)...(x + a^8), a = x: the spare code of the mixed-style
// bad-block table fragments. Encode only.
#pragma once

#include <cstddef>
#include <cstdint>

class BinaryGaloisField {
public:
    explicit BinaryGaloisField(uint32_t poly = 0x409, uint32_t generator = 2, uint32_t size = 1024);
    BinaryGaloisField(const BinaryGaloisField&) = default;

    // Carry-less product reduced modulo the field polynomial.
    uint16_t Multiply(uint16_t a, uint16_t b) const;
    // exp[i mod (size - 1)].
    uint16_t AlphaFromIndex(uint32_t i) const;
    // Index of the highest set bit (0 for 0).
    static uint32_t Order(uint32_t v);

    uint32_t m_poly;
    uint32_t m_generator;
    uint32_t m_size;
    uint16_t m_exp[1024];
};

class RsGf1024 {
public:
    static constexpr uint32_t kParitySymbols = 8;
    static constexpr uint32_t kParityBytes = 10;

    RsGf1024();

    // The 10 parity bytes of `len` message bytes (each byte a symbol, the
    // first the highest coefficient): r0 .. r7 packed least significant bit
    // first, r0 in bits 0-9. Nothing is complemented.
    void Parity(const uint8_t* msg, size_t len, uint8_t* out) const;

    BinaryGaloisField m_gf;
    uint16_t m_rs_gen[kParitySymbols + 1];  // g0 .. g8
};
