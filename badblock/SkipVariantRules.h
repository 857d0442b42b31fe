// Pure decisions and page builders of the re-mark, MLC page-skipping,
// read-back and special-mark skip variants. No scheme state: block lists
// come in as GetBadBlockTable hands them out (list order), pages are buffers
// the caller owns and has sized.
//
// Byte order: every multi-byte field is written byte by byte in the order the
// target's flash holds it (stated per function).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace skiprules {

// ---------------------------------------------------------------------------
// Re-mark block (the extra block at the last device block): notice pages,
// the per-socket list page and erased pages.
// ---------------------------------------------------------------------------
inline constexpr char kRemarkNotice[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
inline constexpr uint32_t kRemarkNoticeBytes = sizeof(kRemarkNotice);  // 41, terminating zero included
inline constexpr uint32_t kRemarkDefaultMarkPos = 24;
inline constexpr uint32_t kRemarkMarkPosAlias = 0x0FFFFFFF;  // setting value that stands for 24

enum class RemarkPage { Notice, List, Erased };

// Pages 0, 1, P - 4 and P - 2 carry the notice, P - 1 the list, the rest 0xFF.
RemarkPage RemarkPageKind(uint32_t page, uint32_t pages_per_block);

// Byte of the page that holds the notice's 0x00 mark: 2 * (main / 2 + pos),
// the mark position counting 16-bit units from the spare start.
uint64_t RemarkMarkByte(uint32_t main_bytes, uint32_t mark_pos);

// Exchanges buf[i] and buf[i + 1] for i = 0, 2, 4, ... while i < n (an odd
// n swaps byte n too).
void SwapPairs(uint8_t* buf, uint32_t n);

// Notice page: the notice text with its zero at byte 0, 0x00 at
// RemarkMarkByte, 0xFF elsewhere (a 16-bit bus then swaps the text's bytes
// 0..41 in pairs with SwapPairs). The caller guarantees
// RemarkMarkByte < page_bytes and page_bytes >= kRemarkNoticeBytes.
void BuildRemarkNoticePage(uint8_t* page, uint32_t page_bytes, uint32_t main_bytes, uint32_t mark_pos);

// List page: each block a 32-bit big-endian word from byte 0, 0x00 to the
// page end. Entries that do not fit the page are dropped.
void BuildRemarkListPage(const uint32_t* blocks, uint32_t n, uint8_t* page, uint32_t page_bytes);

// ---------------------------------------------------------------------------
// MLC page sets: pages of image block 0 served without data.
// ---------------------------------------------------------------------------
inline constexpr uint32_t kMlcPages[] = {2, 3, 4, 5, 126, 127};
inline constexpr uint32_t kMlc2Pages[] = {4, 5, 6, 7, 8, 9, 126, 127};

struct PageSet {
    const uint32_t* pages;
    size_t count;
};
inline constexpr PageSet kMlcSet{kMlcPages, sizeof(kMlcPages) / sizeof(kMlcPages[0])};
inline constexpr PageSet kMlc2Set{kMlc2Pages, sizeof(kMlc2Pages) / sizeof(kMlc2Pages[0])};

bool MlcPageSkipped(const PageSet& set, uint32_t logical_block, uint32_t page);

// All `bytes` bytes are 0xFF.
bool Erased(const uint8_t* data, uint32_t bytes);

// ---------------------------------------------------------------------------
// Read-back window: chip blocks start .. start + count - 1, read in place or
// moved to image block 0.
// ---------------------------------------------------------------------------
struct ReadBackWindow {
    uint32_t start;
    uint32_t count;
};

// The window from the settings "BBM RB: Read Chip Blocks From" (`from`) and
// "BBM RB: Total Read Blocks" (`total`), absent values as nullopt, with
// out-of-range values replaced. The count is then clamped so the window ends
// inside the blocks walked: the device when moving, min(device, image) in
// place.
ReadBackWindow ReadBackWindowGet(uint32_t dev_blocks, uint32_t image_blocks, bool move, std::optional<uint32_t> from,
                                 std::optional<uint32_t> total);

// Whether image block `block` is inside the window, and the chip block it
// reads.
bool ReadBackInWindow(const ReadBackWindow& w, bool move, uint32_t block);
inline uint32_t ReadBackChipBlock(const ReadBackWindow& w, bool move, uint32_t block) {
    return move ? block + w.start : block;
}

// ---------------------------------------------------------------------------
// Special bad-block mark lists: `entries` codes, SKIP (0) before `end_from`,
// END (15) from it on, then `code` at each of the `npos` positions.
// ---------------------------------------------------------------------------
inline constexpr uint16_t kMarkSkip = 0;
inline constexpr uint16_t kMarkLowByteAny = 3;
inline constexpr uint16_t kMarkEnd = 15;

void MarkListFill(uint16_t* list, uint32_t entries, uint32_t end_from, const uint32_t* positions, uint32_t npos,
                  uint16_t code);

}  // namespace skiprules
