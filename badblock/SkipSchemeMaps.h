// Pure mapping decisions of the skip variants with their own placement rules
// (table block, zones, boot blocks at the device end, boot-area reserve).
// Inputs are a socket's listed bad blocks as GetBadBlockTable hands them out
// (list order) and geometry numbers; all block numbers are physical unless
// named logical.
#pragma once

#include <cstdint>

namespace skipmaps {

// ---------------------------------------------------------------------------
// Table block (MODE4 / MODE5): `off` good blocks stay unwritten, good block 0
// holds the table when off is 0, image block L goes to good block L + off + 1.
// ---------------------------------------------------------------------------
struct TableBlockCounts {
    uint32_t prog;  // logical blocks the program walk covers, table included
    uint32_t read;  // image blocks, table excluded
};

// `table_replaces_last`: MODE5's rule, which counts the table as an extra
// block only when the device, not the image, limits the image blocks.
// The caller has checked off + max <= device blocks.
TableBlockCounts TableBlockCountsGet(bool table_replaces_last, uint32_t image_blocks, uint32_t dev_blocks,
                                     uint32_t off, uint32_t bad_max);

// Good blocks the layout occupies on every socket: off + 1 + read count.
uint32_t TableBlockGoodNeeded(const TableBlockCounts& c, uint32_t off);

// ---------------------------------------------------------------------------
// Zones of 1024 physical blocks holding 1000 logical blocks each.
// ---------------------------------------------------------------------------
inline constexpr uint32_t kZoneBlocks = 1024;
inline constexpr uint32_t kZoneLogical = 1000;
inline constexpr uint32_t kZoneSpare = kZoneBlocks - kZoneLogical;

struct ZonePlace {
    uint32_t zone;
    uint32_t start;  // physical block before bad blocks are skipped
};

// `first_zone_extra`: zone 0 holds logical blocks 0..1000 and zone z >= 1
// logical 1000z + 1 .. 1000z + 1000; otherwise zone z holds 1000z .. 1000z + 999.
ZonePlace ZonePlaceGet(bool first_zone_extra, uint32_t logical);

// Listed bad blocks inside zone z.
uint32_t ZoneBadCount(const uint32_t* blocks, uint32_t n, uint32_t zone);

// ---------------------------------------------------------------------------
// Boot blocks at the device end: boot block j (1 to 4) goes to the j-th good
// block counted from the last block: the top-down rule (BBSkipRule.h) for
// logical block dev_blocks - j; 0xFFFFFFFF when j is 0 or past the device,
// or when fewer than j blocks are good.
// ---------------------------------------------------------------------------
uint32_t EndBlockPlace(const uint32_t* blocks, uint32_t n, uint32_t dev_blocks, uint32_t j);

// ---------------------------------------------------------------------------
// Boot area of `area` blocks whose top `reserve` blocks replace, downwards
// from area - 1, the bad blocks of the data part (blocks 0..area - reserve - 1).
// The list is ascending. Fills map[0..area - 1]; false when a bad block of
// the data part finds no good block left in the reserve.
// ---------------------------------------------------------------------------
bool ReserveMapBuild(const uint32_t* blocks, uint32_t n, uint32_t area, uint32_t reserve, uint32_t* map);

// Listed bad blocks below `limit`.
uint32_t CountBelow(const uint32_t* blocks, uint32_t n, uint32_t limit);

}  // namespace skipmaps
