// Lexmark RBA style (ID 222): image blocks keep their numbers; each listed
// bad block of a socket is replaced by a block of the reserve area below N
// ("Lex: Next Block of Reserved Area", default the device end): the lowest
// listed block by N - 1, the next by N - 2, and so on, whether or not those
// blocks are bad themselves (a bad replacement is followed to its own).
// The last R blocks ("Lex: Number of Reserved blocks") leave the program
// list.
//
// Block 0 carries the target's data, per socket, laid over the image's
// pages: page 0 gets the device fields of the info page at bytes 68 to 79,
// 104 to 111 and 132 to 135 (32-bit fields in the order "Lex: Data Swap
// Mode" selects), the table page (page 30 of 512-byte pages, page 63 of
// 2048-byte pages) the entries {bad block, replacement} at column 0 or
// 1024. The 512-byte sector holding those bytes (sector 0 of page 0; sector
// 0 or 2 of the table page) gets the spare slot 00, c c c, W W W (see
// GenerateECCandCRC_512). With its own bad-block style the engine reads the
// socket's bad blocks back from the table page.
//
// Trap: page 0's slot writes 0x00 to spare byte 0, this chip's factory-mark
// byte: jobs set "Check BB Marker In DataFile" 0, and chips this scheme
// prepared are re-programmed with the table-style detection ("bad block
// detection" 2), since a standard scan finds block 0 bad.
//
// Mend: a socket listing more than 64 bad blocks fails at power-up ("Lexmark
// table holds 64 blocks, DUT%d lists %d \n"): the read-back sees only 64
// entries, and the bound keeps the entries inside the table and info pages.
// Mend: a replacement chain that revisits a block, or ends on a block of the
// image that the program list sets, fails the socket at power-up
// ("Replacement of block %d lands in the image on DUT%d \n"); translation
// walks at most the device's block count of steps (553 past it).
// Mend: the read-back first checks the table page's slot against its sector
// ("Lexmark table not found on DUT%d \n" and 0 on a mismatch, so a blank or
// foreign page is not taken for a chip without bad blocks), and ignores
// entries naming a block at or past the device.
// Kept: "Only #%d error-bits ..." and "#%d Block(s) from #%d ..." are posted
// whether the settings are present or not; the read-back reads the layout of
// swap mode 2 only.
#include "BBMgr_Lexmark_RBA.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "BBCrc.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Lexmark_RBA";
constexpr const char* kNoMemory = "No Enough memory allocated\n";

uint32_t Parity8(uint32_t v) { return static_cast<uint32_t>(std::popcount(v)) & 1u; }
}  // namespace

void GenerateECCandCRC_512(const unsigned char* data, unsigned int* code, unsigned char* crc) {
    uint32_t even = 0, odd = 0, all = 0;
    uint32_t index_even[9] = {}, index_odd[9] = {};
    for (uint32_t i = 0; i < lexrba::kSectorBytes; ++i) {
        all ^= data[i];
        const uint32_t p = Parity8(data[i]);
        for (uint32_t k = 0; k < 9; ++k) {
            if (i >> k & 1u)
                index_odd[k] ^= p;
            else
                index_even[k] ^= p;
        }
    }
    for (uint32_t k = 0; k < 9; ++k) {
        even |= index_even[k] << (3 + k);
        odd |= index_odd[k] << (3 + k);
    }
    // Bit positions with bit m clear / set: 0x55 / 0xAA, 0x33 / 0xCC, 0x0F / 0xF0.
    constexpr uint32_t kClear[3] = {0x55, 0x33, 0x0F};
    for (uint32_t m = 0; m < 3; ++m) {
        even |= Parity8(all & kClear[m]) << m;
        odd |= Parity8(all & ~kClear[m] & 0xFFu) << m;
    }
    *code = even << 16 | odd;
    *crc = static_cast<unsigned char>(CrcCompute(kCrc16Mcrf4xx, data, lexrba::kSectorBytes));
}

namespace lexrba {

bool LayoutFor(uint32_t main_bytes, uint32_t spare_bytes, uint32_t pages_per_block, Layout* out) {
    Layout l{};
    l.main_bytes = main_bytes;
    l.page_bytes = main_bytes + spare_bytes;
    if (main_bytes == 512) {
        l.table_page = 30, l.table_column = 0, l.table_sector = 0;
    } else if (main_bytes == 2048) {
        l.table_page = 63, l.table_column = 1024, l.table_sector = 2;
    } else {
        return false;
    }
    l.table_offset = l.table_page * main_bytes + l.table_column;
    if (spare_bytes < kSlotBytes * (main_bytes / kSectorBytes) || pages_per_block <= l.table_page) return false;
    *out = l;
    return true;
}

void Put32(uint8_t* p, uint32_t v, uint32_t swap_mode) {
    const uint8_t b0 = static_cast<uint8_t>(v), b1 = static_cast<uint8_t>(v >> 8);
    const uint8_t b2 = static_cast<uint8_t>(v >> 16), b3 = static_cast<uint8_t>(v >> 24);
    if (swap_mode == 2) {
        p[0] = b0, p[1] = b1, p[2] = b2, p[3] = b3;
    } else if (swap_mode == 1) {
        p[0] = b2, p[1] = b3, p[2] = b0, p[3] = b1;
    } else {
        p[0] = b3, p[1] = b2, p[2] = b1, p[3] = b0;
    }
}

namespace {
void SlotFor(const uint8_t* sector, uint8_t* slot) {
    uint8_t work[kSectorBytes];
    for (uint32_t k = 0; k < kSectorBytes; k += 4)
        for (uint32_t i = 0; i < 4; ++i) work[k + i] = sector[k + 3 - i];
    unsigned int code = 0;
    unsigned char crc = 0;
    GenerateECCandCRC_512(work, &code, &crc);
    slot[0] = 0x00;
    slot[1] = slot[2] = slot[3] = crc;
    for (uint32_t c = 0; c < 3; ++c) Put32(slot + 4 + 4 * c, code, 2);
}
}  // namespace

void SectorSlotWrite(const uint8_t* sector, uint8_t* slot) { SlotFor(sector, slot); }

bool SectorSlotMatches(const uint8_t* sector, const uint8_t* slot) {
    uint8_t want[kSlotBytes];
    SlotFor(sector, want);
    return std::memcmp(want, slot, kSlotBytes) == 0;
}

void InfoPageBuild(uint8_t* page, uint32_t page_bytes, const InfoFields& f, uint32_t swap_mode,
                   const BadBlockMgr::BadBlkTable* list, const uint32_t* replace, uint32_t n) {
    std::memset(page, 0xFF, page_bytes);
    if (page_bytes < kEntriesAt) return;
    Put32(page + 68, (f.device_id & 0xFFu) * 256 + (f.manufactory_id & 0xFFu), swap_mode);
    Put32(page + 72, f.words_per_block, swap_mode);
    Put32(page + 76, f.words_per_device, swap_mode);
    Put32(page + 104, f.blk_bad_max, swap_mode);
    Put32(page + 108, f.table_offset, swap_mode);
    Put32(page + 132, f.main_bytes, swap_mode);
    for (uint32_t j = 0; j < n && kEntriesAt + 4 * (j + 1) <= page_bytes; ++j)
        Put32(page + kEntriesAt + 4 * j, (list[j].bad_blk & 0xFFFFu) << 16 | (replace[j] & 0xFFFFu), swap_mode);
}

void Replacements(const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t next, uint32_t* replace) {
    for (uint32_t j = 0; j < n; ++j) {
        uint32_t r = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (list[i].bad_blk <= list[j].bad_blk) ++r;
        replace[j] = next - r;
    }
}

uint32_t ChainEnd(const BadBlockMgr::BadBlkTable* list, const uint32_t* replace, uint32_t n, uint32_t start,
                  uint32_t max_steps, bool* cycle) {
    *cycle = false;
    uint32_t x = start;
    for (uint32_t steps = 0;; ++steps) {
        uint32_t j = 0;
        while (j < n && list[j].bad_blk != x) ++j;
        if (j == n) return x;
        if (steps == max_steps) {
            *cycle = true;
            return x;
        }
        x = replace[j];
    }
}

bool TablePageRead(const uint8_t* page, const Layout& lay, uint32_t dev_blocks, uint8_t* info, uint32_t dut) {
    const uint8_t* sector = page + kSectorBytes * lay.table_sector;
    if (!SectorSlotMatches(sector, page + lay.main_bytes + kSlotBytes * lay.table_sector)) return false;
    for (uint32_t j = 0; j < kTableEntries; ++j) {
        const uint32_t at = lay.table_column + 4 * j;
        if (at + 4 > lay.main_bytes) break;
        const uint8_t lo = page[at + 2], hi = page[at + 3];
        if (lo == 0xFF && hi == 0xFF) continue;
        const uint32_t block = lo + 256u * hi;
        if (block < dev_blocks) info[block] |= static_cast<uint8_t>(1u << dut);
    }
    return true;
}

}  // namespace lexrba

BadBlockMgr* BBMgrLexmarkRBA::Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgrLexmarkRBA>(p, 0); }

BBMgrLexmarkRBA::~BBMgrLexmarkRBA() {
    plat::dbgprintf("BBMgrLexmarkRBA: dtor\n");
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (m_replace_blk_p[d]) m_flashapi_p->HostMemoryFree(m_replace_blk_p[d]);
        if (m_info_page_p[d]) m_flashapi_p->HostMemoryFree(m_info_page_p[d]);
        m_replace_blk_p[d] = nullptr;
        m_info_page_p[d] = nullptr;
    }
    m_page_buf_p.Release(m_flashapi_p);
    if (m_BadBlockInfo_p) m_flashapi_p->HostMemoryFree(m_BadBlockInfo_p);
    m_BadBlockInfo_p = nullptr;
}

void BBMgrLexmarkRBA::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI* api = m_flashapi_p;
    m_manufactory_id = RequiredSetting(api, "Lex: Manufactory ID", "Missed Special Feature 'Lex: Manufactory ID'",
                                       kFile, __LINE__);
    m_device_id = RequiredSetting(api, "Lex: Device ID", "Missed Special Feature 'Lex: Device ID'", kFile, __LINE__);
    m_reserved_blocks = RequiredSetting(api, "Lex: Number of Reserved blocks",
                                        "Missed Special Feature 'Lex: Number of Reserved blocks'", kFile, __LINE__);
    if (m_reserved_blocks > m_dev_blocks)
        ExcErrorMsg(553, __LINE__, kFile, "the value of 'Lex: Number of Reserved blocks' is over range!");
    api->SFValueGet("Lex: Next Block of Reserved Area", &m_next_reserved_block);
    api->SFValueGet("Lex: Data Swap Mode", &m_data_swap_mode);
    uint32_t v = static_cast<uint32_t>(m_max_error_bits);
    api->SFValueGet("Max Error Bits Per Block", &v);
    m_max_error_bits = static_cast<int32_t>(v);
    char line[96];
    std::snprintf(line, sizeof line, "Only #%d error-bits allowed at maximum per block\n", m_max_error_bits);
    MgrLogMsg(line, sizeof line);
    v = static_cast<uint32_t>(m_no_error_start);
    api->SFValueGet("No Error Bits Area: Start Block", &v);
    m_no_error_start = static_cast<int32_t>(v);
    v = static_cast<uint32_t>(m_no_error_blocks);
    api->SFValueGet("No Error Bits Area: Num Blocks", &v);
    m_no_error_blocks = static_cast<int32_t>(v);
    std::snprintf(line, sizeof line, "#%d Block(s) from #%d DO NOT allow error-bits\n", m_no_error_blocks,
                  m_no_error_start);
    MgrLogMsg(line, sizeof line);

    m_has_table = lexrba::LayoutFor(m_mainarea_sz_bytes, m_spare_sz_bytes, m_pages_per_block, &m_layout);
    if (m_has_table) m_table_offset = m_layout.table_offset;

    for (uint32_t b = m_dev_blocks - m_reserved_blocks; b < m_dev_blocks; ++b) api->BlockUsageFlagSet(1, b, 0);
    api->BlockUsageCommit();

    const uint32_t replace_bytes = 4 * (m_reserved_blocks ? m_reserved_blocks : 1);
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_replace_blk_p[d]) m_replace_blk_p[d] = static_cast<uint32_t*>(api->HostMemoryAlloc(replace_bytes));
        if (!m_info_page_p[d]) {
            m_info_page_p[d] = static_cast<uint8_t*>(api->HostMemoryAlloc(m_page_sz_bytes));
            if (m_info_page_p[d]) std::memset(m_info_page_p[d], 0xFF, m_page_sz_bytes);
        }
        if (!m_replace_blk_p[d] || !m_info_page_p[d]) ExcErrorMsg(553, __LINE__, kFile, kNoMemory);
    }
    m_page_buf_p.Allocate(api, m_page_sz_bytes, kFile, __LINE__, kNoMemory);
    if (!m_BadBlockInfo_p) m_BadBlockInfo_p = static_cast<uint8_t*>(api->HostMemoryAlloc(m_dev_blocks));
    if (!m_BadBlockInfo_p) ExcErrorMsg(32, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
}

uint32_t BBMgrLexmarkRBA::NumBlocksProgGet() {
    const uint32_t room = m_dev_blocks - m_reserved_blocks;
    return m_image_blocks < room ? m_image_blocks : room;
}

uint32_t BBMgrLexmarkRBA::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgrLexmarkRBA::BlockNumTranslate(uint32_t logical, uint32_t* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgrLexmarkRBA::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t) {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        const uint32_t n = m_replaced[d] < m_numBadListed[d] ? m_replaced[d] : m_numBadListed[d];
        bool cycle = false;
        phys[d] = m_replace_blk_p[d] ? lexrba::ChainEnd(m_pBadBlkTable[d], m_replace_blk_p[d], n, logical,
                                                        m_dev_blocks, &cycle)
                                     : logical;
        if (cycle)
            BBErrorRaise(553, __LINE__, kFile, "Replacement chain of block %u does not end on DUT%u", logical,
                         SocketNumChange(d + 1));
        if (phys[d] >= m_dev_blocks) ExcErrorMsg(40, __LINE__, kFile, nullptr);
    }
}

bool BBMgrLexmarkRBA::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    FlashProgAPI* api = m_flashapi_p;
    const uint32_t image = NumBlocksProgGet();
    const lexrba::InfoFields fields{m_manufactory_id,
                                    m_device_id,
                                    m_page_words * m_pages_per_block,
                                    m_dev_blocks * m_page_words * m_pages_per_block,
                                    m_blk_bad_max,
                                    m_table_offset,
                                    m_mainarea_sz_bytes};
    bool none_left = false;
    char line[128];
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        const uint32_t n = m_numBadListed[d];
        const BadBlkTable* list = m_pBadBlkTable[d];
        m_replaced[d] = 0;
        if (n > m_reserved_blocks) {
            std::snprintf(line, sizeof line, "Found too many bad blocks: %u, on DUT%u, max allowed is %u \n", n,
                          SocketNumChange(d + 1), m_reserved_blocks);
            none_left |= SchemeSocketFail(api, d, line, 0, 1);
            continue;
        }
        // A socket the default check failed is not failed again.
        const bool active = ActiveDUTMaskGet() >> d & 1u;
        if (active && n > lexrba::kTableEntries) {
            std::snprintf(line, sizeof line, "Lexmark table holds %u blocks, DUT%u lists %u \n", lexrba::kTableEntries,
                          SocketNumChange(d + 1), n);
            none_left |= SchemeSocketFail(api, d, line, 0, 1);
            continue;
        }
        lexrba::Replacements(list, n, m_next_reserved_block, m_replace_blk_p[d]);
        // Every chain the engine walks ends off the image, or on a block the
        // host does not program.
        line[0] = '\0';
        for (uint32_t j = 0; active && j < n && !line[0]; ++j) {
            const uint32_t b = list[j].bad_blk;
            if (b >= image) continue;
            bool cycle = false;
            const uint32_t end = lexrba::ChainEnd(list, m_replace_blk_p[d], n, b, n, &cycle);
            if (cycle || (end < image && api->BlockUsageFlagGet(1, end)))
                std::snprintf(line, sizeof line, "Replacement of block %u lands in the image on DUT%u \n", b,
                              SocketNumChange(d + 1));
        }
        if (line[0]) {
            none_left |= SchemeSocketFail(api, d, line, 0, 1);
            continue;
        }
        m_replaced[d] = n;
        lexrba::InfoPageBuild(m_info_page_p[d], m_page_sz_bytes, fields, m_data_swap_mode, list, m_replace_blk_p[d],
                              n);
    }
    return none_left;
}

void BBMgrLexmarkRBA::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                  ImagePageInfo& info) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_block) {
        ExcErrorMsg(40, __LINE__, kFile, nullptr);
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (blk != 0 || !m_has_table || (page != 0 && page != m_layout.table_page)) return;
    const uint8_t* image = data[0];
    m_page_buf_p.Allocate(m_flashapi_p, m_page_sz_bytes, kFile, __LINE__, kNoMemory);
    const uint32_t sector = page == 0 ? 0 : m_layout.table_sector;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint8_t* buf = m_page_buf_p[d];
        const uint8_t* gen = m_info_page_p[d];
        std::memcpy(buf, image, m_page_sz_bytes);
        if (page == 0) {
            std::memcpy(buf + 68, gen + 68, 12);
            std::memcpy(buf + 104, gen + 104, 8);
            std::memcpy(buf + 132, gen + 132, 4);
        } else {
            const uint32_t n = m_replaced[d] < m_numBadListed[d] ? m_replaced[d] : m_numBadListed[d];
            std::memcpy(buf + m_layout.table_column, gen + lexrba::kEntriesAt, 4 * n);
        }
        lexrba::SectorSlotWrite(buf + lexrba::kSectorBytes * sector,
                                buf + m_mainarea_sz_bytes + lexrba::kSlotBytes * sector);
    }
    m_page_buf_p.HandOut(mode, data);
}

int BBMgrLexmarkRBA::BB_InitialHandleBBMark() {
    for (int32_t& t : m_table_read) t = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int BBMgrLexmarkRBA::BB_TableQueryPage(int i, int& block, int& page) {
    if (i != 0 || !m_has_table) return 0;
    block = 0;
    page = static_cast<int>(m_layout.table_page);
    return 1;
}

int BBMgrLexmarkRBA::BB_TableAnalyzeResult(int i, uint16_t** data) {
    if (i != 0 || !m_has_table || !data || !m_BadBlockInfo_p) return 0;
    const uint16_t active = ActiveDUTMaskGet();
    bool found = true;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!(active >> d & 1u)) continue;
        uint8_t* page = m_info_page_p[d];
        std::memset(page, 0xFF, m_page_sz_bytes);
        bool ok = data[d] != nullptr;
        if (ok) {
            BBTable_Flexmemcpy(page, reinterpret_cast<uint8_t*>(data[d]), m_page_total_words, 0);
            BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
            ok = lexrba::TablePageRead(page, m_layout, m_dev_blocks, m_BadBlockInfo_p, d);
        }
        if (!ok) {
            SchemePostf(m_flashapi_p, "Lexmark table not found on DUT%u \n", SocketNumChange(d + 1));
            found = false;
            continue;
        }
        m_table_read[d] = 0;
    }
    return found ? 1 : 0;
}

int BBMgrLexmarkRBA::BB_GetBadBlockInfo(uint8_t* bad_block_info) {
    if (!bad_block_info || !m_BadBlockInfo_p) return 0;
    const uint16_t active = ActiveDUTMaskGet();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
        if ((active >> d & 1u) && m_table_read[d] == -1) return 0;
    std::memcpy(bad_block_info, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}

uint32_t BBMgrLexmarkRBA::ErrorBitsAllowedPerSector(int block) {
    const int64_t b = block, start = m_no_error_start;
    return b >= start && b < start + m_no_error_blocks ? 0 : 0xFFFFFFFFu;
}

uint32_t BBMgrLexmarkRBA::TotallyErrorBitsAllowedInBlock(int) { return static_cast<uint32_t>(m_max_error_bits); }

namespace {
constexpr BBSchemeInfo kScheme{222, "Lexmark RBA style", kFile, &BBMgrLexmarkRBA::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
