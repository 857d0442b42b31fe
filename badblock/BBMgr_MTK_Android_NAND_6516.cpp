// MTK Android Nand Writer 6516 (ID 238): the plain skip scheme with one
// logical block more; that extra block (logical NumBlocksProgGet() - 1) goes
// to the last device block of every socket, where the target's re-mark
// mechanism reads it:
//   pages 0, 1, P - 4, P - 2  notice page, common to all sockets: the text
//                             "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!" and
//                             its zero from byte 0, 0x00 at byte
//                             2 * (M / 2 + "BB: mark position"), 0xFF elsewhere;
//                             a 16-bit bus swaps bytes 0..41 in pairs
//   page P - 1                the socket's listed bad blocks, 32-bit
//                             big-endian words from byte 0, then 0x00
//                             (the image's page until the lists are checked)
//   other pages               0xFF
// The extra block enters the host's program list at Initialize; erase goes
// through the host's erase list. No spare-area code is computed.
//
// Mend: a socket whose last block is bad, or whose last image block would be
// placed on it, is failed in BadBlocksReadNotify (an event-log line,
// SocketFail (READ, 1 << d, 0, 1)) instead of overwriting an image block or
// programming a bad block. An absent "BB: mark position" means 24; a
// position whose byte lies outside the page (32 or more on a 2048 + 64 byte
// page) is refused with 553. A host allocation that answers null raises 553.
#include <cstdio>
#include <cstring>

#include "SchemeSupport.h"
#include "SkipExtraBlock.h"
#include "SkipVariantRules.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MTK_Android_NAND_6516";
constexpr const char* kMarkPosSetting = "BB: mark position";
}  // namespace

class BBMgr_MTK6516 : public SkipExtraBlockScheme {
public:
    using SkipExtraBlockScheme::SkipExtraBlockScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_MTK6516>(p, 0); }

    void Initialize() override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int NeedBBMStyleErase() override { return 1; }
    ~BBMgr_MTK6516() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
    void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) override;

    uint16_t m_last_blk = 0;
    uint8_t m_bSetBBTable = 0;
    uint32_t m_mark_pos = skiprules::kRemarkDefaultMarkPos;
    uint8_t* m_list_page_p[MAX_SOCKET_NUM] = {};
    uint8_t* m_page_p = nullptr;  // the notice and erased pages

private:
    const char* FileName() const override { return kFile; }
    void MarkPositionRead();
};

namespace {
constexpr BBSchemeInfo kScheme{238, "MTK Android Nand Writer 6516", kFile, &BBMgr_MTK6516::Construct};
}  // namespace

void BBMgr_MTK6516::MarkPositionRead() {
    uint32_t v = 0;
    m_mark_pos = skiprules::kRemarkDefaultMarkPos;
    if (m_flashapi_p->SFValueGet(kMarkPosSetting, &v))
        m_mark_pos = v == skiprules::kRemarkMarkPosAlias ? skiprules::kRemarkDefaultMarkPos : v;
    const uint32_t main_half = m_mainarea_sz_bytes / 2;
    const uint32_t limit = m_page_sz_bytes / 2 > main_half ? m_page_sz_bytes / 2 - main_half : 0;
    if (skiprules::RemarkMarkByte(m_mainarea_sz_bytes, m_mark_pos) >= m_page_sz_bytes)
        BBErrorRaise(553, __LINE__, kFile, "Invalid setting for \"%s\": %u (must be below %u)", kMarkPosSetting,
                     m_mark_pos, limit);
    if (m_page_sz_bytes < skiprules::kRemarkNoticeBytes + 1)
        BBErrorRaise(553, __LINE__, kFile, "Page of %u bytes cannot hold the re-mark notice", m_page_sz_bytes);
}

void BBMgr_MTK6516::Initialize() {
    BadBlockMgr::Initialize();
    MarkPositionRead();
    for (uint8_t*& p : m_list_page_p) {
        if (p) continue;
        p = static_cast<uint8_t*>(SchemeHostAlloc(m_flashapi_p, m_page_sz_bytes, kFile, __LINE__));
        std::memset(p, 0x00, m_page_sz_bytes);
    }
    if (!m_page_p) m_page_p = static_cast<uint8_t*>(SchemeHostAlloc(m_flashapi_p, m_page_sz_bytes, kFile, __LINE__));
    m_last_blk = static_cast<uint16_t>(NumBlocksProgGet() - 1);
    m_flashapi_p->BlockUsageFlagSet(1, NumBlocksProgGet() - 1, 1);
    m_flashapi_p->BlockUsageCommit();
    plat::dbgprintf("BBMgr_MTK6516::Initialize\n");
}

void BBMgr_MTK6516::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    if (logical == m_last_blk) {
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_dev_blocks - 1;
        return;
    }
    SkipExtraBlockScheme::BlockNumTranslate(logical, phys, start);
}

void BBMgr_MTK6516::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    // Also for the extra block: its image pages must lie in the image and the window.
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (blk != m_last_blk) return;
    switch (skiprules::RemarkPageKind(page, m_pages_per_block)) {
        case skiprules::RemarkPage::List:
            if (!m_bSetBBTable) return;
            mode = DATA_MODE_PER_SOCKET;
            for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
                uint32_t* blocks = nullptr;
                const uint32_t n = GetBadBlockTable(d, &blocks);
                skiprules::BuildRemarkListPage(blocks, n, m_list_page_p[d], m_page_sz_bytes);
                data[d] = m_list_page_p[d];
            }
            return;
        case skiprules::RemarkPage::Notice:
            skiprules::BuildRemarkNoticePage(m_page_p, m_page_sz_bytes, m_mainarea_sz_bytes, m_mark_pos);
            if (m_dev_word_size == 2) SwapBuff(m_page_p, skiprules::kRemarkNoticeBytes);
            break;
        case skiprules::RemarkPage::Erased:
            std::memset(m_page_p, 0xFF, m_page_sz_bytes);
            break;
    }
    mode = DATA_MODE_COMMON;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_page_p;
}

bool BBMgr_MTK6516::BadBlocksReadNotify() {
    m_bSetBBTable = 0;
    bool none_left = BadBlockMgr::BadBlocksReadNotify();
    const uint16_t active = ActiveDUTMaskGet();
    const uint32_t last = m_dev_blocks - 1;
    char line[96];
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!(active & (1u << d))) continue;
        const int skt = static_cast<int>(SocketNumChange(d + 1));
        if (DutListed(*this, d, last))
            std::snprintf(line, sizeof line, "Re-mark block %d is bad on Skt%d", static_cast<int>(last), skt);
        else if (m_last_blk > 0 && SkipPlace(d, m_last_blk - 1u) >= last)
            std::snprintf(line, sizeof line, "Image reaches re-mark block %d on Skt%d", static_cast<int>(last), skt);
        else
            continue;
        if (SchemeSocketFail(m_flashapi_p, d, line, 0, 1)) none_left = true;
    }
    plat::dbgprintf("MARK = %s\n", skiprules::kRemarkNotice);
    m_bSetBBTable = 1;
    plat::dbgprintf("m_bSetBBTable = %d\n", 1);
    return none_left;
}

BBMgr_MTK6516::~BBMgr_MTK6516() {
    for (uint8_t*& p : m_list_page_p) {
        if (p) m_flashapi_p->HostMemoryFree(p);
        p = nullptr;
    }
    if (m_page_p) m_flashapi_p->HostMemoryFree(m_page_p);
    m_page_p = nullptr;
    plat::dbgprintf("BBMgr_MTK6516: dtor\n");
}

namespace {
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
