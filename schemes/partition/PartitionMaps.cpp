// Per-DUT block maps of the partition schemes (see PartitionMaps.h).
#include "schemes/partition/PartitionMaps.h"

namespace {
constexpr uint32_t kNone = 0xFFFFFFFFu;
}  // namespace

void partmap::MapLookup(uint32_t* const* maps, uint32_t dev_blocks, uint32_t logical, uint32_t* phys) {
    for (int d = 0; d < BadBlockMgr::MAX_SOCKET_NUM; ++d)
        phys[d] = maps[d] && logical < dev_blocks ? maps[d][logical] : kNone;
}

void partmap::DropUnmappedSockets(uint32_t* const* maps, uint32_t blk, uint32_t dev_blocks,
                                  BadBlockMgr::DATA_MODE_E& mode, uint8_t** data) {
    for (int d = 0; d < BadBlockMgr::MAX_SOCKET_NUM; ++d) {
        // A DUT without a map, or a block outside the device, keeps the pointer it came with. One
        // unmapped DUT switches the mode for the whole page, so the other entries of data must
        // already be filled in.
        if (!maps[d] || blk >= dev_blocks || maps[d][blk] != kNone) continue;
        mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
        data[d] = nullptr;
    }
}
