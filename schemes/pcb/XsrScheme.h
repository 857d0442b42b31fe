// The common procedure of the XSR/GBBM family, driven by one row of
// parameters per scheme: settings and area checks, the control blocks and
// replacement blocks per DUT (CalculateReplacementBlks), the generated pages
// (PCBBufferGenerate), block translation and the page tables that hand the
// pages out.
//
// Layout per DUT (UBA = "UBA area: Start block", U = "Unlocked area: Start
// block", R = "RBA area: Start block", N = image blocks - UBA - RBA size):
//   UBA .. U - 1   locked area, logical 0 .. U - UBA - 1 one to one
//   U .. R - 1     unlocked area, the rest of logical 0 .. N - 1
//   R .. D - 1     RBA: the UPCBs from the bottom, the LPCBs from the top,
//                  replacement blocks between them (locked-area and lower
//                  bad blocks from the top down, unlocked ones upward)
// Logical blocks N .. N + C - 1 are the C control blocks, UPCB1 .. UPCBn
// then LPCB1 .. LPCBm; their pages come from the page tables.
//
// Extension points for a member with differences of its own: the hooks
// below (InitializeFirst, ReadLayoutSettings, CheckLayout, SetBlockUsage,
// AllocatePageBuffers, PreparePartitionEntries, ImageStartPage) and the
// slots themselves. Run state lives in the object, never in the row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "BadBlockMgr.h"
#include "XsrControlPages.h"

namespace xsr {

// Page-size cases of the page tables, as bit masks.
enum XsrPageCase : uint8_t {
    kSmall8 = 1,      // W = 512, 8-bit bus: one sector per page
    kSmall16 = 2,     // W = 512, 16-bit bus: two sectors
    kLarge1024 = 4,   // W = 1024 (composed pages need the 16-bit bus)
    kLarge2048 = 8,   // W = 2048 (composed pages need the 8-bit bus)
    kSmall = kSmall8 | kSmall16,
    kLarge = kLarge1024 | kLarge2048,
};

// Where a sector or a 16-byte chunk of a composed page comes from: a page
// kind of the DUT (part = the source's sector, or its spare chunk), the
// all-0xFF bytes, the header-only map sector, or the image page the
// composition started from (left as copied).
struct XsrSource {
    int8_t what;
    uint8_t part;
};
inline constexpr int8_t kFromFF = -1;
inline constexpr int8_t kFromHeaderOnly = -2;
inline constexpr int8_t kFromImage = -3;
constexpr XsrSource Kind(uint8_t kind, uint8_t part = 0) { return {static_cast<int8_t>(kind), part}; }
inline constexpr XsrSource kFF{kFromFF, 0};
inline constexpr XsrSource kHeaderOnly{kFromHeaderOnly, 0};
inline constexpr XsrSource kImage{kFromImage, 0};

enum class XsrForm : uint8_t {
    kAllFF,     // the shared all-0xFF page, one pointer for all sockets
    kImage,     // the block's image page (default mapping), one pointer
    kBuilt,     // the DUT's generated page of `kind` as it stands, per DUT
    kComposed,  // assembled per DUT in its composition buffer
};

inline constexpr uint16_t kToLastPage = 0xFFFF;

// One line of a page table: control blocks k (logical N + k) and pages of
// one or more page-size cases. Pages no line names are the all-0xFF page.
struct XsrPageRow {
    uint8_t cases;
    uint8_t block_first, block_last;
    uint16_t page_first, page_last;
    XsrForm form;
    uint8_t kind;                     // kBuilt
    bool image_start;                 // kComposed: start from a copy of ImageStartPage
    std::array<XsrSource, 4> sector;  // kComposed: per 512-byte sector of the main area
    std::array<XsrSource, 4> chunk;   // kComposed: per 16 spare bytes
    bool patch_upcb1;                 // kComposed: block field (bytes 10, 522) = the DUT's UPCB1
};

constexpr XsrPageRow AllFFPages(uint8_t cases, uint8_t k, uint16_t first, uint16_t last) {
    return {cases, k, k, first, last, XsrForm::kAllFF, 0, false, {}, {}, false};
}
constexpr XsrPageRow ImagePages(uint8_t cases, uint8_t k, uint16_t first, uint16_t last) {
    return {cases, k, k, first, last, XsrForm::kImage, 0, false, {}, {}, false};
}
constexpr XsrPageRow BuiltPages(uint8_t cases, uint8_t k, uint16_t first, uint16_t last, uint8_t kind) {
    return {cases, k, k, first, last, XsrForm::kBuilt, kind, false, {}, {}, false};
}
constexpr XsrPageRow ComposedPage(uint8_t cases, uint8_t k_first, uint8_t k_last, uint16_t page, bool image_start,
                                  std::array<XsrSource, 4> sector, std::array<XsrSource, 4> chunk,
                                  bool patch_upcb1 = false) {
    return {cases, k_first, k_last, page, page, XsrForm::kComposed, 0, image_start, sector, chunk, patch_upcb1};
}

// What the kind-5 page is.
enum class XsrKind5 : uint8_t {
    kNone,        // not built
    kSecondUpcb,  // UPCB signature page naming UPCB3
    kHeaderOnly,  // one-sector map page without entries
};

// Which blocks Initialize flags in the host's program and erase lists.
enum class XsrUsage : uint8_t {
    kReadToProg,  // logical NumBlocksReadGet () .. NumBlocksProgGet () - 1 (none when a read covers them)
    kRbaStart,    // the C block numbers from R
};

// The per-scheme parameters. One constexpr row per scheme file.
struct XsrSchemeParams {
    const char* file;              // file-name literal errors carry
    // Control blocks (C = upcb_blocks + lpcb_blocks; at most 4 + 2).
    uint8_t upcb_blocks;           // from R up: UPCB1, UPCB2, ...
    uint8_t lpcb_blocks;           // from the top down: LPCB1, LPCB2
    uint8_t upcb_named;            // UPCB index (0 = UPCB1) the kind-0 page names
    uint8_t lpcb_named;            // LPCB index the kind-2 page names
    uint32_t rba_min;              // smallest "RBA area: Number of blocks" taken
    uint32_t locked_floor;         // listed blocks below it get no replacement and no map entry
    // Generated pages.
    uint8_t highest_kind;          // kinds 0 .. highest are built (4, 5 or 6)
    uint32_t part_info_version;    // kind 1: 0 = an all-0xFF page, else the partition-information version
    XsrKind5 kind5;
    uint8_t map_sectors;           // sectors per map page, 1 or 4
    uint32_t map_limit;            // listed blocks per DUT the maps take (main area of 512 x map_sectors bytes)
    X16Spare x16_spare;            // spare of W = 512 pages on a 16-bit bus
    LargePageCode large_code;      // own code from large-page spare byte 8; null = none
    bool large_kind_check;         // the large-page writer refuses kinds above highest_kind
    bool chunk_ecc;                // composed large pages: inverted EccGen3 per generated chunk, bytes 8-10
    // Settings, counts and flags.
    bool os_settings;              // "OS: Start block" and "OS: Number of blocks" required (values unused)
    bool read_covers_control;      // NumBlocksReadGet () is N + C, else N
    XsrUsage usage;
    // Page tables, searched in order; the first line that matches wins.
    std::span<const XsrPageRow> pages[3];
};

// The W = 512 page table of GBBM2, which GBBM2_UPCB keeps too.
inline constexpr XsrPageRow kGbbm2SmallPages[] = {
    BuiltPages(kSmall, 0, 0, 1, kKindUpcb),
    AllFFPages(kSmall, 0, 2, 3),
    BuiltPages(kSmall, 0, 4, kToLastPage, kKindUnlockedMap),
    AllFFPages(kSmall, 1, 0, kToLastPage),
    BuiltPages(kSmall, 2, 0, 1, kKindLpcb),
    ImagePages(kSmall, 2, 2, 3),
    BuiltPages(kSmall, 2, 4, kToLastPage, kKindLockedMap),
};

// The row GBBM2 and GBBM2_UPCB share (three control blocks: UPCB1 and UPCB2
// from R, one LPCB from the top; kinds 0 to 4, kind 1 all 0xFF; one-sector
// maps of 127 entries; no large-page code); their differences are the
// arguments.
constexpr XsrSchemeParams Gbbm2Row(const char* file, X16Spare x16_spare, bool read_covers_control,
                                   std::span<const XsrPageRow> large_pages) {
    return {.file = file,
            .upcb_blocks = 2,
            .lpcb_blocks = 1,
            .upcb_named = 1,  // UPCB2
            .lpcb_named = 0,
            .rba_min = 3,
            .locked_floor = 0,
            .highest_kind = kKindLockedMap,
            .part_info_version = 0,
            .kind5 = XsrKind5::kNone,
            .map_sectors = 1,
            .map_limit = kMapSectorEntries,
            .x16_spare = x16_spare,
            .large_code = nullptr,
            .large_kind_check = true,
            .chunk_ecc = false,
            .os_settings = true,
            .read_covers_control = read_covers_control,
            .usage = XsrUsage::kReadToProg,
            .pages = {kGbbm2SmallPages, large_pages, {}}};
}

}  // namespace xsr

class XsrScheme : public BadBlockMgr {
public:
    static constexpr uint32_t kMaxUpcb = 4;
    static constexpr uint32_t kMaxLpcb = 2;

    XsrScheme(const xsr::XsrSchemeParams& row, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
              uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
              uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
              uint32_t whole_max, uint32_t mark_offset);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_usUBABlkAmount + ControlBlocks(); }
    uint32_t NumBlocksReadGet() override {
        return m_row.read_covers_control ? NumBlocksProgGet() : m_usUBABlkAmount;
    }
    // Data words, plus the spare words once the spare is programmed or for
    // a control block.
    uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t page) override;
    uint32_t NumWordsReadPerPageGet(uint32_t blk, uint32_t page) override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    // The default checks, then PCBBufferGenerate when they leave a socket.
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    ~XsrScheme() override;

    // Builds every generated page of every DUT, active or not, from nothing;
    // a DUT over the map limit is failed (READ) and gets all-0xFF pages.
    // True when a SocketFail answered that no socket is left.
    virtual bool PCBBufferGenerate();
    // Control blocks and the replacement of every listed block, per DUT.
    virtual bool CalculateReplacementBlks();

    uint32_t ControlBlocks() const { return uint32_t{m_row.upcb_blocks} + m_row.lpcb_blocks; }
    // Control block k (0 .. C - 1, the order of logical N + k) of DUT d.
    uint32_t ControlBlock(uint32_t k, uint32_t d) const;
    // Listed blocks per DUT the maps take on this geometry: the row's limit,
    // or one sector's worth when the main area holds fewer sectors.
    uint32_t MapLimit() const;

    const xsr::XsrSchemeParams& m_row;
    uint32_t m_usRBAStartNo = 0;          // R
    uint32_t m_usRBABlkAmount = 0;        // RBA size
    uint32_t m_usUBAStartNo = 0;          // UBA
    uint32_t m_usUBABlkAmount = 0;        // N
    uint32_t m_UnlockedAreaStartBlk = 0;  // U
    uint32_t m_UPCB_blk[kMaxUpcb][MAX_SOCKET_NUM] = {};  // UPCB1 .. UPCB4 per DUT
    uint32_t m_LPCB_blk[kMaxLpcb][MAX_SOCKET_NUM] = {};  // LPCB1, LPCB2 per DUT
    // Source of the partition-information page (filled by PreparePartitionEntries).
    xsr::PartEntry m_PartEntries[xsr::kPartInfoMaxEntries] = {};
    uint32_t m_PartEntryCount = 0;
    // Source of the EPIA page.
    uint32_t m_EPIAID = 0;
    uint32_t m_EPIASize = 0;
    uint8_t m_EPIAInfo[2 * xsr::kEpiaInfoBytes];

    // Page buffers, (W + S) x B bytes each: per kind and DUT, per DUT one
    // composition buffer, one all-0xFF page for all DUTs.
    uint8_t* m_page[xsr::kKindCount][MAX_SOCKET_NUM] = {};
    uint8_t* m_comp[MAX_SOCKET_NUM] = {};
    uint8_t* m_ff_page = nullptr;
    bool m_kind_pages_borrowed = false;  // the kind pages are not the module heap's: not freed here
    bool m_exchange = false;             // the last build exchanged the bytes of every 16-bit word

protected:
    // Before anything is read; default nothing.
    virtual void InitializeFirst() {}
    // R and the RBA size again, UBA, the OS settings when the row asks, and
    // the event-log lines; U is already read.
    virtual void ReadLayoutSettings();
    // The area checks, the image size, then N.
    virtual void CheckLayout();
    // The host's program and erase flags as the row says, then the commit.
    virtual void SetBlockUsage();
    // The page buffers from the module heap (NewPageBuffer), filled with 0xFF.
    virtual void AllocatePageBuffers();
    // First step of PCBBufferGenerate; default nothing.
    virtual void PreparePartitionEntries() {}
    // The image page a composed page of control block k starts from.
    virtual const uint8_t* ImageStartPage(uint32_t k, uint32_t page, ImagePageInfo& info);
    // One page buffer from the module heap; null when it cannot be had.
    virtual uint8_t* NewPageBuffer(size_t bytes);

    // A buffer from NewPageBuffer, filled with 0xFF; null answer: 553.
    uint8_t* NewFilledPageBuffer();
    uint8_t PageCase() const;

private:
    void RefuseUnfitComposedPages();
    bool TablesServe(uint8_t page_case) const;
    const xsr::XsrPageRow* FindRow(uint8_t page_case, uint32_t k, uint32_t page) const;
    void BuildKind(uint8_t kind, uint32_t d);
    void Compose(const xsr::XsrPageRow& row, uint32_t k, uint32_t page, ImagePageInfo& info);
    void RaiseSpare(xsr::SpareResult r, uint16_t line);
    xsr::SpareGeometry Geometry() const;
};

// A member of the family on its row: the scheme constructor every member
// shares (the fourteen construction values, then the row), on the family's
// procedure or on a base that adds to it.
template <const xsr::XsrSchemeParams& Row, class Base = XsrScheme>
class XsrMember : public Base {
public:
    XsrMember(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
              uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
              uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
              uint32_t mark_offset)
        : Base(Row, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                    die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}
};
