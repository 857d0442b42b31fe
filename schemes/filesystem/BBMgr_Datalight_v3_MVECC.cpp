// Scheme 142 ("FlashFX Pro 3.0 with MarvelECC"): the layout and pages of
// scheme 76 (BBMgr_Datalight_v3.h), with the map from the top-run builder
// (a lone good block between bad top blocks is given up; listed reserve
// blocks the replacements never reach stay free) and one 6-byte controller
// code per 512-byte data sector at spare bytes 40 + 6s of both map copies.
// On a 16-bit bus the code is taken over the exchanged page and stored with
// its byte pairs exchanged, so the target reads e0 to e5 in order.
//
// Mend: a page whose spare area cannot hold the codes (40 + 6 per sector) is
// refused at Initialize with 553 stating the numbers.
// Mend: a socket whose replacements or map blocks would reach below the
// reserve (given-up blocks are not in the list budget) is failed (READ)
// instead of having image blocks overwritten.
#include <cstdio>
#include <memory>

#include "BBMgr_Datalight_v3.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "schemes/relocation/MonahansEcc.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_Datalight_v3_MVECC";
constexpr uint32_t kEccSpareFrom = 40;
constexpr uint32_t kEccBytes = 6;

uint32_t MarkedEntry(uint32_t block, uint32_t) { return block | dlbmp::kEntryReplaces; }

class BBMgrDatalight_v3MVECC : public BBMgrDatalight_v3 {
public:
    using BBMgrDatalight_v3::BBMgrDatalight_v3;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgrDatalight_v3MVECC>(p, 0); }

    void Initialize() override {
        BBMgrDatalight_v3::Initialize();
        const uint32_t need = kEccSpareFrom + kEccBytes * (m_mainarea_sz_bytes / 512);
        if (need > m_spare_sz_bytes)
            BBErrorRaise(553, __LINE__, kFile, "Sector codes need %u spare bytes, the page has %u", need,
                         m_spare_sz_bytes);
    }

    bool BMPBufferGenerate() override {
        const uint32_t bytes = WorkTableBytes();
        std::unique_ptr<uint32_t[]> table(new uint32_t[bytes / 4]);
        const uint32_t rba = m_dev_blocks - m_usRBABlkAmount;
        m_none_left = false;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            std::fill_n(table.get(), bytes / 4, dlbmp::kEntryFree);
            const dlbmp::SocketList list{m_pBadBlkTable[d], m_numBadListed[d]};
            const dlbmp::TopRunResult r =
                dlbmp::TopRunBuild(list, m_dev_blocks, rba, 0, &MarkedEntry, table.get(), bytes / 4);
            m_BMPPhyBlock[d] = r.lower;
            m_dut_failed[d] = false;
            m_none_left |= BudgetCheck(d, m_dut_failed[d]);
            if (dlbmp::TopRunBelowBound(list, r, m_dev_blocks, rba, 0) && !m_dut_failed[d]) {
                char line[100];
                std::snprintf(line, sizeof line, "Replacement blocks reach below the reserve on DUT%u \n", d + 1);
                m_dut_failed[d] = true;
                m_none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 0);
            }
            WriteCopies(d, table.get());
            for (auto& copy : m_pBMPBuffer[d]) AddSectorCodes(copy.get());
        }
        return m_none_left;
    }

protected:
    const char* FileName() const override { return kFile; }

private:
    void AddSectorCodes(uint8_t* page) {
        const bool wide = m_dev_word_size == 2;
        for (uint32_t s = 0; s < m_mainarea_sz_bytes / 512; ++s) {
            uint8_t e[kEccBytes];
            ECC_Monahans_6BYTE(page + 512 * s, e, static_cast<uint8_t>(m_dev_word_size));
            uint8_t* at = page + m_mainarea_sz_bytes + kEccSpareFrom + kEccBytes * s;
            for (uint32_t i = 0; i < kEccBytes; ++i) at[i] = e[wide ? i ^ 1u : i];
        }
    }
};

constexpr BBSchemeInfo kScheme{142, "FlashFX Pro 3.0 with MarvelECC", kFile, &BBMgrDatalight_v3MVECC::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);

}  // namespace
