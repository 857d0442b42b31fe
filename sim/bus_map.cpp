/*
 * Decodes bus addresses to devices. Ranges stay sorted by base so that a binary search finds the
 * owner, and the last hit is cached in m_last for the accesses that follow. An access routed here
 * is counted, looked up, then offered to the device's accepts(); a refusal at either step records
 * a violation, and a refused read answers 0.
 */
#include "bus_map.h"

#include <algorithm>
#include <cstdio>

namespace sim {

void BusMap::map(plat::BusAddr base, uint32_t size, BusDevice* dev, std::string name) {
    unmap(base);
    m_ranges.push_back(Range{base, size, dev, std::move(name)});
    std::sort(m_ranges.begin(), m_ranges.end(),
              [](const Range& x, const Range& y) { return x.base < y.base; });
    // The cached pointer aims into the vector, whose elements the insertion and the sort may have
    // moved.
    m_last = nullptr;
}

void BusMap::unmap(plat::BusAddr base) {
    m_ranges.erase(std::remove_if(m_ranges.begin(), m_ranges.end(),
                                  [base](const Range& r) { return r.base == base; }),
                   m_ranges.end());
    m_last = nullptr;
}

const BusMap::Range* BusMap::find_slow(plat::BusAddr a, int width) {
    // Sums are 64-bit so that a range ending at the top of the address space, 0xFFFF0000 +
    // 0x10000, does not wrap to 0.
    auto inside = [a, width](const Range& r) {
        return a >= r.base && uint64_t(a) + uint64_t(width) <= uint64_t(r.base) + r.size;
    };
    // Finds the first range starting above a; as ranges must not overlap, only the one before it
    // can hold a.
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), a,
                               [](plat::BusAddr x, const Range& r) { return x < r.base; });
    if (it == m_ranges.begin()) return nullptr;
    --it;
    if (!inside(*it)) return nullptr;
    m_last = &*it;
    return m_last;
}

void BusMap::refuse_read(const Range* r, plat::BusAddr a, int width) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "bus: read%d of %s address 0x%08X", width * 8,
                  r ? r->name.c_str() : "unmapped", a);
    m_violations.add(buf);
}

void BusMap::refuse_write(const Range* r, plat::BusAddr a, int width, uint32_t v) {
    char buf[112];
    std::snprintf(buf, sizeof buf, "bus: write%d 0x%X to %s address 0x%08X", width * 8, v,
                  r ? r->name.c_str() : "unmapped", a);
    m_violations.add(buf);
}

uint32_t BusMap::access_read(plat::BusAddr a, int width) {
    ++m_accesses;
    const Range* r = find(a, width);
    uint32_t off = r ? a - r->base : 0;
    if (r == nullptr || !r->dev->accepts(off, width)) {
        refuse_read(r, a, width);
        return 0;
    }
    return r->dev->read(off, width);
}

void BusMap::access_write(plat::BusAddr a, int width, uint32_t v) {
    ++m_accesses;
    const Range* r = find(a, width);
    uint32_t off = r ? a - r->base : 0;
    if (r == nullptr || !r->dev->accepts(off, width)) {
        refuse_write(r, a, width, v);
        return;
    }
    r->dev->write(off, width, v);
}

}  // namespace sim
