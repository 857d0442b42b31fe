// Shared part of the iMX skip schemes (IDs 134, 177, 197).
//
// ImxSkipMapScheme: per-DUT maps (logical -> physical block, m_dev_blocks
// u32 each, host memory, kept for the scheme's life) rebuilt at every
// power-up: logical blocks below N - K (N device blocks, K the maximum listed
// bad blocks) follow the skip rule from block 0 over the whole device, the
// scheme's top blocks follow the top-down rule (BBSkipRule.h), every other
// block holds 0xFFFFFFFF, which the engine answers by addressing the logical
// block itself on that DUT. The program walk covers all N blocks; before the
// first power-up every block holds 0xFFFFFFFF.
//
// ImxBootTableScheme (134, 177): the image's boot table at the start of
// logical block N - 4 is read at Initialize into the host's work space
// (offset 0) and copied per DUT (offset (d + 1) x table bytes) at every
// power-up; BadBlocksReadNotify places the last four logical blocks top-down
// and rewrites each DUT's copy (ImxBootTable.h, then the member's fields and
// codes); pages 0 to boot_pages - 1 of the last four logical blocks are the
// DUT's copy, every other page the image. D = N - K - 4 is the first logical
// block after the data.
#pragma once

#include <cstdint>

#include "BBMgr_Skip.h"
#include "ImxBootTable.h"

class ImxSkipMapScheme : public BBMgr_Skip {
public:
    using BBMgr_Skip::BlockNumTranslate;
    // phys[d] = map[d][logical]; 0xFFFFFFFF for a block past the device.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // N: the image covers the whole device.
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    ~ImxSkipMapScheme() override;

    // DUT d's map (null before Initialize); for tests.
    const uint32_t* BlockMap(uint32_t d) const { return m_pBlockMap[d]; }

protected:
    using BBMgr_Skip::BBMgr_Skip;
    // The file-name literal errors carry.
    virtual const char* FileName() const = 0;

    // Allocates the maps still null (553 "No Enough memory allocated\n"),
    // every entry 0xFFFFFFFF.
    void MapsAllocate();
    // 0xFFFFFFFF everywhere, then the skip rule below N - K, then the
    // top-down rule for logical blocks N - 1 down to N - top_blocks.
    void MapsBuild(uint32_t top_blocks);
    // Whether DUT d is active (LM_Phapi's mask).
    static bool DutActive(uint32_t d);

    uint32_t* m_pBlockMap[MAX_SOCKET_NUM] = {};
};

class ImxBootTableScheme : public ImxSkipMapScheme {
public:
    static constexpr uint32_t kBootBlocks = 4;

    // The default first (window and range checks); pages below boot_pages of
    // the last four blocks: mode 1, DUT d's copy.
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    // The default, then the image's table into the four copies.
    void NewDevicesNotify() override;
    // The default; then the maps and each DUT's copy. Answers the default's
    // verdict.
    bool BadBlocksReadNotify() override;

    const imxboot::Entry* BootTableEntries() const { return m_BootTableEntry; }
    // DUT d's copy (null before the table is read); for tests.
    const uint8_t* TableCopy(uint32_t d) const { return m_table_read ? Copy(d) : nullptr; }

protected:
    using ImxSkipMapScheme::ImxSkipMapScheme;

    struct Descriptor {
        const char* file_name;
        imxboot::Layout layout;
        uint32_t boot_pages;         // pages of each boot block the copy fills
        const char* signature_line;  // posted before error 40 when the signature is missing; null: none
    };
    virtual const Descriptor& Desc() const = 0;
    const char* FileName() const override { return Desc().file_name; }
    // The member's own fields and codes of DUT d's patched copy.
    virtual void CopyFinish(uint8_t* copy) = 0;

    // 553 unless N >= K + 4 and the boot pages are exactly the table.
    void LayoutCheck();
    // Work space (545 "Work Space not large enough, check Database !!!" below
    // five tables), the image's table (a short answer: 553), the signature
    // (error 40, no message, after signature_line) and the entries (553
    // naming a refused entry and its block).
    void BootTableLoad();

    uint32_t DataBlocks() const { return m_dev_blocks - m_blk_bad_max - kBootBlocks; }  // D
    uint8_t* Copy(uint32_t d) const { return m_pWorkspace + Desc().layout.bytes * (d + 1); }

    imxboot::Entry m_BootTableEntry[imxboot::kEntries] = {};
    uint8_t* m_pWorkspace = nullptr;
    bool m_table_read = false;
};
