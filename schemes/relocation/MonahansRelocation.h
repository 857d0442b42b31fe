// Shared implementation of the relocation-table schemes (IDs 108, 201, 230,
// 233). Every image block keeps its number; each listed bad block of a DUT is
// replaced by a good block taken downwards from N - 1 ("MON: Next Block of
// Reserved Area", default the device end), and page ppb - 1 of block 0
// carries the DUT's relocation table (RelocationTablePage.h) with the image's
// own bytes behind it. The members differ only in what the table page's
// spare area gets when "Spare area" is set, and in the on-chip ECC answer.
//
// Run state per DUT is rebuilt at every power-up, in BadBlocksReadNotify.
//
// Decision: a DUT failed at power-up for too many bad blocks keeps no table;
// its translation is the identity and it gets no table page (null pointer).
// Decision: a bad block for which no good block is left below N keeps the
// replacement 0xFFFFFFFF, which its translation refuses with error 40 (only
// bad blocks at or above the image can be left so).
// Mend: "MON: Next Block of Reserved Area" past the device, or low enough to
// put the reserve (N - R .. N - 1) among the image's blocks, is refused at
// Initialize (553 naming the setting), instead of replacements landing on
// image blocks or past the device.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "RelocationSockets.h"

class MonahansRelocationScheme : public BadBlockMgr {
public:
    // What the table page's spare area gets when "Spare area" is nonzero.
    enum class SpareCode {
        Ecc6Byte,     // ECC_Monahans_6BYTE per sector at spare 40 + 6s
        Ecc2x3Byte,   // ECC_Monahans_2_3BByte per sector at spare 40 + 6s; "ECC Byte Swap Enable"
        OnChip,       // spare 8 + 16s .. 15 + 16s set to 0xFF; on-chip ECC for every block
        OnChipAfter,  // Ecc6Byte when "OMAP ECC Block Cnt" > 0, else OnChip; on-chip ECC from that block on
    };
    struct Descriptor {
        const char* file_name;  // errors carry it
        SpareCode spare;
    };

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    uint8_t QueryExpOnChipECCState(int block) override;
    ~MonahansRelocationScheme() override;
    // Added slot: the replacement of a listed bad block, else the block
    // itself; a result at or past the device raises 40 on every DUT.
    // `start` is not used.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);

    uint32_t ReservedBlocks() const { return m_reserved_blocks; }
    uint32_t NextReservedBlock() const { return m_next_reserved_block; }

protected:
    using BadBlockMgr::BadBlockMgr;
    // The member's constant descriptor; read only after construction.
    virtual const Descriptor& Desc() const = 0;

private:
    // Whether the table page of this job carries the 6-byte code, the paired
    // 3-byte code, 0xFF spare bytes, or the image's spare bytes untouched.
    SpareCode EffectiveSpare() const;
    void SpareFill(uint8_t* page) const;
    void CheckReserve();

    uint32_t m_reserved_blocks = 16;                 // R
    uint32_t m_next_reserved_block = m_dev_blocks;   // N
    uint8_t m_update_ecc = 0;                        // "Spare area" nonzero
    uint8_t m_force_fill_ff = 0;                     // leave pages ppb - 24 .. ppb - 2 of block 0 erased
    uint8_t m_ecc_byte_swap = 0;                     // Ecc2x3Byte only: 16-bit bus keeps the code's byte order
    int32_t m_omap_ecc_block_cnt = 1;                // OnChipAfter only: blocks below it use the 6-byte code
    RelocationSockets m_sockets;  // replacements and table pages (m_page_sz_bytes) per DUT
};
