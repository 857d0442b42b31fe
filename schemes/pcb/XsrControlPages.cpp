// XSR/GBBM control pages, spare layouts and composed-page codes (see
// XsrControlPages.h).
#include "XsrControlPages.h"

#include <algorithm>
#include <cstring>

#include "BBByteOrder.h"
#include "BBHammingEcc.h"

namespace xsr {

const uint8_t kUpcbSignature[8] = {'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H'};
const uint8_t kLpcbSignature[8] = {'L', 'O', 'C', 'K', 'P', 'C', 'H', 'D'};
const uint8_t kMapHeader[4] = {0xFE, 0xFC, 0x01, 0x00};
const uint8_t kPartInfoSignature[8] = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'};

namespace {

constexpr uint8_t kLargeSpareHead[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
constexpr uint32_t kLargeCodeAt = 8;

// Copies what fits of `n` bytes at `at` of a buffer of `size` bytes.
void PutBytes(uint8_t* buf, uint32_t size, uint32_t at, const uint8_t* src, uint32_t n) {
    if (at >= size) return;
    std::memcpy(buf + at, src, std::min(n, size - at));
}

void PutLE32At(uint8_t* buf, uint32_t size, uint32_t at, uint32_t v) {
    uint8_t b[4];
    PutLE32(b, v);
    PutBytes(buf, size, at, b, 4);
}

}  // namespace

// ---- main-area builders ------------------------------------------------------------

void BuildSignaturePage(uint8_t* main, uint32_t main_bytes, const uint8_t (&signature)[8], uint32_t block) {
    std::memset(main, 0xFF, main_bytes);
    uint8_t head[20] = {};
    std::memcpy(head, signature, 8);
    PutLE16(head + 8, 1);
    PutLE16(head + 10, block & 0xFFFFu);
    PutBytes(main, main_bytes, 0, head, sizeof head);
}

uint32_t BuildMapPage(uint8_t* main, uint32_t main_bytes, uint32_t sectors, const BadBlockMgr::BadBlkTable* list,
                      uint32_t count, MapArea area, uint32_t rba_start) {
    std::memset(main, 0xFF, main_bytes);
    const uint32_t built = std::min({sectors, kMapMaxSectors, main_bytes / kSectorBytes});
    for (uint32_t s = 0; s < built; ++s) std::memcpy(main + kSectorBytes * s, kMapHeader, sizeof kMapHeader);
    uint32_t written = 0;
    for (uint32_t i = 0; list != nullptr && i < count && written < built * kMapSectorEntries; ++i) {
        const uint32_t b = list[i].bad_blk;
        if (b < area.lo || b >= area.hi) continue;
        uint8_t* e = main + kSectorBytes * (written / kMapSectorEntries) + 4 + 4 * (written % kMapSectorEntries);
        PutLE16(e, b & 0xFFFFu);
        PutLE16(e + 2, (list[i].replace_blk - rba_start) & 0xFFFFu);
        ++written;
    }
    return written;
}

void BuildHeaderOnlySector(uint8_t* sector) {
    std::memset(sector, 0xFF, kSectorBytes);
    std::memcpy(sector, kMapHeader, sizeof kMapHeader);
}

void BuildPartInfoPage(uint8_t* main, uint32_t main_bytes, uint32_t version, const PartEntry* entries, uint32_t n) {
    std::memset(main, 0xFF, main_bytes);
    PutBytes(main, main_bytes, 0, kPartInfoSignature, sizeof kPartInfoSignature);
    PutLE32At(main, main_bytes, 8, version);
    PutLE32At(main, main_bytes, 12, n);
    const uint32_t fit = main_bytes >= 16 ? (main_bytes - 16) / 16 : 0;
    const uint32_t shown = entries == nullptr ? 0 : std::min({n, kPartInfoMaxEntries, fit});
    for (uint32_t j = 0; j < shown; ++j) {
        uint8_t* e = main + 16 + 16 * j;
        PutLE32(e, entries[j].id);
        PutLE32(e + 4, entries[j].attribute);
        PutLE32(e + 8, entries[j].start);
        PutLE32(e + 12, entries[j].length);
    }
}

void BuildEpiaPage(uint8_t* main, uint32_t main_bytes, uint32_t id, uint32_t size, const uint8_t* info504) {
    std::memset(main, 0xFF, main_bytes);
    PutLE32At(main, main_bytes, 0, id);
    PutLE32At(main, main_bytes, 4, size);
    PutBytes(main, main_bytes, 8, info504, 2 * kEpiaInfoBytes);
}

// ---- spare layouts ------------------------------------------------------------------------

bool SmallPageAddress(const SpareGeometry& g, uint8_t kind, uint32_t* address) {
    uint32_t a = 0;
    switch (kind) {
        case kKindUpcb: a = g.rba_start * g.pages_per_block; break;
        case kKindLpcb: a = (g.dev_blocks - 1) * g.pages_per_block; break;
        case kKindUnlockedMap: a = g.rba_start * g.pages_per_block + 2; break;
        default: return false;
    }
    *address = a & 0xFFFFFFu;
    return true;
}

void SetSpareAreaValues(const SpareGeometry& g, const uint8_t* data, uint8_t* spare, uint32_t spare_bytes,
                        uint8_t kind) {
    if (kind == kKindPartInfo) return;
    uint8_t ecc[3];
    HammingEcc3(data, HammingLayout::kStandard, false, ecc);
    uint8_t run[16];
    uint32_t n = 0;
    uint32_t address = 0;
    if (SmallPageAddress(g, kind, &address)) {
        run[n++] = static_cast<uint8_t>(address);
        run[n++] = static_cast<uint8_t>(address >> 8);
        run[n++] = static_cast<uint8_t>(address >> 16);
    }
    const uint8_t common[13] = {0xFE, 0xFF, 0xFF, ecc[0], ecc[1], ecc[2], 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(run + n, common, sizeof common);
    n += sizeof common;
    PutBytes(spare, spare_bytes, 0, run, n);
}

void SetSpareX16Pattern(uint8_t* spare, uint32_t spare_bytes) {
    std::memset(spare, 0xFF, spare_bytes);
    const uint8_t fe = 0xFE;
    PutBytes(spare, spare_bytes, 5, &fe, 1);
    PutBytes(spare, spare_bytes, 21, &fe, 1);
}

SpareResult SetSpareAreaValuesLargeDW(const SpareRule& rule, const uint8_t* data, uint32_t word_size, uint8_t* spare,
                                      uint32_t spare_bytes, uint8_t kind) {
    if (rule.kind_check && kind > rule.highest_kind) return SpareResult::kNotSpecialBlock;
    PutBytes(spare, spare_bytes, 0, kLargeSpareHead, sizeof kLargeSpareHead);
    if (rule.code != nullptr && spare_bytes > kLargeCodeAt)
        rule.code(data, word_size, spare + kLargeCodeAt, spare_bytes - kLargeCodeAt);
    return SpareResult::kOk;
}

SpareResult WriteSpare(const SpareRule& rule, const SpareGeometry& g, uint8_t* page, uint8_t kind) {
    const uint32_t main_bytes = g.page_words * g.word_size;
    const uint32_t spare_bytes = g.spare_words * g.word_size;
    uint8_t* spare = page + main_bytes;
    switch (g.page_words) {
        case 512:
            std::memset(spare, 0xFF, spare_bytes);
            if (g.word_size == 1 || rule.x16 == X16Spare::kSmallPage)
                SetSpareAreaValues(g, page, spare, spare_bytes, kind);
            else if (rule.x16 == X16Spare::kPattern)
                SetSpareX16Pattern(spare, spare_bytes);
            return SpareResult::kOk;
        case 1024:
        case 2048:
            if (rule.kind_check && kind > rule.highest_kind) return SpareResult::kNotSpecialBlock;
            std::memset(spare, 0xFF, spare_bytes);
            return SetSpareAreaValuesLargeDW(rule, page, g.word_size, spare, spare_bytes, kind);
        case 256:
            return SpareResult::kUnderDevelopment;
        default:
            return SpareResult::kNotDefined;
    }
}

void Exchange16(uint8_t* buf, uint32_t bytes) {
    for (uint32_t i = 0; i + 1 < bytes; i += 2) std::swap(buf[i], buf[i + 1]);
}

// ---- large-page sector codes ------------------------------------------------------------------

void PiaSectorCode(const uint8_t* data, uint8_t* code) {
    HammingEcc3(data, HammingLayout::kStandard, true, code);
    uint8_t parity = 0;
    for (uint32_t i = 0; i < kSectorBytes; ++i) parity ^= data[i];
    parity ^= parity >> 4;
    parity ^= parity >> 2;
    parity ^= parity >> 1;
    code[3] = (parity & 1) != 0 ? 0xA0 : 0xF0;
}

void AdiSectorCode(const uint8_t* data, uint32_t word_size, uint8_t* code) {
    uint8_t e[3];
    HammingEcc3(data, HammingLayout::kStandard, true, e);
    const uint32_t v = uint32_t{e[0]} | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16;
    const uint32_t r = word_size == 1 ? 4 : 6;
    const uint32_t c = ((v >> r) | (v << (24 - r))) & 0xFFFFFFu;
    code[0] = static_cast<uint8_t>(c);
    code[1] = static_cast<uint8_t>(c >> 8);
    code[2] = static_cast<uint8_t>(c >> 16);
}

void PiaLargePageCode(const uint8_t* data, uint32_t, uint8_t* out, uint32_t room) {
    uint8_t code[4];
    PiaSectorCode(data, code);
    std::memcpy(out, code, std::min<uint32_t>(room, sizeof code));
}

void AdiLargePageCode(const uint8_t* data, uint32_t word_size, uint8_t* out, uint32_t room) {
    uint8_t code[3];
    AdiSectorCode(data, word_size, code);
    std::memcpy(out, code, std::min<uint32_t>(room, sizeof code));
}

// ---- composed pages -------------------------------------------------------------------------

void WriteChunkEcc(uint8_t* page, uint32_t main_bytes, uint32_t chunk) {
    HammingEcc3(page + kSectorBytes * chunk, HammingLayout::kStandard, true,
                page + main_bytes + kChunkBytes * chunk + 8);
}

}  // namespace xsr
