// Scheme 206 and the shared 3.3 layout (see BBMgr_Datalight_v33.h).
#include "BBMgr_Datalight_v33.h"

#include <cstdio>
#include <cstring>

#include "BBByteOrder.h"
#include "BBCrc.h"
#include "DatalightBlockMapPage.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Datalight_v33";
constexpr uint8_t kMagic[8] = {'d', 'B', 'B', 'M', '5', '.', '0', '0'};
constexpr uint32_t kEntriesAt = 44;  // entry j at 44 + 4j, j from 1
}  // namespace

BBMgrDatalight_v33::BBMgrDatalight_v33(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                                       uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words,
                                       FlashProgAPI* api, uint8_t width, uint32_t die_start,
                                       uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                                       uint32_t whole_max, uint32_t mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                  die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
    // Until a bad block list has been read, the top two device blocks stand as the header pair.
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_HeaderPhyBlock[d] = dev_blocks - 2;
        m_HeaderPhyBlockNext[d] = dev_blocks - 1;
    }
}

BadBlockMgr* BBMgrDatalight_v33::Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgrDatalight_v33>(p, 0); }

const char* BBMgrDatalight_v33::FileName() const { return kFile; }

void BBMgrDatalight_v33::Initialize() {
    const uint32_t n = m_dev_blocks, img = m_image_blocks;
    // For 2048 blocks the default is 48 and the reserved area 50. A host value replaces the
    // default only when it is below the device size.
    uint32_t r = n * 24 / 1024;
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("BB: max allowed", &v) && v < n) r = v;
    m_blk_bad_max = r;
    m_ReservedAreaBlocks = r + 2;
    m_flashapi_p->SFValueGet("Serial Number", &m_SerialNumber);
    // The lower limit keeps I - 2, the logical header block used throughout this class, from
    // wrapping below zero.
    if (img < 2 || img > n)
        BBErrorRaise(553, __LINE__, FileName(), "Image of %u blocks does not fit this layout (2 to %u blocks)", img,
                     n);

    BadBlockMgr::Initialize();
    // Entry j sits at 44 + 4j, so the last one, j = A, ends at 48 + 4A. With A = 50 that is a
    // header of 248 bytes.
    m_HeaderBytes = 4 * m_ReservedAreaBlocks + 48;
    const uint32_t p = m_full_page_bytes;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        // The extra page lets PageDataGet copy a whole main area from the header's last page
        // without leaving the buffer. The nothrow form gives null on failure, so the error is
        // raised through ExcErrorMsg and not as bad_alloc.
        if (!m_pHeaderBuf[d]) m_pHeaderBuf[d].reset(new (std::nothrow) uint8_t[m_HeaderBytes + p]);
        if (!m_pHeaderBuf[d]) ExcErrorMsg(553, __LINE__, FileName(), "NO enough memory gotten\n");
        if (!m_pHeaderPage[d]) m_pHeaderPage[d] = std::make_unique<uint8_t[]>(p);
        // The bytes past the header keep this FF, because BMPBufferGenerate rewrites only the
        // first m_HeaderBytes.
        std::memset(m_pHeaderBuf[d].get(), 0xFF, m_HeaderBytes + p);
        std::memset(m_pHeaderPage[d].get(), 0xFF, p);
    }
    if (img < n)
        SchemePostf(m_flashapi_p,
                    "WARNNING!!!!Only #%u blocks had been supported by the algo while this chips has #%u blocks, "
                    "Please note the block#%uth within your data file have to be empty, otherwise this BBM CANNOT "
                    "work properly!\n",
                    img, n, img - 2);
    SchemePostf(m_flashapi_p,
                "Please note the blocks from #%u to #%u of data file will be truncated as this is bad block reserved "
                "area!\n",
                n - r, n - 1);
    // Clears the usage flag of image blocks that fall in the reserve, leaving out the header
    // block: with N = I = 2048 and R = 48 these are 2000 to 2047 without 2046.
    for (uint32_t b = n - r; b < n; ++b)
        if (b < img && b != img - 2) m_flashapi_p->BlockUsageFlagSet(1, b, 0);
    // Set apart from the loop because I - 2 lies below the reserve when the image is short, and it
    // must be flagged there too.
    m_flashapi_p->BlockUsageFlagSet(1, img - 2, 1);
    m_flashapi_p->BlockUsageCommit();
    SchemePostf(m_flashapi_p, "Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

namespace {
// Lowers `h` once for each list entry equal to it, scan after scan, while a
// scan lowered it and it is still above `floor`.
uint32_t LowerPastListed(const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t h, uint32_t floor) {
    // The list need not be sorted, so scans repeat until one changes nothing. With the list 2046,
    // 2047 and h = 2047, the first scan lowers h to 2046, the second to 2045, and the third ends
    // the loop.
    bool lowered = true;
    while (lowered && h > floor) {
        lowered = false;
        for (uint32_t k = 0; k < n; ++k)
            if (list[k].bad_blk == h && h > 0) {
                --h;
                lowered = true;
            }
    }
    return h;
}
}  // namespace

bool BBMgrDatalight_v33::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const uint32_t n = m_dev_blocks, rba = n - m_blk_bad_max;
    char line[100];
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        BadBlkTable* list = m_pBadBlkTable[d];
        const uint32_t cnt = m_numBadListed[d];
        bool failed = false;
        // Takes the highest unlisted block as the second header block. Landing on the reserve
        // start is already a failure, because the first header block must lie below it and still
        // be inside the reserve.
        uint32_t h = LowerPastListed(list, cnt, n - 1, rba);
        if (h <= rba) {
            std::snprintf(line, sizeof line, "FAILED to found m_HeaderPhyBlockNext at dut%u", d);
            if (SchemeSocketFail(m_flashapi_p, d, line, 0, 0)) return true;
            failed = true;
        }
        m_HeaderPhyBlockNext[d] = h;
        uint32_t g = h - 1;
        // Scans go on while the block is still at least the reserve start.
        g = LowerPastListed(list, cnt, g, rba > 0 ? rba - 1 : 0);
        if (!failed && g < rba) {
            std::snprintf(line, sizeof line, "FAILED to found m_HeaderPhyBlock at dut%u", d);
            if (SchemeSocketFail(m_flashapi_p, d, line, 0, 0)) return true;
            failed = true;
        }
        // Stored even for a failed socket, because BMPBufferGenerate and BlockNumTranslate still
        // read both numbers for every socket. Only the search for replacements is skipped.
        m_HeaderPhyBlock[d] = g;
        if (failed) continue;

        int64_t prev = n;  // the first candidate is N - 1
        for (uint32_t k = 0; k < cnt; ++k) {
            // A listed block above the reserve start is its own replacement: it uses up no spare
            // block, and its header entry carries its own number.
            if (list[k].bad_blk > rba) {
                list[k].replace_blk = list[k].bad_blk;
                continue;
            }
            int64_t c = prev - 1;
            // Steps down until a full round moves nothing, since leaving one taken block may land
            // on another. With header blocks 2047 and 2045 and blocks 5 and 2046 listed, the
            // candidate for 5 goes 2047, 2046, 2045, then 2044 in the second round, and the third
            // confirms it.
            for (int64_t old = -1; old != c;) {
                old = c;
                if (c == m_HeaderPhyBlockNext[d]) --c;
                if (c == m_HeaderPhyBlock[d]) --c;
                for (uint32_t j = cnt; j-- > 0;)
                    if (c == list[j].bad_blk) --c;
            }
            // c is signed and 64 bits wide, so stepping below block 0 compares as too low instead
            // of wrapping to a high number.
            if (c < rba) {
                std::snprintf(line, sizeof line, "Not enough reserved blocks for the bad blocks on dut%u", d);
                if (SchemeSocketFail(m_flashapi_p, d, line, 0, 0)) return true;
                break;
            }
            list[k].replace_blk = static_cast<uint32_t>(c);
            // The next search starts below this block, so no replacement is handed out twice.
            prev = c;
        }
    }
    return BMPBufferGenerate();
}

bool BBMgrDatalight_v33::BMPBufferGenerate() {
    const uint32_t n = m_dev_blocks, a = m_ReservedAreaBlocks, hs = m_HeaderBytes;
    // Finds the exponent of the smallest power of two that holds the main area, at least 1: 2048
    // bytes give 11.
    uint32_t k = 1;
    while ((1ull << k) < m_mainarea_sz_bytes) ++k;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint8_t* h = m_pHeaderBuf[d].get();
        if (h == nullptr) ExcErrorMsg(553, __LINE__, FileName(), "NO enough memory gotten\n");
        // The header is rebuilt from FF after each bad block read, so entries of the previous list
        // vanish and reserve blocks without a use stay FF.
        std::memset(h, 0xFF, hs);
        std::memcpy(h, kMagic, sizeof kMagic);
        PutLE32(h + 8, m_SerialNumber);
        PutLE32(h + 12, 12);
        PutLE16(h + 16, m_pages_per_block);
        h[18] = static_cast<uint8_t>(k);
        h[19] = 0;
        PutLE16(h + 20, a & 0xFFFFu);
        PutLE16(h + 22, 0);
        PutLE32(h + 24, n - a);
        PutLE32(h + 28, a);
        PutLE32(h + 32, 1);
        PutLE32(h + 36, m_HeaderPhyBlockNext[d] & 0xFFFFFFu);  // 3 bytes and a 0
        PutLE32(h + 40, 0);
        // The checksum field has to be zero while the CRC is computed over the whole header; the
        // result is put in its place afterwards.
        PutLE32(h + 44, 0);
        // The slot follows from the distance to the device end: block 2047 of 2048 is entry 1 at
        // byte 48, just past the checksum. Header block 2046 goes to byte 52 as 0x100007FE, type 1
        // over its own number.
        auto entry = [&](uint32_t block, uint32_t number, uint32_t type) {
            const uint32_t j = n - block;
            // Testing block against n covers the wrapped j of a number past the device; blocks
            // below the reserved area have no slot and are dropped.
            if (block >= n || j < 1 || j > a) return;
            PutLE32(h + kEntriesAt + 4 * j, (number & 0x0FFFFFFFu) | (type << 28));
        };
        const BadBlkTable* list = m_pBadBlkTable[d];
        for (uint32_t i = 0; i < m_numBadListed[d]; ++i)
            if (list[i].replace_blk != 0) entry(list[i].replace_blk, list[i].bad_blk, 0);
        entry(m_HeaderPhyBlock[d], m_HeaderPhyBlock[d], 1);
        entry(m_HeaderPhyBlockNext[d], m_HeaderPhyBlockNext[d], 1);
        // Must follow the last entry, since it covers all header bytes, and precede the pair
        // exchange, so the CRC is that of the bytes in their unswapped order.
        PutLE32(h + 44, CrcCompute(kCrc32, h, hs));
        if (m_dev_word_size == 2) dlbmp::SwapPairs(h, hs);
    }
    return false;
}

void BBMgrDatalight_v33::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                     ImagePageInfo& info) {
    // The base call comes first because the header page is laid over the image page it delivers.
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (!IsHeaderPage(blk, page)) return;
    // Kept aside because the loop replaces data[0] in its first pass, while the later sockets
    // still need the original image page.
    const uint8_t* image = data[0];
    mode = DATA_MODE_PER_SOCKET;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint8_t* out = m_pHeaderPage[d].get();
        std::memcpy(out, image, m_full_page_bytes);
        // Only the main area is replaced, so the spare bytes remain those of the image. A header
        // of 248 bytes with a 2048-byte main area touches page 0 alone.
        std::memcpy(out, m_pHeaderBuf[d].get() + page * m_mainarea_sz_bytes, m_mainarea_sz_bytes);
        data[d] = out;
    }
}

void BBMgrDatalight_v33::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = logical;
        // Tested before the list, so a listed block with the number I - 2 cannot redirect the
        // header.
        if (logical == m_image_blocks - 2) {
            phys[d] = m_HeaderPhyBlock[d];
            continue;
        }
        // An entry whose replacement is 0 counts as having none, and the block then keeps its own
        // number.
        for (uint32_t k = 0; k < m_numBadListed[d]; ++k)
            if (m_pBadBlkTable[d][k].bad_blk == logical && m_pBadBlkTable[d][k].replace_blk != 0) {
                phys[d] = m_pBadBlkTable[d][k].replace_blk;
                break;
            }
    }
}

// XORs the contribution of each byte into one code, so sectors past the first 512 bytes fold onto
// the same 24 bits. A lone 0x01 at index 0 gives 0xFFF000; at index 1 its line bit for k = 0 moves
// from bit 15 to bit 3, giving 0xFF7008.
uint32_t NANDCalcSwEcc(const uint8_t* data, uint32_t count) {
    uint32_t e = 0;
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t x = data[n], i = n % 512;
        auto bit = [&](unsigned b) { return (x >> b) & 1u; };
        const uint32_t par = static_cast<uint32_t>(__builtin_popcount(x) & 1);
        e ^= (bit(1) ^ bit(3) ^ bit(5) ^ bit(7)) << 0;
        e ^= (bit(2) ^ bit(3) ^ bit(6) ^ bit(7)) << 1;
        e ^= (bit(4) ^ bit(5) ^ bit(6) ^ bit(7)) << 2;
        e ^= (bit(0) ^ bit(2) ^ bit(4) ^ bit(6)) << 12;
        e ^= (bit(0) ^ bit(1) ^ bit(4) ^ bit(5)) << 13;
        e ^= (bit(0) ^ bit(1) ^ bit(2) ^ bit(3)) << 14;
        // A byte with an even number of set bits cancels out of every line parity, so only odd
        // ones flip the nine pairs, one bit of each pair according to the index.
        if (par)
            for (uint32_t k = 0; k < 9; ++k) e ^= 1u << ((i >> k) & 1u ? 3 + k : 15 + k);
    }
    return e & 0xFFFFFFu;
}

namespace {
constexpr BBSchemeInfo kScheme{206, "Datalight FlashFX Pro 3.3", kFile, &BBMgrDatalight_v33::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
// Registers scheme 206 as a side effect of static initialization; the value itself is not used
// here.
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
