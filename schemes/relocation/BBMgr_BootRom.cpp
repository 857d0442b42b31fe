// Boot Rom (ID 225): the relocation table of RelocationTablePage.h in block
// 0's last page, protected by the 30-byte BCH code of CalBootRomEcc over the
// page's first 2080 bytes (data and spare bytes 0 to 31), stored at spare
// bytes 32 to 61 last byte first. Every image block keeps its number; each
// listed bad block of a DUT is replaced from a reserve of R blocks, S to
// E - 1, counted downwards from E - 1 or upwards from S.
//
// Kept as the target expects: the program list always loses the device's
// last R blocks, wherever S and E lie; "Reserved block direction" 1 alone
// is downward; the 0xFFFF rule uses E - R; an upward replacement past the
// device end raises 40 when it is translated.
//
// Mend: a table that does not fit the page's data area (4 + 4R bytes above
// it) is refused at Initialize (553 "No Enough space for the BB table\n"),
// as is a page too short for the code's 2080 bytes.
// Mend: at power-up a socket whose replacement lies below the blocks
// programmed and in the host's program list (a reserve inside the image)
// fails alone, instead of having image blocks overwritten.
// Decision: a failed socket keeps no table: its translation is the identity
// and it gets no table page (null pointer).
#include <cstdio>

#include "BBBch.h"
#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "RelocationSockets.h"
#include "RelocationTablePage.h"
#include "SchemeSupport.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_BootRom";
constexpr const char* kReservedSetting = "RBA area: Number of blocks";
constexpr const char* kDirectionSetting = "Reserved block direction";
constexpr const char* kStartSetting = "RBA area: Start block";
constexpr uint32_t kEccSpareOffset = 32;  // spare bytes 32 to 61
}  // namespace

class BBMgr_BootRom : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_BootRom>(p, 0); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
    uint32_t NumBlocksProgGet() override {
        return RelocationBlocksProg(m_image_blocks, m_dev_blocks, m_reserved_blocks);
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_BootRom() override;
    // Added slot: the replacement of a listed bad block, else the block
    // itself; a result at or past the device raises 40 on every DUT.
    // `start` is not used.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);

private:
    // True when DUT d's replacements put a block inside the programmed
    // image: the socket is then failed with its line.
    bool ReplacementInImage(uint32_t d, uint32_t n, bool& none_left);

    uint32_t m_reserved_blocks = m_dev_blocks * 2 / 100;          // R
    uint32_t m_reserve_start = m_dev_blocks - m_reserved_blocks;  // S
    uint32_t m_reserve_end = m_dev_blocks;                        // E, one past the reserve
    uint8_t m_reserve_downward = 1;                               // 1: from E - 1 down; 0: from S up
    uint8_t m_update_ecc = 1;                                     // the table page carries the code
    RelocationSockets m_sockets;  // replacements and table pages (m_page_sz_bytes) per DUT
};

BBMgr_BootRom::~BBMgr_BootRom() {
    m_sockets.Release(m_flashapi_p);
    plat::dbgprintf("BBMgr_BootRom: dtor\n");
}

void BBMgr_BootRom::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI* api = m_flashapi_p;
    if (m_spare_sz_bytes != 64 || m_page_sz_bytes < kBootRomEccDataBytes)
        ExcErrorMsg(553, __LINE__, kFile, "Only Large page devices supportted by this BBM now");

    m_reserved_blocks =
        RequiredSetting(api, kReservedSetting, "Missed Special Feature 'RBA area: Number of blocks'", kFile, __LINE__);
    if (m_reserved_blocks > m_dev_blocks)
        ExcErrorMsg(553, __LINE__, kFile, "the value of 'RBA area: Number of blocks' is over range!");
    if (RelocationTableBytes(m_reserved_blocks) > m_mainarea_sz_bytes)
        ExcErrorMsg(553, __LINE__, kFile, "No Enough space for the BB table\n");

    uint32_t v = 0;
    if (api->SFValueGet(kDirectionSetting, &v)) m_reserve_downward = v == 1;
    v = m_reserve_end - m_reserved_blocks;
    api->SFValueGet(kStartSetting, &v);
    m_reserve_start = v;
    if (uint64_t{m_reserve_start} + m_reserved_blocks < m_dev_blocks)
        m_reserve_end = m_reserve_start + m_reserved_blocks;

    // The device's last R blocks leave the program list, wherever S and E lie.
    for (uint32_t b = m_dev_blocks - m_reserved_blocks; b < m_dev_blocks; ++b) api->BlockUsageFlagSet(1, b, 0);
    api->BlockUsageCommit();

    m_sockets.Allocate(api, m_reserved_blocks, m_page_sz_bytes, kFile, __LINE__);
}

void BBMgr_BootRom::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    (void)start;
    m_sockets.Translate(*this, logical, phys, kFile);
}

bool BBMgr_BootRom::ReplacementInImage(uint32_t d, uint32_t n, bool& none_left) {
    const uint32_t programmed = NumBlocksProgGet();
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t x = m_sockets.Replacements(d)[j];
        if (x >= programmed || !m_flashapi_p->BlockUsageFlagGet(1, x)) continue;
        char line[120];
        std::snprintf(line, sizeof line, "Replacement block %u lies in the image on DUT%u \n", x,
                      SocketNumChange(d + 1));
        none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
        return true;
    }
    return false;
}

bool BBMgr_BootRom::BadBlocksReadNotify() {
    m_sockets.Reset();
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) ExcErrorMsg(553, __LINE__, kFile, "Not Supportted A\n");
    bool none_left = false;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint32_t* blocks = nullptr;
        const uint32_t n = GetBadBlockTable(d, &blocks);
        if (RelocationSockets::TooMany(m_flashapi_p, d, n, m_reserved_blocks, none_left)) continue;
        uint32_t* repl = m_sockets.Replacements(d);
        if (m_reserve_downward)
            RelocationReplacements(blocks, n, m_reserve_end, repl);
        else
            RelocationReplacementsUp(blocks, n, m_reserve_start, repl);
        if (ReplacementInImage(d, n, none_left)) continue;
        RelocationTableBuild(m_sockets.Page(d), m_page_sz_bytes, blocks, repl, n, m_reserved_blocks, m_reserve_end,
                             m_dev_word_size);
        m_sockets.Keep(d, n);
    }
    return none_left;
}

void BBMgr_BootRom::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                ImagePageInfo& info) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_block) ExcErrorMsg(40, __LINE__, kFile, nullptr);
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (blk != 0 || page != m_pages_per_block - 1) return;
    const uint32_t head = static_cast<uint32_t>(RelocationTableBytes(m_reserved_blocks));
    mode = DATA_MODE_PER_SOCKET;
    m_sockets.HandOut(data[0], head, m_page_sz_bytes, data);
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint8_t* buf = data[d];
        if (!buf || !m_update_ecc) continue;
        uint8_t ecc[kBootRomEccBytes];
        CalBootRomEcc(buf, ecc);
        // Last code byte first; on a 16-bit bus each byte pair exchanged.
        const uint32_t pair = m_dev_word_size == 2 ? 1u : 0u;
        uint8_t* at = buf + m_mainarea_sz_bytes + kEccSpareOffset;
        for (uint32_t k = 0; k < kBootRomEccBytes; ++k) at[k] = ecc[kBootRomEccBytes - 1 - (k ^ pair)];
    }
}

namespace {
constexpr BBSchemeInfo kScheme{225, "Boot Rom", kFile, &BBMgr_BootRom::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
