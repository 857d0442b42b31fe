// Scheme 16, Samsung Windows CE style (layout and mends in BBMgr_SamMS.h).
#include "BBMgr_SamMS.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "BBByteOrder.h"
#include "BBHammingEcc.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_SamMS";
constexpr const char* kNoMemory = "No Enough memory allocated\n";
constexpr int kJobImageSize = 18;  // job string: the image size in bytes, decimal
}  // namespace

namespace samms {

TableResult BuildBBFITable(const TableGeometry& g, const bool* listed, const uint8_t* spare_template,
                           uint8_t* table) {
    const uint32_t page_bytes = g.data_bytes + g.spare_bytes;
    std::memset(table, 0xFF, static_cast<size_t>(g.pages) * page_bytes);
    auto bad = [&](uint32_t b) { return b < g.dev_blocks && listed[b]; };

    TableResult r;
    // Signed: with M close to D the floor D - M - 2 lies below block 0.
    const int64_t floor = int64_t{g.dev_blocks} - g.max_bad - 2;
    int64_t bbfi = int64_t{g.dev_blocks} - 1;
    while (bbfi > floor && bad(static_cast<uint32_t>(bbfi))) {
        ++r.count;
        --bbfi;
    }
    r.bbfi = static_cast<uint32_t>(bbfi);
    if (r.count >= g.max_bad) return r;

    r.built = true;
    uint16_t candidate = static_cast<uint16_t>(r.bbfi - 1);  // counted in 16 bits, as the target does
    for (uint32_t b = 0; b < g.dev_blocks; ++b) {
        uint16_t entry = kFreeSlot;
        if (bad(b)) {
            ++r.count;
            while (bad(candidate) && r.count <= g.max_bad) {
                --candidate;
                ++r.count;
            }
            entry = candidate--;
        }
        PutLE16(table + SlotOffset(b + 1, g.data_bytes, g.spare_bytes), entry);
    }
    r.next_candidate = candidate;
    PutLE16(table, r.count);

    // Every page whose last slot was written: the template, then the code of
    // its first 512 bytes as they stand now (the count included).
    const uint32_t slots_per_page = g.data_bytes / 2;
    for (uint32_t p = 0; p < g.pages && (p + 1) * slots_per_page - 1 <= g.dev_blocks; ++p) {
        uint8_t* page = table + static_cast<size_t>(p) * page_bytes;
        std::memcpy(page + g.data_bytes, spare_template, g.spare_bytes);
        HammingEcc3(page, HammingLayout::kLowPairsSwapped, false, page + g.data_bytes + kEccAt);
    }
    return r;
}

}  // namespace samms

BBMgr_SamMS::BBMgr_SamMS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                         uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                         uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                         uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                  die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
      m_pImagePage0(nullptr),
      m_pCrossPage(nullptr),
      m_pSpareTemplate(nullptr),
      m_bImagePage0Read(false) {
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_BBFIBlock[d] = m_BBFICount[d] = m_NextReplaceBlock[d] = 0;
        m_pBBFI[d] = nullptr;
    }
    plat::dbgprintf("BBMgr_SamMS: ctor\n");
}

BBMgr_SamMS::~BBMgr_SamMS() {
    auto release = [this](uint8_t* p) {
        if (p) m_flashapi_p->HostMemoryFree(p);
    };
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) release(m_pBBFI[d]);
    release(m_pImagePage0);
    release(m_pCrossPage);
    release(m_pSpareTemplate);
    plat::dbgprintf("BBMgr_SamMS: dtor\n");
}

BadBlockMgr* BBMgr_SamMS::Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_SamMS>(p, 2); }

uint8_t* BBMgr_SamMS::Alloc(uint32_t bytes, uint16_t line) {
    void* p = m_flashapi_p->HostMemoryAlloc(bytes);
    if (!p) ExcErrorMsg(553, line, kFile, kNoMemory);
    return static_cast<uint8_t*>(p);
}

uint8_t* BBMgr_SamMS::GetPointerToBlockInBBFI(uint8_t* table, uint32_t block) const {
    return table + samms::SlotOffset(block + 1, m_mainarea_sz_bytes, m_spare_sz_bytes);
}

uint32_t BBMgr_SamMS::NumBlocksProgGet() {
    const uint32_t usable = m_dev_blocks - m_blk_bad_max;
    return usable < m_image_blocks ? usable : m_image_blocks;
}

void BBMgr_SamMS::GeometryCheck() {
    if (m_pages_per_block < 2) ExcErrorMsg(553, __LINE__, kFile, "Bad pBFFI");
    if (m_blk_bad_max + 2 > m_dev_blocks)
        BBErrorRaise(553, __LINE__, kFile, "BB: max allowed %u leaves no BBFI block on a device of %u blocks",
                     m_blk_bad_max, m_dev_blocks);
    if (m_mainarea_sz_bytes < kHammingSectorBytes || m_mainarea_sz_bytes % 2 != 0 ||
        m_spare_sz_bytes < samms::kEccAt + 3)
        BBErrorRaise(553, __LINE__, kFile,
                     "BBFI table pages need at least 512 data bytes and 11 spare bytes (%u + %u bytes a page)",
                     m_mainarea_sz_bytes, m_spare_sz_bytes);
    const uint64_t need = uint64_t{samms::SlotOffset(m_dev_blocks, m_mainarea_sz_bytes, m_spare_sz_bytes)} + 2;
    if (need > uint64_t{m_pages_per_block - 1} * m_page_sz_bytes)
        BBErrorRaise(553, __LINE__, kFile, "BBFI table of %u blocks does not fit pages 1 to %u of a block",
                     m_dev_blocks, m_pages_per_block - 1);
}

void BBMgr_SamMS::ImageCoverCheck() {
    // Jobs without an image (read, erase, blank check) report size 0.
    const char* text = m_flashapi_p->JobStringGet(kJobImageSize);
    if (text == nullptr) return;
    uint64_t size = 0;
    for (const char* c = text; *c >= '0' && *c <= '9' && size <= UINT64_MAX / 10 - 9; ++c) size = size * 10 + (*c - '0');
    const uint32_t blocks = m_dev_blocks - m_blk_bad_max;
    if (size > 0 && size < uint64_t{blocks} * m_pages_per_block * m_page_sz_bytes)
        BBErrorRaise(553, __LINE__, kFile, "image must cover %u blocks for the BBFI block", blocks);
}

void BBMgr_SamMS::Initialize() {
    GeometryCheck();
    ImageCoverCheck();
    if (!m_pImagePage0) m_pImagePage0 = Alloc(m_page_sz_bytes, __LINE__);
    if (!m_pCrossPage) m_pCrossPage = Alloc(m_page_sz_bytes, __LINE__);
    if (!m_pSpareTemplate) m_pSpareTemplate = Alloc(m_spare_sz_bytes, __LINE__);
    const uint32_t table_bytes = (m_pages_per_block - 1) * m_page_sz_bytes;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (m_pBBFI[d]) continue;
        m_pBBFI[d] = Alloc(table_bytes, __LINE__);
        std::memset(m_pBBFI[d], 0xFF, table_bytes);
    }

    uint8_t* dst = m_pImagePage0;
    m_bImagePage0Read = m_flashapi_p->ImageBufGet(0, &dst, m_page_sz_bytes) == m_page_sz_bytes;
    if (!m_bImagePage0Read) std::memset(m_pImagePage0, 0xFF, m_page_sz_bytes);
    std::memcpy(m_pSpareTemplate, m_pImagePage0 + m_mainarea_sz_bytes, m_spare_sz_bytes);

    BadBlockMgr::Initialize();
}

bool BBMgr_SamMS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool none_left = false;
    const samms::TableGeometry g{m_dev_blocks, m_blk_bad_max, m_mainarea_sz_bytes, m_spare_sz_bytes,
                                 m_pages_per_block - 1};
    std::unique_ptr<bool[]> listed(new (std::nothrow) bool[m_dev_blocks]);
    if (!listed) ExcErrorMsg(553, __LINE__, kFile, kNoMemory);
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        std::fill_n(listed.get(), m_dev_blocks, false);
        for (uint32_t i = 0; i < m_numBadListed[d]; ++i)
            if (m_pBadBlkTable[d][i].bad_blk < m_dev_blocks) listed[m_pBadBlkTable[d][i].bad_blk] = true;
        const samms::TableResult r = samms::BuildBBFITable(g, listed.get(), m_pSpareTemplate, m_pBBFI[d]);
        m_BBFIBlock[d] = r.bbfi;
        m_BBFICount[d] = r.count;
        m_NextReplaceBlock[d] = r.next_candidate;
        if (r.Failed(m_blk_bad_max)) {
            char line[80];
            std::snprintf(line, sizeof line, "Number of bad blocks exceeds maximum on dut%u",
                          SocketNumChange(d + 1));
            if (SchemeSocketFail(m_flashapi_p, d, line, 0, 1)) none_left = true;
        }
    }
    return none_left;
}

void BBMgr_SamMS::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical >= m_dev_blocks) {
        ExcErrorMsg(40, __LINE__, kFile, nullptr);
        return;
    }
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (logical == BBFILogical()) {
            phys[d] = m_BBFIBlock[d];
            continue;
        }
        const uint16_t entry = m_pBBFI[d] ? GetLE16(GetPointerToBlockInBBFI(m_pBBFI[d], logical)) : samms::kFreeSlot;
        phys[d] = entry == samms::kFreeSlot ? logical : entry;
    }
}

void BBMgr_SamMS::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    if (page >= m_pages_per_block) {
        ExcErrorMsg(40, __LINE__, kFile, nullptr);
        return;
    }
    if (blk == BBFILogical()) {
        if (!m_bImagePage0Read) {
            BBErrorRaise(553, __LINE__, kFile, "Image page %d could not be read", 0);
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < MAX_SOCKET_NUM; ++d)
            data[d] = page == 0 ? m_pImagePage0 : m_pBBFI[d] + static_cast<size_t>(page - 1) * m_page_sz_bytes;
        return;
    }
    if (page + 1 < m_pages_per_block) {
        BadBlockMgr::PageDataGet(blk, page + 1, mode, data, info);
        return;
    }
    if (blk != info.start_sector + info.num_sectors - 1) {
        BadBlockMgr::PageDataGet(blk + 1, 0, mode, data, info);
        return;
    }
    // The next block's page 0 lies past the window: copied from the image.
    const uint64_t image_page = (uint64_t{blk} + 1) * m_pages_per_block;
    const uint64_t off = image_page * m_page_sz_bytes;
    uint8_t* dst = m_pCrossPage;
    if (off > 0xFFFFFFFFu || m_flashapi_p->ImageBufGet(static_cast<uint32_t>(off), &dst, m_page_sz_bytes) !=
                                 m_page_sz_bytes) {
        BBErrorRaise(553, __LINE__, kFile, "Image page %llu could not be read",
                     static_cast<unsigned long long>(image_page));
        return;
    }
    mode = DATA_MODE_COMMON;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_pCrossPage;
}

namespace {
constexpr BBSchemeInfo kScheme{16, "Samsung Windows CE style", kFile, &BBMgr_SamMS::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
