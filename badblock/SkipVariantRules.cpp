// Pure decisions and page builders of the skip variants (see SkipVariantRules.h).
#include "SkipVariantRules.h"

#include <algorithm>
#include <cstring>

namespace skiprules {

// Decides what the skip variants do with a page or block and fills the few pages and lists they
// generate. The re-mark functions choose a page's kind and build the notice and list contents,
// while the read-back pair first settles a window from optional settings and then tests image
// blocks against it. Nothing is kept between calls, so the same window and move flag must be
// passed to each later test.
RemarkPage RemarkPageKind(uint32_t page, uint32_t pages_per_block) {
    const uint64_t p = page;
    const uint64_t n = pages_per_block;
    // Tested first, so in a two-page block page 1 is the list, not a notice. The 64-bit copies
    // keep p + 4 from wrapping.
    if (p + 1 == n) return RemarkPage::List;
    if (p == 0 || p == 1 || p + 4 == n || p + 2 == n) return RemarkPage::Notice;
    return RemarkPage::Erased;
}

// 2048 main bytes and position 24 give 2 * (1024 + 24) = 2096.
uint64_t RemarkMarkByte(uint32_t main_bytes, uint32_t mark_pos) {
    return 2 * (static_cast<uint64_t>(main_bytes / 2) + mark_pos);
}

void SwapPairs(uint8_t* buf, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 2) std::swap(buf[i], buf[i + 1]);
}

void BuildRemarkNoticePage(uint8_t* page, uint32_t page_bytes, uint32_t main_bytes, uint32_t mark_pos) {
    std::memset(page, 0xFF, page_bytes);
    std::memcpy(page, kRemarkNotice, kRemarkNoticeBytes);
    page[RemarkMarkByte(main_bytes, mark_pos)] = 0x00;
}

void BuildRemarkListPage(const uint32_t* blocks, uint32_t n, uint8_t* page, uint32_t page_bytes) {
    std::memset(page, 0x00, page_bytes);
    const uint32_t fit = std::min(n, page_bytes / 4);
    for (uint32_t i = 0; i < fit; ++i) {
        uint8_t* w = page + 4 * i;
        w[0] = static_cast<uint8_t>(blocks[i] >> 24);
        w[1] = static_cast<uint8_t>(blocks[i] >> 16);
        w[2] = static_cast<uint8_t>(blocks[i] >> 8);
        w[3] = static_cast<uint8_t>(blocks[i]);
    }
}

bool MlcPageSkipped(const PageSet& set, uint32_t logical_block, uint32_t page) {
    return logical_block == 0 && std::find(set.pages, set.pages + set.count, page) != set.pages + set.count;
}

// Zero bytes count as erased.
bool Erased(const uint8_t* data, uint32_t bytes) {
    return std::all_of(data, data + bytes, [](uint8_t b) { return b == 0xFF; });
}

ReadBackWindow ReadBackWindowGet(uint32_t dev_blocks, uint32_t image_blocks, bool move, std::optional<uint32_t> from,
                                 std::optional<uint32_t> total) {
    const uint32_t walked = std::min(dev_blocks, image_blocks);
    ReadBackWindow w{0, walked};
    if (from) {
        const uint32_t limit = move ? dev_blocks : w.count;
        // An out-of-range start falls back to 0, which also keeps the subtractions from w.start
        // below from wrapping.
        w.start = *from < limit ? *from : 0;
    }
    if (total) {
        const uint64_t v = *total;
        if (move) {
            w.count = (v != 0 && v <= image_blocks && v + w.start <= dev_blocks) ? *total : dev_blocks - w.start;
            w.count = std::min(w.count, image_blocks);
        } else {
            // On the right-hand side w.count still holds the number of blocks walked.
            w.count = (v != 0 && v + w.start <= w.count) ? *total : w.count - w.start;
        }
    }
    // A start without a count would otherwise reach past the last block walked.
    const uint32_t end = move ? dev_blocks : walked;
    // Moving with 1024 device blocks, 100 image blocks, start 1000 and no total leaves count at
    // 100, which is cut to 24 here.
    if (static_cast<uint64_t>(w.start) + w.count > end) w.count = end - w.start;
    return w;
}

bool ReadBackInWindow(const ReadBackWindow& w, bool move, uint32_t block) {
    // Image block 0 already stands for chip block w.start, so only the count limits it.
    if (move) return block < w.count;
    return block >= w.start && static_cast<uint64_t>(block) < static_cast<uint64_t>(w.start) + w.count;
}

void MarkListFill(uint16_t* list, uint32_t entries, uint32_t end_from, const uint32_t* positions, uint32_t npos,
                  uint16_t code) {
    for (uint32_t i = 0; i < entries; ++i) list[i] = i < end_from ? kMarkSkip : kMarkEnd;
    // Runs after the fill so that a position at or past end_from replaces its END code too.
    // Positions beyond the list are ignored.
    for (uint32_t i = 0; i < npos; ++i)
        if (positions[i] < entries) list[positions[i]] = code;
}

}  // namespace skiprules
