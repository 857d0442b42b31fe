// Per-DUT block maps of the partition schemes (see PartitionMaps.h).
#include "schemes/partition/PartitionMaps.h"

#include <algorithm>

#include "SchemeSupport.h"

// Reads, applies and allocates block maps held as one pointer per socket in arrays the callers
// own, where null stands for a socket without a map.
void partmap::MapLookup(uint32_t* const* maps, uint32_t dev_blocks, uint32_t logical, uint32_t* phys) {
    for (int d = 0; d < BadBlockMgr::MAX_SOCKET_NUM; ++d)
        phys[d] = maps[d] && logical < dev_blocks ? maps[d][logical] : kNoBlock;
}

void partmap::DropUnmappedSockets(uint32_t* const* maps, uint32_t blk, uint32_t dev_blocks,
                                  BadBlockMgr::DATA_MODE_E& mode, uint8_t** data) {
    for (int d = 0; d < BadBlockMgr::MAX_SOCKET_NUM; ++d) {
        if (!maps[d] || blk >= dev_blocks || maps[d][blk] != kNoBlock) continue;
        // The mode covers the whole page, so one unmapped DUT switches it for the others too,
        // whose pointers stay.
        mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
        data[d] = nullptr;
    }
}

void partmap::AllocateMaps(FlashProgAPI* api, uint32_t* (&maps)[BadBlockMgr::MAX_SOCKET_NUM], uint32_t entries,
                           const char* file, bool fill) {
    for (uint32_t*& map : maps) {
        // A kept map is not refilled even with fill set, so its old entries stay until the caller
        // rewrites them.
        if (map) continue;
        map = static_cast<uint32_t*>(SchemeHostAlloc(api, entries * 4, file, __LINE__));
        if (fill) std::fill(map, map + entries, kNoBlock);
    }
}
