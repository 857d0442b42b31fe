// Fuzz target: the MTK file-system block table read out of the image. For
// any table bytes and region capacities the descent check and the slots stay
// inside the table, and every slot lies in a region whose capacity holds it.
#include <vector>

#include "BBByteOrder.h"
#include "FuzzInput.h"
#include "schemes/mtk/MtkFsTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint32_t regions = in.Between(1, 16);
    std::vector<uint32_t> cap_end(regions);
    uint32_t acc = 0;
    for (uint32_t& c : cap_end) c = acc += in.Below(245);  // a region holds at most 244 data blocks
    const uint32_t entries = in.Below(1024);
    const std::vector<uint8_t> table = in.Bytes(size_t{entries} * 4);
    auto value = [&](uint32_t l) { return GetLE32(table.data() + 4 * l); };

    const uint32_t descent = mtk::FsTableDescent(table.data(), entries);
    fuzz::Expect(descent <= entries, "the descent lies in the table");
    for (uint32_t l = 1; l < descent; ++l) fuzz::Expect(value(l) >= value(l - 1), "the table ascends before it");
    if (descent < entries) fuzz::Expect(descent > 0 && value(descent) < value(descent - 1), "it descends there");

    std::vector<mtk::FsSlot> slots(entries);
    const uint32_t placed = mtk::FsTableSlots(table.data(), entries, cap_end.data(), regions, slots.data());
    fuzz::Expect(placed <= entries, "slots only for the table's entries");
    for (uint32_t l = 0; l < placed; ++l) {
        const mtk::FsSlot s = slots[l];
        fuzz::Expect(s.region < regions, "a slot's region exists");
        fuzz::Expect(value(l) < cap_end[s.region] && (s.region == 0 || cap_end[s.region - 1] <= value(l)),
                     "the region's capacity holds the value");
        const bool first = l == 0 || slots[l - 1].region != s.region;
        fuzz::Expect(s.ordinal == (first ? 1 : slots[l - 1].ordinal + 1), "ordinals count within a region");
    }
    if (placed < entries) fuzz::Expect(value(placed) >= cap_end[regions - 1], "only a value past the area stops it");
    return 0;
}
