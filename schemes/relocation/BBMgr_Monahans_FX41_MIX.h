// BBMgr_Monahans_FX41_MIX (ID 236): the device split between the
// relocation-table scheme (ID 108) on the whole device and the FlashFX Pro
// 4.1 scheme (ID 210) on the blocks from m up to the reserve at the device
// end. See the scheme file for the routing.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

class BBMgr_Monahans_FX41_MIX : public BadBlockMgr {
public:
    static constexpr uint32_t kDefaultMonahansBlocks = 6;  // m

    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Monahans_FX41_MIX>(p, 0); }
    // Builds the registered scheme `id` with `params`, after posting its
    // "Bad blocking scheme = " line.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    int ReportBadBlock(uint16_t dut_mask, uint32_t block) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    uint8_t QueryExpOnChipECCState(int block) override {
        return static_cast<uint32_t>(block) < m_monahans_blocks ? 0 : 15;
    }
    ~BBMgr_Monahans_FX41_MIX() override;

private:
    // The composite's own construction record, with B's device and image.
    BB_SCHEME_PARAMS Record(uint32_t dev_blocks, uint32_t image_blocks) const;
    // First composite block of B's two block-map blocks.
    uint32_t MapBlock();
    // The sub-schemes; a call that finds one missing (an Initialize that
    // stopped before building it) raises 553.
    BadBlockMgr& A() const;
    BadBlockMgr& B() const;

    BadBlockMgr* m_monahans_p = nullptr;  // A, ID 108
    BadBlockMgr* m_fx41_p = nullptr;      // B, ID 210
    uint32_t m_monahans_blocks = kDefaultMonahansBlocks;      // m
    uint32_t m_reserved_blocks = kDefaultMonahansBlocks - 1;  // r
};
