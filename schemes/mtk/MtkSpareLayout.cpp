/*
 * Computes line and column parity codes over page data and places them in the spare area in two
 * layouts. Compute does the parity work for all three code formats, which differ in length, bit
 * order and inversion. The two SetSpareAreaValues functions choose sectors and offsets, and
 * version 1 adds either a value or a checksum. Nothing is kept between calls, but the page data
 * must be final before a layout function runs.
 */
#include "schemes/mtk/MtkSpareLayout.h"

#include <algorithm>

#include "BBByteOrder.h"

namespace mtk {

namespace {

// Parity bits of n = 2^bits bytes; bit values 0 or 1.
struct Parities {
    // Sized for the 9 index bits of a 512-byte sector; shorter inputs leave the upper elements 0.
    uint32_t e[9];
    uint32_t o[9];
    uint32_t p1e, p1o, p2e, p2o, p4e, p4o;
};

// Gets every line parity in one pass. XORing the indices of odd-parity bytes leaves in bit k the
// parity of those with index bit k set, and the overall parity then yields the other half. A
// single odd byte at index 5 gives set_acc = 101 binary and odd = 1, so o[0] = 1, e[0] = 0, o[1] =
// 0 and e[1] = 1.
Parities Compute(const uint8_t* d, uint32_t n, uint32_t bits) {
    Parities r{};
    uint32_t cp = 0;
    uint32_t set_acc = 0;  // XOR of the indices of odd-parity bytes
    uint32_t odd = 0;      // number of odd-parity bytes, mod 2
    for (uint32_t i = 0; i < n; ++i) {
        cp ^= d[i];
        if (XORTable[d[i]]) {
            set_acc ^= i;
            odd ^= 1u;
        }
    }
    for (uint32_t k = 0; k < bits; ++k) {
        r.o[k] = (set_acc >> k) & 1u;  // odd-parity bytes with index bit k set
        r.e[k] = odd ^ r.o[k];
    }
    auto c = [cp](uint32_t b) { return (cp >> b) & 1u; };
    r.p1e = c(0) ^ c(2) ^ c(4) ^ c(6);
    r.p1o = c(1) ^ c(3) ^ c(5) ^ c(7);
    r.p2e = c(0) ^ c(1) ^ c(4) ^ c(5);
    r.p2o = c(2) ^ c(3) ^ c(6) ^ c(7);
    r.p4e = c(0) ^ c(1) ^ c(2) ^ c(3);
    r.p4o = c(4) ^ c(5) ^ c(6) ^ c(7);
    return r;
}

constexpr uint32_t kSector = 512;
constexpr uint32_t kSegment = 16;

// fs_sectors counts only for large pages; a small page is always one sector.
uint32_t Sectors(const MtkSpareParams& p, bool fs_page) {
    if (!p.large_page) return 1;
    return fs_page ? p.fs_sectors : 4;
}

}  // namespace

const uint8_t XORTable[256] = {
    0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0,
    1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1,
    1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1,
    0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0,
    1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1,
    0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0,
    0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0,
    1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1,
    1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1,
    0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0,
    0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0,
    1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1,
    0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0,
    1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1,
    1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1,
    0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0,
};

}  // namespace mtk

namespace mtk {

// Column parities fill bits 0 to 2 and line parities bits 3 to 11, so the top four bits of each
// word stay 0. A zero sector with only byte 0 set to 0x01 gives FF 0F 00 00.
void GetECCVal(const uint8_t* data, uint8_t* out) {
    const Parities r = Compute(data, kSector, 9);
    uint32_t even = r.p1e | (r.p2e << 1) | (r.p4e << 2);
    uint32_t odd = r.p1o | (r.p2o << 1) | (r.p4o << 2);
    for (uint32_t k = 0; k < 9; ++k) {
        even |= r.e[k] << (3 + k);
        odd |= r.o[k] << (3 + k);
    }
    PutLE16(out, even);
    PutLE16(out + 2, odd);
}

void make_ecc_256_ECC2(uint8_t* out, const uint8_t* data) {
    const Parities r = Compute(data, 256, 8);
    uint32_t b0 = 0;
    for (uint32_t k = 1; k < 8; ++k) b0 |= (r.e[k] ^ 1u) << (k - 1);
    // E_0 and the even column parities share this byte with O_5 to O_7 in bits 0 to 2. Bit 3 here
    // and bit 7 of b0 are never set.
    uint32_t b1 = ((r.e[0] ^ 1u) << 7) | ((r.p4e ^ 1u) << 6) | ((r.p2e ^ 1u) << 5) | ((r.p1e ^ 1u) << 4);
    for (uint32_t k = 5; k < 8; ++k) b1 |= (r.o[k] ^ 1u) << (k - 5);
    uint32_t b2 = ((r.p1o ^ 1u)) | ((r.p2o ^ 1u) << 1) | ((r.p4o ^ 1u) << 2);
    for (uint32_t k = 0; k < 5; ++k) b2 |= (r.o[k] ^ 1u) << (3 + k);
    out[0] = static_cast<uint8_t>(b0);
    out[1] = static_cast<uint8_t>(b1);
    out[2] = static_cast<uint8_t>(b2);
}

void make_ecc_8_ECC2(uint8_t* out, const uint8_t* data) {
    // Index bits 0..3 over 8 bytes: O_3 covers no byte.
    const Parities r = Compute(data, 8, 4);
    uint32_t b0 = (r.p1e ^ 1u) | ((r.p2e ^ 1u) << 1) | ((r.p4e ^ 1u) << 2);
    uint32_t b1 = (r.p1o ^ 1u) | ((r.p2o ^ 1u) << 1) | ((r.p4o ^ 1u) << 2);
    // As O_3 is 0 before inversion, bit 6 of the second byte is always 1, while E_3 is the parity
    // of all 8 bytes.
    for (uint32_t k = 0; k < 4; ++k) {
        b0 |= (r.e[k] ^ 1u) << (3 + k);
        b1 |= (r.o[k] ^ 1u) << (3 + k);
    }
    out[0] = static_cast<uint8_t>(b0);
    out[1] = static_cast<uint8_t>(b1);
}

uint32_t MtkSpareBytesNeeded(const MtkSpareParams& p, uint32_t version) {
    if (version == 2) return p.large_page ? 4 * kSegment : kSegment;
    // Version 1: the checksum of the ordinary page sits at W-2..W-1 and its
    // words start at 0, so W bytes at least, and every tabled field.
    const uint32_t fields = p.large_page ? std::max<uint32_t>(60, 12 + kSegment * (p.fs_sectors - 1)) : 16;
    // A large ordinary page needs 60 bytes, as its fourth code lies at 56 to 59. With 64 spare
    // words the checksum raises that to 64.
    return std::max(fields, p.spare_words < 4 ? 4 : p.spare_words);
}

// Large pages hold the codes at 44, 48, 52 and 56 on ordinary pages and at 8, 24 and so on for FS
// pages. The value goes to bytes 4 to 7 on a large page, otherwise to 12 to 15.
void SetSpareAreaValues(const MtkSpareParams& p, const uint8_t* page, uint8_t* spare, bool fs_page, uint32_t value) {
    const uint32_t n = Sectors(p, fs_page);
    for (uint32_t s = 0; s < n; ++s) {
        uint32_t at;
        if (p.large_page)
            at = fs_page ? 8 + kSegment * s : 44 + 4 * s;
        else
            at = fs_page ? 0 : 8;
        GetECCVal(page + kSector * s, spare + at);
    }
    if (fs_page) {
        if (p.fs_value) PutLE32(spare + (p.large_page ? 4 : 12), value);
        return;
    }
    // Sum of W/2 - 1 little-endian words from spare byte 0, after the ECC.
    const uint32_t w = p.spare_words;
    uint32_t sum = 0;
    // Runs after the codes are stored because they are part of the sum. For W = 64 it adds 31
    // words, bytes 0 to 61, and the result goes to 62 and 63.
    for (uint32_t i = 0; i + 1 < w / 2; ++i) sum += GetLE16(spare + 2 * i);
    PutLE16(spare + w - 2, sum & 0xFFFFu);
}

void SetSpareAreaValues_Ver2(const MtkSpareParams& p, const uint8_t* page, uint8_t* spare, bool fs_page) {
    const uint32_t n = Sectors(p, fs_page);
    for (uint32_t s = 0; s < n; ++s) {
        uint8_t* seg = spare + kSegment * s;
        const uint8_t* sector = page + kSector * s;
        make_ecc_256_ECC2(seg + 8, sector);
        make_ecc_256_ECC2(seg + 11, sector + 256);
        // Covers segment bytes 0 to 7, which this function does not write, so the caller must have
        // filled them before.
        if (fs_page) make_ecc_8_ECC2(seg + 14, seg);
    }
}

}  // namespace mtk
