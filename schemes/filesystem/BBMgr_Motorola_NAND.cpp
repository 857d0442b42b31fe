// Scheme 174 ("Motorola NAND"): user blocks 0 to M - 6 (M = I - K, K the
// construction's bad-block maximum) go block for block, a listed bad user
// block to the next good block of the pool counted up from P = N - K - 5;
// logical blocks M - 5 to M - 1 are five table slots placed on the five
// highest good blocks (slot j, logical M - 1 - j, on the (j + 1)-th): two
// copies of the block map (BBM: 16-bit entry b = replacement - P, else
// FFFF), two copies of the two-bit bad-block table (BBT: 11 good, 00 bad)
// and the flash-information block (NFI), which holds the BBT pages again.
// Every served table page gets the sector codes of ECC_Hamming_3BYTE in its
// spare area from byte 40; page 0 of a slot also gets 00 at spare byte 1 and
// the slot's 4-character tag in the page's last bytes. Table pages past a
// table's end are FF throughout. Blocks N - K to N - 1 are erased, never
// programmed. The scheme supplies its own bad-block mark.
//
// Kept as the target reads it: the three BBT slots share one buffer and
// differ only in the tag written as their page 0 is served; the code and
// tag positions are those of a 64-byte spare area on every geometry.
//
// Mend: with "Special BB Mark Valid" nonzero, a "Bad Block Marker Offset" at
// or past 63 (the end code's entry) is refused at Initialize with 553.
// Mend: an image with P < I < N (its blocks from M on would land on pool
// blocks) or too short for the five slots (I < K + 5) is refused at
// Initialize with 553; smaller images keep blocks M to I - 1 at their own
// numbers below P.
// Mend: a page whose spare area cannot hold the codes and the tag, or a BBM
// table too short for the device's blocks, is refused at Initialize with 553
// stating the numbers.
// Mend: the special mark's host memory is checked (553); the engine would
// otherwise read a null list the scheme announces.
#include "BBMgr_Motorola_NAND.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "BBByteOrder.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"

void ECC_Hamming_3BYTE(const uint8_t* data, uint8_t* ecc, uint8_t type) {
    uint32_t column = 0;        // XOR of all words: bit j is the parity of position j
    uint32_t line[2] = {0, 0};  // line[s] bit t: LP(2t + s)
    for (uint32_t k = 0; k < 256; ++k) {
        const uint32_t a = data[2 * k], b = data[2 * k + 1];
        const uint32_t w = type == 2 ? (a << 8 | b) : (b << 8 | a);
        column ^= w;
        if (__builtin_parity(w))
            for (uint32_t t = 0; t < 8; ++t) line[(k >> t) & 1u] ^= 1u << t;
    }
    uint32_t cp[2] = {0, 0};  // cp[s] bit t: CP(2t + s)
    for (uint32_t j = 0; j < 16; ++j)
        if ((column >> j) & 1u)
            for (uint32_t t = 0; t < 4; ++t) cp[(j >> t) & 1u] ^= 1u << t;
    auto lp = [&](uint32_t i) { return (line[i & 1u] >> (i >> 1)) & 1u; };
    auto c = [&](uint32_t i) { return (cp[i & 1u] >> (i >> 1)) & 1u; };
    auto pack = [](uint32_t b7, uint32_t b6, uint32_t b5, uint32_t b4, uint32_t b3, uint32_t b2, uint32_t b1,
                   uint32_t b0) {
        return static_cast<uint8_t>(b7 << 7 | b6 << 6 | b5 << 5 | b4 << 4 | b3 << 3 | b2 << 2 | b1 << 1 | b0);
    };
    ecc[0] = pack(lp(6), lp(4), lp(2), lp(0), c(6), c(4), c(2), c(0));
    ecc[1] = pack(lp(7), lp(5), lp(3), lp(1), c(7), c(5), c(3), c(1));
    ecc[2] = pack(lp(15), lp(13), lp(11), lp(9), lp(14), lp(12), lp(10), lp(8));
}

namespace {

constexpr const char* kFile = "..\\BBMgr_Motorola_NAND";
constexpr uint32_t kSlots = 5;
constexpr uint32_t kEccSpareFrom = 40;
constexpr uint32_t kMarkCodes = 64;  // entry 63 is the end code
constexpr const char* kMarkerOffset = "Bad Block Marker Offset";
constexpr const char* kMarkValid = "Special BB Mark Valid";
constexpr const char* kMarkMasks = "Bad Block Mark Masks";

class BBMgr_Motorola_NAND : public BadBlockMgr {
public:
    static constexpr const char* BBM1_MARKER = "m1Bb";
    static constexpr const char* BBM0_MARKER = "bB0m";
    static constexpr const char* BBT1_MARKER = "t1Bb";
    static constexpr const char* BBT0_MARKER = "bB0t";
    static constexpr const char* NFI_MARKER = "fN0i";

    BBMgr_Motorola_NAND(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                        uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                        uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                        uint32_t mark_offset)
        : BadBlockMgr(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                      die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
          m_MarkerLen(static_cast<uint16_t>(std::strlen(BBM1_MARKER))),
          m_ReserveLimit(dev_blocks - blk_bad_max - 1) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Motorola_NAND>(p, 0); }

    ~BBMgr_Motorola_NAND() override {
        if (m_pSpecialMark != nullptr) m_flashapi_p->HostMemoryFree(m_pSpecialMark);
    }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return std::min(m_dev_blocks - m_blk_bad_max, m_image_blocks); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_pSpecialMark; }

    // Fills every DUT's BBM and BBT buffers and the replacements of its
    // user blocks.
    virtual void MapTableGenerate();
    // The (k + 1)-th good block of DUT `dut` from P up.
    virtual uint32_t FindReplacement(uint32_t block, uint16_t k, int dut);
    // Clears the two bits of `block` in a BBT buffer.
    virtual void UPDATE_BBT(uint32_t block, uint8_t* buffer);
    // Writes the BBM entry of `block`: replacement - P.
    virtual void UPDATE_BBM(uint32_t block, uint8_t* buffer, uint32_t replacement);
    // 00 at spare byte 1 and the tag of the slot at logical `block` in the
    // page's last bytes.
    virtual void InsertTableMarker(uint32_t block, uint8_t* page);

    uint16_t m_MarkerLen;
    uint32_t m_ReserveLimit;  // N - K - 1
    std::unique_ptr<uint8_t[]> m_pBlankPage;
    uint32_t m_BbtPages = 0;
    uint32_t m_BbmPages = 0;
    struct TablePair {
        std::unique_ptr<uint8_t[]> bbt;
        std::unique_ptr<uint8_t[]> bbm;
    } m_TableBuf[MAX_SOCKET_NUM];
    uint16_t* m_pSpecialMark = nullptr;  // host memory, kMarkCodes codes

private:
    uint32_t DataBytes() const { return m_page_size * m_dev_word_size; }
    uint32_t PoolStart() const { return m_ReserveLimit - 4; }
    uint32_t MappedEnd() const { return m_image_blocks - m_blk_bad_max; }  // M
    void GeometryCheck();
    void SpecialMarkBuild();
    void SectorCodesWrite(uint8_t* page);
};

void BBMgr_Motorola_NAND::Initialize() {
    BadBlockMgr::Initialize();
    const uint32_t n = m_dev_blocks, d = DataBytes(), s = m_page_sz_bytes;
    m_BbtPages = n / (4 * d) + (n % (4 * d) != 0 ? 1 : 0);
    m_BbmPages = 2 * n / d + (m_page_size > 512 && 2 * n / d < 1024 ? 1 : 0);

    if (!m_pBlankPage) m_pBlankPage.reset(new (std::nothrow) uint8_t[s]);
    if (!m_pBlankPage) ExcErrorMsg(553, __LINE__, kFile, "Unable to allocate Blank Page memory");
    std::memset(m_pBlankPage.get(), 0xFF, s);
    for (TablePair& t : m_TableBuf) {
        if (!t.bbm) t.bbm.reset(new (std::nothrow) uint8_t[size_t{m_BbmPages} * s]);
        if (!t.bbm) ExcErrorMsg(553, __LINE__, kFile, "Unable to allocate BBM table memory");
        if (!t.bbt) t.bbt.reset(new (std::nothrow) uint8_t[size_t{m_BbtPages} * s]);
        if (!t.bbt) ExcErrorMsg(553, __LINE__, kFile, "Unable to allocate BBT table memory");
        std::memset(t.bbm.get(), 0xFF, size_t{m_BbmPages} * s);
        std::memset(t.bbt.get(), 0xFF, size_t{m_BbtPages} * s);
    }
    if (m_image_blocks > n) ExcErrorMsg(553, __LINE__, kFile, "Image blks exceed device blks");
    GeometryCheck();
    if (m_pSpecialMark == nullptr) SpecialMarkBuild();
}

void BBMgr_Motorola_NAND::GeometryCheck() {
    const uint32_t n = m_dev_blocks, img = m_image_blocks, k = m_blk_bad_max, d = DataBytes();
    if (int64_t{img} < int64_t{k} + kSlots)
        BBErrorRaise(553, __LINE__, kFile,
                     "Image of %u blocks is too small for the %u table blocks below its last %u blocks", img, kSlots,
                     k);
    const uint32_t pool = PoolStart();
    if (img > pool && img < n)
        BBErrorRaise(553, __LINE__, kFile,
                     "Image of %u blocks on a %u-block device: image must cover the device or end below block %u", img,
                     n, pool);
    const uint32_t sectors = d / 512;
    const uint32_t codes = m_dev_word_size == 2 ? 6 * ((sectors + 1) / 2) : 3 * sectors;
    const uint32_t need = kEccSpareFrom + codes + m_MarkerLen;
    if (need > m_spare_sz_bytes)
        BBErrorRaise(553, __LINE__, kFile, "Sector codes and table tag need %u spare bytes, the page has %u", need,
                     m_spare_sz_bytes);
    if (uint64_t{m_BbmPages} * d < 2ull * n)
        BBErrorRaise(553, __LINE__, kFile, "A BBM table of %u pages of %u bytes cannot hold %u blocks", m_BbmPages, d,
                     n);
}

void BBMgr_Motorola_NAND::SpecialMarkBuild() {
    uint32_t offset = 0, valid = 0, masks = 0;
    m_flashapi_p->SFValueGet(kMarkerOffset, &offset);
    m_flashapi_p->SFValueGet(kMarkValid, &valid);
    m_flashapi_p->SFValueGet(kMarkMasks, &masks);
    if (valid != 0 && offset >= kMarkCodes - 1)
        BBErrorRaise(553, __LINE__, kFile, "%s %u is at or past the special mark's end code at entry %u", kMarkerOffset,
                     offset, kMarkCodes - 1);
    uint16_t code;
    uint32_t small_page;  // page size in words that also marks entry 5
    if (m_dev_word_size == 1) {
        code = SPBM_LOW_BYTE_ANY;
        small_page = 512;
    } else if (m_dev_word_size == 2) {
        code = SPBM_WORD_ANY;
        if (valid != 0 && masks == 1) code = SPBM_LOW_BYTE_ANY;
        if (valid != 0 && masks == 2) code = SPBM_HIGH_BYTE_ANY;
        small_page = 256;
    } else {
        ExcErrorMsg(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
        return;
    }
    auto* mark = static_cast<uint16_t*>(SchemeHostAlloc(m_flashapi_p, kMarkCodes * 2, kFile, __LINE__));
    std::fill_n(mark, kMarkCodes, static_cast<uint16_t>(SPBM_SKIP));
    mark[kMarkCodes - 1] = SPBM_END;
    mark[0] = code;
    if (m_page_size == small_page) mark[5] = code;
    if (valid != 0) mark[offset] = code;
    m_pSpecialMark = mark;
}

bool BBMgr_Motorola_NAND::BadBlocksReadNotify() {
    const bool none_left = BadBlockMgr::BadBlocksReadNotify();
    if (!none_left) {
        const uint32_t m = MappedEnd();
        for (uint32_t b = m - kSlots; b < m; ++b) m_flashapi_p->BlockUsageFlagSet(1, b, 1);
        for (uint32_t b = m_dev_blocks - m_blk_bad_max; b < m_dev_blocks; ++b) {
            m_flashapi_p->BlockUsageFlagSet(0, b, 1);
            m_flashapi_p->BlockUsageFlagSet(1, b, 0);
        }
        MapTableGenerate();
    }
    m_flashapi_p->BlockUsageCommit();
    return none_left;
}

void BBMgr_Motorola_NAND::MapTableGenerate() {
    if (m_dev_blocks > 8192) ExcErrorMsg(553, __LINE__, kFile, "BBM table is larger than one block");
    const uint32_t s = m_page_sz_bytes;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        TablePair& t = m_TableBuf[d];
        std::memset(t.bbm.get(), 0xFF, size_t{m_BbmPages} * s);
        std::memset(t.bbt.get(), 0xFF, size_t{m_BbtPages} * s);
        BadBlkTable* list = m_pBadBlkTable[d];
        for (uint32_t k = 0; k < m_numBadListed[d]; ++k) {
            const uint32_t b = list[k].bad_blk;
            UPDATE_BBT(b, t.bbt.get());
            if (b <= m_ReserveLimit - 5) {
                const uint32_t r = FindReplacement(b, static_cast<uint16_t>(k), static_cast<int>(d));
                list[k].replace_blk = r;
                UPDATE_BBM(b, t.bbm.get(), r);
            }
        }
    }
}

uint32_t BBMgr_Motorola_NAND::FindReplacement(uint32_t block, uint16_t k, int dut) {
    (void)block;
    uint32_t good = 0;
    for (uint32_t b = PoolStart(); b < m_dev_blocks; ++b)
        if (!DutListed(*this, static_cast<uint32_t>(dut), b) && ++good == uint32_t{k} + 1) return b;
    // At most K blocks are listed, so the pool always has the block.
    ExcErrorMsg(32, __LINE__, kFile, "assert failed: replacement inside the pool");
    return 0xFFFFFFFFu;
}

void BBMgr_Motorola_NAND::UPDATE_BBT(uint32_t block, uint8_t* buffer) {
    const uint32_t d = DataBytes();
    uint32_t byte, bit;
    if (m_dev_word_size == 2) {
        // Bits 2(b mod 8) and up of the big-endian word at 2 * (b / 8).
        const uint32_t pos = 2 * (block % 8);
        byte = 2 * (block / 8) + (pos >= 8 ? 0 : 1);
        bit = pos % 8;
    } else {
        byte = block / 4;
        bit = 2 * (block % 4);
    }
    const uint32_t page = byte / d;
    if (page >= m_BbtPages) ExcErrorMsg(553, __LINE__, kFile, "Bad BBT table");
    buffer[size_t{page} * m_page_sz_bytes + byte % d] &= static_cast<uint8_t>(~(3u << bit));
}

void BBMgr_Motorola_NAND::UPDATE_BBM(uint32_t block, uint8_t* buffer, uint32_t replacement) {
    const uint32_t d = DataBytes();
    const uint32_t byte = 2 * block;
    uint8_t* at = buffer + size_t{byte / d} * m_page_sz_bytes + byte % d;
    const uint32_t v = (replacement - PoolStart()) & 0xFFFFu;
    if (m_dev_word_size == 2)
        PutBE16(at, v);
    else
        PutLE16(at, v);
}

void BBMgr_Motorola_NAND::InsertTableMarker(uint32_t block, uint8_t* page) {
    static constexpr const char* kTags[kSlots] = {BBM1_MARKER, BBM0_MARKER, BBT1_MARKER, BBT0_MARKER, NFI_MARKER};
    const uint32_t slot = MappedEnd() - 1 - block;
    if (slot >= kSlots) return;
    page[DataBytes() + 1] = 0x00;
    std::memcpy(page + m_page_sz_bytes - m_MarkerLen, kTags[slot], m_MarkerLen);
}

void BBMgr_Motorola_NAND::SectorCodesWrite(uint8_t* page) {
    const uint32_t d = DataBytes(), sectors = d / 512;
    uint8_t* spare = page + d;
    std::memset(spare, 0xFF, m_spare_sz_bytes);
    if (m_dev_word_size == 2) {
        // Sectors 2j and 2j + 1 share six bytes from 40 + 6j: e0(s) e1(s)
        // e2(s) e0(t) e1(t) e2(t) with each byte pair exchanged. A lone last
        // sector leaves its partner's bytes FF.
        static constexpr uint32_t kPos[2][3] = {{1, 0, 3}, {2, 5, 4}};
        for (uint32_t i = 0; i < sectors; ++i) {
            uint8_t e[3];
            ECC_Hamming_3BYTE(page + 512 * i, e, 2);
            for (uint32_t b = 0; b < 3; ++b) spare[kEccSpareFrom + 6 * (i / 2) + kPos[i % 2][b]] = e[b];
        }
    } else {
        for (uint32_t i = 0; i < sectors; ++i) ECC_Hamming_3BYTE(page + 512 * i, spare + kEccSpareFrom + 3 * i, 1);
    }
}

void BBMgr_Motorola_NAND::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    const uint32_t m = MappedEnd();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint32_t p = logical;
        if (logical + kSlots + 1 <= m) {
            const BadBlkTable* list = m_pBadBlkTable[d];
            for (uint32_t k = 0; k < m_numBadListed[d]; ++k)
                if (list[k].bad_blk == logical) {
                    p = list[k].replace_blk;
                    break;
                }
        } else if (logical < m) {
            // Slot j on the (j + 1)-th good block from the top.
            const uint32_t want = m - logical;
            uint32_t good = 0;
            for (p = m_dev_blocks; p-- > 0;)
                if (!DutListed(*this, d, p) && ++good == want) break;
        }
        phys[d] = p;
    }
}

void BBMgr_Motorola_NAND::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                      ImagePageInfo& info) {
    const uint32_t m = MappedEnd();
    if (blk + kSlots < m || blk >= m) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        return;
    }
    if (page >= m_pages_per_block) ExcErrorMsg(40, __LINE__, kFile, nullptr);
    const uint32_t slot = m - 1 - blk;
    const bool bbm = slot < 2;
    const uint32_t pages = bbm ? m_BbmPages : m_BbtPages;
    mode = DATA_MODE_PER_SOCKET;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (page >= pages) {
            data[d] = m_pBlankPage.get();
            continue;
        }
        uint8_t* p = (bbm ? m_TableBuf[d].bbm : m_TableBuf[d].bbt).get() + size_t{page} * m_page_sz_bytes;
        SectorCodesWrite(p);
        if (page == 0) InsertTableMarker(blk, p);
        data[d] = p;
    }
}

constexpr BBSchemeInfo kScheme{174, "Motorola NAND", kFile, &BBMgr_Motorola_NAND::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);

}  // namespace
