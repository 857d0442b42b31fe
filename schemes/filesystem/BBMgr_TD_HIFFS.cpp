// Scheme 214, TD_HIFFS remap sectors (layout and mends in BBMgr_TD_HIFFS.h).
#include "BBMgr_TD_HIFFS.h"

#include <cstring>

#include "BBByteOrder.h"
#include "BlankBlockRule.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_TD_HIFFS";
constexpr uint8_t kSignature[4] = {0x0E, 0xC7, 0xB3, 0x5D};
constexpr uint32_t kEntriesAt = 12;   // entry u at 12 + 4u
constexpr uint32_t kClearedAt = 492;  // 492 to 507 are 00
constexpr uint32_t kSumAt = 508;
constexpr uint8_t kMapBlock = 0xFC;
constexpr uint8_t kBadBlock = 0xF9;
}  // namespace

namespace hiffs {

void ReplacementsAssign(BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t dev_blocks,
                        uint32_t reserve_start) {
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t b = list[k].bad_blk;
        if (b >= reserve_start) {
            list[k].replace_blk = b;
            continue;
        }
        uint32_t c = k == 0 ? dev_blocks - 1 : list[k - 1].replace_blk - 1;
        // One pass from the top: the list ascends, so a run of listed blocks
        // below c is passed in this order.
        for (uint32_t j = count; j-- > 0;)
            if (c == list[j].bad_blk) --c;
        list[k].replace_blk = c;
    }
}

void MapSectorsBuild(uint8_t* l2, uint8_t* l1, const BadBlockMgr::BadBlkTable* list, uint32_t count,
                     uint32_t reserve_start, uint32_t blk_bad_max, uint32_t map_phys_1, uint32_t map_phys_2) {
    std::memset(l2, 0xFF, kSectorBytes);
    std::memcpy(l2, kSignature, sizeof kSignature);
    l2[4] = 0x01;
    std::memset(l2 + 5, 0x00, kEntriesAt - 5);
    // Entry of reserve block `blk`; blocks outside the 120 entries have none.
    auto entry = [&](uint32_t blk) -> uint8_t* {
        const uint32_t u = blk - reserve_start;
        return blk >= reserve_start && u < kEntries ? l2 + kEntriesAt + 4 * u : nullptr;
    };
    for (uint32_t u = 0; u < blk_bad_max + 2 && u < kEntries; ++u) l2[kEntriesAt + 4 * u + 3] = 0x00;
    for (uint32_t m : {map_phys_1, map_phys_2})
        if (uint8_t* e = entry(m)) e[0] = kMapBlock;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t b = list[k].bad_blk;
        if (b >= reserve_start) {
            if (uint8_t* e = entry(b)) e[0] = kBadBlock;
        } else if (uint8_t* e = entry(list[k].replace_blk)) {
            e[0] = static_cast<uint8_t>(b);
            e[1] = static_cast<uint8_t>(b >> 8);
            e[2] = static_cast<uint8_t>(b >> 16);
        }
    }
    std::memset(l2 + kClearedAt, 0x00, kSumAt - kClearedAt);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kSumAt; i += 4) sum += GetLE32(l2 + i);
    PutLE32(l2 + kSumAt, sum);

    std::memcpy(l1, l2, kSectorBytes);
    l1[4] = 0x00;
    PutLE32(l1 + kSumAt, sum - 1);
}

}  // namespace hiffs

BBMgr_TD_HIFFS::BBMgr_TD_HIFFS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                               uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                               uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                               uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                  die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) m_Map_PhyBlk_1[d] = m_Map_PhyBlk_2[d] = 0;
    plat::dbgprintf("BBMgr_TD_HIFFS: ctor\n");
}

BBMgr_TD_HIFFS::~BBMgr_TD_HIFFS() { plat::dbgprintf("BBMgr_TD_HIFFS: dtor\n"); }

BadBlockMgr* BBMgr_TD_HIFFS::Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_TD_HIFFS>(p, 0); }

void BBMgr_TD_HIFFS::Initialize() {
    BadBlockMgr::Initialize();
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_pMapSector_1[d]) m_pMapSector_1[d] = std::make_unique<uint8_t[]>(m_full_page_bytes);
        if (!m_pMapSector_2[d]) m_pMapSector_2[d] = std::make_unique<uint8_t[]>(m_full_page_bytes);
        std::memset(m_pMapSector_1[d].get(), 0xFF, m_full_page_bytes);
        std::memset(m_pMapSector_2[d].get(), 0xFF, m_full_page_bytes);
    }
    const uint32_t k = m_blk_bad_max;
    if (k > hiffs::kMaxBadBlocks) {
        SchemePostf(m_flashapi_p,
                    "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #%d\n",
                    static_cast<int>(k));
        ExcErrorMsg(553, __LINE__, kFile, "Too many bad block allowed");
        return;
    }
    const uint32_t used = NumBlocksProgGet();
    if (used < k + 2)
        BBErrorRaise(553, __LINE__, kFile, "Image of %u blocks has no room for a reserve of %u blocks", used, k + 2);
    m_Map_LogBlk_1 = used - k - 1;
    m_Map_LogBlk_2 = used - k - 2;
    SchemePostf(m_flashapi_p,
                "The two sectors(#%d, #%d) of sector table are reserved as 'BBM map blocks' and there should be "
                "empty in your data file\n",
                static_cast<int>(m_Map_LogBlk_1), static_cast<int>(m_Map_LogBlk_2));
    m_Reserve_StartBlk = m_dev_blocks - k - 2;
    m_flashapi_p->BlockUsageFlagSet(1, m_Map_LogBlk_1, 1);
    m_flashapi_p->BlockUsageFlagSet(1, m_Map_LogBlk_2, 1);
    m_flashapi_p->BlockUsageCommit();
}

bool BBMgr_TD_HIFFS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const uint32_t r = m_Reserve_StartBlk;
    uint32_t phys[MAX_SOCKET_NUM];
    BlockNumTranslate_Skip(r + 1, phys, r);
    std::memcpy(m_Map_PhyBlk_1, phys, sizeof phys);
    BlockNumTranslate_Skip(r, phys, r);
    std::memcpy(m_Map_PhyBlk_2, phys, sizeof phys);
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        plat::dbgprintf("DUT%d: map blocks %u and %u\n", d, m_Map_PhyBlk_2[d], m_Map_PhyBlk_1[d]);
        hiffs::ReplacementsAssign(m_pBadBlkTable[d], m_numBadListed[d], m_dev_blocks, r);
        hiffs::MapSectorsBuild(m_pMapSector_2[d].get(), m_pMapSector_1[d].get(), m_pBadBlkTable[d],
                               m_numBadListed[d], r, m_blk_bad_max, m_Map_PhyBlk_1[d], m_Map_PhyBlk_2[d]);
    }
    return false;
}

void BBMgr_TD_HIFFS::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = logical;
        for (uint32_t k = 0; k < m_numBadListed[d]; ++k)
            if (m_pBadBlkTable[d][k].bad_blk == logical) {
                phys[d] = m_pBadBlkTable[d][k].replace_blk;
                break;
            }
        if (logical == m_Map_LogBlk_1) phys[d] = m_Map_PhyBlk_1[d];
        if (logical == m_Map_LogBlk_2) phys[d] = m_Map_PhyBlk_2[d];
    }
}

void BBMgr_TD_HIFFS::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const bool map_block = blk == m_Map_LogBlk_1 || blk == m_Map_LogBlk_2;
    if (!map_block) {
        if (blk >= m_Reserve_StartBlk && blk < m_dev_blocks)
            blankrule::BlankPageServe(blk, m_full_page_bytes, mode, data, kFile, __LINE__);
        return;
    }
    if (page != 0) return;
    mode = DATA_MODE_PER_SOCKET;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d)
        data[d] = (blk == m_Map_LogBlk_1 ? m_pMapSector_1 : m_pMapSector_2)[d].get();
}

namespace {
constexpr BBSchemeInfo kScheme{214, "MTK_MTD_MP", kFile, &BBMgr_TD_HIFFS::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
