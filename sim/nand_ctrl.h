// The simulated FPGA NAND controller's direct bus: in the 64 KB register page
// at base B (kFpgaBase) the four ports, the page-list machine's registers and
// block RAM; the streaming controller's fixed addresses and the free-running
// counter; four chip models behind them. The numbered board registers (and
// the scope register) are the board's storage (board.h); the controller reads
// them on every cycle and hooks the few that are not plain storage (version
// and DUT read registers read-only, register 9 keeps its low byte).
//
// Variants by the version register (low 16 bits; top byte the revision):
//   0x0008-0x0FFF (and others) standard: no page-list machine, no block RAM;
//   0xF110 / 0xF111 accelerated: page-list machine, page buffer 1 and the
//     address list; from revision 4 page buffer 2;
//   0xF112 streaming: page-list machine, the 0x4800-byte ring at B + 0x18000,
//     also seen through the window at 0xFA824000.
// B + 0x80..0xB3, B + 0x250 and 0xFA800218 exist on every variant (the module
// writes them at pin set-up and power-down); without a machine they store.
//
// Chip selection (one rule, shared by the direct bus and the page-list
// machine): DUT d takes a cycle when its chip is powered, d is active
// (register 6 bit 12 + d) and its chip enable is low: in legacy mode
// (register 26 bit 0x10) control-register bit d clear, else the host's pin-8
// level. CLE / ALE are control bits 0x10 / 0x20 in legacy mode, else the bits
// of the pins configured for the variant (as the module's pin set-up picks).
//
// Time: every bus access to the controller is one chip tick; host and OS
// delays add more through advance(). On the device clock (device_clock.h) a
// bus access lasts kCycleNs, whichever sockets it drives.
//
// Byte order: register values are the target's (see bus_map.h); block RAM
// holds bytes in bus order, so the 32-bit word at offset o carries bytes
// o..o+3 with o in bits 31-24.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "bus_map.h"
#include "nand_chip.h"
#include "pagelist.h"
#include "stream.h"

namespace sim {

struct CtrlConfig {
    uint32_t version_reg = 0x0500F110;  // register 12: revision << 24 | version
    uint8_t sockets = 0xF;              // DUTs with a chip fitted
    // Pins that carry CLE and ALE outside legacy mode.
    uint32_t cle_pin = 164;
    uint32_t ale_pin = 165;
    // Runs of gang data cycles in bursts (see NandCtrl); off, every cycle
    // goes through the chips one by one (tests compare the two).
    bool bursts = true;
};

class NandCtrl final : public PageListBus {
public:
    // Host register numbers served.
    static constexpr int kRegDutWrite = 0, kRegControl = 4, kRegSocketMode = 5, kRegSocketSelect = 6,
                         kRegWriteSelect = 7, kRegOscControl = 8, kRegLegacyPin = 9, kRegVersion = 12,
                         kRegDutRead = 13, kRegOscFreq = 21, kRegNandMode = 26;
    static constexpr plat::BusAddr kBase = kFpgaBase;
    static constexpr uint32_t kBramOffset = 0x10000, kBramSize = 0x10000;
    static constexpr plat::BusAddr kCounterAddr = 0xFA20099C;

    // Sets the version register; `regs` must outlive the controller.
    NandCtrl(Violations& v, BoardRegisters& regs, CtrlConfig cfg = {});
    ~NandCtrl();
    NandCtrl(const NandCtrl&) = delete;
    NandCtrl& operator=(const NandCtrl&) = delete;

    // Maps every device of the controller into the bus (and unmaps them).
    void map_into(BusMap& bus);
    void unmap_from(BusMap& bus);

    // --- the host's pins, supplies and delays -----------------------------
    // Pin 8 (chip enable outside legacy mode) and 12 (write protect); other
    // pins are not wired to the chips.
    void host_pin(uint32_t pin, int level);
    // Supply 1 powers the chips.
    void supply1(bool on);
    void advance(uint64_t ticks) { m_clock.now += ticks; }
    // One access of the processor to the controller: the bus cycle with the
    // chip select's wait states.
    static constexpr uint64_t kCycleNs = 100;
    // The device clock its chips, page-list machine and streaming controller
    // charge (null: none); it must outlive the controller.
    void set_device_clock(DeviceClock* c);
    // Chip ticks per microsecond of host or OS delay: any delay ends any
    // operation of the default timing.
    static constexpr uint64_t kTicksPerUs = 1000;
    // Register 6 bits 12-15 (the host's socket states).
    void set_active_duts(uint8_t mask);

    // --- chips ------------------------------------------------------------
    // Fits a chip in socket d (replacing any), or removes it (null config).
    NandChip& install_chip(int d, ChipConfig cfg = {}, FaultPlan faults = {},
                           std::unique_ptr<ChipStore> store = nullptr);
    void remove_chip(int d);
    NandChip* chip(int d) {
        end_burst();
        return m_chips[d].get();
    }
    const ChipClock& clock() const { return m_clock; }

    // --- inspection and test hooks ----------------------------------------
    const CtrlConfig& config() const { return m_cfg; }
    bool accelerated() const {
        const uint32_t ver = m_cfg.version_reg & 0xFFFF;
        return ver == 0xF110 || ver == 0xF111 || ver == 0xF112;
    }
    bool streaming() const { return (m_cfg.version_reg & 0xFFFF) == 0xF112; }
    uint8_t selected() const {
        const uint8_t active = uint8_t(m_regs.get(kRegSocketSelect) >> 12) & 0xF;
        const uint8_t ce_low = legacy() ? uint8_t(~m_regs.get(kRegControl) & 0xF) : (m_host_ce_high ? 0 : 0xF);
        return active & ce_low & m_powered;
    }
    bool legacy() const { return (m_regs.get(kRegNandMode) & 0x10) != 0; }
    uint16_t bus_hold() const { return m_bus_hold; }
    uint32_t reg(int id) const { return m_regs.get(id); }
    uint16_t compare_value() const { return m_cmp; }
    uint16_t compare_mask() const { return m_cmp_mask; }
    uint8_t* bram() { return m_bram.data(); }
    PageListMachine& machine() { return *m_machine; }
    StreamCtrl& stream() { return *m_stream; }
    // Reads of this bus address (numbered register, block-RAM word or compare
    // port) answer the stored value with the bits `stuck_low` cleared, then
    // XOR `xor_mask` (self-test failures; a stuck bit shows only for values
    // that have it set).
    void inject_readback(plat::BusAddr addr, uint32_t xor_mask, uint32_t stuck_low = 0);
    // Controller and chip violations together.
    std::vector<std::string> violations() const;

    // --- PageListBus ------------------------------------------------------
    uint8_t pl_selected() override { return selected(); }
    void pl_command(int d, uint8_t c) override;
    void pl_address(int d, uint8_t a) override;
    void pl_write(int d, uint16_t v) override;
    uint16_t pl_read(int d) override;
    void pl_write_n(int d, const uint16_t* v, uint32_t n) override;
    void pl_read_n(int d, uint16_t* out, uint32_t n) override;
    bool pl_busy(int d) override;
    bool pl_busy_until(int d, uint64_t& end_ns) override;
    uint16_t pl_compare_mask() override { return m_cmp_mask; }
    uint8_t* pl_bram() override { return m_bram.data(); }

    // --- the ports (also the benchmark's entry) ---------------------------
    void data_write(uint16_t v);
    uint16_t data_read();
    uint16_t single_read();

private:
    class MachineRegs;
    class Bram;
    class Ports;
    class Counter;
    friend class MachineRegs;
    friend class Bram;
    friend class Ports;
    friend class Counter;

    // What a data-port cycle does, derived from the registers it depends on
    // (4, 6, 7, 8, 26), the controller's pins and supply and the page-list
    // machine's switch; rebuilt when the
    // board registers' generation moves (the controller touches it on its
    // own changes).
    struct PortPlan {
        enum class Write : uint8_t { Hold, Data, Command, Address, PerDutData, PerDutCommand, PerDutAddress, Both };
        uint32_t generation = 0;
        bool valid = false;
        Write write = Write::Data;
        uint8_t active = 0;      // register 6 bits 12-15
        uint8_t sel = 0;         // selected() at build time
        bool per_dut_compare = false;  // register 7 bit 0x8
        uint8_t single = 0;      // the DUT the single-socket port answers
        bool machine_holds = false;  // the page-list machine's switch mask 1 is set
    };
    const PortPlan& plan() {
        if (!m_plan.valid || m_plan.generation != m_regs.generation()) build_plan();
        return m_plan;
    }
    void build_plan();

    // A burst: a run of gang data cycles that every chip in it takes on its
    // fast path (loading or outputting its page register), which needs no
    // clock. Writes are kept here and handed to the chips in one run; reads
    // take the chips' bytes straight from their page registers. Every other
    // controller entry, and any register change, ends the burst first, so no
    // chip or observer ever sees the difference.
    enum class Burst : uint8_t { None, Write, Read };
    void end_burst() {
        if (m_burst != Burst::None) end_burst_slow();
    }
    void end_burst_slow();
    bool start_write_burst(const PortPlan& p);
    bool start_read_burst(const PortPlan& p);
    uint32_t readback(plat::BusAddr a, uint32_t v) const;
    void bad(const char* what, uint32_t v);
    void hook_register(int id);

    Violations& m_violations;
    BoardRegisters& m_regs;
    CtrlConfig m_cfg;
    ChipClock m_clock;
    std::array<std::unique_ptr<NandChip>, 4> m_chips;
    NandChip* m_chip_p[4] = {};  // the same, for the port paths
    uint16_t m_cmp = 0, m_cmp_mask = 0;
    uint16_t m_bus_hold = 0xFFFF;
    PortPlan m_plan;
    Burst m_burst = Burst::None;
    uint8_t m_burst_duts = 0;
    uint32_t m_burst_at = 0, m_burst_room = 0;  // cycles taken / allowed
    const uint8_t* m_burst_src[4] = {};
    std::vector<uint16_t> m_burst_buf;          // write bursts: the values
    uint8_t m_powered = 0;       // DUTs whose chip is fitted and powered
    bool m_supply = false;
    bool m_host_ce_high = true;
    bool m_wp_high = false;      // host pin 12
    uint32_t m_cle_bit = 0x10, m_ale_bit = 0x20;  // outside legacy mode
    std::vector<uint8_t> m_bram;
    struct Readback {
        plat::BusAddr addr;
        uint32_t xor_mask, stuck_low;
        uint32_t apply(uint32_t v) const { return (v & ~stuck_low) ^ xor_mask; }
    };
    std::vector<Readback> m_readback;
    std::vector<int> m_hooked;  // board registers this controller hooks
    std::unique_ptr<PageListMachine> m_machine;
    std::unique_ptr<StreamCtrl> m_stream;
    std::unique_ptr<MachineRegs> m_machine_dev, m_sv_bram_dev;
    std::unique_ptr<Bram> m_bram_dev;
    std::vector<uint64_t> m_bram_served;  // the block-RAM words the bus serves directly
    std::unique_ptr<Ports> m_ports_dev;
    std::unique_ptr<Counter> m_counter_dev;
};

}  // namespace sim
