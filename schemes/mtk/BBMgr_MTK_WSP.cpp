// Scheme 148 (WSP NAND Training): the image goes block for block into the
// user area 0 .. D - T - 3 (T = "Bad Block Table Size"); a listed bad user
// block is replaced by the next good block of the reserve area of T + 2
// blocks at the device end. The two highest good blocks of each socket are
// its table blocks, programmed from image blocks D - 1 and D - 2 with, on
// the image's pages: page 0 the next free reserve block (u16 at byte 12),
// page 3 the bit mask (one bit per block, 0 for a listed user block), pages
// 4 .. 4 + K - 1 the bad-block table (u16 block numbers, dp / 2 bytes a
// page). On pages of more than 512 data words each table page carries the
// parity code of WspParityEcc per 256 bytes at spare bytes
// 16 x (c / 2) + 8 + 4 x (c % 2). Other reserve-area image blocks get no
// page data. Numbers are little-endian; on a 16-bit bus a page is built in
// the exchanged layout and exchanged back.
//
// Kept as the target reads it: the range checks let block D and page P
// through (the default page mapping then raises 40); a table page holds
// dp / 2 bytes; the bit mask keeps 1 for reserve blocks, bad or not.
//
// Mend: refused at Initialize with 553 naming the numbers: a reserve area of
// T + 2 blocks that leaves no user block ("UBA start block is in RBA area."
// when it fills the device); a bit mask larger than a page's data or too
// small for the user area; table pages past the block (4 + K > pages);
// an image shorter than the reserve area; a page too small for the spare
// code. Failed allocations: 553 "No Enough memory allocated\n".
// Mend: the table holds T / 2 blocks; a socket listing more user-area bad
// blocks fails ("Bad block table holds %d blocks, DUT%d lists %d \n").
// The table blocks take their pages from image blocks D - 2 and D - 1, so
// a job's image must cover the device.
#include "schemes/mtk/BBMgr_MTK_WSP.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "BBByteOrder.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"

void WspParityEcc(const uint8_t* chunk, uint8_t* out) {
    // XOR of the addresses of the set bits: bit i of it is the parity of
    // the bits whose address has bit i set.
    uint32_t p1 = 0, p2 = 0;
    for (uint32_t i = 0; i < kWspChunkBytes; ++i)
        for (uint32_t b = 0; b < 8; ++b)
            if ((chunk[i] >> b) & 1u) {
                const uint32_t a = 8 * i + b;
                p1 ^= a;
                p2 ^= ~a & 0x7FFu;
            }
    PutLE16(out, static_cast<uint16_t>(p1));
    PutLE16(out + 2, static_cast<uint16_t>(p2));
}

namespace {

// Whether `block` is listed.
bool Listed(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t block) {
    for (uint32_t i = 0; i < count; ++i)
        if (list[i].bad_blk == block) return true;
    return false;
}

}  // namespace

WspSocketTables WspPlaceSocket(const WspLayout& l, BadBlockMgr::BadBlkTable* list, uint32_t count, uint8_t* mask,
                               uint8_t* bbt) {
    WspSocketTables t;
    std::memset(mask, 0xFF, l.mask_bytes);
    uint32_t b = l.dev_blocks - 1;
    for (uint32_t k = 0; k < 2; ++k, --b) {
        while (Listed(list, count, b)) --b;
        t.table_blk[k] = b;
    }
    std::memset(bbt, 0xFF, l.bbt_bytes);
    t.next_reserve = l.rba_start;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t bad = list[i].bad_blk;
        if (bad >= l.rba_start) {
            list[i].replace_blk = bad;
            continue;
        }
        while (Listed(list, count, t.next_reserve)) ++t.next_reserve;
        mask[bad / 8] &= static_cast<uint8_t>(~(1u << (bad % 8)));
        list[i].replace_blk = t.next_reserve++;
        if (2 * (t.user_bad + 1) <= l.bbt_bytes) PutLE16(bbt + 2 * t.user_bad, static_cast<uint16_t>(bad));
        ++t.user_bad;
    }
    return t;
}

namespace {

constexpr const char* kFile = "..\\BBMgr_MTK_WSP";
constexpr const char* kNoMemory = "No Enough memory allocated\n";
constexpr uint32_t kInfoPage = 0;
constexpr uint32_t kNextReserveAt = 12;
constexpr uint32_t kMaskPage = 3;
constexpr uint32_t kFirstTablePage = 4;
constexpr uint32_t kCodeDataBytes = 2048;  // the code covers the first 2048 data bytes
constexpr uint32_t kCodeSpareBytes = 64;

class BBMgr_MTK_WSP : public BadBlockMgr {
public:
    BBMgr_MTK_WSP(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                  uint32_t page_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t data_width,
                  uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                  uint32_t whole_max, uint32_t bb_mark_offset)
        : BadBlockMgr(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, flashapi_p,
                      data_width, die_start, image_die_start, die_end, image_die_end, whole_max, bb_mark_offset) {
        plat::dbgprintf("BBMgr_MTK_WSP: construct\n");
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeBuild<BBMgr_MTK_WSP>(params, 0); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return m_dev_blocks; }
    uint32_t NumWordsProgPerPageGet(uint32_t, uint32_t) override { return m_page_total_words; }
    uint32_t NumWordsReadPerPageGet(uint32_t, uint32_t) override { return m_page_total_words; }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        return CalculateReplacementBlks();
    }
    ~BBMgr_MTK_WSP() override {
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            delete[] m_pBBTable[d];
            delete[] m_pBitMask[d];
            delete[] m_pPageBuf[d];
        }
        plat::dbgprintf("BBMgr_MTK_WSP: dtor\n");
    }
    // The tables of every socket from its fresh list; true when a socket
    // failure left no socket.
    virtual bool CalculateReplacementBlks();

private:
    uint8_t* HeapAlloc(uint32_t bytes, uint8_t fill, uint16_t line) const {
        uint8_t* p = new (std::nothrow) uint8_t[std::max<uint32_t>(bytes, 1)];
        if (!p) BBErrorRaise(553, line, kFile, "%s", kNoMemory);
        std::memset(p, fill, std::max<uint32_t>(bytes, 1));
        return p;
    }
    uint32_t TablePages() const {
        const uint32_t per_page = m_mainarea_sz_bytes / 2;
        return (m_usBBTSize + per_page - 1) / per_page;
    }
    void BuildTablePage(uint32_t d, uint32_t page, uint8_t* buf) const;

    uint32_t m_usBBTSize = 0;      // T
    uint32_t m_usBitMaskSize = 0;  // bytes of the bit mask
    uint32_t m_RBASize = 0;        // T + 2
    uint32_t m_RBAStart = 0;       // D - (T + 2)
    uint32_t m_UBAStart = 0;
    uint32_t m_EffBlocks = 0;      // logical user blocks: I - (T + 2)
    uint32_t m_PageBytes = 0;
    uint32_t m_NextReserveBlk[MAX_SOCKET_NUM] = {};
    uint32_t m_TableBlk[MAX_SOCKET_NUM][2] = {};
    uint8_t* m_pBBTable[MAX_SOCKET_NUM] = {};
    uint8_t* m_pBitMask[MAX_SOCKET_NUM] = {};
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM] = {};
};

void BBMgr_MTK_WSP::Initialize() {
    SFValueGetPrivate("Bad Block Table Size", &m_usBBTSize, __LINE__, kFile);
    SFValueGetPrivate("Bit Mask Table Size", &m_usBitMaskSize, __LINE__, kFile);
    const uint64_t T = m_usBBTSize, D = m_dev_blocks, dp = m_mainarea_sz_bytes;
    // The reserve area, the tables and the code must fit before the lists
    // are sized by T.
    if (T + 2 == D) BBErrorRaise(553, __LINE__, kFile, "UBA start block is in RBA area.");
    if (T + 2 > D)
        BBErrorRaise(553, __LINE__, kFile,
                     "Bad Block Table Size %u: the reserve area of %llu blocks exceeds the %u device blocks.",
                     m_usBBTSize, static_cast<unsigned long long>(T + 2), m_dev_blocks);
    m_RBASize = m_usBBTSize + 2;
    m_RBAStart = m_dev_blocks - m_RBASize;
    m_UBAStart = 0;
    const uint32_t mask_need = (m_RBAStart + 7) / 8;
    if (m_usBitMaskSize > dp || m_usBitMaskSize < mask_need)
        BBErrorRaise(553, __LINE__, kFile,
                     "Bit Mask Table Size %u is outside %u .. %u: the mask holds the %u user blocks on one page.",
                     m_usBitMaskSize, mask_need, m_mainarea_sz_bytes, m_RBAStart);
    if (kFirstTablePage + uint64_t{TablePages()} > m_pages_per_block)
        BBErrorRaise(553, __LINE__, kFile,
                     "Bad Block Table Size %u needs %u table pages from page %u; a block has %u pages.", m_usBBTSize,
                     TablePages(), kFirstTablePage, m_pages_per_block);
    if (m_page_words > 512 && (dp < kCodeDataBytes || m_spare_sz_bytes < kCodeSpareBytes))
        BBErrorRaise(553, __LINE__, kFile,
                     "Page of %u data and %u spare bytes is too small for the spare code (%u and %u needed).",
                     m_mainarea_sz_bytes, m_spare_sz_bytes, kCodeDataBytes, kCodeSpareBytes);
    m_blk_bad_max = m_usBBTSize;
    BadBlockMgr::Initialize();

    m_PageBytes = m_page_sz_bytes;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        // A later Initialize gets buffers of its own sizes.
        delete[] m_pBBTable[d];
        delete[] m_pBitMask[d];
        delete[] m_pPageBuf[d];
        m_pBBTable[d] = m_pBitMask[d] = m_pPageBuf[d] = nullptr;
        m_pBBTable[d] = HeapAlloc(m_usBBTSize, 0xFF, __LINE__);
        m_pBitMask[d] = HeapAlloc(m_usBitMaskSize, 0xFF, __LINE__);
        m_pPageBuf[d] = HeapAlloc(m_PageBytes, 0xFF, __LINE__);
    }
    if (m_image_blocks > m_dev_blocks) BBErrorRaise(553, __LINE__, kFile, "Image blks exceed device blks");
    if (m_image_blocks < m_RBASize)
        BBErrorRaise(553, __LINE__, kFile, "Image of %u blocks is shorter than the reserve area of %u blocks.",
                     m_image_blocks, m_RBASize);
    m_EffBlocks = m_image_blocks - m_RBASize - m_UBAStart;

    for (uint32_t b = m_RBAStart; b + 2 < m_dev_blocks; ++b) m_flashapi_p->BlockUsageFlagSet(1, b, 0);
    m_flashapi_p->BlockUsageFlagSet(1, m_dev_blocks - 2, 1);
    m_flashapi_p->BlockUsageFlagSet(1, m_dev_blocks - 1, 1);
    m_flashapi_p->BlockUsageCommit();
}

bool BBMgr_MTK_WSP::CalculateReplacementBlks() {
    const WspLayout l{m_dev_blocks, m_RBAStart, m_usBBTSize, m_usBitMaskSize};
    bool none_left = false;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        const uint32_t count = std::min(m_numBadListed[d], m_blk_bad_max);
        const WspSocketTables t = WspPlaceSocket(l, m_pBadBlkTable[d], count, m_pBitMask[d], m_pBBTable[d]);
        m_TableBlk[d][0] = t.table_blk[0];
        m_TableBlk[d][1] = t.table_blk[1];
        m_NextReserveBlk[d] = t.next_reserve;
        if (t.user_bad <= m_usBBTSize / 2) continue;
        char line[96];
        std::snprintf(line, sizeof line, "Bad block table holds %d blocks, DUT%d lists %d \n",
                      static_cast<int>(m_usBBTSize / 2), static_cast<int>(SocketNumChange(d + 1)),
                      static_cast<int>(t.user_bad));
        none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
    }
    return none_left;
}

void BBMgr_MTK_WSP::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical > NumBlocksProgGet()) ExcErrorMsg(40, __LINE__, kFile, nullptr);
    if (logical >= m_EffBlocks) {
        // Reserve part of the image: only the two table blocks are placed.
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (logical == m_dev_blocks - 1) phys[d] = m_TableBlk[d][0];
            if (logical == m_dev_blocks - 2) phys[d] = m_TableBlk[d][1];
        }
        return;
    }
    const uint64_t block = uint64_t{logical} + m_UBAStart;
    if (block >= m_dev_blocks) BBErrorRaise(553, __LINE__, kFile, "effective block number exceeds device size");
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = static_cast<uint32_t>(block);
        const uint32_t count = std::min(m_numBadListed[d], m_blk_bad_max);
        for (uint32_t i = 0; i < count; ++i)
            if (m_pBadBlkTable[d][i].bad_blk == block) phys[d] = m_pBadBlkTable[d][i].replace_blk;
    }
}

// DUT d's content over the image page in `buf` (exchanged layout on a
// 16-bit bus), then the spare code.
void BBMgr_MTK_WSP::BuildTablePage(uint32_t d, uint32_t page, uint8_t* buf) const {
    const uint32_t per_page = m_mainarea_sz_bytes / 2;
    if (page == kInfoPage) {
        PutLE16(buf + kNextReserveAt, static_cast<uint16_t>(m_NextReserveBlk[d]));
    } else if (page == kMaskPage) {
        std::memcpy(buf, m_pBitMask[d], m_usBitMaskSize);
    } else {
        const uint32_t from = (page - kFirstTablePage) * per_page;
        std::memcpy(buf, m_pBBTable[d] + from, std::min(per_page, m_usBBTSize - from));
    }
    if (m_page_words <= 512) return;
    uint8_t* spare = buf + m_mainarea_sz_bytes;
    for (uint32_t c = 0; c < kCodeDataBytes / kWspChunkBytes; ++c)
        WspParityEcc(buf + kWspChunkBytes * c, spare + 16 * (c / 2) + 8 + 4 * (c % 2));
}

void BBMgr_MTK_WSP::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                ImagePageInfo& info) {
    if (blk > NumBlocksProgGet() || page > m_pages_per_block) ExcErrorMsg(40, __LINE__, kFile, nullptr);
    if (blk < m_EffBlocks) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        mode = DATA_MODE_COMMON;
        return;
    }
    if (blk + 2 < m_dev_blocks) {
        // Reserve blocks below the table blocks: nothing to program or compare.
        mode = DATA_MODE_COMMON;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_COMMON;
    const bool table = page == kInfoPage || page == kMaskPage ||
                       (page >= kFirstTablePage && page - kFirstTablePage < TablePages());
    if (!table) return;
    const uint8_t* image = data[0];
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint8_t* buf = m_pPageBuf[d];
        std::memcpy(buf, image, m_PageBytes);
        if (m_dev_word_size == 2) BBMgr_SwapEndian(buf, m_PageBytes, nullptr, 16);
        BuildTablePage(d, page, buf);
        if (m_dev_word_size == 2) BBMgr_SwapEndian(buf, m_PageBytes, nullptr, 16);
        data[d] = buf;
    }
    mode = DATA_MODE_PER_SOCKET;
}

constexpr BBSchemeInfo kScheme{148, "WSP NAND Training", kFile, &BBMgr_MTK_WSP::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);

}  // namespace
