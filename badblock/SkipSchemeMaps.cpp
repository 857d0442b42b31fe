// Pure mapping decisions of the skip variants (see SkipSchemeMaps.h).
#include "SkipSchemeMaps.h"

#include <algorithm>

#include "BBSkipRule.h"

namespace skipmaps {

// Turns bad-block lists and geometry numbers into block counts and physical positions with plain
// arithmetic and linear list scans, keeping no state between calls. The table-block counts feed
// the sum of good blocks a layout takes, and the zone, end-block and reserve functions choose
// physical blocks. Of these, the reserve map alone can report failure.
TableBlockCounts TableBlockCountsGet(bool table_replaces_last, uint32_t image_blocks, uint32_t dev_blocks,
                                     uint32_t off, uint32_t bad_max) {
    const uint32_t room = dev_blocks - off - bad_max;
    const uint32_t table = off == 0 ? 1 : 0;
    TableBlockCounts c{};
    c.read = std::min(image_blocks, room);
    if (table_replaces_last)
        c.prog = image_blocks < room ? image_blocks : room + table;
    else
        c.prog = c.read + table;
    return c;
}

uint32_t TableBlockGoodNeeded(const TableBlockCounts& c, uint32_t off) { return off + 1 + c.read; }

ZonePlace ZonePlaceGet(bool first_zone_extra, uint32_t logical) {
    if (!first_zone_extra) {
        const uint32_t z = logical / kZoneLogical;
        return {z, logical + kZoneSpare * z};
    }
    if (logical == 0) return {0, 0};
    const uint32_t z = (logical - 1) / kZoneLogical;
    // Logical 1001 gives z = 1 and 1001 + 24 - 1 = 1024, the first block of zone 1.
    return {z, z == 0 ? logical : logical + kZoneSpare * z - 1};
}

uint32_t ZoneBadCount(const uint32_t* blocks, uint32_t n, uint32_t zone) {
    const uint64_t lo = static_cast<uint64_t>(zone) * kZoneBlocks;
    return static_cast<uint32_t>(
        std::count_if(blocks, blocks + n, [&](uint32_t b) { return b >= lo && b < lo + kZoneBlocks; }));
}

uint32_t EndBlockPlace(const uint32_t* blocks, uint32_t n, uint32_t dev_blocks, uint32_t j) {
    return j >= 1 && j <= dev_blocks ? TopDownRuleBlock(blocks, n, dev_blocks, dev_blocks - j) : UINT32_MAX;
}

bool ReserveMapBuild(const uint32_t* blocks, uint32_t n, uint32_t area, uint32_t reserve, uint32_t* map) {
    const uint32_t data_part = area - reserve;
    for (uint32_t k = 0; k < area; ++k) {
        map[k] = k;
        if (k >= data_part) continue;
        const uint32_t* hit = std::find(blocks, blocks + n, k);
        if (hit == blocks + n) continue;
        int64_t c = static_cast<int64_t>(area) - 1 - (hit - blocks);
        // Steps c past bad reserve blocks: area 16, reserve 4 and bad 3 and 15 start block 3 at 15
        // and move it to 14.
        for (uint32_t i = n; i-- > 0;)
            if (blocks[i] < area && blocks[i] >= c) --c;
        // On failure the map entries after k stay unwritten.
        if (c < static_cast<int64_t>(data_part)) return false;
        map[k] = static_cast<uint32_t>(c);
    }
    return true;
}

uint32_t CountBelow(const uint32_t* blocks, uint32_t n, uint32_t limit) {
    return static_cast<uint32_t>(std::count_if(blocks, blocks + n, [&](uint32_t b) { return b < limit; }));
}

}  // namespace skipmaps
