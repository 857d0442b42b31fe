// The accelerated controllers' page-list machine (versions 0xF110, 0xF111,
// 0xF112): programs or compares one page on every selected DUT by itself, out
// of a block-RAM page buffer (the ring on the streaming controller), with the
// NAND address taken from one of two address sets.
//
// Register offsets are bytes from the controller's 64 KB register page B; the
// machine owns the storage of B + 0x80 .. B + 0xB3 and B + 0x250 on every
// variant (on a controller without the machine they are plain storage, as the
// module still writes them). Block RAM is the controller's: offsets below are
// from B + 0x10000, bytes in target (bus) order, 32-bit words big-endian.
//
// Timing: the machine's own transfers complete at once; busy follows each
// chip's own busy time, observed whenever the status register is read. On
// the device clock each transfer lasts kCycleNs a NAND bus cycle, the
// selected DUTs driven in the same cycles.
#pragma once

#include <cstdint>
#include <vector>

#include "bus_map.h"
#include "device_clock.h"

namespace sim {

// What the machine needs from the controller it sits in. The controller
// applies its chip-select rule and drives its chip models; every cycle goes
// through the same chip model the direct bus uses.
class PageListBus {
public:
    // DUTs that a data-port write would strobe right now (bit d = DUT d).
    virtual uint8_t pl_selected() = 0;
    virtual void pl_command(int dut, uint8_t cmd) = 0;
    virtual void pl_address(int dut, uint8_t a) = 0;
    virtual void pl_write(int dut, uint16_t v) = 0;
    virtual uint16_t pl_read(int dut) = 0;
    // n data cycles in a row: the same as n calls of pl_write / pl_read.
    virtual void pl_write_n(int dut, const uint16_t* v, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) pl_write(dut, v[i]);
    }
    virtual void pl_read_n(int dut, uint16_t* out, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) out[i] = pl_read(dut);
    }
    // The chip is busy (not ready) at this moment.
    virtual bool pl_busy(int dut) = 0;
    // The same, keeping in `end_ns` the device-clock end of an operation it
    // finds ended (the latest of those seen).
    virtual bool pl_busy_until(int dut, uint64_t& /*end_ns*/) { return pl_busy(dut); }
    // The compare-mask port's value: set bits are not compared.
    virtual uint16_t pl_compare_mask() = 0;
    // 0x10000 bytes at B + 0x10000 (page buffers, address list, the ring).
    virtual uint8_t* pl_bram() = 0;

protected:
    ~PageListBus() = default;
};

// Injected machine faults. `after_starts`: a start-time fault (stuck phase,
// status bits, compare result) applies from that many starts on.
struct PageListFaults {
    uint32_t after_starts = 0;
    bool stuck_phase = false;       // status bit 0 stays set until a reset
    uint8_t status_bits = 0;        // bits 1-3 shown alone after a start
    uint32_t compare_result = 0;    // nonzero: the compare result reads this
    bool reset_ignored = false;     // reset keeps status, compare and bit errors
    uint32_t control_stuck = 0;     // bits that always read back set at B + 0x80
    int stuck_reg = -1;             // offset that does not clear (writes of 0, resets)
    uint32_t param_readback_xor = 0;
    uint32_t start_readback_xor = 0;
};

// Variants and bus cycles the machine serves.
struct PageListConfig {
    bool machine = true;    // false: the standard controller, storage only
    bool streaming = false; // 0xF112: data come from the ring
    uint8_t revision = 4;   // from 4: a second page buffer at B + 0x14000
};

class PageListMachine {
public:
    static constexpr uint32_t kCtrl = 0x80, kParam = 0x84, kStart = 0x88, kCompQ = 0x8C,
                              kSwitch1 = 0x90, kSwitch2 = 0x94, kSwitch3 = 0x98,
                              kPinSel = 0xA0, kBitErr = 0xA4, kPinDut = 0xA8, kBusyWait = 0xAC,
                              kSvPage = 0xB0, kSvBram = 0x250;
    // Control/status bits.
    static constexpr uint32_t kBusy = 0x1, kStartProg = 0x100, kStartCmp1 = 0x200,
                              kStartCmp2 = 0x400, kReset = 0x10000, kDataInput = 0x20000;
    // Block-RAM offsets from B + 0x10000.
    static constexpr uint32_t kBuf1 = 0x0000, kAddrList = 0x2000, kBuf2 = 0x4000,
                              kRing = 0x8000, kRingSize = 0x4800;

    // One NAND bus cycle the machine drives (command, address or data word).
    static constexpr uint64_t kCycleNs = 25;

    PageListMachine(PageListBus& bus, Violations& v, PageListConfig cfg);
    // Where the transfers' time goes (null: nowhere).
    void set_device_clock(DeviceClock* c) { m_device = c; }

    // The register page's accesses at B + 0x80 .. 0xB3 and B + 0x250.
    static bool owns(uint32_t offset) {
        return (offset >= kCtrl && offset < 0xB4) || offset == kSvBram;
    }
    bool accepts(uint32_t offset, int width) const;
    uint32_t read(uint32_t offset);
    void write(uint32_t offset, uint32_t value);

    // Peeks for the controller and tests; no bus access, no side effect.
    uint32_t reg(uint32_t offset) const;
    uint32_t switch_mask1() const { return m_regs[idx(kSwitch1)]; }
    bool running() const { return m_phase != Phase::Idle; }
    uint32_t starts() const { return m_starts; }
    // Reads of the control register (the module's status polls).
    uint64_t status_reads() const { return m_status_reads; }
    // The start word's offset field of the last start (recorded, not used).
    uint32_t last_offset_field() const { return m_last_offset; }

    // The stream controller's load address (byte address x 2), kept here as
    // B + 0x250 is in this register page.
    uint32_t sv_bram_addr() const { return m_sv_bram; }
    void set_sv_bram_addr(uint32_t v) { m_sv_bram = v & ~7u; }
    uint32_t sv_bram_readback_xor = 0;  // injected: B + 0x250 reads back wrong

    PageListFaults faults;

private:
    enum class Phase { Idle, Program, VerifyRead, CompareRead };
    static constexpr uint32_t idx(uint32_t off) { return (off - kCtrl) / 4; }

    void start(uint32_t bits);
    void reset();
    // Advances the operation in flight; answers the DUTs still busy.
    uint32_t step();
    uint32_t busy_duts();
    void send_address(int dut, bool set1);
    void begin_read();
    void compare_page();
    // The transfer's words out of the buffer, once per phase.
    void load_page();
    int bytes_per_word() const { return (m_regs[idx(kParam)] & 0x400) ? 2 : 1; }
    bool fault_active() const { return m_starts > faults.after_starts; }
    void transfer(uint64_t cycles) {
        if (m_device) m_device->advance_ns(cycles * kCycleNs);
    }

    PageListBus& m_bus;
    Violations& m_violations;
    DeviceClock* m_device = nullptr;
    PageListConfig m_cfg;
    uint32_t m_regs[13] = {};
    uint32_t m_sv_bram = 0;
    Phase m_phase = Phase::Idle;
    uint8_t m_duts = 0;        // DUTs of the operation in flight
    bool m_set1 = false;       // address set 1
    bool m_bank2 = false;      // second page buffer
    uint32_t m_count = 0;      // bus words
    uint32_t m_last_offset = 0;
    uint32_t m_starts = 0;
    uint64_t m_status_reads = 0;
    uint64_t m_end_ns = 0;     // the latest chip end seen
    bool m_stuck = false;
    uint8_t m_extra_status = 0;
    std::vector<uint16_t> m_page;
    std::vector<uint16_t> m_read;  // compare_page's scratch
    std::vector<uint8_t> m_bytes;  // load_page's scratch: the buffer's bytes in order
};

}  // namespace sim
