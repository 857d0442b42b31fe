// Scheme 76 and the shared 3.0 layout (see BBMgr_Datalight_v3.h).
#include "BBMgr_Datalight_v3.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "SchemeSupport.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Datalight_v3";
// Codes per spare word from the spare start: the low bytes of words 0 and 2
// carry the mark; the two codes after the end code are never read.
constexpr uint16_t kSpecialMark[9] = {SPBM_LOW_BYTE_ANY, SPBM_SKIP, SPBM_LOW_BYTE_ANY, SPBM_SKIP, SPBM_SKIP,
                                      SPBM_SKIP,         SPBM_END,  0,                 0};
}  // namespace

BBMgrDatalight_v3::BBMgrDatalight_v3(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                                     uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words,
                                     FlashProgAPI* api, uint8_t width, uint32_t die_start, uint32_t image_die_start,
                                     uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                                     uint32_t mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                  die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
      m_TopBlock(dev_blocks - 1) {}

BadBlockMgr* BBMgrDatalight_v3::Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgrDatalight_v3>(p, 0); }

BBMgrDatalight_v3::~BBMgrDatalight_v3() {
    // The list came from HostMemoryAlloc, so it must go back through the same host interface and
    // not through delete.
    if (m_pSpecialMark != nullptr) m_flashapi_p->HostMemoryFree(m_pSpecialMark);
}

const char* BBMgrDatalight_v3::FileName() const { return kFile; }

void BBMgrDatalight_v3::Initialize() {
    const uint32_t n = m_dev_blocks;
    const uint32_t r = n * 24 / 1024;
    m_blk_bad_max = r;
    BadBlockMgr::Initialize();
    for (uint32_t& c : m_numBadListed) c = 0;

    const uint32_t entries = dlbmp::EntryCount(m_mainarea_sz_bytes);
    if (r < 2 || r > entries)
        BBErrorRaise(553, __LINE__, FileName(),
                     "A reserve of %u blocks (%u device blocks) does not fit the two map blocks and %u map entries", r,
                     n, entries);

    PageBuffersMake();

    m_usRBAStartNo = n - r;
    m_usRBABlkAmount = r;
    m_usUBAStartNo = 0;
    if (m_image_blocks > n) ExcErrorMsg(553, __LINE__, FileName(), "Image blks exceed device blks");
    if (m_image_blocks < r)
        BBErrorRaise(553, __LINE__, FileName(), "Image of %u blocks is smaller than the reserve of %u blocks",
                     m_image_blocks, r);
    const uint32_t below = m_usUBAStartNo < m_usRBAStartNo ? m_usRBABlkAmount + m_usUBAStartNo : m_usUBAStartNo;
    m_usUBABlkAmount = m_image_blocks - below;

    m_flashapi_p->BlockUsageFlagSet(1, m_usUBABlkAmount, 1);
    m_flashapi_p->BlockUsageFlagSet(1, m_usUBABlkAmount + 1, 1);
    m_flashapi_p->BlockUsageCommit();

    if (m_dev_word_size == 2 && m_pSpecialMark == nullptr) {
        m_pSpecialMark = static_cast<uint16_t*>(m_flashapi_p->HostMemoryAlloc(sizeof kSpecialMark));
        if (m_pSpecialMark != nullptr) std::memcpy(m_pSpecialMark, kSpecialMark, sizeof kSpecialMark);
    }

    const uint64_t words = m_page_size + (m_program_spare == 1 ? m_spare_size : 0);
    SchemePostf(m_flashapi_p, "Max user data size = %llu bytes",
                static_cast<unsigned long long>(words * m_dev_word_size * m_usUBABlkAmount * m_pages_per_block));
}

void BBMgrDatalight_v3::PageBuffersMake() {
    m_page_bytes = (m_page_size + m_spare_size) * m_dev_word_size;
    for (auto& dut : m_pBMPBuffer)
        for (auto& copy : dut)
            if (!copy) copy = std::make_unique<uint8_t[]>(m_page_bytes);
    if (!m_pBlankPage) m_pBlankPage = std::make_unique<uint8_t[]>(m_page_bytes);
    std::memset(m_pBlankPage.get(), 0xFF, m_page_bytes);
}

uint32_t BBMgrDatalight_v3::NumWordsProgPerPageGet(uint32_t blk, uint32_t page) {
    (void)page;
    // The map blocks are programmed with their spare even when the image's spare is not, because
    // WriteCopies builds a spare area for them.
    return m_page_size + (m_program_spare || blk >= m_usUBABlkAmount ? m_spare_size : 0);
}

uint32_t BBMgrDatalight_v3::NumWordsReadPerPageGet(uint32_t blk, uint32_t page) {
    (void)blk;
    (void)page;
    return m_page_size + (m_program_spare ? m_spare_size : 0);
}

void BBMgrDatalight_v3::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    const uint32_t u = m_usUBABlkAmount;
    // The pair is adjacent, so one stored number per socket is enough: with m_BMPPhyBlock at 2046,
    // U goes to 2046 and U + 1 to 2047. The bad block list is not consulted for them.
    if (logical == u || logical == u + 1) {
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_BMPPhyBlock[d] + (logical - u);
        return;
    }
    uint32_t p = logical + m_usUBAStartNo;
    // With the start Initialize sets, a user block does not reach this shift: it is below U = I -
    // R, which is at most N - R. Only logical numbers past the user area can be moved over the
    // reserve.
    if (m_usUBAStartNo <= m_usRBAStartNo && m_usRBAStartNo <= p) p += m_usRBABlkAmount;
    // Each socket has its own list, so one logical block may land on different physical blocks.
    // The first matching entry decides.
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = p;
        for (uint32_t k = 0; k < m_numBadListed[d]; ++k)
            if (m_pBadBlkTable[d][k].bad_blk == p) {
                phys[d] = m_pBadBlkTable[d][k].replace_blk;
                break;
            }
    }
}

uint32_t BBMgrDatalight_v3::MapCopyOf(uint32_t blk) {
    // A block below U wraps to a large unsigned value, so the single comparison rejects numbers on
    // both sides of the pair.
    const uint32_t copy = blk - m_usUBABlkAmount;
    if (copy >= 2) ExcErrorMsg(32, __LINE__, FileName(), "assert failed: bmp_copy<2 && bmp_copy>=0");
    return copy;
}

void BBMgrDatalight_v3::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                    ImagePageInfo& info) {
    if (blk < m_usUBABlkAmount) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        return;
    }
    // Page 0 differs between sockets because each map describes that socket's own bad blocks,
    // hence the per-socket mode.
    if (page == 0) {
        const uint32_t copy = MapCopyOf(blk);
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_pBMPBuffer[d][copy].get();
        return;
    }
    // Reached only for pages after the first; a page 0 outside the pair has already raised 32 in
    // MapCopyOf.
    if (blk >= m_usUBABlkAmount + 2 || page >= m_pages_per_block) ExcErrorMsg(40, __LINE__, FileName(), nullptr);
    // The remaining pages of a map block are FF for every socket, so all of them share one buffer.
    mode = DATA_MODE_COMMON;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_pBlankPage.get();
}

bool BBMgrDatalight_v3::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return BMPBufferGenerate();
}

bool BBMgrDatalight_v3::BudgetCheck(uint32_t d, bool& failed) {
    const uint32_t n = m_numBadListed[d];
    bool none_left = false;
    char line[120];
    // The + 2 keeps room for the two map blocks. With a reserve of 48, 46 listed blocks pass and
    // 47 fail on the second test although they are within m_blk_bad_max.
    if (n > m_blk_bad_max || n + 2 > m_usRBABlkAmount) {
        std::snprintf(line, sizeof line, "Reserved block array too small, need:%u blocks on DUT%u \n", n, d + 1);
        // The answer is gathered and not returned at once, so the map size rule below is still
        // checked and logged for the same socket.
        none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 0);
        failed = true;
    }
    // One page's entries less the two map blocks (118, 502, 1014 for 512-,
    // 2048- and 4096-byte pages).
    if (n + 2 > dlbmp::EntryCount(m_mainarea_sz_bytes)) {
        std::snprintf(line, sizeof line, "Map table is too small for %u blocks on DUT%u \n", n, d + 1);
        none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 0);
        failed = true;
    }
    return none_left;
}

dlbmp::HeaderFields BBMgrDatalight_v3::MapHeader() const {
    return {m_dev_blocks - m_usRBABlkAmount, dlbmp::BlockSizeCode(m_page_size * m_pages_per_block * m_dev_word_size),
            m_usRBABlkAmount};
}

void BBMgrDatalight_v3::WriteCopies(uint32_t d, const uint32_t* map) {
    const dlbmp::HeaderFields h = MapHeader();
    for (uint32_t c = 0; c < 2; ++c)
        dlbmp::BuildPage(h, map, c, m_mainarea_sz_bytes, m_spare_sz_bytes, m_dev_word_size,
                         m_pBMPBuffer[d][c].get());
}

bool BBMgrDatalight_v3::BMPBufferGenerate() {
    const uint32_t bytes = WorkTableBytes();
    auto* table = static_cast<uint32_t*>(m_flashapi_p->HostMemoryAlloc(bytes));
    if (table == nullptr) ExcErrorMsg(553, __LINE__, FileName(), "Malloc is not successful.");
    m_none_left = false;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        // One table serves the sockets in turn, so it is reset to free entries first; otherwise a
        // socket would inherit the entries of the one before it.
        std::fill_n(table, bytes / 4, dlbmp::kEntryFree);
        m_dut_failed[d] = false;
        // BudgetCheck has to run before BlockMapGenerate, which reads m_dut_failed to decide
        // between ending the job and going on with a partial map. The flag is cleared first so
        // that a failure from an earlier power-up does not count.
        m_none_left |= BudgetCheck(d, m_dut_failed[d]);
        const uint32_t upper = BlockMapGenerate(static_cast<int>(d), table, true);
        // BlockMapGenerate answers the upper block of the pair, while BlockNumTranslate counts up
        // from the lower one.
        m_BMPPhyBlock[d] = upper - 1;
        WriteCopies(d, table);
    }
    m_flashapi_p->HostMemoryFree(table);
    return m_none_left;
}

namespace {
// Carries the host interface and the socket number through the void pointer, since the callback is
// a plain function and cannot capture them.
struct ReservePost {
    FlashProgAPI* api;
    int dut;
};
void PostReserveBad(void* ctx, uint32_t index) {
    auto* p = static_cast<ReservePost*>(ctx);
    SchemePostf(p->api, "RBA area bad blocks - Skt:%X Index:%X", static_cast<unsigned>(p->dut), index);
}
}  // namespace

// Hands the socket's bad block list to the map builder, which fills the map and the replacements
// BlockNumTranslate later looks up, then turns its two failure flags into a job error or a socket
// failure.
uint32_t BBMgrDatalight_v3::BlockMapGenerate(int dut, uint32_t* map, bool from_top) {
    const uint32_t d = static_cast<uint32_t>(dut);
    ReservePost post{m_flashapi_p, dut};
    const dlbmp::FromTopResult r =
        dlbmp::BlockMapFromTop({m_pBadBlkTable[d], m_numBadListed[d]}, m_dev_blocks, m_usRBABlkAmount, from_top, map,
                               dlbmp::EntryCount(m_mainarea_sz_bytes), &PostReserveBad, &post);
    // Running out of replacements ends the job only if the socket had passed BudgetCheck, since
    // the list length should then have fitted.
    if (r.replacements_ran_out && !m_dut_failed[d])
        ExcErrorMsg(553, __LINE__, FileName(), "BlockMapGenerate found too many blocks!\n");
    if (!r.pair_found && !m_dut_failed[d]) {
        char line[100];
        std::snprintf(line, sizeof line, "No two adjacent good reserve blocks for the block map on DUT%u \n", d + 1);
        m_dut_failed[d] = true;
        // The return value is taken by the block number, so the answer of the host goes into
        // m_none_left, which BMPBufferGenerate returns after the last socket.
        m_none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 0);
    }
    return r.upper;
}

// Only odd == 1 asks for odd parity; any other value means even. The range test comes before the
// cast, which would turn a negative bit into a large unsigned one.
void BBMgrDatalight_v3::InsertParityBit(uint16_t& value, int odd, int bit) {
    if (bit < 0 || bit > 15) ExcErrorMsg(553, __LINE__, FileName(), "parity bit location invalid");
    value = static_cast<uint16_t>(dlbmp::WithParityBit(value, odd == 1, static_cast<unsigned>(bit), 16));
}

void BBMgrDatalight_v3::InsertParityBit(uint32_t& value, int odd, int bit) {
    if (bit < 0 || bit > 31) ExcErrorMsg(553, __LINE__, FileName(), "parity bit location invalid");
    value = dlbmp::WithParityBit(value, odd == 1, static_cast<unsigned>(bit), 32);
}

namespace {
constexpr BBSchemeInfo kScheme{76, "Datalight FlashFX Pro 3.0", kFile, &BBMgrDatalight_v3::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
// The constant exists for its initializer, which registers the scheme during static
// initialization, without a call from other code.
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
