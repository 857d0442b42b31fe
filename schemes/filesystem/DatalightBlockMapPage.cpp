// Block-map page and map builders (see DatalightBlockMapPage.h).
#include "DatalightBlockMapPage.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "BBByteOrder.h"

namespace dlbmp {

namespace {

constexpr uint8_t kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};

// Bit 6: parity of the byte; bits 2j / 2j + 1: parity of the bits whose
// position has bit j clear / set.
constexpr std::array<uint8_t, 256> MakeCpTable() {
    std::array<uint8_t, 256> t{};
    for (unsigned x = 0; x < 256; ++x) {
        unsigned v = 0;
        for (unsigned b = 0; b < 8; ++b) {
            if (!((x >> b) & 1u)) continue;
            // Bit 0 alone gives 0x55 and bit 7 alone 0x6A; together (0x81) they give 0x3F, the
            // parity in bit 6 cancelling out.
            v ^= 1u << 6;
            for (unsigned j = 0; j < 3; ++j) v ^= 1u << (2 * j + ((b >> j) & 1u));
        }
        t[x] = static_cast<uint8_t>(v);
    }
    return t;
}
constexpr std::array<uint8_t, 256> ECC_CP_TABLE = MakeCpTable();

}  // namespace

// The parity bit's old value is dropped before counting. With width 16, bit 15 and odd parity,
// 0x0011 holds two ones and becomes 0x8011, while 0x0007 stays as it is.
uint32_t WithParityBit(uint32_t value, bool odd, unsigned bit, unsigned width) {
    const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
    value &= mask;
    value &= ~(1u << bit);
    const bool even_count = (__builtin_popcount(value) & 1) == 0;
    if (odd == even_count) value |= 1u << bit;
    return value;
}

uint32_t BlockSizeCode(uint32_t bytes) {
    for (uint32_t k = 15; k <= 21; ++k)
        if (bytes == 1u << k) return k;
    return bytes;
}

// Applying it twice restores the buffer, so a scheme can go back to the 8-bit layout, add spare
// bytes and exchange again.
void SwapPairs(uint8_t* p, size_t bytes) {
    for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(p[i], p[i + 1]);
}

void BuildPage(const HeaderFields& h, const uint32_t* entries, uint32_t copy, uint32_t data_bytes,
               uint32_t spare_bytes, uint32_t word_bytes, uint8_t* page) {
    // Header bytes 24-25 and 30-31 are not written below and keep this FF.
    std::memset(page, 0xFF, data_bytes + spare_bytes);
    std::memcpy(page, kSignature, sizeof kSignature);
    const uint32_t below = WithParityBit(h.blocks_below_reserve, true, 31, 32);
    // Parity over the whole 32-bit value, only its low half stored.
    const uint32_t size = WithParityBit(h.block_size_field, true, 15, 32) & 0xFFFFu;
    const uint32_t reserve = WithParityBit(h.reserve_blocks & 0xFFFFu, true, 15, 16);
    for (uint32_t at : {8u, 16u}) {
        PutLE32(page + at, below);
        PutLE16(page + at + 4, size);
    }
    PutLE16(page + 14, copy == 0 ? 0x0000u : 0xFFFFu);
    // Pages above 2048 bytes are also stored as 2048.
    PutLE16(page + 22, data_bytes <= 512 ? 512u : 2048u);
    PutLE16(page + 26, reserve);
    PutLE16(page + 28, reserve);
    const uint32_t n = EntryCount(data_bytes);
    for (uint32_t k = 0; k < n; ++k) PutLE32(page + kHeaderBytes + 4 * k, entries[k]);
    if (word_bytes == 2) SwapPairs(page, data_bytes + spare_bytes);
}

FromTopResult BlockMapFromTop(const SocketList& list, uint32_t dev_blocks, uint32_t reserve, bool from_top,
                              uint32_t* entries, uint32_t entry_count, void (*on_reserve_bad)(void*, uint32_t),
                              void* ctx) {
    FromTopResult r{};
    const uint32_t top = dev_blocks - 1;
    const uint32_t rba = dev_blocks - reserve;
    std::fill_n(entries, entry_count, kEntryFree);
    // Ascending order lets the walk stop at the first block below the reserve. With 1024 blocks,
    // bad block 1020 is entry 3.
    for (uint32_t k = list.n; k-- > 0 && list.e[k].bad_blk >= rba;) {
        const uint32_t e = top - list.e[k].bad_blk;
        if (e < entry_count) entries[e] = kEntryBad;
        if (on_reserve_bad != nullptr) on_reserve_bad(ctx, e);
    }
    r.upper = top;
    // The limit on i leaves at least one reserve block below the pair: with a reserve of 20 the
    // last i is 17, taking entries 17 and 18 of 0 to 19.
    for (uint32_t i = 0; i + 3 <= reserve && i + 1 < entry_count; ++i)
        if (entries[i] == kEntryFree && entries[i + 1] == kEntryFree) {
            entries[i] = entries[i + 1] = kEntryMapBlock;
            r.upper = top - i;
            r.pair_found = true;
            break;
        }
    // Signed, so that stepping below block 0 ends the search instead of wrapping. With 1024 blocks
    // and only 1022 bad in the reserve, the pair is 1021 and 1020; replacements start at 1023 with
    // from_top, else at 1019.
    int64_t next = from_top ? int64_t{top} : int64_t{r.upper} - 2;
    for (uint32_t k = 0; k < list.n; ++k) {
        const uint32_t b = list.e[k].bad_blk;
        if (b >= rba) continue;
        while (next >= rba && entries[top - next] != kEntryFree) --next;
        if (next < rba) {
            r.replacements_ran_out = true;
            return r;
        }
        list.e[k].replace_blk = static_cast<uint32_t>(next);
        entries[top - next] = b | kEntryReplaces;
        --next;
    }
    return r;
}

// Walks the list down to place the map pair, then up to assign replacements. Entry e describes
// block top - e. The array is not cleared here, so the caller fills it with kEntryFree first.
TopRunResult TopRunBuild(const SocketList& list, uint32_t dev_blocks, uint32_t bound, uint32_t fs_start,
                         uint32_t (*entry_value)(uint32_t block, uint32_t fs_start), uint32_t* entries,
                         uint32_t entry_count) {
    const uint32_t top = dev_blocks - 1;
    uint32_t e = 0;
    uint32_t used = 2;
    uint32_t t = top;
    // e advances even when the write is dropped, so the numbering stays right past the end of the
    // array.
    auto put = [&](uint32_t v) {
        if (e < entry_count) entries[e] = v;
        ++e;
    };
    // Leaves e alone, so a further bad block in the run overwrites the pair.
    auto provisional = [&] {
        if (e < entry_count) entries[e] = kEntryMapBlock;
        if (e + 1 < entry_count) entries[e + 1] = kEntryMapBlock;
    };
    bool settled = false;
    // With top 1023 and blocks 1021 and 1023 bad, entry 0 is bad, 1022 is given up along with 1021
    // (entries 1 and 2), and the pair lands on 1020 and 1019 with used at 5.
    for (uint32_t k = list.n; k-- > 0 && t >= 1;) {
        const uint32_t b = list.e[k].bad_blk;
        if (b == t) {
            put(kEntryBad);
            t -= 1;
            used += 1;
        } else if (b == t - 1 && t >= 2) {
            put(kEntryBad);
            put(kEntryBad);
            t -= 2;
            used += 2;
        } else {
            put(kEntryMapBlock);
            put(kEntryMapBlock);
            settled = true;
            break;
        }
        provisional();
    }
    if (!settled) {
        // The provisional pair stands (also for an empty list); later entries go after it.
        provisional();
        e += 2;
    }
    TopRunResult r{t - 1, t};

    uint32_t skip = 0, below = 0;
    for (uint32_t k = 0; k < list.n && list.e[k].bad_blk <= bound; ++k) {
        const uint32_t b = list.e[k].bad_blk;
        if (b < fs_start) {
            ++below;
            continue;
        }
        auto candidate = [&] { return int64_t{top} - used - (k - below) - skip; };
        // One pass from the highest block down is enough: each match lowers the candidate, so only
        // lower listed blocks can match next.
        for (uint32_t j = list.n; j-- > 0;)
            if (candidate() == int64_t{list.e[j].bad_blk}) {
                ++skip;
                put(kEntryBad);
            }
        // The lower end of the reserve is not checked here; the caller has to compare replace_blk
        // with it.
        const int64_t c = candidate();
        list.e[k].replace_blk = c >= 0 ? static_cast<uint32_t>(c) : 0xFFFFFFFFu;
        // A block equal to bound gets a replacement but no map entry.
        if (b < bound) put(entry_value(b, fs_start));
    }
    return r;
}

bool TopRunBelowBound(const SocketList& list, const TopRunResult& r, uint32_t dev_blocks, uint32_t bound,
                      uint32_t fs_start) {
    if (r.lower < bound) return true;
    for (uint32_t k = 0; k < list.n; ++k) {
        const uint32_t b = list.e[k].bad_blk;
        if (b >= fs_start && b < bound && (list.e[k].replace_blk < bound || list.e[k].replace_blk >= dev_blocks))
            return true;
    }
    return false;
}

// Starting from all ones gives the complement directly, so data of all 00 or all FF yields
// 0xFFFFFFFF. Only bytes of odd parity touch the line parities: hi gathers the set index bits, lo
// the clear ones.
uint32_t DclEccGenerate(const uint8_t* data, uint32_t count) {
    uint32_t a = 0xFF;
    uint32_t lo = 0xFFFFFFFFu, hi = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t t = ECC_CP_TABLE[data[i]];
        a ^= t;
        if (t & 0x40u) {
            hi ^= i;
            lo ^= ~i;
        }
    }
    uint32_t inter = 0;
    for (uint32_t k = 0; k < 16; ++k) {
        inter |= ((lo >> k) & 1u) << (2 * k);
        inter |= ((hi >> k) & 1u) << (2 * k + 1);
    }
    // The shift drops the pairs for index bits 13 to 15, which only counts above 8192 use.
    return (inter << 6) | (a & 0x3Fu);
}

}  // namespace dlbmp
