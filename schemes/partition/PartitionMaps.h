// Per-DUT block maps of the partition schemes (logical block -> device
// block, 0xFFFFFFFF = no device block on that DUT): the lookup, the page
// data rule for blocks without a device block, and the host memory they and
// the schemes' other job-long tables live in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BadBlockMgr.h"

namespace partmap {

inline constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

// phys[d] = entry `logical` of DUT d's map; -1 for a block outside the
// device or when that map does not exist yet.
void MapLookup(uint32_t* const* maps, uint32_t dev_blocks, uint32_t logical, uint32_t* phys);

// After the default page data: every DUT whose map has no device block for
// `blk` (entry -1) gets a null pointer, in per-socket mode, so the page is
// neither programmed nor verified there (the engine would otherwise address
// the logical block's own number on that DUT). Null maps are passed over.
void DropUnmappedSockets(uint32_t* const* maps, uint32_t blk, uint32_t dev_blocks, BadBlockMgr::DATA_MODE_E& mode,
                         uint8_t** data);

// Each missing map of `entries` words from host memory (a null answer raises
// 553), filled with kNoBlock when `fill` is set; present maps are kept.
void AllocateMaps(FlashProgAPI* api, uint32_t* (&maps)[BadBlockMgr::MAX_SOCKET_NUM], uint32_t entries,
                  const char* file, bool fill = false);

// Returns a host block (when held) and forgets it.
template <typename T>
void FreeHost(FlashProgAPI* api, T*& p) {
    if (p) api->HostMemoryFree(p);
    p = nullptr;
}
template <typename T, size_t N>
void FreeHost(FlashProgAPI* api, T* (&blocks)[N]) {
    for (T*& p : blocks) FreeHost(api, p);
}

}  // namespace partmap
