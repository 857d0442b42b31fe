// Relocation table page and replacement rule (see RelocationTablePage.h).
#include "RelocationTablePage.h"

#include <cstring>

#include "BBByteOrder.h"

void RelocationReplacements(const uint32_t* bad, uint32_t n, uint32_t next, uint32_t* repl) {
    // One downward walk from next - 1: q counts the listed blocks at or
    // below the candidate.
    uint32_t q = n;
    uint32_t rank = 0;
    for (int64_t c = int64_t{next} - 1; c >= 0 && rank < n; --c) {
        while (q > 0 && bad[q - 1] > c) --q;
        if (q > 0 && bad[q - 1] == c) continue;
        repl[rank++] = static_cast<uint32_t>(c);
    }
    for (; rank < n; ++rank) repl[rank] = 0xFFFFFFFFu;
}

void RelocationReplacementsUp(const uint32_t* bad, uint32_t n, uint32_t start, uint32_t* repl) {
    // One upward walk from start: q indexes the first listed block at or
    // above the candidate.
    uint32_t q = 0;
    uint32_t rank = 0;
    for (uint64_t c = start; c <= 0xFFFFFFFEu && rank < n; ++c) {
        while (q < n && bad[q] < c) ++q;
        if (q < n && bad[q] == c) continue;
        repl[rank++] = static_cast<uint32_t>(c);
    }
    for (; rank < n; ++rank) repl[rank] = 0xFFFFFFFFu;
}

void RelocationTableBuild(uint8_t* page, uint32_t page_bytes, const uint32_t* bad, const uint32_t* repl, uint32_t n,
                          uint32_t reserved, uint32_t next, uint32_t word_size) {
    std::memset(page, 0xFF, page_bytes);
    if (word_size != 1 && word_size != 2) return;
    auto put = word_size == 1 ? PutLE16 : PutBE16;
    // 'N', 'R' as one little-endian word on the 8-bit bus.
    put(page, 0x524E);
    put(page + 2, n);
    const int64_t reserve_start = int64_t{next} - reserved;
    for (uint32_t j = 0; j < n; ++j) {
        put(page + 4 + 4 * j, bad[j]);
        put(page + 6 + 4 * j, int64_t{bad[j]} >= reserve_start ? 0xFFFFu : repl[j]);
    }
}
