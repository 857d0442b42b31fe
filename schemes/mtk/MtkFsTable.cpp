// The MTK file-system block table (see MtkFsTable.h).
#include "schemes/mtk/MtkFsTable.h"

#include "BBByteOrder.h"

namespace mtk {

uint32_t FsTableDescent(const uint8_t* table, uint32_t entries) {
    for (uint32_t l = 1; l < entries; ++l)
        if (GetLE32(table + 4 * l) < GetLE32(table + 4 * (l - 1))) return l;
    return entries;
}

uint32_t FsTableSlots(const uint8_t* table, uint32_t entries, const uint32_t* cap_end, uint32_t regions,
                      FsSlot* slots) {
    uint32_t ordinal = 0, prev = 0;
    for (uint32_t l = 0; l < entries; ++l) {
        const uint32_t v = GetLE32(table + 4 * l);
        uint32_t region = 0;  // cumulative capacities at or below v
        while (region < regions && cap_end[region] <= v) ++region;
        if (region >= regions) return l;
        if (l == 0 || region != prev) ordinal = 0;
        prev = region;
        slots[l] = {region, ++ordinal};
    }
    return entries;
}

}  // namespace mtk
