// Block maps of the MTK WCT schemes as pure functions of the layout, the
// image's tables and one socket's bad-block list.
//
// Terms: D device blocks, H the first block of partition 0 (blocks 0..H-1
// are never programmed), N code partitions, FL the first image block of the
// file-system area (D without one), FP its first physical block, R regions,
// NL file-system blocks. skip(k) is the (k + 1)-th good block from block 0.
//
// FMD 4 (modes 2 and 3): the code area skip-mapped from H, in mode 2 the
// partitions from the first with "Max Blks" placed behind their
// predecessor's reserve; then R regions of 256 physical blocks from FP, each
// with 244 blocks of capacity, its first good block the region's pattern
// block and the file-system blocks on the good blocks after it, by the
// region their table value falls into.
//
// FMD 5 (every mode): partition 0 skip-mapped, code partitions 1 and up on
// consecutive good entries of the map table T (a position per block), and
// the regions' data blocks on the physical blocks of their region tables, a
// listed bad one replaced by the next reserve entry of its group (one
// replacement record each) and the map block on the highest good group-0
// entry above the reserves in use.
//
// Maps hold one u32 per logical block, all bits set for unmapped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mtk {

inline constexpr uint32_t kWctParts = 16;
inline constexpr uint32_t kWctUnmapped = 0xFFFFFFFFu;
inline constexpr uint32_t kWctRegionBlocks = 256;
inline constexpr uint32_t kWctRegionCapacity = 244;
inline constexpr uint32_t kWctMaxRegions = 255;  // regions are numbered in one byte
inline constexpr uint32_t kWctGroups = 8;        // group entries at the mapping table's end
inline constexpr uint32_t kWctFreeBeforePart3 = 5;

// "MTK Partition %d Attribute" bits.
enum WctAttribute : uint32_t {
    kWctBlockMap = 1u << 0,       // first block carries a block-map; list tag "ENFB"
    kWctResb = 1u << 1,           // list tag "RESB" (without bit 0)
    kWctFileSystem = 1u << 2,     // mode 1: a file-system partition; the first ends the code partitions
    kWctRepeatFirst = 1u << 3,    // the list page repeats this partition's first block in slot 0
    kWctUImage = 1u << 4,         // U-Image: the last code partition only
    kWctMapFromPage1 = 1u << 5,   // mode 1: page 0 stays the image's, the block-map starts at page 1
    kWctRotated = 1u << 6,        // V306, FMD 5: the partition's first physical block holds its last block
    kWctBImage = 1u << 7,         // V306: B-Image, the last code partition only
};

// How FMD 5 places code partitions 1 and up on the map table.
enum class WctFmd5CodeStep {
    kInOrder,     // block start + i on the i-th good position from the partition's first
    kRotateBit6,  // as kInOrder, then a partition with attribute bit 6 rotated by one block
};

struct WctLayout {
    uint32_t dev_blocks = 0;   // D
    uint32_t prog_blocks = 0;  // logical blocks the engine programs (D - BB)
    uint32_t mode = 0;        // "Feature set" & 3
    uint32_t parts = 0;       // P
    uint32_t code_parts = 0;  // N
    uint32_t start[kWctParts]{};
    uint32_t size[kWctParts]{};
    uint32_t attr[kWctParts]{};
    uint32_t max_blks[kWctParts]{};
    bool file_system = false;
    uint32_t fs_start_l = 0;    // FL
    uint32_t fs_start_p = 0;    // FP
    uint32_t regions = 0;       // R
    uint32_t logical_blks = 0;  // NL
    uint32_t H() const { return start[0]; }
};

// One FMD 5 region as the image describes it (MtkFsRegionHeader and its
// region table), checked when read.
struct WctRegion {
    uint32_t first_block = 0;  // image block holding the header
    uint32_t lead_blks = 0;    // LeadBlks: blocks before the map block, the header's included
    uint32_t group_num = 0;    // GroupNum
    uint32_t data_num = 0;     // DataBlknum
    uint32_t rvd_start = 0;    // RvdBlkStartAddr: first reserve entry
    uint32_t table_size = 0;   // mapping_table_size, bytes
    std::vector<uint32_t> entries;  // PhysicalBlkNum entries: block << 8 | group
    uint32_t MapBlock() const { return first_block + lead_blks; }
};

// One replaced file-system data block (10 bytes, 0xFF when unused).
struct MtkRemapRecord {
    uint8_t region;     // counted from 0 over the socket's regions
    uint8_t unused1;
    uint16_t index;     // data block inside its region
    uint8_t group;
    uint8_t unused5;
    uint16_t next_pos;  // reserve position / GroupNum + 1
    uint16_t pos;       // reserve position / GroupNum
};
static_assert(sizeof(MtkRemapRecord) == 10);

// Where one socket's maps go; the arrays are the caller's.
struct WctSocketMaps {
    uint32_t* map = nullptr;            // D entries
    uint32_t* remap_idx = nullptr;      // FMD 5: D entries, the map-table position of each code block
    uint32_t* bad_in_region = nullptr;  // FMD 4 with a file-system area: R counters
    MtkRemapRecord* records = nullptr;  // FMD 5 with a file-system area: `record_cap` records
    uint32_t record_cap = 0;
    uint32_t records_made = 0;
};

// Event-log lines of the socket failures a map met, in order; each fails
// the socket once. `socket` is the host socket number the lines carry.
using WctFailures = std::vector<std::string>;

// The listed bad blocks of a socket, ascending.
using WctBadList = std::vector<uint32_t>;

bool WctListed(const WctBadList& bad, uint32_t block);
// The (n + 1)-th good block at or after `from` (64-bit: may lie past the device).
uint64_t WctNthGood(const WctBadList& bad, uint64_t from, uint64_t n);
// Listed bad blocks b with lo <= b <= hi.
uint32_t WctListedIn(const WctBadList& bad, uint32_t lo, uint32_t hi);

// `table`: the NL map-table values (file-system positions).
WctFailures Fmd4MapBlocks(const WctLayout& l, const WctBadList& bad, const std::vector<uint32_t>& table,
                          uint32_t socket, WctSocketMaps& out);
// `table`: the map table's physical blocks; `regions` in walk order.
WctFailures Fmd5MapBlocks(const WctLayout& l, const WctBadList& bad, const std::vector<uint32_t>& table,
                          const std::vector<WctRegion>& regions, WctFmd5CodeStep step, uint32_t socket,
                          WctSocketMaps& out);

}  // namespace mtk
