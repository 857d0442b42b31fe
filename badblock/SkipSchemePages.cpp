// Pure page builders of the table-writing skip schemes (see SkipSchemePages.h).
#include "SkipSchemePages.h"

#include <array>
#include <cstring>

#include "BBByteOrder.h"
#include "BBCrc.h"

namespace skippages {

namespace {

// Builds table pages and patches boot records in the caller's buffers, together with the check
// codes they carry. The three table builders fill the whole page with 0xFF first, then lay down
// signature, count and block list, and compute any check code last, because it covers the bytes
// already placed. The DPS path instead edits a page that already holds image data: it shifts the
// block numbers over the bad blocks, then renews every sector code. The lookup table for the
// PalmOne CRC is built at compile time.
constexpr std::array<uint32_t, 256> MakeMsbCrcTable(uint32_t poly) {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ poly : r << 1;
        t[i] = r;
    }
    return t;
}

constexpr std::array<uint32_t, 256> kPalmOneCrcTable = MakeMsbCrcTable(0x04C11DB7u);

}  // namespace

// ---------------------------------------------------------------------------
// MODE4 / MODE5 table block
// ---------------------------------------------------------------------------
uint32_t TableBlockListOffset(const TableBlockLayout& layout) { return layout.wide_count ? 20 : 19; }

// Bytes 14 and 15 are not written after the fill, so they keep 0xFF. The list begins right after
// the count field, at an odd offset in the narrow layout.
void BuildTableBlockPage(const TableBlockLayout& layout, const uint32_t* blocks, uint32_t n,
                         uint8_t* page, uint32_t page_bytes) {
    std::memset(page, 0xFF, page_bytes);
    std::memcpy(page, layout.signature, 13);
    page[13] = 0x00;
    const uint32_t count = n + 1;
    if (layout.wide_count) {
        PutLE16(page + 16, count);
        page[18] = 0x00;
        page[19] = 0x00;
    } else {
        page[16] = static_cast<uint8_t>(count);
        page[17] = 0x00;
        page[18] = 0x00;
    }
    uint8_t* list = page + TableBlockListOffset(layout);
    for (uint32_t i = 0; i < n; ++i) PutLE16(list + 2 * i, blocks[i]);
}

// ---------------------------------------------------------------------------
// PalmOne
// ---------------------------------------------------------------------------
uint32_t PalmOneCrc(const uint8_t* buf, uint32_t len) {
    // The first four bytes are loaded rather than shifted in, so the loop starts at 4. With len =
    // 4 it does not run, and the two complements cancel to return those bytes as a big-endian
    // number.
    uint32_t r = ~(static_cast<uint32_t>(buf[0]) << 24 | static_cast<uint32_t>(buf[1]) << 16 |
                   static_cast<uint32_t>(buf[2]) << 8 | static_cast<uint32_t>(buf[3]));
    for (uint32_t i = 4; i < len; ++i) r = ((r << 8) | buf[i]) ^ kPalmOneCrcTable[r >> 24];
    return ~r;
}

void BuildPalmOnePage(const uint32_t* blocks, uint32_t n, uint8_t* page, uint32_t data_bytes,
                      uint32_t spare_bytes, uint32_t crc_at) {
    static constexpr uint8_t kHead[4] = {0xCE, 0xFA, 0xAD, 0xBA};
    static constexpr uint8_t kTail[4] = {0xAF, 0xDE, 0xFE, 0xCA};
    std::memset(page, 0xFF, data_bytes + spare_bytes);
    std::memcpy(page, kHead, 4);
    PutLE32(page + 4, n);
    // Each entry takes four bytes but keeps 16 bits of the block number, so 0x10005 is stored as
    // 5.
    for (uint32_t i = 0; i < n; ++i) PutLE32(page + 8 + 4 * i, blocks[i] & 0xFFFFu);
    std::memcpy(page + 8 + 4 * n, kTail, 4);
    // The CRC runs over the full data area, 0xFF filler included, so it must follow every other
    // write there. Its own place in the spare area keeps it out of the sum.
    PutLE32(page + crc_at, PalmOneCrc(page, data_bytes));
}

// ---------------------------------------------------------------------------
// HCC EFFS
// ---------------------------------------------------------------------------
uint32_t HccCrc(const uint8_t* data, uint32_t len) {
    // Register 1 shifting right, polynomial 0x84088000: in normal form
    // polynomial 0x00011021 and initial value 0x80000000, reflected.
    static constexpr CrcSpec kHcc{32, 0x00011021u, 0x80000000u, true, 0};
    return CrcCompute(kHcc, data, len);
}

// For k up to 65535, 0xFFFF * (k + 1) equals k in the high half and its complement in the low
// half: byte 1 bit 2 is k = 10 and gives 0x000AFFF5. Data differing in a single bit therefore give
// words whose XOR names that bit's position.
uint32_t HccXorWord(const uint8_t* data, uint32_t len) {
    uint32_t w = 0;
    for (uint32_t i = 0; i < len; ++i)
        for (uint32_t b = 0; b < 8; ++b)
            if (data[i] >> b & 1u) w ^= 0xFFFFu * (8 * i + b + 1);
    return w;
}

void BuildHccPage(const uint32_t* blocks, uint32_t n, uint8_t* page, uint32_t page_bytes) {
    static constexpr uint8_t kHead[4] = {0x42, 0x23, 0x1A, 0xBB};
    static constexpr uint8_t kSpareSig[4] = {0x53, 0x74, 0x98, 0x78};
    std::memset(page, 0xFF, page_bytes);
    std::memcpy(page, kHead, 4);
    std::memcpy(page + 2056, kSpareSig, 4);
    PutLE16(page + 8, n);
    // The bound is masked to 16 bits so that the loop writes as many entries as the stored count
    // says.
    for (uint32_t i = 0; i < (n & 0xFFFFu); ++i) PutLE16(page + 10 + 2 * i, blocks[i]);
    // Needs the count and entries in place, since they lie in the range it covers. The XOR word
    // comes after it because that range starts at byte 0 and includes this CRC.
    PutLE32(page + 4, HccCrc(page + 8, kHccDataBytes - 8));
    PutLE32(page + 2052, HccXorWord(page, kHccDataBytes));
}

// ---------------------------------------------------------------------------
// DPS boot record
// ---------------------------------------------------------------------------
namespace {

constexpr uint32_t kSectorData = 512;
constexpr uint32_t kSectorBytes = 528;

// Record offset (data bytes) to page byte in sector form.
constexpr uint32_t DpsPageByte(uint32_t x) { return x + 16 * (x / kSectorData); }

constexpr uint32_t kDpsBlockField = 52;
constexpr uint32_t kDpsCountField = 68;
constexpr uint32_t kDpsTableField = 104;  // t[k] at 104 + 48 k, k = 0..15
constexpr uint32_t kDpsTableStride = 48;

// Each fold XORs the upper half onto the lower, so bit 0 ends as the parity of the low 16 bits.
uint32_t Parity16(uint32_t v) {
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1u;
}

}  // namespace

// Each entry is compared with the already moved x, so a shift can bring the next bad block into
// reach: x = 5 with bad 3 and 6 becomes 6, then 7.
uint32_t DpsForward(const uint32_t* blocks, uint32_t n, uint32_t x, bool stop_early) {
    for (uint32_t i = 0; i < n; ++i) {
        if (blocks[i] <= x)
            ++x;
        else if (stop_early)
            break;
    }
    return x;
}

// Not the inverse of DpsForward: entries at or above x push it down, which suits a number near the
// device end. Bad 1022 and 1023 take x = 1023 to 1022, then 1021.
uint32_t DpsBackward(const uint32_t* blocks, uint32_t n, uint32_t x) {
    for (uint32_t i = n; i-- > 0;)
        if (blocks[i] >= x) --x;
    return x;
}

uint32_t DpsSectorEcc(const uint8_t* sector) {
    uint32_t lp = 0;    // bit j = LPj
    uint32_t cols = 0;  // XOR of all words
    for (uint32_t m = 0; m < 256; ++m) {
        const uint32_t w = static_cast<uint32_t>(sector[2 * m]) | static_cast<uint32_t>(sector[2 * m + 1]) << 8;
        cols ^= w;
        // Each of the 8 index bits picks one line of a pair, the even one for 0 and the odd one
        // for 1. An odd-parity word 5 toggles LP1, LP2, LP5 and then LP6, 8, 10, 12 and 14. Words
        // of even parity would cancel out, so they are passed over.
        if (Parity16(w))
            for (uint32_t i = 0; i < 8; ++i) lp ^= 1u << (2 * i + (m >> i & 1u));
    }
    uint32_t cp = 0;  // bit j = CPj
    for (uint32_t p = 0; p < 16; ++p)
        if (cols >> p & 1u)
            for (uint32_t i = 0; i < 4; ++i) cp ^= 1u << (2 * i + (p >> i & 1u));
    return ~(cp << 16 | lp) & 0xFFFFFFu;
}

void PatchDpsBootPage(uint8_t* page, const uint32_t* blocks, uint32_t n) {
    uint8_t* v = page + DpsPageByte(kDpsBlockField);
    PutLE32(v, DpsForward(blocks, n, GetLE32(v), true));
    PutLE32(page + DpsPageByte(kDpsCountField), n);

    uint8_t* t[16];
    uint32_t tv[16];
    for (uint32_t k = 0; k < 16; ++k) {
        // Table entry 9 sits at record byte 536, in the second sector, so its page byte is 536 +
        // 16 = 552.
        t[k] = page + DpsPageByte(kDpsTableField + kDpsTableStride * k);
        tv[k] = GetLE32(t[k]);
    }
    // Length of the strictly rising run from entry 0, at most 14 entries. Values 1, 2, 3, 3 give
    // 3, and the entries after the run keep their image values, except entry 15, which is handled
    // apart. The test uses the values saved before any rewrite.
    uint32_t len = 14;
    for (uint32_t j = 1; j < 15; ++j)
        if (tv[j] <= tv[j - 1]) {
            len = j;
            break;
        }
    for (uint32_t k = 0; k < len; ++k) PutLE32(t[k], DpsForward(blocks, n, tv[k], false));
    PutLE32(t[15], DpsBackward(blocks, n, tv[15]));

    // Runs after all block numbers are final, because the codes cover the data bytes just changed.
    // Bytes 518 to 520 lie in the sector's spare part, outside the 512 bytes that are summed.
    for (uint32_t s = 0; s < 4; ++s) {
        uint8_t* sector = page + kSectorBytes * s;
        const uint32_t ecc = DpsSectorEcc(sector);
        sector[518] = static_cast<uint8_t>(ecc);
        sector[519] = static_cast<uint8_t>(ecc >> 8);
        sector[520] = static_cast<uint8_t>(ecc >> 16);
    }
}

}  // namespace skippages
