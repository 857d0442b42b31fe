// Scheme 208 ("FlashFX Pro 3.3 with BCM5892"): scheme 206's layout
// (BBMgr_Datalight_v33.h); the header pages also carry a spare signature
// (42 64 D9 12 0F at spare byte 0 on 512-byte pages, 0F 42 64 D9 12 at
// spare byte 1 on 2048-byte pages), the complemented NANDCalcSwEcc of every
// data sector at "ECC store from" + 3s, and a 2-byte code of the signature
// after them. Built in the 8-bit layout; a 16-bit bus gets the page with its
// pairs exchanged.
//
// Mend: a page size other than 512 or 2048 bytes, or a spare area too short
// for the signature and the codes at their default place, is refused at
// Initialize ("Page size note supported yet!\n" or 553 stating the numbers)
// instead of when the first header page is asked.
#include <algorithm>
#include <cstring>

#include "BBMgr_Datalight_v33.h"
#include "DatalightBlockMapPage.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_Datalight_v33_BCM5892";

struct SignatureLayout {
    uint32_t data_bytes;
    uint32_t at;      // first spare byte of the signature
    uint32_t length;  // spare bytes covered by the signature code
    uint8_t bytes[5];
};
constexpr SignatureLayout kSignatures[] = {
    {512, 0, 8, {0x42, 0x64, 0xD9, 0x12, 0x0F}},
    {2048, 1, 32, {0x0F, 0x42, 0x64, 0xD9, 0x12}},
};

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33 {
public:
    using BBMgrDatalight_v33::BBMgrDatalight_v33;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgrDatalight_v33_BCM5892>(p, 0); }

    void Initialize() override {
        BBMgrDatalight_v33::Initialize();
        const uint32_t d = m_mainarea_sz_bytes, s = m_spare_sz_bytes, n = d / 512;
        m_sig = nullptr;
        for (const SignatureLayout& l : kSignatures)
            if (l.data_bytes == d) m_sig = &l;
        if (m_sig == nullptr) ExcErrorMsg(553, __LINE__, kFile, "Page size note supported yet!\n");
        m_EccStoreFrom = d == 512 ? 8 : 32;
        if (m_EccStoreFrom + 3 * n + 2 > s || m_sig->length > s)
            BBErrorRaise(553, __LINE__, kFile, "Header page codes need %u spare bytes, the page has %u",
                         std::max<uint32_t>(m_EccStoreFrom + 3 * n + 2, m_sig->length), s);
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet("ECC store from", &v)) {
            if (uint64_t{v} + 3 * n + 2 <= s)
                m_EccStoreFrom = static_cast<uint16_t>(v);
            else
                SchemePostf(m_flashapi_p, "WARNNING! The value %u of [ECC store from] is invalid, max #%u allowed\n",
                            v, s - 3 * n - 2);
        }
        SchemePostf(m_flashapi_p, "ECC result store from #%u byte of spare area, 0 based.\n", m_EccStoreFrom);
    }

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        BBMgrDatalight_v33::PageDataGet(blk, page, mode, data, info);
        if (!IsHeaderPage(blk, page)) return;
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) AddSpareCodes(data[d]);
    }

protected:
    const char* FileName() const override { return kFile; }

private:
    void AddSpareCodes(uint8_t* page) {
        const uint32_t dbytes = m_mainarea_sz_bytes, n = dbytes / 512, e0 = m_EccStoreFrom;
        uint8_t* spare = page + dbytes;
        if (m_dev_word_size == 2) dlbmp::SwapPairs(page, m_full_page_bytes);
        std::memcpy(spare + m_sig->at, m_sig->bytes, sizeof m_sig->bytes);
        for (uint32_t s = 0; s < n; ++s) {
            const uint32_t e = ~NANDCalcSwEcc(page + 512 * s, 512);
            spare[e0 + 3 * s] = static_cast<uint8_t>(e);
            spare[e0 + 3 * s + 1] = static_cast<uint8_t>(e >> 8);
            spare[e0 + 3 * s + 2] = static_cast<uint8_t>(e >> 16);
        }
        uint8_t sector[512];
        std::memset(sector, 0xFF, sizeof sector);
        std::memcpy(sector, spare, m_sig->length);
        const uint32_t e = ~NANDCalcSwEcc(sector, 512);
        spare[e0 + 3 * n] = static_cast<uint8_t>(e);
        spare[e0 + 3 * n + 1] = static_cast<uint8_t>(((e >> 8) & 0xFFu) >> 4 | ((e >> 16) & 0xFFu) << 4);
        if (m_dev_word_size == 2) dlbmp::SwapPairs(page, m_full_page_bytes);
    }

    uint16_t m_EccStoreFrom = 32;
    const SignatureLayout* m_sig = nullptr;
};

constexpr BBSchemeInfo kScheme{208, "FlashFX Pro 3.3 with BCM5892", kFile, &BBMgrDatalight_v33_BCM5892::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);

}  // namespace
