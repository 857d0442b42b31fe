// QMP with Special BB Mark (ID 219): the QMP partition model of ID 26 (its
// errors carry ID 26's file name) whose factory bad-block mark sits in the
// main area of chosen pages: the engine's page-check detection asks, page by
// page, which data words to compare with the erased value, and the scheme
// folds the DUTs whose mark words differ into a per-block table. A block is
// bad on a DUT when any mark byte on any examined page is not 0xFF there.
// The special mark table of ID 26 is still built and answered.
#include <algorithm>
#include <cstdio>
#include <new>

#include "LM_Phapi.h"
#include "platform.h"
#include "schemes/partition/BBMgr_QualcommMPF.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_QMPwithSpecialBBM";
}  // namespace

class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_spBBM(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                    uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                    uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                    uint32_t mark_offset)
        : BBMgr_QualcommMPF(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                            width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
        plat::dbgprintf("BBMgr_QMP_spBBM construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_QMP_spBBM>(p, 0); }

    void Initialize() override;
    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override {
        if (m_BBTable) std::fill(m_BBTable, m_BBTable + m_dev_blocks, uint8_t{0});
        return 1;
    }
    int BB_MarkQueryPage(int idx, int blk, int& page, uint16_t* expected, uint16_t* mask) override;
    uint16_t BB_MarkAnalyzePageResult(int idx, int blk, uint16_t* result) override;
    int BB_MarkGetNumPages(int) override { return m_BBMPageCount; }
    int BB_GetBadBlockInfo(uint8_t* info) override {
        if (!info || !m_BBTable) return 0;
        std::copy(m_BBTable, m_BBTable + m_dev_blocks, info);
        return 1;
    }
    ~BBMgr_QMP_spBBM() override {
        plat::dbgprintf("BBMgr_QMP_spBBM Destruct()\n");
        delete[] m_BBTable;
        m_BBTable = nullptr;
    }

    uint8_t* m_BBTable = nullptr;  // per block: bit d = the mark showed the block bad on DUT d
    uint16_t m_BBMFirstPage = 0;   // first examined page of each block
    uint16_t m_BBMPageCount = 2;   // consecutive pages examined
    uint16_t m_BBMMainPos = 0;     // first mark word (byte on x8, 16-bit word on x16)
    uint16_t m_BBMMainBytes = 0;   // mark bytes

private:
    // Mark words of a page: x8 one per mark byte, x16 one per byte pair.
    uint32_t MarkWords() const { return m_dev_word_size == 1 ? m_BBMMainBytes : (m_BBMMainBytes + 1u) / 2; }
    void WidthCheck() const {
        if (m_dev_word_size != 1 && m_dev_word_size != 2)
            ExcErrorMsg(553, __LINE__, kFile, "DEVICE WIDTH not supported!\n");
    }
};

void BBMgr_QMP_spBBM::Initialize() {
    plat::dbgprintf("BBMgr_QMP_spBBM Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
    if (!m_BBTable) {
        m_BBTable = new (std::nothrow) uint8_t[m_dev_blocks];
        if (!m_BBTable) ExcErrorMsg(553, __LINE__, kFile, "Not Enough Available Memory., NULL == m_BBTable\n");
    }
    // Each bound is tested against the values already taken; an absent or
    // out-of-bound setting leaves its default.
    m_BBMFirstPage = 0;
    m_BBMPageCount = 2;
    m_BBMMainPos = 0;
    m_BBMMainBytes = static_cast<uint16_t>(m_dev_word_size);
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("BBM location Page within Block", &v) && v < m_pages_per_block)
        m_BBMFirstPage = static_cast<uint16_t>(v);
    if (m_flashapi_p->SFValueGet("BBM location Pages", &v) && v <= m_pages_per_block - m_BBMFirstPage)
        m_BBMPageCount = static_cast<uint16_t>(v);
    if (m_flashapi_p->SFValueGet("BBM location in Main Area", &v) && v < m_page_words)
        m_BBMMainPos = static_cast<uint16_t>(v);
    if (m_flashapi_p->SFValueGet("BBM bytes in Main Area", &v) &&
        uint64_t{v} <= uint64_t{m_page_words - m_BBMMainPos} * m_dev_word_size)
        m_BBMMainBytes = static_cast<uint16_t>(v);

    char line[160];
    m_flashapi_p->Post2EvtLog("If use the BBM specified BBM detection, then:\n");
    std::snprintf(line, sizeof line,
                  "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
                  m_BBMMainPos, m_BBMMainBytes);
    m_flashapi_p->Post2EvtLog(line);
    std::snprintf(line, sizeof line, "In page #%d to #%d, (0 based) of each block\n", m_BBMFirstPage,
                  m_BBMFirstPage + m_BBMPageCount - 1);
    m_flashapi_p->Post2EvtLog(line);
    m_flashapi_p->Post2EvtLog("----------------------------------------------\n");
}

int BBMgr_QMP_spBBM::BB_MarkQueryPage(int idx, int, int& page, uint16_t* expected, uint16_t* mask) {
    WidthCheck();
    page = m_BBMFirstPage + idx;
    // Every data word erased, every bit left out of the compare but the mark's.
    std::fill(expected, expected + m_page_words, uint16_t{0xFFFF});
    std::fill(mask, mask + m_page_words, uint16_t{0xFFFF});
    const uint32_t words = MarkWords();
    for (uint32_t w = 0; w < words; ++w) {
        const bool low_only = m_dev_word_size == 1 || (w == words - 1 && (m_BBMMainBytes & 1));
        mask[m_BBMMainPos + w] = low_only ? 0xFF00 : 0x0000;
    }
    return 1;
}

uint16_t BBMgr_QMP_spBBM::BB_MarkAnalyzePageResult(int, int blk, uint16_t* result) {
    WidthCheck();
    uint16_t duts = 0;
    const uint32_t words = MarkWords();
    for (uint32_t w = 0; w < words; ++w) duts |= result[m_BBMMainPos + w];
    duts &= 0xF;
    if (m_BBTable && blk >= 0 && static_cast<uint32_t>(blk) < m_dev_blocks) m_BBTable[blk] |= static_cast<uint8_t>(duts);
    return duts;
}

namespace {
constexpr BBSchemeInfo kScheme{219, "QMP with Special BB Mark", kFile, &BBMgr_QMP_spBBM::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
