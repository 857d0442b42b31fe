// A small test rig for the page-list machine and the streaming controller:
// four scripted chips behind the machine's bus interface, the register page
// at B with its block RAM, the streaming registers, the ring window and the
// tick counter, all on one BusMap.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bus_map.h"
#include "pagelist.h"
#include "stream.h"

namespace pltest {

constexpr plat::BusAddr kB = 0xFB000000;

// A chip that records its cycles and answers reads from `page`.
struct ScriptChip {
    std::vector<std::string> trace;  // "C80", "A1F", commands and addresses
    std::vector<uint16_t> written;   // data cycles
    std::vector<uint16_t> page;      // what reads answer, in order
    size_t next_read = 0;
    int busy = 0;                    // busy polls left
    bool stuck = false;              // never ready
    int prog_polls = 3, read_polls = 2;
};

class ScriptBus final : public sim::PageListBus {
public:
    uint8_t selected = 0xF;
    uint16_t mask = 0;
    ScriptChip chip[4];
    std::vector<uint8_t> bram = std::vector<uint8_t>(0x10000, 0);

    uint8_t pl_selected() override { return selected; }
    void pl_command(int d, uint8_t c) override {
        char t[8];
        std::snprintf(t, sizeof t, "C%02X", c);
        chip[d].trace.push_back(t);
        if (c == 0x10) chip[d].busy = chip[d].prog_polls;
        if (c == 0x30) chip[d].busy = chip[d].read_polls, chip[d].next_read = 0;
    }
    void pl_address(int d, uint8_t a) override {
        char t[8];
        std::snprintf(t, sizeof t, "A%02X", a);
        chip[d].trace.push_back(t);
    }
    void pl_write(int d, uint16_t v) override { chip[d].written.push_back(v); }
    uint16_t pl_read(int d) override {
        ScriptChip& c = chip[d];
        return c.next_read < c.page.size() ? c.page[c.next_read++] : 0xFF;
    }
    bool pl_busy(int d) override {
        if (chip[d].stuck) return true;
        if (chip[d].busy > 0) return --chip[d].busy, true;
        return false;
    }
    uint16_t pl_compare_mask() override { return mask; }
    uint8_t* pl_bram() override { return bram.data(); }
};

// The register page at B: the machine's registers and the block RAM.
class RegPage final : public sim::BusDevice {
public:
    RegPage(sim::PageListMachine& m, std::vector<uint8_t>& bram) : m_machine(m), m_bram(bram) {}
    bool accepts(uint32_t o, int w) const override {
        if (sim::PageListMachine::owns(o)) return m_machine.accepts(o, w);
        return o >= 0x10000 && o % w == 0;
    }
    uint32_t read(uint32_t o, int w) override {
        if (sim::PageListMachine::owns(o)) return m_machine.read(o);
        uint32_t v = 0;
        for (int k = 0; k < w; ++k) v = v << 8 | m_bram[o - 0x10000 + k];
        return v;
    }
    void write(uint32_t o, int w, uint32_t v) override {
        if (sim::PageListMachine::owns(o)) return m_machine.write(o, v);
        for (int k = w - 1; k >= 0; --k, v >>= 8) m_bram[o - 0x10000 + k] = uint8_t(v);
    }

private:
    sim::PageListMachine& m_machine;
    std::vector<uint8_t>& m_bram;
};

// The free-running counter: advances on every read.
class Counter final : public sim::BusDevice {
public:
    bool accepts(uint32_t o, int w) const override { return o == 0 && w == 2; }
    uint32_t read(uint32_t, int) override { return ++m_v; }
    void write(uint32_t, int, uint32_t) override {}

private:
    uint16_t m_v = 0;
};

struct Rig {
    explicit Rig(sim::PageListConfig cfg)
        : machine(chips, violations, cfg),
          page(machine, chips.bram),
          stream(chips.bram.data() + sim::PageListMachine::kRing, machine) {
        bus.map(kB, 0x20000, &page, "regpage");
        bus.map(0xFA800218, sim::StreamCtrl::kRegSpan, &stream, "stream");
        bus.map(sim::StreamCtrl::kWindow, sim::StreamCtrl::kRingSize, &stream.window(), "window");
        bus.map(0xFA20099C, 2, &counter, "counter");
    }
    // Big-endian word into block RAM at offset o from B + 0x10000.
    void put32(uint32_t o, uint32_t v) {
        for (int k = 3; k >= 0; --k, v >>= 8) chips.bram[o + k] = uint8_t(v);
    }

    sim::Violations violations;
    sim::BusMap bus{violations};
    ScriptBus chips;
    sim::PageListMachine machine;
    RegPage page;
    sim::StreamCtrl stream;
    Counter counter;
};

}  // namespace pltest
