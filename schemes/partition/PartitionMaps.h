// Per-DUT block maps of the partition schemes (logical block -> device
// block, 0xFFFFFFFF = no device block on that DUT): the lookup and the page
// data rule for blocks without a device block.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

namespace partmap {

// phys[d] = entry `logical` of DUT d's map; -1 for a block outside the
// device or when that map does not exist yet.
void MapLookup(uint32_t* const* maps, uint32_t dev_blocks, uint32_t logical, uint32_t* phys);

// After the default page data: every DUT whose map has no device block for
// `blk` (entry -1) gets a null pointer, in per-socket mode, so the page is
// neither programmed nor verified there (the engine would otherwise address
// the logical block's own number on that DUT). Null maps are passed over.
void DropUnmappedSockets(uint32_t* const* maps, uint32_t blk, uint32_t dev_blocks, BadBlockMgr::DATA_MODE_E& mode,
                         uint8_t** data);

}  // namespace partmap
