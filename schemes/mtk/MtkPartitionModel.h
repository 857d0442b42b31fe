// The MTK partitioned-image model: up to 16 partitions from job settings,
// code partitions mapped from block 0, one file-system area of 256-block
// regions (12 blocks of each kept in reserve, a region page first), and the
// generated pages the target reads to find moved blocks: the block-0 boot
// record patch, the table pages in the first block of "MTK Partition 2",
// per-partition block-map pages and the region pages, each with its MTK
// spare fill. Partition j is the 0-based index ("MTK Partition j+1").
//
// Two code-area layouts:
// - older (ID 99; ID 157 with "Feature set" bit 0 set): blocks 0 ..
//   FS_Start - 1 skip-mapped from block 0, one list page in the last page of
//   the table block;
// - reserve (ID 157, bit 0 clear): the skip map ends where the first
//   partition from index 2 with a reserve ("Max blocks") starts; from there
//   each partition is placed from the end of the previous one's reserve, or
//   after its last block, and the table block carries the header, space and
//   list pages on its pages 0 to 2. Partitions 0 and 1 never have a reserve.
//   Code-area blocks outside every partition that then share a physical
//   block, or stay unmapped, must be empty in the image.
//
// Logical image layout: code area 0 .. FS_Start - 1, file-system data blocks,
// one region block per region, then block T holding the file-system block
// table (little-endian u32 region positions, read, never programmed).
// Map entries are per DUT, logical to physical; all bits set = unmapped,
// which BlockNumTranslate answers as the last device block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
        const char* file;                // file-name literal for errors
        const char* trace;               // debug-output name of the class
        const char* const* flag;         // per partition: "MTK Partition N MFlag" or "... MRFlag"
        const char* const* max_blocks;   // per partition: "MTK Partition N Max blocks"; null: none, and no
                                         // "Version" or "Feature set" (the older layout, version-1 spares)
        bool resb_tag;                   // flag 2 tags a list slot "RESB" (flag 1 is always "ENFB")
        bool list_count_u16;             // the older list page's count is a u16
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
    uint32_t MapEntry(uint32_t d, uint64_t l) const;
    // Whether the image must hold only erased pages in logical block `l`
    // (as of the last power-up).
    bool MustBeBlank(uint32_t l) const { return l < m_mustBeBlank.size() && m_mustBeBlank[l]; }

    // ---- state --------------------------------------------------------------
    uint32_t m_dwPartitionStartBlock[kParts];
    uint32_t m_dwPartitionSize[kParts];
    uint32_t m_dwPartitionCodeFlag[kParts];
    uint32_t m_dwPartitionMFlag[kParts];
    uint32_t (&m_dwPartitionMRFlag)[kParts];  // ID 157 reads "MRFlag" into the same array
    uint32_t m_dwPartitionMaxblocks[kParts];  // ID 157 only; 0 = no reserve
    uint32_t m_dwVersion;                     // 2 selects the version-2 spare layout
    uint32_t m_Feature;                       // bit 0: the older layout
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
    void CheckGeometry() const;
    void CheckReserveLayout() const;
    void SetProgramList();
    bool OlderLayout() const { return !m_desc.max_blocks || (m_Feature & 1u); }
    // Partition j is placed from the end of its reserve (reserve layout).
    bool HasReserve(uint32_t j) const { return j >= 2 && j < m_nCode && m_dwPartitionMaxblocks[j] != 0; }
    bool Present(uint32_t j) const { return m_dwPartitionStartBlock[j] != kUnmapped; }
    // Builds DUT d's map; answers why the socket must fail, or empty.
    std::string BuildMap(uint32_t d, const uint8_t* table);
    void PlaceReservePartitions(uint32_t d);
    std::string CodeAreaFault(uint32_t d) const;
    void MarkBlankBlocks();
    uint32_t ListedIn(uint32_t d, uint32_t lo, uint32_t end) const;  // listed bad blocks in [lo, end)
    uint32_t TableBlock() const { return m_FS_Start + m_logical_blk_num + m_region_num; }
    const char* Tag(uint32_t j) const;
    void BuildSpacePage(uint32_t d, uint8_t* buf) const;
    void BuildListPage(uint32_t d, uint8_t* buf) const;
    mtk::MtkSpareParams SpareParams() const;

    const Descriptor& m_desc;
    uint32_t m_regions_alloc;  // entries of each m_BadBlksInRegion
    uint32_t m_fs_index;       // the file-system partition (also when its Start is -1)
    uint32_t m_nCode;          // reserve layout: first index from 2 whose CodeFlag is not 1
    uint32_t m_firstMax;       // reserve layout: first index from 2 with a reserve (m_nCode: none)
    std::vector<uint8_t> m_mustBeBlank;  // per code-area logical block
};

// One registered member of the family: the model bound to its descriptor,
// built with the 14 construction arguments.
template <const MtkPartitionModel::Descriptor& kDesc>
class MtkPartitionScheme : public MtkPartitionModel {
public:
    MtkPartitionScheme(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                       uint32_t page_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t data_width,
                       uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                       uint32_t whole_max, uint32_t bb_mark_offset)
        : MtkPartitionModel(kDesc, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words,
                            flashapi_p, data_width, die_start, image_die_start, die_end, image_die_end, whole_max,
                            bb_mark_offset) {}
};
