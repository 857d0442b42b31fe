// Simulated device time: how long the job would take on the real programmer
// with real chips, in nanoseconds since the board started. The OS clock and
// the real-time clock show it.
//
// It moves with every module bus access (the controller's cycle time, one
// cycle whatever the number of sockets it drives), with the delays the
// module and the host ask for, with the page-list machine's and the
// streaming controller's own transfers, and, when a chip operation is seen
// to end, up to the moment it would have ended on the real chip. Chips
// working in parallel therefore cost one busy time.
//
// It never steers the simulation: chips keep their tick rule, so the module
// polls exactly as often as without it.
#pragma once

#include <cstdint>

#include "bus_map.h"

namespace sim {

class DeviceClock {
public:
    // Bus accesses counted by `bus` last `cycle_ns` each (null: none).
    void count_bus(const BusMap* bus, uint64_t cycle_ns) {
        const uint64_t now = now_ns();
        m_bus = bus;
        m_cycle_ns = cycle_ns;
        m_base_ns = now - bus_ns();
    }

    uint64_t now_ns() const { return m_base_ns + bus_ns(); }
    void advance_ns(uint64_t ns) { m_base_ns += ns; }
    // Something that ends at `end_ns` was seen to end: time has got there.
    void reach(uint64_t end_ns) {
        const uint64_t now = now_ns();
        if (end_ns > now) m_base_ns += end_ns - now;
    }

private:
    uint64_t bus_ns() const { return m_bus ? m_bus->accesses() * m_cycle_ns : 0; }

    const BusMap* m_bus = nullptr;
    uint64_t m_cycle_ns = 0;
    uint64_t m_base_ns = 0;  // everything but the bus accesses
};

}  // namespace sim
