// Two-bit bad-block table pages and their NFC spare codes (see TwoBitBBTPage.h).
#include "TwoBitBBTPage.h"

#include <cstring>

#include "BBByteOrder.h"

namespace {

// Builds two-bit bad-block table pages and computes the codes for their spare bytes. Build fills a
// page, signs it and clears the bits of bad blocks; CodeSectorsRs or CodeSectorHamming must
// follow, since the codes cover finished bytes. The Reed-Solomon path feeds 9-bit symbols through
// Registers, and calc_spare packs the eight results. The Hamming path collects line and column
// parities and packs them into one word for the data and one for the first spare bytes.
struct GfTables {
    std::array<uint16_t, 512> exp{};
    std::array<uint16_t, 512> log{};
};

// Repeated doubling lists the powers of x, with the polynomial folding bit 9 back in. The log of 1
// is stored as kOrder, which equals 0 once exponents are reduced. Zero has no logarithm, so its 0
// is a mere filler that Registers avoids using.
constexpr GfTables BuildGfTables() {
    GfTables t;
    uint32_t x = 1;
    for (uint32_t i = 0; i < RsGf512::kOrder; ++i) {
        t.exp[i] = static_cast<uint16_t>(x);
        t.log[x] = static_cast<uint16_t>(i == 0 ? RsGf512::kOrder : i);
        x <<= 1;
        if (x & 0x200u) x ^= RsGf512::kPoly;
    }
    t.exp[RsGf512::kOrder] = 1;
    t.log[0] = 0;
    return t;
}

constexpr GfTables kGf = BuildGfTables();

// Symbol k of the complemented message: stream bits 9k..9k+8, bit 9k first.
// Bits past the message (symbol 461's upper six) are 0.
uint16_t MessageSymbol(const uint8_t* sector, uint32_t k) {
    uint32_t v = 0;
    for (uint32_t j = 0; j < 9; ++j) {
        const uint32_t bit = 9 * k + j;
        if (bit >= 8 * RsGf512::kMessageBytes) break;
        // The complement turns an all-0xFF message into zero symbols; as calc_spare complements
        // the parity again, such a message gets 0xFF parity bytes.
        const uint32_t byte = static_cast<uint8_t>(~sector[bit / 8]);
        v |= ((byte >> (bit % 8)) & 1u) << j;
    }
    return static_cast<uint16_t>(v);
}

// Line and column parities of `n` bytes over `addr_bits` address bits, each
// started at 1 (inverted). lp holds 2 * addr_bits entries, cp 6.
void NfcHammingParities(const uint8_t* data, uint32_t n, uint32_t addr_bits, int* lp, int* cp) {
    // Starting at 1 makes all-0xFF data yield a code of all ones, because its byte and column
    // parities cancel.
    for (uint32_t k = 0; k < 2 * addr_bits; ++k) lp[k] = 1;
    for (uint32_t j = 0; j < 6; ++j) cp[j] = 1;
    for (uint32_t i = 0; i < n; ++i) {
        int d[9];
        parity_code(data[i], d);
        cp[0] ^= d[0] ^ d[2] ^ d[4] ^ d[6];
        cp[1] ^= d[1] ^ d[3] ^ d[5] ^ d[7];
        cp[2] ^= d[0] ^ d[1] ^ d[4] ^ d[5];
        cp[3] ^= d[2] ^ d[3] ^ d[6] ^ d[7];
        cp[4] ^= d[0] ^ d[1] ^ d[2] ^ d[3];
        cp[5] ^= d[4] ^ d[5] ^ d[6] ^ d[7];
        // For each address bit, the even entry gathers bytes where the bit is 0 and the odd entry
        // those where it is 1. Byte 5 (binary 101) enters lp[1], lp[2] and lp[5] among the lowest
        // three bits.
        for (uint32_t k = 0; k < addr_bits; ++k) lp[2 * k + ((i >> k) & 1u)] ^= d[8];
    }
}

}  // namespace

const std::array<uint16_t, 512> RsGf512::dec2gf = kGf.exp;
const std::array<uint16_t, 512> RsGf512::gf2dec = kGf.log;

// Divides the message by the generator in a shift register, with b[7] as the highest remainder
// term. Registers are updated from the top down so that b[j - 1] still holds its old value.
void RsGf512::Registers(const uint8_t* sector, uint16_t* b) {
    for (uint32_t j = 0; j < kParitySymbols; ++j) b[j] = 0;
    for (uint32_t k = 0; k < kMessageSymbols; ++k) {
        const uint16_t f = MessageSymbol(sector, k) ^ b[7];
        if (f == 0) {
            for (uint32_t j = 7; j > 0; --j) b[j] = b[j - 1];
            b[0] = 0;
            continue;
        }
        const uint32_t l = gf2dec[f];
        for (uint32_t j = 7; j > 0; --j) b[j] = b[j - 1] ^ dec2gf[(l + kGenLog[j]) % kOrder];
        b[0] = dec2gf[(l + kGenLog[0]) % kOrder];
    }
}

void RsGf512::SectorParity(const uint8_t* sector, uint8_t* out) {
    uint16_t b[kParitySymbols];
    Registers(sector, b);
    // calc_spare writes at the parity's place within a sector, so it needs a sector-sized buffer
    // although just the parity bytes are copied out.
    uint8_t raw[TwoBitBBTPage::kSectorBytes];
    calc_spare(b, raw);
    std::memcpy(out, raw + kMessageBytes, kParityBytes);
}

void calc_ecc(const uint8_t* sector, uint8_t* spare) {
    uint8_t parity[RsGf512::kParityBytes];
    RsGf512::SectorParity(sector, parity);
    std::memcpy(spare + 7, parity, RsGf512::kParityBytes);
}

void calc_spare(const uint16_t* b, uint8_t* out) {
    uint8_t bytes[RsGf512::kParityBytes] = {};
    for (uint32_t s = 0; s < RsGf512::kParitySymbols; ++s) {
        // The highest register goes first; eight 9-bit symbols fill 72 bits, or 9 bytes.
        const uint16_t sym = b[7 - s];
        for (uint32_t j = 0; j < 9; ++j) {
            const uint32_t bit = 9 * s + j;
            bytes[bit / 8] |= static_cast<uint8_t>(((sym >> j) & 1u) << (bit % 8));
        }
    }
    for (uint32_t i = 0; i < RsGf512::kParityBytes; ++i)
        out[RsGf512::kMessageBytes + i] = static_cast<uint8_t>(~bytes[i]);
}

void parity_code(uint8_t byte, int* bits) {
    bits[8] = 0;
    for (int i = 0; i < 8; ++i) {
        bits[i] = (byte >> i) & 1;
        bits[8] ^= bits[i];
    }
}

uint32_t make_ecc_512byte(const uint8_t* data) {
    int lp[18];
    int cp[6];
    NfcHammingParities(data, 512, 9, lp, cp);
    uint32_t v = 0;
    // Line parities 2 to 17 take bits 0-15, the column parities bits 16-21, and lp[0] and lp[1]
    // come last in bits 22 and 23.
    for (uint32_t k = 2; k < 18; ++k) v |= static_cast<uint32_t>(lp[k]) << (k - 2);
    for (uint32_t j = 0; j < 6; ++j) v |= static_cast<uint32_t>(cp[j]) << (16 + j);
    return v | static_cast<uint32_t>(lp[0]) << 22 | static_cast<uint32_t>(lp[1]) << 23;
}

uint32_t make_ecc_3byte(const uint8_t* data) {
    int lp[4];
    int cp[6];
    NfcHammingParities(data, 3, 2, lp, cp);
    uint32_t v = static_cast<uint32_t>(lp[2]) | static_cast<uint32_t>(lp[3]) << 1;
    for (uint32_t j = 0; j < 6; ++j) v |= static_cast<uint32_t>(cp[j]) << (2 + j);
    return v | static_cast<uint32_t>(lp[0]) << 8 | static_cast<uint32_t>(lp[1]) << 9;
}

bool TwoBitBBTPage::Fits(uint32_t dev_blocks, Placement where, uint32_t limit) {
    // The last table byte decides; an empty table is answered first because it has no last byte.
    return dev_blocks == 0 || ByteOffset(TableBytes(dev_blocks) - 1, where) < limit;
}

void TwoBitBBTPage::WriteSignature(uint8_t* spare, Copy copy, uint8_t version) {
    std::memcpy(spare, Signature(copy), kSignatureBytes);
    spare[kSignatureBytes] = version;
}

bool TwoBitBBTPage::HasSignature(const uint8_t* spare, Copy copy, uint8_t version) {
    // The byte after the version must still be erased; Build leaves it at 0xFF.
    return std::memcmp(spare, Signature(copy), kSignatureBytes) == 0 && spare[4] == version && spare[5] == 0xFF;
}

void TwoBitBBTPage::MarkBad(uint8_t* page, uint32_t page_bytes, Placement where, const uint32_t* blocks,
                            uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t b = blocks[i];
        const uint64_t at = ByteOffset(b >> 2, where);
        // Four blocks share a byte, so block 13 is in table byte 3. AND can only clear bits, so a
        // repeated block changes nothing.
        if (at < page_bytes) page[at] &= ClearMask(b);
    }
}

void TwoBitBBTPage::Build(uint8_t* page, uint32_t page_bytes, Copy copy, uint8_t version, const uint32_t* bad,
                          uint32_t n) {
    // The fill must come first, as MarkBad cannot set bits.
    std::memset(page, 0xFF, page_bytes);
    if (page_bytes >= kSectorBytes) WriteSignature(page + kSectorDataBytes, copy, version);
    MarkBad(page, page_bytes, Placement::Sectored, bad, n);
}

void TwoBitBBTPage::CodeSectorsRs(uint8_t* page, uint32_t page_bytes, uint32_t sectors) {
    for (uint32_t k = 0; k < sectors && (k + 1) * kSectorBytes <= page_bytes; ++k) {
        uint8_t* sector = page + k * kSectorBytes;
        calc_ecc(sector, sector + kSectorDataBytes);
    }
}

void TwoBitBBTPage::CodeSectorHamming(const uint8_t* data, uint8_t* spare) {
    const uint32_t ecc = make_ecc_512byte(data);
    spare[6] = static_cast<uint8_t>(ecc);
    spare[7] = static_cast<uint8_t>(ecc >> 8);
    spare[8] = static_cast<uint8_t>(ecc >> 16);
    // The second code covers spare bytes 0 to 2, which must therefore be final by now. Its 10 bits
    // leave the upper six of byte 10 at 0.
    PutLE16(spare + 9, make_ecc_3byte(spare));
}
