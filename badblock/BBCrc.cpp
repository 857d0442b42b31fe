/*
 * Computes a CRC bit by bit, in mirrored form for reflected variants and MSB first otherwise; the
 * mirrored register already holds the reflected result, so both paths share the final XOR.
 */
#include "BBCrc.h"

namespace {

uint32_t Reflect(uint32_t v, unsigned bits) {
    uint32_t r = 0;
    for (unsigned i = 0; i < bits; ++i) r |= ((v >> i) & 1u) << (bits - 1 - i);
    return r;
}

}  // namespace

uint32_t CrcCompute(const CrcSpec& spec, const uint8_t* data, size_t len) {
    const unsigned w = spec.width;
    // Shifting a 32-bit value by 32 is undefined, so width 32 takes its mask directly; width 16
    // gives 0xFFFF.
    const uint32_t mask = w >= 32 ? 0xFFFFFFFFu : (1u << w) - 1u;
    uint32_t reg;
    if (spec.reflected) {
        const uint32_t rpoly = Reflect(spec.poly, w);
        reg = Reflect(spec.init & mask, w);
        for (size_t i = 0; i < len; ++i) {
            reg ^= data[i];
            for (int b = 0; b < 8; ++b) reg = (reg & 1u) ? (reg >> 1) ^ rpoly : reg >> 1;
        }
    } else {
        const uint32_t top = 1u << (w - 1);
        reg = spec.init & mask;
        for (size_t i = 0; i < len; ++i) {
            reg ^= uint32_t{data[i]} << (w - 8);
            for (int b = 0; b < 8; ++b) reg = ((reg & top) ? (reg << 1) ^ spec.poly : reg << 1) & mask;
        }
    }
    return (reg ^ spec.xorout) & mask;
}
