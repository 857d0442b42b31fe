// The PocketMory layout and the VFL context pages (see PocketMoryContext.h).
#include "PocketMoryContext.h"

#include <cstring>

#include "BBBch.h"
#include "BBByteOrder.h"

namespace pocketmory {

namespace {
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kHeaderBytes = 12;  // spare bytes 4 to 15

bool AnyBits(uint32_t v, uint32_t first) { return ((v >> first) & 0xFu) != 0; }
}  // namespace

Layout MakeLayout(uint32_t dev_blocks, const Partition (&part)[kPartitions]) {
    Layout lay;
    lay.dev_blocks = dev_blocks;
    for (uint32_t i = 0; i < kPartitions; ++i) lay.part[i] = part[i];
    const uint32_t o1 = part[0].option;
    const uint32_t split = AnyBits(o1, 28) ? 2 : 1;
    lay.banks = (AnyBits(o1, 24) ? 2 : 1) * split;
    lay.planes = AnyBits(o1, 16) ? 2 : 1;
    lay.half = dev_blocks / split / 2;
    for (uint32_t k = 0; k < lay.banks; ++k) {
        lay.phys_start[k] = k * (dev_blocks / lay.banks);
        lay.log_start[k] = static_cast<uint32_t>(uint64_t{k} * (uint64_t{lay.P(7).end} + 1));
    }
    lay.pad[0] = lay.P(1).start;
    for (uint32_t n = 2; n <= 6; ++n)
        lay.pad[n - 1] = int64_t{lay.P(n).start} - (int64_t{lay.P(n - 1).start} + lay.P(n - 1).length);
    lay.pad[6] = int64_t{lay.P(7).end} - (int64_t{lay.P(7).start} + lay.P(7).length) + 1;
    return lay;
}

bool MakeVFLCxt(const Layout& lay, uint32_t bank, const BadSet& bad, VflContext* cxt) {
    const uint64_t f = lay.phys_start[bank];
    auto is_bad = [&](uint64_t b) { return bad.Bad(f + b); };

    cxt->bank = bank;
    for (uint32_t j = 0; j < 10; ++j) cxt->blocks[j] = static_cast<uint16_t>(lay.P(7).start / lay.planes + j);
    for (uint16_t& v : cxt->unused) v = 0xFFFF;
    cxt->zero0 = cxt->zero1 = cxt->zero2 = 0;
    cxt->all_ones = 0xFFFFFFFFu;
    cxt->choice = kChoiceBuilt;
    for (uint16_t& v : cxt->replace) v = 0;
    std::memset(cxt->bitmap, 0xFF, sizeof cxt->bitmap);
    std::memset(cxt->status, 0xFF, sizeof cxt->status);  // a status byte no candidate writes
    uint32_t c = 0;
    bool fits = true;

    // The reserved area: one entry per block, 0xFFFF when bad (the caller
    // keeps S7 - S6 within the table).
    for (uint64_t b = lay.P(6).start; b < lay.P(7).start && b - lay.P(6).start < kReplaceEntries; ++b) {
        const bool x = is_bad(b);
        c += x;
        cxt->replace[b - lay.P(6).start] = x ? 0xFFFF : 0;
    }
    // Partition 4, then partition 7 and every block above it: the bad blocks
    // from entry 0 on, over the reserved-area values, and their bitmap bits.
    uint32_t fill = 0;
    auto record = [&](uint64_t b) {
        ++c;
        if (fill < kReplaceEntries) cxt->replace[fill] = static_cast<uint16_t>(b);
        else fits = false;
        ++fill;
        if (b / 64 < kBitmapBytes) cxt->bitmap[b / 64] = static_cast<uint8_t>(cxt->bitmap[b / 64] & ~(0x80u >> ((b / 8) % 8)));
        else fits = false;
    };
    for (uint64_t b = lay.P(4).start; b < lay.P(5).start; ++b)
        if (is_bad(b)) record(b);
    // The candidates: with one plane two neighbours share a status byte (the
    // later one decides); the caller keeps S6 - S5 within 8.
    for (uint64_t b = lay.P(5).start; b < lay.P(6).start; b += lay.planes) {
        const uint64_t i = (b - lay.P(5).start) / 2;
        const bool x = is_bad(b);
        c += x;
        if (i < kCandidates) cxt->status[i] = x ? 1 : 0;
    }
    // Bank-relative up to D - 1: past the bank's last block with more than
    // one bank (blocks past the device are good).
    for (uint64_t b = lay.P(7).start; b < lay.dev_blocks; ++b)
        if (is_bad(b)) record(b);

    cxt->bad_count = static_cast<uint16_t>(c);
    cxt->plane_count = static_cast<uint16_t>(lay.planes == 2 ? c - c / 2 : c);
    return fits;
}

int FirstGoodCandidate(const VflContext& cxt) {
    for (uint32_t j = 0; j < kCandidates; ++j)
        if (cxt.status[j] == 0) return static_cast<int>(j);
    return -1;
}

void PocketMorySpareCode(const uint8_t* data, size_t n, uint8_t* code) {
    Gf2Remainder(kBchDivisorT4X1, data, n, Gf2BitOrder::kMsbFirst, code);
}

void MakeSpareData(const uint8_t* data, uint32_t main_bytes, uint8_t* spare, uint32_t spare_bytes, uint8_t flag) {
    std::memset(spare, 0xFF, spare_bytes);
    const uint8_t lead[4] = {0xFF, 0x00, 0xFF, 0xFF};
    std::memcpy(spare, lead, spare_bytes < 4 ? spare_bytes : 4);
    uint32_t sectors = 0, gap = 0;
    if (main_bytes == 2048 && spare_bytes >= 64) {
        sectors = 4;
    } else if (main_bytes == 4096 && spare_bytes >= 104) {
        sectors = 8;
        gap = 8;
    } else {
        return;
    }
    // Work block: the header, the gap, the sector codes each followed by 00;
    // 0xFF to 512 bytes.
    uint8_t work[kSectorBytes];
    std::memset(work, 0xFF, sizeof work);
    work[4] = flag == 1 ? 0x00 : 0xFF;
    uint32_t at = kHeaderBytes + gap;
    for (uint32_t s = 0; s < sectors; ++s, at += 8) {
        PocketMorySpareCode(data + kSectorBytes * s, kSectorBytes, work + at);
        work[at + kCodeBytes] = 0x00;
    }
    std::memcpy(spare + 4, work, at);
    uint8_t* tail = spare + 4 + at;
    PocketMorySpareCode(work, sizeof work, tail);
    tail[kCodeBytes] = 0x00;
    std::memcpy(tail + 8, tail, 8);
}

void ContextPageBuild(const VflContext& cxt, uint8_t* page, uint32_t main_bytes, uint32_t spare_bytes) {
    std::memset(page, 0x00, main_bytes);
    uint8_t* p = page;
    auto put16 = [&p](uint32_t v) {
        PutLE16(p, v);
        p += 2;
    };
    auto put32 = [&p](uint32_t v) {
        PutLE32(p, v);
        p += 4;
    };
    put32(cxt.bank);
    for (uint16_t v : cxt.blocks) put16(v);
    for (uint16_t v : cxt.unused) put16(v);
    put16(cxt.zero0);
    put32(cxt.all_ones);
    put32(cxt.choice);
    put16(cxt.bad_count);
    put16(cxt.zero1);
    put16(cxt.zero2);
    put16(cxt.plane_count);
    for (uint16_t v : cxt.replace) put16(v);
    std::memcpy(p, cxt.bitmap, kBitmapBytes);
    p += kBitmapBytes;
    std::memcpy(p, cxt.status, kCandidates);
    MakeSpareData(page, main_bytes, page + main_bytes, spare_bytes, 1);
}

void StatusPageBuild(const VflContext& cxt, uint8_t* page, uint32_t main_bytes, uint32_t spare_bytes) {
    std::memset(page, 0xFF, main_bytes);
    std::memcpy(page, cxt.status, kCandidates);
    MakeSpareData(page, main_bytes, page + main_bytes, spare_bytes, 0);
}

}  // namespace pocketmory
