// Scheme 212 ("FlashFX Pro 4.1 with OMAP"): the layout and pages of scheme
// 76 (BBMgr_Datalight_v3.h) with spare byte 3 of page 0 of both map blocks
// set to 0x00 (in the 8-bit layout; buffer byte 2 on a 16-bit bus), and the
// chip's on-die ECC expected on every block from "OMAP ECC Block Cnt" on.
// "ECC store from" is only reported.
#include "BBMgr_Datalight_v3.h"
#include "SchemeSupport.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_Datalight_v41_OMAP";

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
public:
    using BBMgrDatalight_v3::BBMgrDatalight_v3;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgrDatalight_v41_OMAP>(p, 0); }

    void Initialize() override {
        BBMgrDatalight_v3::Initialize();
        uint32_t v = 0;
        m_omap_ecc_block_cnt = 4;
        if (m_flashapi_p->SFValueGet("OMAP ECC Block Cnt", &v)) m_omap_ecc_block_cnt = static_cast<int32_t>(v);
        m_EccStoreFrom = 2;
        if (m_flashapi_p->SFValueGet("ECC store from", &v)) {
            const int64_t limit = int64_t{m_spare_sz_bytes} - 3 * int64_t{m_mainarea_sz_bytes / 512};
            if (int64_t{v} < limit)
                m_EccStoreFrom = static_cast<uint16_t>(v);
            else
                SchemePostf(m_flashapi_p, "WARNNING! The value %u of [ECC store from] is invalid, max #%lld allowed\n",
                            v, static_cast<long long>(limit - 1));
        }
        SchemePostf(m_flashapi_p, "OMAP ECC result store from #%u byte of spare area, 0 based.\n", m_EccStoreFrom);
    }

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        BBMgrDatalight_v3::PageDataGet(blk, page, mode, data, info);
        if (!IsMapPage(blk, page)) return;
        // Spare byte 3 of the 8-bit layout: its place after the pair exchange.
        const uint32_t at = m_mainarea_sz_bytes + (m_dev_word_size == 2 ? 2u : 3u);
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d][at] = 0x00;
    }

    uint8_t QueryExpOnChipECCState(int block) override { return block < m_omap_ecc_block_cnt ? 0 : 15; }

protected:
    const char* FileName() const override { return kFile; }

private:
    int32_t m_omap_ecc_block_cnt = 4;
    uint16_t m_EccStoreFrom = 2;
};

constexpr BBSchemeInfo kScheme{212, "FlashFX Pro 4.1 with OMAP", kFile, &BBMgrDatalight_v41_OMAP::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);

}  // namespace
