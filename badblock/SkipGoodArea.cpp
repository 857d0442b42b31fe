// Skip schemes with a bad-free area (see SkipGoodArea.h).
#include "SkipGoodArea.h"

#include "SchemeSupport.h"
#include "platform.h"

void SkipGoodAreaScheme::Initialize() {
    BadBlockMgr::Initialize();
    LargePageOnlyCheck(*this, FileName());
    if (!Desc().area_from_settings) {
        m_good_area_start = Desc().fixed_start;
        m_good_area_size = Desc().fixed_size;
        return;
    }
    m_good_area_start =
        RequiredSetting(m_flashapi_p, m_spec_func_needed_good_blk_start,
                        "Missed Special Feature 'Required good block area: Start block'", FileName(), __LINE__);
    m_good_area_size =
        RequiredSetting(m_flashapi_p, m_spec_func_needed_good_blk_size,
                        "Missed Special Feature 'Required good block area: Number of blocks'", FileName(), __LINE__);
    plat::dbgprintf("RequiredGood Block start=#%d, Number of Required good block=#%d\n",
                    static_cast<int>(m_good_area_start), static_cast<int>(m_good_area_size));
}

bool SkipGoodAreaScheme::InArea(uint32_t block) const {
    return block >= m_good_area_start &&
           static_cast<uint64_t>(block) < static_cast<uint64_t>(m_good_area_start) + m_good_area_size;
}

int SkipGoodAreaScheme::ReportBadBlock(uint16_t dut_mask, uint32_t block) {
    if (!m_initialized) {
        ExcErrorMsg(32, __LINE__, FileName(), "not intialized");
        return 0;
    }
    bool none_left = false;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!(dut_mask & (1u << d))) continue;
        ++m_numBadFound[d];
        if (InArea(block)) {
            plat::dbgprintf("%s ERROR:  badblk#%d found within the block#%d~#%d is not allowed\n", Desc().report_tag,
                            static_cast<int>(block), static_cast<int>(m_good_area_start),
                            static_cast<int>(m_good_area_start + m_good_area_size - 1));
            if (SchemeSocketFail(m_flashapi_p, d, nullptr, block * 4096 + 2048, 0)) none_left = true;
        } else if (m_numBadListed[d] <= m_blk_bad_max) {
            m_pBadBlkTable[d][m_numBadListed[d]++].bad_blk = block;
        }
    }
    return none_left ? 1 : 0;
}
