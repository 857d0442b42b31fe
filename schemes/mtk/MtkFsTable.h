// The file-system block table the MTK images carry in the block after their
// region blocks: one little-endian u32 per file-system data block, its
// position in the file-system area counted over the regions' capacities.
// Pure functions over the image's bytes; every value is checked where it is
// read, so no table leads a block outside the area it names.
#pragma once

#include <cstdint>

namespace mtk {

// Index of the first entry below the entry before it; `entries` when the
// table never descends.
uint32_t FsTableDescent(const uint8_t* table, uint32_t entries);

// Where a table entry places its block: the region whose capacity holds the
// value, and the block's ordinal (from 1) among the entries of that region,
// counted from the first entry that entered it.
struct FsSlot {
    uint32_t region;
    uint32_t ordinal;
};

// The slots of the first entries, up to the first value at or past the last
// cumulative capacity cap_end[regions - 1] (cap_end ascending: the
// capacities of regions 0..r added up). Answers how many entries got a slot
// (`entries` when all did).
uint32_t FsTableSlots(const uint8_t* table, uint32_t entries, const uint32_t* cap_end, uint32_t regions,
                      FsSlot* slots);

}  // namespace mtk
