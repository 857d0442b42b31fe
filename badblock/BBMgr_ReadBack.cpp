// BBM_ReadBack (ID 140): for jobs that read chips back into an image. No bad
// block is skipped: a window of chip blocks is read either into the same
// image blocks or moved down to image block 0, and the pages of listed bad
// blocks are left out (null) unless "BBM RB: Read Bad Blocks" is set. The
// same window applies to program and verify. Optionally names a special
// bad-block mark position. No socket is ever failed for its bad blocks.
// Writes nothing of its own.
//
// Mend: after the settings the window is clamped to the blocks walked (the
// device when moving, min(device, image) in place), so a start without a
// count cannot reach past the last block; PageDataGetRead refuses (error 40)
// a page that starts before the host's window as well as one that ends
// beyond it; a mark style other than the codes 1 to 6 is refused with 553
// (it would make a list that examines no position); a host allocation that
// answers null raises 553.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "BadBlockMgr.h"
#include "SchemeSupport.h"
#include "SkipVariantRules.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_ReadBack";
constexpr const char* kReadBad = "BBM RB: Read Bad Blocks";
constexpr const char* kMove = "BBM RB: Move Read Blocks";
constexpr const char* kFrom = "BBM RB: Read Chip Blocks From";
constexpr const char* kTotal = "BBM RB: Total Read Blocks";
constexpr const char* kStyle = "BBM RB: BB Mark Style";
constexpr const char* kLocation = "BBM RB: BB Mark Location";
}  // namespace

class BBMgr_ReadBack : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_ReadBack>(p, 0); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override { return false; }
    int HasSpecialBBmark() override { return m_default_mark ? 0 : 1; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    ~BBMgr_ReadBack() override;

    uint8_t m_read_bad_blocks = 0;
    uint8_t m_move_read_blocks = 0;
    uint32_t m_read_start = 0;
    uint32_t m_read_count = 0;
    uint8_t m_default_mark = 1;
    uint16_t* m_special_bb_mark_p = nullptr;

private:
    std::optional<uint32_t> Setting(const char* name);
    void MarkSettingsRead();
    bool ListedOnAnyDut(uint32_t chip_block, uint32_t* dut);
    skiprules::ReadBackWindow Window() const { return {m_read_start, m_read_count}; }
};

namespace {
constexpr BBSchemeInfo kScheme{140, "BBM_ReadBack", kFile, &BBMgr_ReadBack::Construct};
}  // namespace

std::optional<uint32_t> BBMgr_ReadBack::Setting(const char* name) {
    uint32_t v = 0;
    if (!m_flashapi_p->SFValueGet(name, &v)) return std::nullopt;
    return v;
}

void BBMgr_ReadBack::Initialize() {
    const std::string bang(58, '!');
    m_flashapi_p->Post2EvtLog("BBMgr_ReadBack::Initialize()\n");
    m_flashapi_p->Post2EvtLog(("\n" + bang + "\n").c_str());
    m_flashapi_p->Post2EvtLog("This BBM can only be used for 'Load Master' or 'Read Job'\n");
    m_flashapi_p->Post2EvtLog("If you machine get dead while read or verify, Please ask Halvern Algo Engineer\n");
    m_flashapi_p->Post2EvtLog(
        "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n");
    m_flashapi_p->Post2EvtLog("\nAnd, it's prefered to close the 'partial download' feature\n");
    m_flashapi_p->Post2EvtLog((bang + "\n\n").c_str());

    BadBlockMgr::Initialize();

    m_read_bad_blocks = 0;
    m_move_read_blocks = 0;
    m_default_mark = 1;
    if (auto v = Setting(kReadBad)) m_read_bad_blocks = *v != 0;
    if (auto v = Setting(kMove)) m_move_read_blocks = *v != 0;
    const std::optional<uint32_t> from = Setting(kFrom);
    const std::optional<uint32_t> total = Setting(kTotal);
    const skiprules::ReadBackWindow w =
        skiprules::ReadBackWindowGet(m_dev_blocks, m_image_blocks, m_move_read_blocks != 0, from, total);
    m_read_start = w.start;
    m_read_count = w.count;
    MarkSettingsRead();

    m_flashapi_p->Post2EvtLog("\nAccording the default settings and/or the special feature settings, \n");
    m_flashapi_p->Post2EvtLog("This BBM will work as below information: \n");
    if (m_read_bad_blocks) {
        m_flashapi_p->Post2EvtLog("As enabled to read the bad block, Please pay attention to the below settings:\n");
        m_flashapi_p->Post2EvtLog(
            "___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
        m_flashapi_p->Post2EvtLog("___2nd, Verify may have errors because of the error-bits;\n\n");
    }
    const int first = static_cast<int>(m_read_start);
    const int last = static_cast<int>(m_read_start + m_read_count - 1);
    SchemePostf(m_flashapi_p,
                "Only blocks #%dth ~ #%dth of the chip will be read and other location of the image file is "
                "meaningless\n",
                first, last);
    if (m_move_read_blocks)
        SchemePostf(m_flashapi_p,
                    "#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of the image file.\n", first,
                    last, static_cast<int>(m_read_count - 1));
    else
        SchemePostf(m_flashapi_p,
                    "#%dth ~ #%dth blocks of the chip will located at the same location of the image file.\n", first,
                    last);
    m_flashapi_p->Post2EvtLog(
        "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n");
}

void BBMgr_ReadBack::MarkSettingsRead() {
    const std::optional<uint32_t> style = Setting(kStyle);
    if (!style) return;
    m_default_mark = *style == 0;
    if (*style == 0) return;
    const std::optional<uint32_t> loc = Setting(kLocation);
    if (!loc) {
        ExcErrorMsg(553, __LINE__, kFile, "'BBM RB: BB Mark Location' missed");
        return;
    }
    if (*loc >= m_spare_size) {
        ExcErrorMsg(553, __LINE__, kFile, "'BBM RB: BB Mark Location' has bad value");
        return;
    }
    if (*style > SPBM_HIGH_BYTE_ALL) {
        ExcErrorMsg(553, __LINE__, kFile, "'BBM RB: BB Mark Style' has bad value");
        return;
    }
    // Entries 0 .. loc - 1 skip, loc carries the style, loc + 1 .. spare words end.
    const uint32_t entries = m_spare_size + 10;  // m_spare_size * 2 + 20 bytes
    if (m_special_bb_mark_p) m_flashapi_p->HostMemoryFree(m_special_bb_mark_p);
    m_special_bb_mark_p = nullptr;
    const uint32_t at = *loc;
    m_special_bb_mark_p =
        MarkListBuild(m_flashapi_p, entries, at + 1, &at, 1, static_cast<uint16_t>(*style), kFile, __LINE__);
    SchemePostf(m_flashapi_p, "BB mark located at #%dth of spare area, style is 0x%X\n", static_cast<int>(at),
                static_cast<unsigned>(*style));
}

bool BBMgr_ReadBack::ListedOnAnyDut(uint32_t chip_block, uint32_t* dut) {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
        if (DutListed(*this, d, chip_block)) {
            *dut = d;
            return true;
        }
    return false;
}

void BBMgr_ReadBack::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = skiprules::ReadBackChipBlock(Window(), m_move_read_blocks != 0, logical);
        if (!m_read_bad_blocks && DutListed(*this, d, phys[d]))
            plat::dbgprintf("BlockNumTranslate Bad block at dut #%d, block #%d\n", static_cast<int>(d),
                            static_cast<int>(logical));
    }
}

uint32_t BBMgr_ReadBack::NumBlocksProgGet() {
    return m_move_read_blocks ? m_read_count : std::min(m_dev_blocks, m_image_blocks);
}

void BBMgr_ReadBack::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    mode = DATA_MODE_COMMON;
    uint8_t* p = nullptr;
    PageDataGetRead(blk, page, p, info);
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = p;
}

void BBMgr_ReadBack::PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
    data = WindowPage(info, (static_cast<uint64_t>(blk) * m_pages_per_block + page) * m_page_sz_bytes, m_page_sz_bytes,
                      kFile);
    const bool move = m_move_read_blocks != 0;
    if (!skiprules::ReadBackInWindow(Window(), move, blk)) {
        data = nullptr;
        if (page == 0)
            plat::dbgprintf(
                move ? "PageDataGetRead Block #%d over range B\n" : "PageDataGetRead Block #%d over range A\n",
                static_cast<int>(blk));
        return;
    }
    uint32_t dut = 0;
    if (!m_read_bad_blocks && data && ListedOnAnyDut(skiprules::ReadBackChipBlock(Window(), move, blk), &dut)) {
        data = nullptr;
        if (page == 0)
            plat::dbgprintf("PageDataGetRead Bad block at dut #%d, block #%d\n", static_cast<int>(dut),
                            static_cast<int>(blk));
    }
}

BBMgr_ReadBack::~BBMgr_ReadBack() {
    plat::dbgprintf("BBMgr_ReadBack: dtor\n");
    if (m_special_bb_mark_p) m_flashapi_p->HostMemoryFree(m_special_bb_mark_p);
    m_special_bb_mark_p = nullptr;
}

namespace {
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
