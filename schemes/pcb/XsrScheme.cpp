// The XSR/GBBM family's common procedure (see XsrScheme.h).
#include "XsrScheme.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "BBByteOrder.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"

using namespace xsr;

namespace {

constexpr const char* kUnlockedStart = "Unlocked area: Start block";
constexpr const char* kOsStart = "OS: Start block";
constexpr const char* kOsBlocks = "OS: Number of blocks";

// Sectors of a composed page in each page-size case.
uint32_t ComposedSectors(uint8_t page_case) {
    switch (page_case) {
        case kSmall8: return 1;
        case kSmall16: return 2;
        default: return 4;
    }
}

}  // namespace

XsrScheme::XsrScheme(const XsrSchemeParams& row, uint32_t dev_blocks, uint32_t image_blocks,
                     uint32_t pages_per_block, uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words,
                     FlashProgAPI* api, uint8_t width, uint32_t die_start, uint32_t image_die_start,
                     uint32_t die_end, uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                  die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
      m_row(row) {
    std::memset(m_EPIAInfo, 0xFF, sizeof m_EPIAInfo);
}

XsrScheme::~XsrScheme() {
    for (auto& kind : m_page)
        for (uint8_t*& p : kind) {
            if (!m_kind_pages_borrowed) delete[] p;
            p = nullptr;
        }
    for (uint8_t*& p : m_comp) {
        delete[] p;
        p = nullptr;
    }
    delete[] m_ff_page;
    m_ff_page = nullptr;
}

// ---- Initialize ----------------------------------------------------------------------

void XsrScheme::Initialize() {
    RefuseUnfitComposedPages();
    InitializeFirst();
    uint32_t rba = 0;
    SFValueGetPrivate(kUnlockedStart, &m_UnlockedAreaStartBlk, __LINE__, m_row.file);
    SFValueGetPrivate(m_spec_func_RBA_size, &rba, __LINE__, m_row.file);
    // Before the list size is derived from it: a smaller RBA would make it
    // negative.
    if (rba < m_row.rba_min) {
        BBErrorRaise(553, __LINE__, m_row.file,
                     "\"RBA area: Number of blocks\" is %u; this scheme needs at least %u for its control blocks", rba,
                     m_row.rba_min);
        return;
    }
    m_blk_bad_max = rba - ControlBlocks();
    BadBlockMgr::Initialize();
    AllocatePageBuffers();
    ReadLayoutSettings();
    CheckLayout();
    SetBlockUsage();
}

void XsrScheme::RefuseUnfitComposedPages() {
    // A composed page fills a main area of 512 bytes per sector and 16 spare
    // bytes per sector; W = 1024 on an 8-bit bus, for one, has neither.
    const uint8_t c = PageCase();
    const uint32_t sectors = ComposedSectors(c);
    const bool fits = m_mainarea_sz_bytes == kSectorBytes * sectors && m_spare_sz_bytes >= kChunkBytes * sectors;
    for (const auto& table : m_row.pages)
        for (const XsrPageRow& r : table)
            if ((r.cases & c) != 0 && r.form == XsrForm::kComposed && !fits) {
                ExcErrorMsg(552, __LINE__, m_row.file, "Not defined spare area.");
                return;
            }
}

void XsrScheme::ReadLayoutSettings() {
    FlashProgAPI* api = m_flashapi_p;
    SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, __LINE__, m_row.file);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, __LINE__, m_row.file);
    SchemePostf(api, "m_usRBAStartNo=%u, m_usRBABlkAmount=%u", m_usRBAStartNo, m_usRBABlkAmount);
    SFValueGetPrivate(m_spec_func_UBA_start, &m_usUBAStartNo, __LINE__, m_row.file);
    SchemePostf(api, "m_usUBAStartNo=%u", m_usUBAStartNo);
    if (m_row.os_settings) {
        uint32_t unused = 0;
        SFValueGetPrivate(kOsStart, &unused, __LINE__, m_row.file);
        SFValueGetPrivate(kOsBlocks, &unused, __LINE__, m_row.file);
    }
    SchemePostf(api, "m_UnlockedAreaStartBlk=%u", m_UnlockedAreaStartBlk);
}

void XsrScheme::CheckLayout() {
    const uint64_t img = m_image_blocks, dev = m_dev_blocks, uba = m_usUBAStartNo, r = m_usRBAStartNo,
                   rba = m_usRBABlkAmount, u = m_UnlockedAreaStartBlk;
    const char* fault = nullptr;
    if (img > dev)
        fault = "Image blks exceed device blks";
    else if (uba >= dev)
        fault = "UBA area exceeds device size.";
    else if (r + rba > dev)
        fault = "RBA area exceeds device size.";
    else if (r + rba != dev)
        fault = "RBA area is not at the end of the device";
    else if (r <= uba && uba <= r + rba)
        fault = "UBA start block is in RBA area.";
    else if (u < uba)
        fault = "Start of second partition is below UBA start";
    else if (u >= r)
        fault = "Start of second partition overlaps with RBA area";
    if (fault != nullptr) {
        ExcErrorMsg(553, __LINE__, m_row.file, fault);
        return;
    }
    // N would wrap below 0.
    if (img < uba + rba) {
        BBErrorRaise(553, __LINE__, m_row.file,
                     "Image of %u blocks is smaller than \"UBA area: Start block\" (%u) + \"RBA area: Number of "
                     "blocks\" (%u)",
                     m_image_blocks, m_usUBAStartNo, m_usRBABlkAmount);
        return;
    }
    m_usUBABlkAmount = static_cast<uint32_t>(img - uba - rba);
}

void XsrScheme::SetBlockUsage() {
    FlashProgAPI* api = m_flashapi_p;
    uint32_t first = NumBlocksReadGet(), end = NumBlocksProgGet();
    if (m_row.usage == XsrUsage::kRbaStart) first = m_usRBAStartNo, end = m_usRBAStartNo + ControlBlocks();
    for (uint32_t b = first; b < end; ++b) {
        api->BlockUsageFlagSet(1, b, 1);
        api->BlockUsageFlagSet(0, b, 1);
    }
    api->BlockUsageCommit();
}

uint8_t* XsrScheme::NewPageBuffer(size_t bytes) { return new (std::nothrow) uint8_t[bytes]; }

uint8_t* XsrScheme::NewFilledPageBuffer() {
    uint8_t* p = NewPageBuffer(m_page_sz_bytes);
    if (p == nullptr) {
        ExcErrorMsg(553, __LINE__, m_row.file, "No Enough memory allocated\n");
        return nullptr;
    }
    std::memset(p, 0xFF, m_page_sz_bytes);
    return p;
}

void XsrScheme::AllocatePageBuffers() {
    // Only the ones still missing: a later Initialize keeps its buffers.
    for (uint32_t k = 0; k <= m_row.highest_kind; ++k)
        for (uint8_t*& p : m_page[k])
            if (p == nullptr) p = NewFilledPageBuffer();
    for (uint8_t*& p : m_comp)
        if (p == nullptr) p = NewFilledPageBuffer();
    if (m_ff_page == nullptr) m_ff_page = NewFilledPageBuffer();
}

// ---- control blocks and replacements ---------------------------------------------------------

uint32_t XsrScheme::ControlBlock(uint32_t k, uint32_t d) const {
    return k < m_row.upcb_blocks ? m_UPCB_blk[k][d] : m_LPCB_blk[k - m_row.upcb_blocks][d];
}

bool XsrScheme::CalculateReplacementBlks() {
    const uint32_t r = m_usRBAStartNo, dev = m_dev_blocks, u = m_UnlockedAreaStartBlk;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        BadBlkTable* list = m_pBadBlkTable[d];
        const uint32_t n = list != nullptr ? m_numBadListed[d] : 0;
        auto listed = [&](uint32_t b) {
            for (uint32_t i = 0; i < n; ++i)
                if (list[i].bad_blk == b) return true;
            return false;
        };
        // Every listed block takes at most one RBA block and the lists hold
        // at most RBA size - C, so the cursors stay inside the RBA; the
        // bounds below only keep a broken invariant from leaving it.
        bool lost = false;
        auto below = [&](int64_t from) {  // highest free block at or below `from`
            while (from >= int64_t{r} && listed(static_cast<uint32_t>(from))) --from;
            lost |= from < int64_t{r};
            return from;
        };
        auto above = [&](int64_t from) {  // lowest free block at or above `from`
            while (from < int64_t{dev} && listed(static_cast<uint32_t>(from))) ++from;
            lost |= from >= int64_t{dev};
            return from;
        };
        int64_t top = int64_t{dev} - 1;
        for (uint32_t j = 0; j < m_row.lpcb_blocks; ++j) {
            top = below(top);
            m_LPCB_blk[j][d] = static_cast<uint32_t>(top--);
        }
        int64_t bottom = r;
        for (uint32_t j = 0; j < m_row.upcb_blocks; ++j) {
            bottom = above(bottom);
            m_UPCB_blk[j][d] = static_cast<uint32_t>(bottom++);
        }
        for (uint32_t i = 0; i < n && !lost; ++i) {
            const uint32_t b = list[i].bad_blk;
            if (b >= r) {
                list[i].replace_blk = b;
            } else if (b < m_row.locked_floor) {
                list[i].replace_blk = 0;  // boot area: no replacement
            } else if (b < u) {
                top = below(top);
                list[i].replace_blk = static_cast<uint32_t>(top--);
            } else {
                bottom = above(bottom);
                list[i].replace_blk = static_cast<uint32_t>(bottom++);
            }
        }
        if (lost || bottom > top + 1) {
            ExcErrorMsg(32, __LINE__, m_row.file, "assert failed: replacement blocks inside the RBA");
            return true;
        }
    }
    return false;
}

// ---- generated pages -------------------------------------------------------------------------

uint32_t XsrScheme::MapLimit() const {
    return m_mainarea_sz_bytes >= kSectorBytes * m_row.map_sectors ? m_row.map_limit : kMapSectorEntries;
}

SpareGeometry XsrScheme::Geometry() const {
    return {m_dev_blocks, m_pages_per_block, m_page_size, m_spare_size, m_dev_word_size, m_usRBAStartNo};
}

void XsrScheme::RaiseSpare(SpareResult r, uint16_t line) {
    switch (r) {
        case SpareResult::kOk: return;
        case SpareResult::kUnderDevelopment: ExcErrorMsg(552, line, m_row.file, "Under development."); return;
        case SpareResult::kNotDefined: ExcErrorMsg(552, line, m_row.file, "Not defined spare area."); return;
        case SpareResult::kNotSpecialBlock: ExcErrorMsg(552, line, m_row.file, "Not a special block."); return;
    }
}

void XsrScheme::BuildKind(uint8_t kind, uint32_t d) {
    uint8_t* page = m_page[kind][d];
    const uint32_t mb = m_mainarea_sz_bytes, r = m_usRBAStartNo, u = m_UnlockedAreaStartBlk;
    switch (kind) {
        case kKindUpcb: BuildSignaturePage(page, mb, kUpcbSignature, m_UPCB_blk[m_row.upcb_named][d]); break;
        case kKindPartInfo:
            if (m_row.part_info_version != 0)
                BuildPartInfoPage(page, mb, m_row.part_info_version, m_PartEntries, m_PartEntryCount);
            else
                std::memset(page, 0xFF, mb);
            break;
        case kKindLpcb: BuildSignaturePage(page, mb, kLpcbSignature, m_LPCB_blk[m_row.lpcb_named][d]); break;
        case kKindUnlockedMap:
            BuildMapPage(page, mb, m_row.map_sectors, m_pBadBlkTable[d], m_numBadListed[d], {u, r}, r);
            break;
        case kKindLockedMap:
            BuildMapPage(page, mb, m_row.map_sectors, m_pBadBlkTable[d], m_numBadListed[d], {m_row.locked_floor, u},
                         r);
            break;
        case kKindFive:
            if (m_row.kind5 == XsrKind5::kSecondUpcb)
                BuildSignaturePage(page, mb, kUpcbSignature, m_UPCB_blk[2][d]);
            else
                BuildMapPage(page, mb, 1, nullptr, 0, {}, r);
            break;
        case kKindEpia: BuildEpiaPage(page, mb, m_EPIAID, m_EPIASize, m_EPIAInfo); break;
        default: std::memset(page, 0xFF, mb); break;
    }
}

bool XsrScheme::PCBBufferGenerate() {
    PreparePartitionEntries();
    if (CalculateReplacementBlks()) return true;
    m_exchange = m_dev_word_size == 2 && m_flashapi_p->SysValueGet(8) == 0;
    const SpareRule rule{m_row.x16_spare, m_row.large_code, m_row.highest_kind, m_row.large_kind_check};
    const SpareGeometry g = Geometry();
    bool none_left = false;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        // Nothing of an earlier run survives, not even on a failed DUT.
        for (uint32_t k = 0; k <= m_row.highest_kind; ++k) std::memset(m_page[k][d], 0xFF, m_page_sz_bytes);
        if (m_numBadListed[d] > MapLimit()) {
            SchemePostf(m_flashapi_p, "Map table is too small for %u blocks on DUT%u \n", m_numBadListed[d], d + 1);
            if (m_flashapi_p->SocketFail(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0)
                none_left = true;
            continue;
        }
        for (uint8_t k = 0; k <= m_row.highest_kind; ++k) {
            BuildKind(k, d);
            RaiseSpare(WriteSpare(rule, g, m_page[k][d], k), __LINE__);
            if (m_exchange) Exchange16(m_page[k][d], m_page_sz_bytes);
        }
    }
    return none_left;
}

bool XsrScheme::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate();
}

// ---- translation -------------------------------------------------------------------------------

void XsrScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    const uint32_t n = m_usUBABlkAmount;
    if (logical >= NumBlocksProgGet()) {
        ExcErrorMsg(40, __LINE__, m_row.file, nullptr);
        return;
    }
    if (logical >= n) {
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = ControlBlock(logical - n, d);
        return;
    }
    const uint64_t p = uint64_t{logical} + m_usUBAStartNo;
    if (p >= m_dev_blocks) {
        ExcErrorMsg(553, __LINE__, m_row.file, "effective block number exceeds device size");
        return;
    }
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = static_cast<uint32_t>(p);
        const BadBlkTable* list = m_pBadBlkTable[d];
        for (uint32_t i = 0; list != nullptr && i < m_numBadListed[d]; ++i)
            if (list[i].bad_blk == p) {
                phys[d] = list[i].replace_blk;
                break;
            }
    }
}

// ---- page sizes and page tables -------------------------------------------------------------------

uint32_t XsrScheme::NumWordsProgPerPageGet(uint32_t blk, uint32_t) {
    return m_page_size + (m_program_spare != 0 || blk >= m_usUBABlkAmount ? m_spare_size : 0);
}

uint32_t XsrScheme::NumWordsReadPerPageGet(uint32_t, uint32_t) {
    return m_page_size + (m_program_spare == 1 ? m_spare_size : 0);
}

uint8_t XsrScheme::PageCase() const {
    switch (m_page_size) {
        case 512: return m_dev_word_size == 1 ? kSmall8 : kSmall16;
        case 1024: return kLarge1024;
        case 2048: return kLarge2048;
        default: return 0;
    }
}

bool XsrScheme::TablesServe(uint8_t page_case) const {
    for (const auto& table : m_row.pages)
        for (const XsrPageRow& r : table)
            if ((r.cases & page_case) != 0) return true;
    return false;
}

const XsrPageRow* XsrScheme::FindRow(uint8_t page_case, uint32_t k, uint32_t page) const {
    for (const auto& table : m_row.pages)
        for (const XsrPageRow& r : table)
            if ((r.cases & page_case) != 0 && k >= r.block_first && k <= r.block_last && page >= r.page_first &&
                (r.page_last == kToLastPage || page <= r.page_last))
                return &r;
    return nullptr;
}

const uint8_t* XsrScheme::ImageStartPage(uint32_t k, uint32_t page, ImagePageInfo& info) {
    DATA_MODE_E mode = DATA_MODE_COMMON;
    uint8_t* data[MAX_SOCKET_NUM] = {};
    BadBlockMgr::PageDataGet(m_usUBABlkAmount + k, page, mode, data, info);
    return data[0];
}

void XsrScheme::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    const uint32_t n = m_usUBABlkAmount;
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_block) {
        ExcErrorMsg(40, __LINE__, m_row.file, nullptr);
        return;
    }
    if (blk < n) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        return;
    }
    const uint8_t c = PageCase();
    if (c == 0 || !TablesServe(c)) {
        const bool known = m_page_size == 256 || c != 0;
        ExcErrorMsg(552, __LINE__, m_row.file, known ? "Under development." : "Not defined spare area.");
        return;
    }
    const uint32_t k = blk - n;
    const XsrPageRow* row = FindRow(c, k, page);
    const XsrForm form = row != nullptr ? row->form : XsrForm::kAllFF;
    switch (form) {
        case XsrForm::kAllFF:
            mode = DATA_MODE_COMMON;
            for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_ff_page;
            return;
        case XsrForm::kImage: BadBlockMgr::PageDataGet(blk, page, mode, data, info); return;
        case XsrForm::kBuilt:
            mode = DATA_MODE_PER_SOCKET;
            for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_page[row->kind][d];
            return;
        case XsrForm::kComposed:
            Compose(*row, k, page, info);
            mode = DATA_MODE_PER_SOCKET;
            for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_comp[d];
            return;
    }
}

void XsrScheme::Compose(const XsrPageRow& row, uint32_t k, uint32_t page, ImagePageInfo& info) {
    const uint32_t mb = m_mainarea_sz_bytes, sb = m_spare_sz_bytes, pb = m_page_sz_bytes;
    const uint8_t* start = row.image_start ? ImageStartPage(k, page, info) : nullptr;
    const uint32_t sectors = std::min<uint32_t>(4, mb / kSectorBytes);
    const uint32_t chunks = std::min<uint32_t>(4, sb / kChunkBytes);
    const bool large = (PageCase() & kLarge) != 0;
    // A source part outside its page is a table fault; it reads as 0xFF.
    auto source = [&](XsrSource s, uint32_t d, uint32_t at, uint32_t bytes) -> const uint8_t* {
        if (s.what < 0 || s.what > m_row.highest_kind || at + bytes > pb) return nullptr;
        return m_page[s.what][d] + at;
    };
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint8_t* out = m_comp[d];
        if (start != nullptr)
            std::memcpy(out, start, pb);
        else
            std::memset(out, 0xFF, pb);
        for (uint32_t s = 0; s < sectors; ++s) {
            uint8_t* dst = out + kSectorBytes * s;
            const XsrSource src = row.sector[s];
            if (src.what == kFromImage && start != nullptr) continue;
            if (src.what == kFromHeaderOnly) {
                // Built as the map sectors are, exchanged with them.
                BuildHeaderOnlySector(dst);
                if (m_exchange) Exchange16(dst, kSectorBytes);
                continue;
            }
            const uint8_t* from = source(src, d, kSectorBytes * src.part, kSectorBytes);
            if (from != nullptr)
                std::memcpy(dst, from, kSectorBytes);
            else
                std::memset(dst, 0xFF, kSectorBytes);
        }
        for (uint32_t c = 0; c < chunks; ++c) {
            uint8_t* dst = out + mb + kChunkBytes * c;
            const XsrSource src = row.chunk[c];
            if (src.what == kFromImage && start != nullptr) continue;
            const uint8_t* from = source(src, d, mb + kChunkBytes * src.part, kChunkBytes);
            if (from != nullptr)
                std::memcpy(dst, from, kChunkBytes);
            else
                std::memset(dst, 0xFF, kChunkBytes);
            if (m_row.chunk_ecc && large && from != nullptr) WriteChunkEcc(out, mb, c);
        }
        if (row.patch_upcb1) {
            uint8_t field[2];
            PutLE16(field, m_UPCB_blk[0][d] & 0xFFFFu);
            if (m_exchange) std::swap(field[0], field[1]);
            for (uint32_t at : {10u, kSectorBytes + 10u})
                if (at + 2 <= mb) std::memcpy(out + at, field, 2);
        }
    }
}
