// The ICERA header-copy pages' checksum and sector codes (see IceraCodes.h).
#include "IceraCodes.h"

#include <algorithm>

#include "BBBch.h"

uint32_t CalculateChecksumI4(const uint8_t* p, int length) {
    uint32_t sum = 0;
    for (int n = 0; n + 4 <= length; n += 4)
        sum += (uint32_t{p[n + 1]} << 16) | (uint32_t{p[n]} << 8) | p[n + 2];
    while (sum > 0xFFFFu) sum = (sum & 0xFFFFu) | (sum >> 16);
    return ~sum;
}

uint32_t mphalnand_ECCCalculate(const uint8_t* p, uint32_t length) {
    uint32_t x = 0, offsets = 0;
    for (uint32_t j = 0; j < length; ++j) {
        x ^= p[j];
        if (__builtin_parity(p[j])) offsets ^= j;
    }
    auto bit = [x](uint32_t k) { return (x >> k) & 1u; };
    const uint32_t c0 = bit(0) ^ bit(1) ^ bit(5) ^ bit(6) ^ bit(7);
    const uint32_t c1 = bit(1) ^ bit(3) ^ bit(4) ^ bit(7);
    const uint32_t c2 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4) ^ bit(6);
    const uint32_t c3 = bit(0) ^ bit(2) ^ bit(3) ^ bit(5);
    return c0 | c1 << 1 | c2 << 2 | c3 << 3 | offsets << 4;
}

void CalculateParity(const uint32_t* data, int length, uint32_t* out) {
    // Bytes past the last message bit the code takes are never read.
    constexpr uint32_t kMaxBytes = (kBchParity25AFMaxBits + 7) / 8;
    uint8_t bytes[kMaxBytes];
    const uint32_t n = length > 0 ? std::min(static_cast<uint32_t>(length), kMaxBytes) : 0;
    for (uint32_t j = 0; j < n; ++j) bytes[j] = static_cast<uint8_t>(data[j / 4] >> (8 * (j % 4)));
    const uint64_t parity = BchParity25AF(bytes, n);
    out[0] = static_cast<uint32_t>(parity);
    out[1] = static_cast<uint32_t>(parity >> 32);
}
