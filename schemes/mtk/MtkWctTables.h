// The FMD 5 image tables of the MTK WCT schemes, read and checked where they
// are read: the file-system regions (MtkFsRegionHeader and its region table)
// and the map table's entries. Pure: the image comes through a WctImage; the
// model reads through the host, a fuzz target from a buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "schemes/mtk/MtkWctMaps.h"

namespace mtk {

// A u32 of an image table: on a 16-bit bus the bytes of each word are
// exchanged first, then it is read little-endian.
uint32_t WctImageU32(const uint8_t* p, bool word16);

// Raw image bytes (spare bytes counted).
class WctImage {
public:
    virtual ~WctImage() = default;
    // `bytes` bytes at `offset` into dst; false when the image does not hold them.
    virtual bool Read(uint64_t offset, uint32_t bytes, uint8_t* dst) = 0;
};

struct WctTableGeometry {
    uint32_t dev_blocks;
    uint64_t block_bytes;  // raw bytes of a block
    uint64_t table_max;    // data bytes of a block: mode 1's largest mapping_table_size
    bool mode1;
    bool word16;
};

enum class WctRead {
    kOk,
    kShort,    // the image ends before a table ("Size unmatch.\n")
    kRefused,  // `why` holds the refusal
};

// A stretch of image blocks the region walk covers.
struct WctDisk {
    uint64_t start, size;
};

// Walks every disk's regions: each region's header at the start of its
// block, its table behind it inside the block, the next region behind its
// map block and data blocks. An accepted region has GroupNum > 0, DataBlknum
// <= PhysicalBlkNum, RvdBlkStartAddr below it, its map and data blocks on the
// device, every entry's block on the device and every data entry's group
// below 8 and GroupNum; at most kWctMaxRegions regions.
WctRead WctReadRegions(WctImage& image, const std::vector<WctDisk>& disks, const WctTableGeometry& g,
                       std::vector<WctRegion>& out, std::string& why);

// The map table's `count` entries from `raw` (4 bytes each): each a block
// on the device.
bool WctReadMapTable(const uint8_t* raw, uint32_t count, uint32_t dev_blocks, bool word16, std::vector<uint32_t>& out,
                     std::string& why);

}  // namespace mtk
