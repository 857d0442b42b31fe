// Scheme 118, Pantech bad-block management (layout and mends in
// BBMgr_PantechH9_Skip.h).
#include "BBMgr_PantechH9_Skip.h"

#include <cstdio>
#include <cstring>

#include "BBByteOrder.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_PantechH9_Skip";
constexpr char kVersion[] = "OKNFS_SYS_FAT_100S";  // written with its terminating 00
constexpr char kRecordTag[8] = {'O', 'K', 'N', 'F', 'S', '1', 'S', '0'};
constexpr uint32_t kPadding = 0xFFFFFFFFu;
constexpr uint32_t kRecordAt = 0xA00;      // record a at 0xA00 + 0x800 a
constexpr uint32_t kRecordStride = 0x800;
constexpr uint32_t kRecordEndAt = 0x7F8;   // end tag, from the record's start
constexpr uint32_t kSizeLimit[pantech::kAreas] = {384, 640, 1023};
constexpr const char* kNoMemory = "No Enough memory allocated\n";
}  // namespace

namespace pantech {

uint16_t SymbolFromByte(uint8_t b) {
    uint16_t s = 0;
    for (uint32_t i = 0; i < 8; ++i)
        if (b >> i & 1) s = static_cast<uint16_t>(s | 1u << (9 - i));
    return s;
}

namespace {
// Products through log and antilog tables of the field's exponent table.
struct GfTables {
    explicit GfTables(const BinaryGaloisField& gf) : exp(gf.m_exp), order(gf.m_size - 1) {
        for (uint32_t i = 0; i < order; ++i) log[exp[i]] = static_cast<uint16_t>(i);
    }
    uint16_t Mul(uint16_t a, uint16_t b) const { return a && b ? exp[(log[a] + log[b]) % order] : 0; }
    const uint16_t* exp;
    uint32_t order;
    uint16_t log[1024] = {};
};
}  // namespace

void Generator(const BinaryGaloisField& gf, uint16_t* g) {
    const GfTables t(gf);
    for (uint32_t k = 0; k <= kParitySymbols; ++k) g[k] = 0;
    g[0] = 1;
    // Multiplies by (x + a^i) one root at a time; g[k] is the coefficient of x^k.
    for (uint32_t i = 0; i < kParitySymbols; ++i) {
        const uint16_t root = gf.AlphaFromIndex(i);
        for (uint32_t k = i + 1; k > 0; --k) g[k] = static_cast<uint16_t>(g[k - 1] ^ t.Mul(g[k], root));
        g[0] = t.Mul(g[0], root);
    }
}

void Parity(const BinaryGaloisField& gf, const uint8_t* msg, size_t len, uint8_t* out) {
    const GfTables t(gf);
    uint16_t g[kParitySymbols + 1];
    Generator(gf, g);
    uint16_t r[kParitySymbols] = {};  // r[0]: x^5 .. r[5]: x^0
    for (size_t n = 0; n < len; ++n) {
        const uint16_t f = static_cast<uint16_t>(SymbolFromByte(msg[n]) ^ r[0]);
        for (uint32_t j = 0; j + 1 < kParitySymbols; ++j)
            r[j] = static_cast<uint16_t>(r[j + 1] ^ t.Mul(f, g[kParitySymbols - 1 - j]));
        r[kParitySymbols - 1] = t.Mul(f, g[0]);
    }
    std::memset(out, 0, kParityBytes);
    for (uint32_t j = 0; j < kParitySymbols; ++j)
        for (uint32_t bit = 0; bit < 10; ++bit) {
            const uint32_t pos = 4 + 10 * j + bit;  // bit string position, 0 = first
            if (r[j] >> bit & 1) out[pos / 8] = static_cast<uint8_t>(out[pos / 8] | 0x80u >> (pos % 8));
        }
}

void SectorEncode(const BinaryGaloisField& gf, const uint8_t* in, uint8_t* out) {
    for (uint32_t i = 0; i < kMessageBytes; i += 4)
        for (uint32_t k = 0; k < 4; ++k) out[i + k] = in[i + 3 - k];
    Parity(gf, out, kMessageBytes, out + kMessageBytes);
}

void SystemBlockInit(uint8_t* sys) {
    std::memset(sys, 0xFF, kSysBlockBytes);
    std::memcpy(sys, kVersion, sizeof kVersion);
    std::memcpy(sys + 0x3E00, kVersion, sizeof kVersion);
    PutLE32(sys + 0x200, 3);
    PutLE32(sys + 0x204, 13);
    PutLE32(sys + 0x208, 11);
    // Per area: 0x10001, first block * 16, blocks * 16 (area 2's size as the target has it).
    const uint32_t params[kAreas][3] = {{0x10001, 0x10, 0x17F0}, {0x10001, 0x1800, 0x2800}, {0x10001, 0x4000, 0x4000}};
    for (uint32_t a = 0; a < kAreas; ++a)
        for (uint32_t k = 0; k < 3; ++k) PutLE32(sys + 0x210 + 0xA4 * a + 4 * k, params[a][k]);
    for (uint32_t a = 0; a < kAreas; ++a) {
        uint8_t* rec = sys + kRecordAt + kRecordStride * a;
        std::memcpy(rec, kRecordTag, sizeof kRecordTag);
        PutLE32(rec + 8, 0);
        std::memcpy(rec + kRecordEndAt, kRecordTag, sizeof kRecordTag);
    }
}

MapOutcome MapBlocks(const AreaSizes& sizes, uint32_t prog_blocks, const BadBlockMgr::BadBlkTable* list,
                     uint32_t count, uint32_t* map, uint32_t entries, uint8_t* sys) {
    MapOutcome out;
    for (uint32_t i = 0; i < entries; ++i) map[i] = kPadding;
    uint32_t recorded[kAreas] = {};
    uint32_t first = 0;
    for (uint32_t a = 0; a < kAreas; ++a) {
        const uint32_t end = a + 1 < kAreas ? first + sizes.size[a] : prog_blocks;
        uint32_t next = 0;
        while (next < count && list[next].bad_blk < first) ++next;
        uint32_t p = first;
        uint8_t* rec = sys + kRecordAt + kRecordStride * a;
        for (uint32_t l = first; l < end && l < entries; ++l) {
            for (; next < count && list[next].bad_blk == p; ++next, ++p) {
                if (recorded[a] == kRecordEntries) {
                    if (out.full_area < 0) out.full_area = static_cast<int>(a);
                    continue;
                }
                PutLE32(rec + 12 + 4 * recorded[a]++, p * 16);
            }
            map[l] = p++;
        }
        PutLE32(rec + 8, recorded[a]);
        if (a + 1 < kAreas && p > kAreaEnd[a]) {
            out.overrun_area = static_cast<int>(a);
            return out;
        }
        first = kAreaEnd[a];
    }
    return out;
}

void WrittenPagesBuild(const BinaryGaloisField& gf, const uint8_t* sys, uint8_t* out) {
    uint8_t work[kWrittenPageBytes];
    for (uint32_t p = 0; p < kSysPages; ++p) {
        std::memset(work, 0xFF, sizeof work);
        for (uint32_t c = 0; c < 4; ++c)
            std::memcpy(work + kSectorBytes * c, sys + kPageBytes * p + 512 * c, 512);
        if (p < 2) std::memcpy(work + 512, sys + kPageBytes * p + 2000, 4);
        for (uint32_t c = 0; c < 4; ++c)
            SectorEncode(gf, work + kSectorBytes * c, out + kWrittenPageBytes * p + kSectorBytes * c);
    }
}

}  // namespace pantech

const char* const BBMgr_PantechH9_Skip::m_sBootDMSSSize = "Pantech_Skip: Boot and DMSS Size (in blocks)";
const char* const BBMgr_PantechH9_Skip::m_sData1Size = "Pantech_Skip: Data 1 Size (in blocks)";
const char* const BBMgr_PantechH9_Skip::m_sData2Size = "Pantech_Skip: Data 2 Size (in blocks)";

BBMgr_PantechH9_Skip::BBMgr_PantechH9_Skip(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                                           uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words,
                                           FlashProgAPI* api, uint8_t width, uint32_t die_start,
                                           uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                                           uint32_t whole_max, uint32_t mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                  die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_pBlockMap[d] = nullptr;
        m_pSysBlock[d] = m_pSysBlockEcc[d] = nullptr;
    }
    for (uint32_t a = 0; a < pantech::kAreas; ++a) m_AreaEnd[a] = pantech::kAreaEnd[a];
    plat::dbgprintf("BBMgr_PantechH9_Skip: ctor\n");
}

BBMgr_PantechH9_Skip::~BBMgr_PantechH9_Skip() {
    auto release = [this](void* p) {
        if (p) m_flashapi_p->HostMemoryFree(p);
    };
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        release(m_pSysBlock[d]);
        release(m_pSysBlockEcc[d]);
        release(m_pBlockMap[d]);
    }
    plat::dbgprintf("BBMgr_PantechH9_Skip: dtor\n");
}

BadBlockMgr* BBMgr_PantechH9_Skip::Construct(BB_SCHEME_PARAMS* p) {
    return BBSchemeBuild<BBMgr_PantechH9_Skip>(p, 0);
}

void* BBMgr_PantechH9_Skip::Alloc(uint32_t bytes, uint16_t line) {
    void* p = m_flashapi_p->HostMemoryAlloc(bytes);
    if (!p) ExcErrorMsg(553, line, kFile, kNoMemory);
    return p;
}

uint32_t BBMgr_PantechH9_Skip::NumBlocksProgGet() {
    const uint32_t usable = m_dev_blocks - m_blk_bad_max;
    return usable < m_image_blocks ? usable : m_image_blocks;
}

void BBMgr_PantechH9_Skip::Initialize() {
    if (m_full_page_bytes != pantech::kWrittenPageBytes || m_mainarea_sz_bytes != pantech::kPageBytes ||
        m_pages_per_block < pantech::kSysPages || m_dev_blocks < pantech::kAreaEnd[2] ||
        m_blk_bad_max >= m_dev_blocks)
        BBErrorRaise(553, __LINE__, kFile,
                     "Layout needs pages of 2048 + 64 bytes, 8 pages a block and 2047 blocks (%u + %u bytes, %u "
                     "pages, %u blocks)",
                     m_mainarea_sz_bytes, m_spare_sz_bytes, m_pages_per_block, m_dev_blocks);
    SFValueGetPrivate(m_sBootDMSSSize, &m_BootDMSSSize, __LINE__, kFile);
    SFValueGetPrivate(m_sData1Size, &m_Data1Size, __LINE__, kFile);
    SFValueGetPrivate(m_sData2Size, &m_Data2Size, __LINE__, kFile);
    if (m_BootDMSSSize > kSizeLimit[0]) ExcErrorMsg(553, __LINE__, kFile, "Too many bytes in Boot and DMSS Code");
    if (m_Data1Size > kSizeLimit[1]) ExcErrorMsg(553, __LINE__, kFile, "Data 1 Size too large");
    if (m_Data2Size > kSizeLimit[2]) ExcErrorMsg(553, __LINE__, kFile, "Data 2 Size too large");
    for (uint32_t a = 0; a < pantech::kAreas; ++a) m_AreaEnd[a] = pantech::kAreaEnd[a];
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (m_pBlockMap[d]) continue;
        m_pBlockMap[d] = static_cast<uint32_t*>(Alloc(m_dev_blocks * 4, __LINE__));
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m_pBlockMap[d][b] = kPadding;
    }
    const uint32_t sizes[pantech::kAreas] = {m_BootDMSSSize, m_Data1Size, m_Data2Size};
    uint32_t first = 0;
    for (uint32_t a = 0; a < pantech::kAreas; ++a) {
        for (uint32_t b = first + sizes[a]; b < m_AreaEnd[a]; ++b) m_flashapi_p->BlockUsageFlagSet(1, b, 0);
        first = m_AreaEnd[a];
    }
    m_flashapi_p->BlockUsageFlagSet(1, 0, 1);
    m_flashapi_p->BlockUsageCommit();
    BadBlockMgr::Initialize();
}

bool BBMgr_PantechH9_Skip::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return BMPBufferGenerate();
}

bool BBMgr_PantechH9_Skip::BMPBufferGenerate() {
    const pantech::AreaSizes sizes{{m_BootDMSSSize, m_Data1Size, m_Data2Size}};
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        // init_system_block, fill_h9_system_parameters
        if (!m_pSysBlock[d]) m_pSysBlock[d] = static_cast<uint8_t*>(Alloc(pantech::kSysBlockBytes, __LINE__));
        if (!m_pSysBlockEcc[d]) m_pSysBlockEcc[d] = static_cast<uint8_t*>(Alloc(pantech::kWrittenBytes, __LINE__));
        pantech::SystemBlockInit(m_pSysBlock[d]);
        const pantech::MapOutcome m = pantech::MapBlocks(sizes, NumBlocksProgGet(), m_pBadBlkTable[d],
                                                         m_numBadListed[d], m_pBlockMap[d], m_dev_blocks,
                                                         m_pSysBlock[d]);
        if (m.overrun_area >= 0) {
            ExcErrorMsg(553, __LINE__, kFile, "Device Block in block map exceeds device FS start.");
            return true;
        }
        pantech::WrittenPagesBuild(m_gf, m_pSysBlock[d], m_pSysBlockEcc[d]);
        if (m.full_area >= 0) {
            char line[80];
            std::snprintf(line, sizeof line, "Too many bad blocks in area %d on DUT%u \n", m.full_area,
                          SocketNumChange(d + 1));
            if (SchemeSocketFail(m_flashapi_p, d, line, 0, 1)) return true;
        }
    }
    return false;
}

void BBMgr_PantechH9_Skip::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical >= m_dev_blocks) {
        ExcErrorMsg(40, __LINE__, kFile, nullptr);
        return;
    }
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = m_pBlockMap[d] ? m_pBlockMap[d][logical] : kPadding;
        if (phys[d] == kPadding) {
            ExcErrorMsg(553, __LINE__, kFile, "A bad block (unused) padding sector is being translated.");
            return;
        }
    }
}

void BBMgr_PantechH9_Skip::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                       ImagePageInfo& info) {
    // The base page service makes the range checks (offset past the image,
    // block past the counts, page past the block: 40).
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (blk != 0 || page >= pantech::kSysPages) return;
    mode = DATA_MODE_PER_SOCKET;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d)
        data[d] = m_pSysBlockEcc[d] ? m_pSysBlockEcc[d] + pantech::kWrittenPageBytes * page : nullptr;
}

namespace {
constexpr BBSchemeInfo kScheme{118, "Pantech Bad Block Management", kFile, &BBMgr_PantechH9_Skip::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
