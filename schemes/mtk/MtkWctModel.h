// The MTK WCT scheme family: code partitions from job settings behind H
// leading image blocks that are never programmed, a file-system area of FMD 4
// or FMD 5 regions, per-socket block maps (MtkWctMaps.h), and the generated
// pages the target reads: the boot record (block H, page 0), the FOTA table
// pages, block-map pages of code partitions, the ex-header pages (mode 1),
// the FMD 4 pattern pages and the FMD 5 mapping-table pages, each with the
// MTK spare fill.
//
// Mode = "Feature set" & 3: 0 no code-area pages; 1 ex-header, FOTA table
// block at partition 2, file-system partitions from the first with attribute
// bit 2 (FMD 5 only); 2 FOTA table block at partition 1; 3 the list page
// alone in the last page of partition 1's first block. "FMD Version" 0x500
// selects FMD 5, any other value FMD 4 (modes 2 and 3 only).
//
// The image tables (map table, FMD 5 region headers and tables, the pattern
// page, the ex-header's image bytes) are read and checked at Initialize; the
// maps and ex-headers are rebuilt at every power-up. Unmapped logical blocks
// translate to the last device block. Every number the pages carry is
// little-endian; on a 16-bit bus every page is built with the two bytes of
// each word exchanged and exchanged back.
//
// Each step a later revision of the scheme changes is one routine selected by
// a field of MtkWctVariant, so a member of the family is a descriptor.
#pragma once

#include <cstdint>
#include <vector>

#include "BBMgr_Qualcomm.h"
#include "schemes/mtk/MtkSpareLayout.h"
#include "schemes/mtk/MtkWctMaps.h"

// The ex-header buffers, when they are built and where the ex-header pages
// take their unpatched bytes from.
enum class WctExHeaderStep {
    kPerSocketAtPowerUp,  // four buffers (mode 1), built after the maps; pages carry the built header
    kSharedAtPageTime,    // one buffer (mode 1), built for a socket when a page needs it; the ex-header
                          // pages patch the block's own bytes
};
// When N, the number of code partitions, is set.
enum class WctCodeCountStep {
    kFromAttributes,  // modes 0, 2, 3: P; mode 1: the first partition with bit 2, else P
};
// The mode-1 checks of the partition attributes.
enum class WctImageCheckStep {
    kUImageLast,  // bit 4 only on the last code partition
    kBImageLast,  // bit 7 only on the last code partition; bit 4 in front of it when the last has bit 7,
                  // recorded in m_UImagePartition
};
// The slots, special slot and counts of the FOTA space and list pages.
enum class WctFotaSlotStep {
    kWct,   // a U-Image last (mode 1) is announced in the special slot, past the limit
    kV306,  // a B-Image last and the U-Image in front of it announced, both kept out of the regular slots
};

// Where Initialize commits the host's block-usage flags (bits of
// MtkWctVariant::commit_points); flags set between two commits go with the
// later one.
enum WctCommitPoint : uint32_t {
    kWctCommitLeadBlocks = 1u << 0,     // after clearing blocks 0 .. H - 1
    kWctCommitPatternBlocks = 1u << 1,  // FMD 4: after setting the pattern blocks
    kWctCommitFsTail = 1u << 2,         // FMD 4: after clearing the blocks behind the file-system area
    kWctCommitRegionLead = 1u << 3,     // FMD 5: after clearing a region's lead blocks
    kWctCommitRegionMap = 1u << 4,      // FMD 5: after setting a region's map block
    kWctCommitCodePartition = 1u << 5,  // after each code partition
    kWctCommitEnd = 1u << 6,            // at the end of Initialize
};

struct MtkWctVariant {
    const char* file;   // file-name literal of the errors
    const char* trace;  // class name on the debug output
    WctExHeaderStep ex_header;
    WctCodeCountStep code_count;
    uint32_t commit_points;
    WctImageCheckStep image_check;
    mtk::WctFmd5CodeStep fmd5_code;
    WctFotaSlotStep fota_slots;
};

class MtkWctModel : public BBMgr_Qualcomm {
public:
    static constexpr uint32_t kParts = mtk::kWctParts;
    static constexpr uint32_t kUnmapped = mtk::kWctUnmapped;
    static constexpr uint32_t kFmd5 = 0x500;
    static constexpr uint32_t kExHeaderBytes = 128;

    // {log_blk_num, mapping_table_size} of one FMD 5 region.
    struct LogicalRemapBlk {
        uint32_t log_blk_num;
        uint32_t mapping_table_size;
    };

    MtkWctModel(const MtkWctVariant& variant, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* flashapi_p,
                uint8_t data_width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                uint32_t image_die_end, uint32_t whole_max, uint32_t bb_mark_offset);
    ~MtkWctModel() override;

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    uint32_t Mode() const { return m_Feature & 3; }
    bool Fmd5() const { return m_FMDVersion == kFmd5; }
    // Phys(L) and V(L) of DUT d (V: the map-table position with FMD 5);
    // unmapped past the device.
    uint32_t Phys(uint32_t d, uint64_t l) const;
    uint32_t V(uint32_t d, uint64_t l) const;

    // ---- settings ------------------------------------------------------------
    uint32_t m_dwPartitionStartBlock[kParts];
    uint32_t m_dwPartitionSize[kParts];
    uint32_t m_dwPartitionAttribute[kParts];
    uint32_t m_dwPartitionMaxblocks[kParts];
    uint32_t m_ECCVersion;
    uint32_t m_FMDVersion;
    uint32_t m_Feature;
    uint32_t m_num_partitions;  // P
    uint32_t m_num_code_partitions;  // N
    uint32_t m_num_fs_partitions;
    uint32_t m_MapTableOffset;
    uint32_t m_FS_Start_L;  // FL
    uint32_t m_FS_Start_P;  // FP
    uint32_t m_FS_Blocks_P;
    uint16_t m_region_num;  // R
    uint32_t m_logical_blk_num;  // NL
    uint32_t m_header_blks;  // H
    uint8_t m_bFileSystem;
    uint16_t m_ex_header0;
    uint16_t m_ex_header1;
    uint32_t m_ex_addr;
    int32_t m_UImagePartition;  // the U-Image in front of a B-Image (kBImageLast), else -1

    // ---- buffers (each allocated only while null) ----------------------------
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];         // host memory, D entries
    uint32_t* m_dwRemapIdx[MAX_SOCKET_NUM];         // FMD 5: host memory, D entries
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];            // page bytes
    uint8_t* m_pattern_data;                        // FMD 4: page bytes, kept from the first read
    uint8_t* m_pExHeader[MAX_SOCKET_NUM];           // mode 1: 128 bytes per socket, or one shared in [0]
    uint32_t* m_BadBlksInRegion[MAX_SOCKET_NUM];    // FMD 4: R counters
    mtk::MtkRemapRecord* m_dwReMapIndex[MAX_SOCKET_NUM];  // FMD 5: host memory, BB records
    LogicalRemapBlk* m_logical_remap_blk;           // FMD 5: host memory, R records

    // ---- image tables, read at Initialize ------------------------------------
    std::vector<uint32_t> m_map_table;    // FMD 4: NL positions; FMD 5: the table's physical blocks
    std::vector<mtk::WctRegion> m_regions;  // FMD 5, in walk order
    uint8_t m_ex_image[kExHeaderBytes];   // mode 1: the ex-header as the image holds it

protected:
    // FMD 5: every socket's replacement records back to 0xFF.
    void ResetRemapRecords();

    const MtkWctVariant& m_variant;

private:
    // A page PageDataGet generates, or the image's.
    struct PageKind {
        enum Kind { kImage, kBoot, kFotaHeader, kFotaSpace, kFotaList, kBlockMap, kExHeader, kPattern, kMapTable };
        Kind kind = kImage;
        uint32_t index = 0;  // partition (block-map) or region (pattern, mapping table)
        uint32_t n = 0;      // block-map page number
    };

    // Initialize, in order.
    void ReadSettings();
    void ReadPartitions();
    void CheckGeometry() const;
    void ReadMapTable();
    void ReadExHeaderImage();
    void MakeFSData();
    void AllocateBuffers();
    void SetProgramList();

    // Replaceable steps (MtkWctVariant).
    void CodePartitionCount();
    void Commit(WctCommitPoint point);
    void CheckCodeImages();
    void AllocateExHeaders();
    void BuildExHeadersAtPowerUp();
    const uint8_t* ExHeaderOf(uint32_t d);
    bool ExHeaderPageApplies(uint32_t page) const;
    void ExHeaderPage(uint32_t d, uint32_t page, uint8_t* buf);
    uint32_t FotaLimit() const;
    bool UImageAnnounced() const;
    void FotaSpacePage(uint32_t d, uint8_t* buf);
    void FotaListPage(uint32_t d, uint8_t* buf);

    // Pages.
    PageKind Classify(uint32_t blk, uint32_t page) const;
    bool BlockMapPart(uint32_t blk, uint32_t page, uint32_t first, uint32_t& part, uint32_t& n) const;
    void BuildPage(uint32_t d, const PageKind& kind, uint32_t page, uint8_t* buf);
    bool LastCodeHas(uint32_t bit) const;

    // Helpers.
    uint32_t Required(const char* name, uint16_t line);
    uint32_t Optional(const char* name, uint32_t fallback);
    void* HostAlloc(uint32_t bytes, uint16_t line);
    uint8_t* HeapAlloc(uint32_t bytes, uint16_t line);
    void ReadImage(uint64_t offset, uint32_t bytes, uint8_t* dst, uint16_t line);
    bool ImageRead(uint64_t offset, uint32_t bytes, uint8_t* dst);
    void ReadData(uint64_t data_addr, uint32_t bytes, uint8_t* dst, uint16_t line);
    uint32_t ImageU32(const uint8_t* p) const;
    void ProgramFlag(uint64_t block, int on);
    mtk::WctLayout Layout() const;
    mtk::MtkSpareParams SpareParams() const;
    void SpareFill(uint8_t* buf, bool fs_page, uint32_t value) const;
    void PatchExHeader(uint32_t d, uint8_t* hdr) const;

    uint32_t m_regions_alloc;  // records of m_logical_remap_blk and counters of m_BadBlksInRegion
};

// One registered member of the family: the model bound to its variant,
// built with the 14 construction arguments.
template <const MtkWctVariant& kVariant>
class MtkWctScheme : public MtkWctModel {
public:
    MtkWctScheme(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                 uint32_t page_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t data_width,
                 uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                 uint32_t whole_max, uint32_t bb_mark_offset)
        : MtkWctModel(kVariant, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words,
                      flashapi_p, data_width, die_start, image_die_start, die_end, image_die_end, whole_max,
                      bb_mark_offset) {}
};

// XOR of the 32 little-endian words of a 128-byte ex-header (the boot
// record's X).
uint32_t WctExHeaderXor(const uint8_t* hdr);
