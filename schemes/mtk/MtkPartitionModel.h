// The MTK partitioned-image model: up to 16 partitions from job settings,
// code partitions skip-mapped from block 0, one file-system area of
// 256-block regions (12 blocks of each kept in reserve, a region page first),
// and the generated pages the target reads to find moved blocks: the block-0
// boot record patch, the partition list page, per-partition block-map pages
// and the region pages, each with its MTK spare fill.
//
// Logical image layout: code area 0 .. FS_Start - 1, file-system data blocks,
// one region block per region, then block T holding the file-system block
// table (little-endian u32 region positions, read, never programmed).
// Map entries are per DUT, logical to physical; all bits set = unmapped,
// which BlockNumTranslate answers as the last device block.
#pragma once

#include <cstdint>

#include "BBMgr_Qualcomm.h"
#include "schemes/mtk/MtkSpareLayout.h"

class MtkPartitionModel : public BBMgr_Qualcomm {
public:
    static constexpr uint32_t kParts = 16;
    static constexpr uint32_t kRegionBlocks = 256;
    static constexpr uint32_t kRegionCapacity = 244;  // 12 blocks of each region in reserve
    static constexpr uint32_t kUnmapped = 0xFFFFFFFFu;

    // What one member of the family reads and names.
    struct Descriptor {
        const char* file;          // file-name literal for errors
        const char* trace;         // debug-output name of the class
        const char* const* flag;   // per partition: "MTK Partition N MFlag"
    };

    MtkPartitionModel(const Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                      uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* flashapi_p,
                      uint8_t data_width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                      uint32_t image_die_end, uint32_t whole_max, uint32_t bb_mark_offset);
    ~MtkPartitionModel() override;

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    // Map entry of logical block `l` on DUT d; kUnmapped past the device.
    uint32_t MapEntry(uint32_t d, uint32_t l) const;

    // ---- state --------------------------------------------------------------
    uint32_t m_dwPartitionStartBlock[kParts];
    uint32_t m_dwPartitionSize[kParts];
    uint32_t m_dwPartitionCodeFlag[kParts];
    uint32_t m_dwPartitionMFlag[kParts];
    uint32_t m_Codepart_num;
    uint32_t m_FS_Start;
    uint32_t m_region_num;
    uint32_t m_logical_blk_num;
    bool m_bHasFS;
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];
    uint8_t* m_pPageBuffer[MAX_SOCKET_NUM];
    uint32_t* m_BadBlksInRegion[MAX_SOCKET_NUM];

private:
    void ReadSettings();
    void SetProgramList();
    void CheckGeometry() const;
    // Builds DUT d's map; answers why the socket must fail, or null.
    const char* BuildMap(uint32_t d, const uint8_t* table);
    uint32_t ListedIn(uint32_t d, uint32_t lo, uint32_t end) const;  // listed bad blocks in [lo, end)
    uint32_t TableBlock() const { return m_FS_Start + m_logical_blk_num + m_region_num; }
    mtk::MtkSpareParams SpareParams() const;

    const Descriptor& m_desc;
    uint32_t m_regions_alloc;  // entries of each m_BadBlksInRegion
};
