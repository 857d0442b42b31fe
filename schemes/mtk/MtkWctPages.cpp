// The generated pages of the MTK WCT schemes (MtkWctModel.h): which page is
// generated, and the per-socket content laid over the image page.
#include <algorithm>
#include <cstring>

#include "BBByteOrder.h"
#include "BlankBlockRule.h"
#include "schemes/mtk/FotaPages.h"
#include "schemes/mtk/MtkWctModel.h"

namespace {

constexpr uint32_t kBootRecords = 8;
constexpr uint32_t kBootRecordBytes = 64;
constexpr uint32_t kBootXorAt = 24;
constexpr uint32_t kBootEntriesAt = 50;
constexpr uint32_t kBootEntries = 6;
constexpr uint32_t kPatternValueAt[2] = {64, 320};
constexpr uint32_t kPatternBias = 12;
constexpr uint32_t kGroupEntriesFromEnd = 16;

}  // namespace

uint32_t WctExHeaderXor(const uint8_t* hdr) {
    uint32_t x = 0;
    for (uint32_t i = 0; i < MtkWctModel::kExHeaderBytes / 4; ++i) x ^= GetLE32(hdr + 4 * i);
    return x;
}

mtk::MtkSpareParams MtkWctModel::SpareParams() const {
    return {m_mainarea_sz_bytes == 2048, 4, !Fmd5(), m_spare_size};
}

void MtkWctModel::SpareFill(uint8_t* buf, bool fs_page, uint32_t value) const {
    if (m_ECCVersion == 2)
        mtk::SetSpareAreaValues_Ver2(SpareParams(), buf, buf + m_mainarea_sz_bytes, fs_page);
    else
        mtk::SetSpareAreaValues(SpareParams(), buf, buf + m_mainarea_sz_bytes, fs_page, value);
}

bool MtkWctModel::LastCodeHas(uint32_t bit) const {
    const uint32_t N = m_num_code_partitions;
    return N > 0 && (m_dwPartitionAttribute[N - 1] & bit) != 0;
}

// Code partitions p = first .. N - 1 with attribute bit 0 whose first block
// is `blk`: the first whose block-map has page n (n entries of E = dp / 4
// before it, nE <= size) decides. In mode 1 bit 5 keeps page 0 the image's
// and moves the block-map to pages 1 and up.
bool MtkWctModel::BlockMapPart(uint32_t blk, uint32_t page, uint32_t first, uint32_t& part, uint32_t& n) const {
    const uint32_t E = m_mainarea_sz_bytes / 4;
    for (uint32_t p = first; p < m_num_code_partitions; ++p) {
        const uint32_t a = m_dwPartitionAttribute[p];
        if (!(a & mtk::kWctBlockMap) || blk != m_dwPartitionStartBlock[p]) continue;
        uint32_t pg = page;
        if (Mode() == 1 && (a & mtk::kWctMapFromPage1)) {
            if (page == 0) continue;
            pg = page - 1;
        }
        if (uint64_t{pg} * E <= m_dwPartitionSize[p]) {
            part = p;
            n = pg;
            return true;
        }
    }
    return false;
}

// Pages of the two ex-header blocks that carry ex-header bytes: p0 holds
// its first min(128, dp - off) bytes, p1 the rest; an ex-header that ends
// at p0's end changes p0 only.
bool MtkWctModel::ExHeaderPageApplies(uint32_t page) const {
    const uint32_t dp = m_mainarea_sz_bytes;
    const uint32_t p0 = m_ex_addr / dp, off = m_ex_addr % dp;
    return page == p0 || (page == p0 + 1 && off + kExHeaderBytes > dp);
}

MtkWctModel::PageKind MtkWctModel::Classify(uint32_t blk, uint32_t page) const {
    const uint32_t mode = Mode();
    const uint32_t* start = m_dwPartitionStartBlock;
    PageKind k;
    if (blk == m_header_blks && page == 0) return {PageKind::kBoot};
    if (blk < m_FS_Start_L) {
        uint32_t first_map = kParts;  // first partition with block-map pages
        if (mode == 3) {
            if (blk == start[1] && page == m_pages_per_block - 1) return {PageKind::kFotaList};
            first_map = 2;
        } else if (mode == 2) {
            if (blk == start[1] && page <= 2) return {static_cast<PageKind::Kind>(PageKind::kFotaHeader + page)};
            first_map = 3;
        } else if (mode == 1) {
            if (blk == m_ex_header0 || blk == m_ex_header1)
                return ExHeaderPageApplies(page) ? PageKind{PageKind::kExHeader} : PageKind{};
            if (blk == start[2] && page <= 2) return {static_cast<PageKind::Kind>(PageKind::kFotaHeader + page)};
            first_map = 4;
        }
        if (BlockMapPart(blk, page, first_map, k.index, k.n)) k.kind = PageKind::kBlockMap;
        return k;
    }
    if (mode == 1 && Fmd5()) {
        for (uint32_t r = 0; r < m_region_num; ++r)
            if (m_logical_remap_blk[r].log_blk_num == blk)
                return uint64_t{page} * m_mainarea_sz_bytes < m_logical_remap_blk[r].mapping_table_size
                           ? PageKind{PageKind::kMapTable, r}
                           : PageKind{};
    } else if (!Fmd5() && m_bFileSystem && page == 0) {
        const uint64_t first = uint64_t{m_FS_Start_L} + m_logical_blk_num;
        if (blk >= first && blk - first < m_region_num)
            return {PageKind::kPattern, static_cast<uint32_t>(blk - first)};
    }
    return k;
}

void MtkWctModel::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_COMMON;
    const PageKind kind = Classify(blk, page);
    if (kind.kind == PageKind::kImage) {
        // Mend: a listed block no socket maps would land on the last device
        // block with every other such block: an erased page is left out,
        // data stops the job.
        bool mapped = false;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) mapped |= Phys(d, blk) != kUnmapped;
        if (!mapped) blankrule::BlankPageServe(blk, m_page_sz_bytes, mode, data, m_variant.file, __LINE__);
        return;
    }
    const uint8_t* image = data[0];
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint8_t* buf = m_pPageBuf[d];
        std::memcpy(buf, image, m_page_sz_bytes);
        if (m_dev_word_size == 2) BBMgr_SwapEndian(buf, m_page_sz_bytes, nullptr, 16);
        BuildPage(d, kind, page, buf);
        if (m_dev_word_size == 2) BBMgr_SwapEndian(buf, m_page_sz_bytes, nullptr, 16);
        data[d] = buf;
    }
    mode = DATA_MODE_PER_SOCKET;
}

// Lays DUT d's content over the image page in `buf`, then its spare fill.
void MtkWctModel::BuildPage(uint32_t d, const PageKind& kind, uint32_t page, uint8_t* buf) {
    const uint32_t dp = m_mainarea_sz_bytes;
    switch (kind.kind) {
        case PageKind::kBoot: {
            const bool x = Mode() == 1;
            const uint32_t xv = x ? WctExHeaderXor(ExHeaderOf(d)) : 0;
            for (uint32_t r = 0; r < kBootRecords; ++r) {
                uint8_t* rec = buf + kBootRecordBytes * r;
                if (x) PutLE32(rec + kBootXorAt, GetLE32(rec + kBootXorAt) ^ xv);
                for (uint32_t k = 1; k <= kBootEntries; ++k) {
                    const uint64_t l = uint64_t{m_header_blks} + k;
                    PutLE16(rec + kBootEntriesAt + 2 * (k - 1),
                            l < m_dwPartitionStartBlock[1] ? Phys(d, l) & 0xFFFFu : 0);
                }
            }
            SpareFill(buf, false, 0);
            return;
        }
        case PageKind::kFotaHeader:
            mtk::FotaHeaderPage(buf);  // no spare fill
            return;
        case PageKind::kFotaSpace:
            FotaSpacePage(d, buf);
            SpareFill(buf, false, 0);
            return;
        case PageKind::kFotaList:
            FotaListPage(d, buf);
            SpareFill(buf, false, 0);
            return;
        case PageKind::kBlockMap: {
            const uint32_t p = kind.index, E = dp / 4;
            const uint64_t from = uint64_t{m_dwPartitionStartBlock[p]} + 1 + uint64_t{kind.n} * E;
            const uint32_t c = std::min<uint32_t>(E, m_dwPartitionSize[p] - kind.n * E);
            for (uint32_t i = 0; i < c; ++i) PutLE32(buf + 4 * i, V(d, from + i));
            SpareFill(buf, false, 0);
            return;
        }
        case PageKind::kExHeader:
            ExHeaderPage(d, page, buf);
            SpareFill(buf, false, 0);
            return;
        case PageKind::kPattern: {
            const uint32_t value = m_BadBlksInRegion[d][kind.index] + kPatternBias;
            std::memcpy(buf, m_pattern_data, m_page_sz_bytes);
            for (uint32_t at : kPatternValueAt) PutLE32(buf + at, value);
            SpareFill(buf, true, value);
            return;
        }
        case PageKind::kMapTable: {
            // Table byte t lies on page t / dp at offset t % dp: the data
            // entries at 2j, the group entries in the table's last 16 bytes.
            const uint32_t size = m_logical_remap_blk[kind.index].mapping_table_size;
            auto put = [&](uint64_t t, uint32_t v) {
                for (uint32_t b = 0; b < 2; ++b, ++t)
                    if (t / dp == page) buf[t % dp] = static_cast<uint8_t>(v >> (8 * b));
            };
            for (uint32_t i = 0; i < m_blk_bad_max; ++i) {
                const mtk::MtkRemapRecord& rec = m_dwReMapIndex[d][i];
                if (rec.region != kind.index) continue;
                put(2 * uint64_t{rec.index}, rec.pos);
                put(uint64_t{size} - kGroupEntriesFromEnd + 2 * uint64_t{rec.group}, rec.next_pos);
            }
            SpareFill(buf, true, 0);
            return;
        }
        case PageKind::kImage:
            return;
    }
}

// The socket's ex-header over the page: bytes off .. of page p0, the rest
// from byte 0 of page p0 + 1. Per socket: the built ex-header. Shared: the
// page's own bytes of the ex-header, patched for the socket.
void MtkWctModel::ExHeaderPage(uint32_t d, uint32_t page, uint8_t* buf) {
    const uint32_t dp = m_mainarea_sz_bytes;
    const uint32_t p0 = m_ex_addr / dp, off = m_ex_addr % dp;
    const uint32_t head = std::min(kExHeaderBytes, dp - off);
    if (m_variant.ex_header == WctExHeaderStep::kSharedAtPageTime) {
        // Header byte i lies at page byte at + i, for i in [from, to).
        const uint32_t from = page == p0 ? 0 : head, to = page == p0 ? head : kExHeaderBytes;
        const int64_t at = page == p0 ? int64_t{off} : -int64_t{head};
        uint8_t* hdr = m_pExHeader[0];
        std::memset(hdr, 0xFF, kExHeaderBytes);
        for (uint32_t i = from; i < to; ++i) hdr[i] = buf[at + i];
        PatchExHeader(d, hdr);
        for (uint32_t i = from; i < to; ++i) buf[at + i] = hdr[i];
        return;
    }
    const uint8_t* hdr = ExHeaderOf(d);
    if (page == p0)
        std::memcpy(buf + off, hdr, head);
    else
        std::memcpy(buf, hdr + head, kExHeaderBytes - head);
}

// Slot j's partition index is named while below L: in mode 1 N - 1 when the
// last code partition is announced in the special slot (a U-Image; V306: a
// B-Image), else N.
uint32_t MtkWctModel::FotaLimit() const {
    const uint32_t N = m_num_code_partitions;
    const uint32_t last = m_variant.fota_slots == WctFotaSlotStep::kV306 ? mtk::kWctBImage : mtk::kWctUImage;
    return Mode() == 1 && LastCodeHas(last) ? N - 1 : N;
}

// V306: the recorded U-Image is announced when 0 < U < L; it then takes the
// special slot's first half, its regular slots stay empty and both counts
// drop by one.
bool MtkWctModel::UImageAnnounced() const {
    const int32_t U = m_UImagePartition;
    return m_variant.fota_slots == WctFotaSlotStep::kV306 && U > 0 && static_cast<uint32_t>(U) < FotaLimit();
}

void MtkWctModel::FotaSpacePage(uint32_t d, uint8_t* buf) {
    const uint32_t N = m_num_code_partitions, L = FotaLimit();
    const uint32_t first = Mode() == 1 ? 3 : 2;
    const bool v306 = m_variant.fota_slots == WctFotaSlotStep::kV306, u = UImageAnnounced();
    const uint32_t U = static_cast<uint32_t>(m_UImagePartition);
    mtk::FotaSpaceSlot slots[mtk::kFotaSpaceSlots]{};
    for (uint32_t k = 0; k < mtk::kFotaSpaceSlots; ++k) {
        const uint32_t j = first + k;
        if (j >= L || (u && j == U)) continue;
        const uint32_t s = m_dwPartitionStartBlock[j];
        const uint32_t v_first = V(d, s), v_last = V(d, uint64_t{s} + m_dwPartitionSize[j] - 1);
        const uint32_t m = m_dwPartitionMaxblocks[j];
        slots[k] = {true, v_first, v_last, m != 0 ? v_first + m - 1 : v_last};
    }
    auto named = [&](uint32_t j) {
        const uint32_t s = m_dwPartitionStartBlock[j];
        return mtk::FotaSpecialSlot{true, V(d, s), V(d, uint64_t{s} + m_dwPartitionSize[j] - 1)};
    };
    mtk::FotaSpecialSlot special{}, second{};
    if (!v306 && LastCodeHas(mtk::kWctUImage)) special = named(N - 1);
    if (v306 && u) special = named(U);
    if (v306 && LastCodeHas(mtk::kWctBImage)) second = named(N - 1);
    // Mode 1: L - 3 is N - 3, or N - 4 with the last partition announced.
    const uint32_t count = Mode() == 1 ? L - 3 - (u ? 1 : 0) : N - 2;
    mtk::FotaSpacePage(buf, count, slots, special, second);
}

void MtkWctModel::FotaListPage(uint32_t d, uint8_t* buf) {
    const uint32_t N = m_num_code_partitions, L = FotaLimit(), mode = Mode();
    const uint32_t first = mode == 3 ? 1 : 2;
    // V306: the announced U-Image's slot keeps the image's 16 bytes.
    const bool u = UImageAnnounced();
    const uint32_t U = static_cast<uint32_t>(m_UImagePartition);
    const bool keep = u && U >= first && U - first < mtk::kFotaListSlots;
    uint8_t kept[16] = {};
    if (keep) std::memcpy(kept, buf + 8 + 16 * (U - first), sizeof kept);
    mtk::FotaListSlot slots[mtk::kFotaListSlots]{};
    for (uint32_t k = 0; k < mtk::kFotaListSlots; ++k) {
        const uint32_t j = first + k;
        const uint32_t a = m_dwPartitionAttribute[j];  // zero past the last partition
        slots[k].tag = (a & mtk::kWctBlockMap) ? "ENFB" : (a & mtk::kWctResb) ? "RESB" : nullptr;
        if (j < L) slots[k] = {true, mode == 1 && k == 0 ? 0 : V(d, m_dwPartitionStartBlock[j]), slots[k].tag};
    }
    mtk::FotaListPage(buf, mode == 1 ? L - 2 - (u ? 1 : 0) : mode == 2 ? N - 2 : N - 1, false, slots);
    if (keep) std::memcpy(buf + 8 + 16 * (U - first), kept, sizeof kept);
    // Slots in ascending order: a later partition with bit 3 wins slot 0's value.
    for (uint32_t k = 0; k < mtk::kFotaListSlots; ++k) {
        const uint32_t j = first + k;
        if (j < L && !(u && j == U) && (m_dwPartitionAttribute[j] & mtk::kWctRepeatFirst))
            PutLE32(buf + 8, V(d, m_dwPartitionStartBlock[j]));
    }
}
