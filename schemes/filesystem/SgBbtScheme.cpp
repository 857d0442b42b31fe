// Shared part of the SG bad-block-table schemes (see SgBbtScheme.h).
#include "SgBbtScheme.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "BBByteOrder.h"
#include "BBSkipRule.h"
#include "BlankBlockRule.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "schemes/partition/TwoBitBBTPage.h"

namespace {
constexpr uint32_t kPageWords = 2048;
constexpr uint32_t kMarkOffset = 48;
constexpr uint32_t kTableBlocks = 2;
constexpr uint32_t kNoPlace = 0xFFFFFFFFu;

uint32_t Parity(uint32_t v) { return static_cast<uint32_t>(std::popcount(v)) & 1u; }
}  // namespace

uint16_t NAND_m_Ecc1Calculate(const uint8_t* data, uint32_t length) {
    uint32_t x = 0, lines = 0;
    for (uint32_t i = 0; i < length; ++i) {
        x ^= data[i];
        if (Parity(data[i])) lines ^= i & 0xFFu;
    }
    uint32_t v = Parity(x & 0xAA) | Parity(x & 0xCC) << 1 | Parity(x & 0xF0) << 2 | lines << 3 |
                 Parity(x & 0x55) << 12 | Parity(x & 0x33) << 13;
    v |= Parity(v & 0x27FEu) << 15;  // bits 1 to 10 and 13
    return static_cast<uint16_t>(v);
}

namespace sgbbt {

void HeaderPageReset(uint8_t* page, uint32_t page_bytes) {
    std::memset(page, 0xFF, page_bytes);
    std::memset(page, 0x00, kHeaderFieldBytes);
}

void BitmapPageReset(uint8_t* page, uint32_t page_bytes) { std::memset(page, 0xFF, page_bytes); }

void PageCode(uint8_t* page, uint32_t main_bytes) {
    uint8_t* spare = page + main_bytes;
    for (uint32_t c = 0; c < kChunks; ++c) PutLE16(spare + 2 * c, NAND_m_Ecc1Calculate(page + kChunkBytes * c, kChunkBytes));
}

void HeaderPageBuild(uint8_t* page, uint32_t main_bytes, uint32_t page_bytes, uint32_t copy, uint32_t bad_count) {
    HeaderPageReset(page, page_bytes);
    const uint8_t signature[4] = {0x42, 0x42, 0x54, 0x00};
    std::memcpy(page, signature, 4);
    PutLE32(page + 8, copy);
    PutLE32(page + 12, 0x200);
    PutLE32(page + 16, bad_count);
    PageCode(page, main_bytes);
}

void BitmapPageBuild(uint8_t* page, uint32_t main_bytes, uint32_t page_bytes, const BadBlockMgr::BadBlkTable* list,
                     uint32_t n) {
    BitmapPageReset(page, page_bytes);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t b = list[i].bad_blk;
        if (b / 4 < main_bytes) page[b >> 2] &= TwoBitBBTPage::ClearMask(b);
    }
    PageCode(page, main_bytes);
}

}  // namespace sgbbt

SgBbtScheme::SgBbtScheme(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                         uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                         uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                         uint32_t whole_max, uint32_t mark_offset)
    : ImxSkipMapScheme(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                       die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
    m_BBMarkOffset = kMarkOffset;
}

void SgBbtScheme::GeometryCheck(const BB_SCHEME_PARAMS* p, const char* file) {
    if (p->page_words != kPageWords) ExcErrorMsg(553, __LINE__, file, "Not supported NAND GEOMETRY ");
}

void SgBbtScheme::LayoutCheck() {
    const char* file = Desc().file_name;
    if (m_mainarea_sz_bytes < sgbbt::kCodedBytes || m_spare_sz_bytes < sgbbt::kSpareCodeBytes)
        BBErrorRaise(553, __LINE__, file, "The table pages need %u data and %u spare bytes (page %u + %u bytes)",
                     sgbbt::kCodedBytes, sgbbt::kSpareCodeBytes, m_mainarea_sz_bytes, m_spare_sz_bytes);
    if (uint64_t{m_dev_blocks} > uint64_t{m_mainarea_sz_bytes} * 4 ||
        uint64_t{m_dev_blocks} < uint64_t{m_blk_bad_max} + kTableBlocks)
        BBErrorRaise(553, __LINE__, file,
                     "%u blocks do not fit the table: the bitmap holds %u, and %u reserve blocks and the two tables "
                     "need %u",
                     m_dev_blocks, m_mainarea_sz_bytes * 4, m_blk_bad_max, m_blk_bad_max + kTableBlocks);
}

void SgBbtScheme::WorkspaceGet() {
    void* ws = nullptr;
    const uint32_t bytes = m_flashapi_p->ScratchBufferGet(&ws);
    if (!ws || bytes < kWorkspaceBytes || uint64_t{bytes} < uint64_t{m_page_sz_bytes} * kTablePages * MAX_SOCKET_NUM)
        ExcErrorMsg(545, __LINE__, Desc().file_name, "Work Space not large enough, check Database !!!");
    m_pWorkspace = static_cast<uint8_t*>(ws);
    NewDevicesNotify();
}

void SgBbtScheme::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (!m_pWorkspace) return;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
        for (uint32_t copy = 0; copy < 2; ++copy) {
            sgbbt::HeaderPageReset(Page(d, copy, 0), m_page_sz_bytes);
            sgbbt::BitmapPageReset(Page(d, copy, 1), m_page_sz_bytes);
        }
}

bool SgBbtScheme::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (uint32_t* map : m_pBlockMap)
        for (uint32_t i = 0; i < m_dev_blocks; ++i) map[i] = kNoPlace;
    bool none_left = DataMapsBuild();
    const uint32_t bbt0 = m_dev_blocks - 1, bbt1 = m_dev_blocks - 2;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
        for (uint32_t i : {bbt0, bbt1})
            m_pBlockMap[d][i] = TopDownRuleBlock(m_pBadBlkTable[d], m_numBadListed[d], m_dev_blocks, i);

    // A data block the host programs on a socket's table block would be
    // overwritten by the table (or overwrite it).
    uint32_t reach[MAX_SOCKET_NUM];
    for (uint32_t& r : reach) r = kNoPlace;
    for (uint32_t b = 0; b < bbt1; ++b) {
        bool hit[MAX_SOCKET_NUM] = {}, any = false;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            const uint32_t p = m_pBlockMap[d][b];
            hit[d] = reach[d] == kNoPlace && (p == m_pBlockMap[d][bbt0] || p == m_pBlockMap[d][bbt1]);
            any |= hit[d];
        }
        if (!any || !m_flashapi_p->BlockUsageFlagGet(1, b)) continue;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
            if (hit[d]) reach[d] = b;
    }
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!DutActive(d) || reach[d] == kNoPlace) continue;
        char line[96];
        std::snprintf(line, sizeof line, "Data block %u reaches the SG bad-block table on DUT%u \n", reach[d],
                      SocketNumChange(d + 1));
        none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
    }

    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
        for (uint32_t copy = 0; copy < 2; ++copy) {
            sgbbt::HeaderPageBuild(Page(d, copy, 0), m_mainarea_sz_bytes, m_page_sz_bytes, copy, m_numBadListed[d]);
            sgbbt::BitmapPageBuild(Page(d, copy, 1), m_mainarea_sz_bytes, m_page_sz_bytes, m_pBadBlkTable[d],
                                   m_numBadListed[d]);
        }
    return none_left;
}

void SgBbtScheme::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    if (m_pWorkspace && page < 2 && (blk == m_dev_blocks - 1 || blk == m_dev_blocks - 2)) {
        const uint32_t copy = blk == m_dev_blocks - 1 ? 0 : 1;
        mode = DATA_MODE_PER_SOCKET;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = Page(d, copy, page);
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (Desc().blank_reserve && blk + m_blk_bad_max >= m_dev_blocks && blk + kTableBlocks < m_dev_blocks)
        blankrule::BlankPageServe(blk, m_page_sz_bytes, mode, data, Desc().file_name, __LINE__);
}
