// Scheme 210 ("Datalight FlashFX Pro 4.1"): the layout and pages of scheme
// 76 (BBMgr_Datalight_v3.h); page 0 of both map blocks also carries a
// block-status byte 0x0F and two copies of a 3-byte Hamming code per
// 512-byte sector (dlbmp::DclEccGenerate, line parities of index bits 0-7
// and the column parities) at spare positions from job settings. A sector
// is written only while its two copies cannot overlap. On a 16-bit bus the
// codes go into the 8-bit layout before the pair exchange, the status byte
// at its position in the exchanged buffer.
#include "BBMgr_Datalight_v3.h"
#include "SchemeSupport.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_Datalight_v41";

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
public:
    using BBMgrDatalight_v3::BBMgrDatalight_v3;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgrDatalight_v41>(p, 0); }

    void Initialize() override {
        BBMgrDatalight_v3::Initialize();
        const uint32_t s = m_spare_sz_bytes;
        uint32_t v = 0;
        m_Ecc1StoreFrom = 12;
        m_Ecc2StoreFrom = 8;
        if (m_flashapi_p->SFValueGet("ECC1 store from", &v) && v + 3 <= s) m_Ecc1StoreFrom = static_cast<uint16_t>(v);
        if (m_flashapi_p->SFValueGet("ECC2 store from", &v) && v + 3 <= s) m_Ecc2StoreFrom = static_cast<uint16_t>(v);
        // Compared unshortened, so a large setting cannot wrap into the spare area.
        m_BlockStatusPos = static_cast<uint16_t>(m_Ecc2StoreFrom - 1);
        if (m_flashapi_p->SFValueGet("Block Status Position", &v)) m_BlockStatusPos = v;
        SchemePostf(m_flashapi_p, "Two copies of ECC result stored from #%u and #%u of spare area, 0 based.\n",
                    m_Ecc1StoreFrom, m_Ecc2StoreFrom);
        if (m_BlockStatusPos < s)
            SchemePostf(m_flashapi_p,
                        "Block Status is stored at #%uth byte of spare area, 0 based. will be updated\n",
                        m_BlockStatusPos);
        if (m_flashapi_p->SFValueGet("Hardware ECC", &v) && v == 1) m_bHardwareEcc = true;
        if (m_flashapi_p->SFValueGet("FlashFX: Header ECC", &v) && v == 0) m_bHeaderEcc = false;
    }

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        BBMgrDatalight_v3::PageDataGet(blk, page, mode, data, info);
        if (!IsMapPage(blk, page) || m_bHardwareEcc || !m_bHeaderEcc) return;
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) AddStatusAndCodes(data[d]);
    }

protected:
    const char* FileName() const override { return kFile; }

private:
    void AddStatusAndCodes(uint8_t* buf) {
        const uint32_t dbytes = m_mainarea_sz_bytes, s = m_spare_sz_bytes;
        uint8_t* spare = buf + dbytes;
        if (m_BlockStatusPos < s) spare[m_BlockStatusPos] = 0x0F;
        if (m_dev_word_size == 2) dlbmp::SwapPairs(buf, m_page_bytes);
        const uint32_t gap = m_Ecc1StoreFrom > m_Ecc2StoreFrom ? m_Ecc1StoreFrom - m_Ecc2StoreFrom
                                                               : m_Ecc2StoreFrom - m_Ecc1StoreFrom;
        for (uint32_t sec = 0; 512 * sec < dbytes && gap >= 3 * sec + 3; ++sec) {
            const uint32_t e = dlbmp::DclEccGenerate(buf + 512 * sec, 512);
            const uint8_t c[3] = {static_cast<uint8_t>(e >> 14), static_cast<uint8_t>(e >> 6),
                                  static_cast<uint8_t>(((e & 0x3Fu) << 2) | 3u)};
            for (uint32_t from : {uint32_t{m_Ecc1StoreFrom}, uint32_t{m_Ecc2StoreFrom}}) {
                const uint32_t at = from + 3 * sec;
                if (at + 3 > s) continue;
                for (uint32_t i = 0; i < 3; ++i) spare[at + i] = c[i];
            }
        }
        if (m_dev_word_size == 2) dlbmp::SwapPairs(buf, m_page_bytes);
    }

    uint16_t m_Ecc1StoreFrom = 12;
    uint16_t m_Ecc2StoreFrom = 8;
    uint32_t m_BlockStatusPos = 7;  // none at the spare size or above
    bool m_bHardwareEcc = false;
    bool m_bHeaderEcc = true;
};

constexpr BBSchemeInfo kScheme{210, "Datalight FlashFX Pro 4.1", kFile, &BBMgrDatalight_v41::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);

}  // namespace
