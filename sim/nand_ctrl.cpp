/*
 * Puts up to four simulated NAND chips behind a controller's bus addresses: small BusDevice
 * classes and the fast-path lambdas turn an access into a clock tick plus a port, register or
 * block-RAM action. Port accesses follow a PortPlan decoded from the board registers, and touch()
 * marks changes the registers do not show by themselves. Runs of data cycles collect in a burst
 * that the chips do not see until it ends, so code here that acts on a chip directly or replaces
 * the plan calls end_burst first. The page-list machine bypasses the port plan and reaches the
 * chips through the pl_ methods.
 */
#include "nand_ctrl.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// Works byte by byte, so the result does not depend on the host's byte order: 12 34 56 78 in
// memory reads as 0x12345678. The casts come before the shifts because a shift by 24 could
// overflow a promoted int.
uint32_t load_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void store_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Control-register bit of a CLE or ALE pin outside legacy mode.
uint32_t pin_bit(uint32_t pin, bool accelerated) {
    // The bit is the pin's distance from 160, so pin 177 gives bit 17, 0x00020000. A pin outside
    // 160..191 gives 0, and build_plan then never sees that line raised outside legacy mode.
    if (!accelerated) return (pin >= 160 && pin <= 191) ? 1u << (pin - 160) : 0;
    // The accelerated variant follows the same pin - 160 rule but knows these five pins alone;
    // another pin gives 0 even inside 160..191.
    switch (pin) {
    case 177: return 0x00020000;
    case 189: return 0x20000000;
    case 178: return 0x00040000;
    case 188: return 0x10000000;
    case 190: return 0x40000000;
    default: return 0;
    }
}

}  // namespace

// --- bus devices --------------------------------------------------------------

// B + 0x80..0xB3 and B + 0x250: the page-list machine's registers (plain
// storage on the standard controller).
class NandCtrl::MachineRegs final : public BusDevice {
public:
    MachineRegs(NandCtrl& c, uint32_t first) : m_c(c), m_first(first) {}
    bool accepts(uint32_t off, int width) const override {
        return m_c.m_machine->accepts(m_first + off, width);
    }
    uint32_t read(uint32_t off, int) override {
        ++m_c.m_clock.now;
        return m_c.readback(kBase + m_first + off, m_c.m_machine->read(m_first + off));
    }
    void write(uint32_t off, int, uint32_t v) override {
        ++m_c.m_clock.now;
        m_c.m_machine->write(m_first + off, v);
        m_c.m_regs.touch();  // the switch masks steer the ports
    }

private:
    NandCtrl& m_c;
    // Bus offsets count from the start of the mapped range; adding this gives the machine's own
    // register offset, which lets one class serve two separate ranges.
    uint32_t m_first;
};

// Block RAM at B + 0x10000: 32-bit words in bus byte order, in the regions
// the variant has.
class NandCtrl::Bram final : public BusDevice {
public:
    explicit Bram(NandCtrl& c) : m_c(c) {}
    bool accepts(uint32_t o, int width) const override {
        // Whole aligned words only. map_into asks this same method which words the fast path may
        // serve, so a change to the regions here reaches both routes at the next mapping.
        if (width != 4 || o % 4 != 0 || !m_c.accelerated()) return false;
        if (o >= 0x2000 && o < 0x3000) return true;  // address list
        // A streaming variant has the address list and the ring and nothing else. The others have
        // the first 0x2000 bytes, and 0x4000..0x5FFF as well once the top byte of the version
        // register is 4 or more.
        if (m_c.streaming()) return o >= 0x8000 && o < 0x8000 + StreamCtrl::kRingSize;
        if (o < 0x2000) return true;
        return o >= 0x4000 && o < 0x6000 && (m_c.m_cfg.version_reg >> 24) >= 4;
    }
    uint32_t read(uint32_t o, int) override {
        ++m_c.m_clock.now;
        return m_c.readback(kBase + kBramOffset + o, load_be32(&m_c.m_bram[o]));
    }
    void write(uint32_t o, int, uint32_t v) override {
        ++m_c.m_clock.now;
        store_be32(&m_c.m_bram[o], v);
    }

private:
    NandCtrl& m_c;
};

// The ports at B: single-socket +0, data +4, compare +8, compare mask +0xA.
class NandCtrl::Ports final : public BusDevice {
public:
    explicit Ports(NandCtrl& c) : m_c(c) {}

    static constexpr uint32_t kSingle = kSingleSktPort - kBase, kData = kGangSktPort - kBase,
                              kCompare = kComparePort - kBase, kMask = kCompareMaskPort - kBase;

    static constexpr uint32_t kAt = 1u << kSingle | 1u << kData | 1u << kCompare | 1u << kMask;
    // One bit of kAt per legal offset: 0, 4, 8 and 0xA make 0x511, so offset 6 finds its bit clear
    // and is refused. The off < 32 test has to come before the shift, which is undefined from 32
    // on.
    bool accepts(uint32_t off, int width) const override { return width == 2 && off < 32 && (kAt >> off & 1); }

    uint32_t read(uint32_t off, int) override {
        ++m_c.m_clock.now;
        if (off == kData) return m_c.data_read();
        if (off == kSingle) return m_c.single_read();
        if (off == kCompare) return m_c.readback(kComparePort, m_c.m_cmp);
        return m_c.m_cmp_mask;
    }

    void write(uint32_t off, int, uint32_t v) override {
        ++m_c.m_clock.now;
        if (off == kData) m_c.data_write(uint16_t(v));
        else if (off == kSingle) m_c.bad("write to the single-socket port", v);
        else if (off == kCompare) m_c.m_cmp = uint16_t(v);
        else m_c.m_cmp_mask = uint16_t(v);
    }

private:
    NandCtrl& m_c;
};

// The free-running 16-bit counter: it moves with the clock, which every bus
// access advances, so two reads never see the same value.
class NandCtrl::Counter final : public BusDevice {
public:
    explicit Counter(NandCtrl& c) : m_c(c) {}
    bool accepts(uint32_t off, int width) const override { return off == 0 && width == 2; }
    // Increments before reading and keeps the low 16 bits, so 0xFFFF is followed by 0x0000;
    // elapsed counts have to be taken modulo 65536.
    uint32_t read(uint32_t, int) override { return uint16_t(++m_c.m_clock.now); }
    void write(uint32_t, int, uint32_t v) override { m_c.bad("write to the free-running counter", v); }

private:
    NandCtrl& m_c;
};

// --- controller ---------------------------------------------------------------

NandCtrl::NandCtrl(Violations& v, BoardRegisters& regs, CtrlConfig cfg)
    : m_violations(v), m_regs(regs), m_cfg(cfg), m_bram(kBramSize, 0) {
    m_regs.set(kRegVersion, m_cfg.version_reg);
    for (int id : {kRegLegacyPin, kRegVersion, kRegDutRead, kRegDutRead + 1, kRegDutRead + 2, kRegDutRead + 3})
        hook_register(id);
    const bool acc = accelerated();
    // Both bits depend on the variant, which is fixed by the configuration, so they are worked out
    // once here and build_plan only masks with them.
    m_cle_bit = pin_bit(m_cfg.cle_pin, acc);
    m_ale_bit = pin_bit(m_cfg.ale_pin, acc);
    PageListConfig pc;
    pc.machine = acc;
    pc.streaming = streaming();
    pc.revision = uint8_t(m_cfg.version_reg >> 24);
    m_machine = std::make_unique<PageListMachine>(*this, v, pc);
    // The streaming controller is given a raw pointer into m_bram and a reference to the machine,
    // so the machine is created first and m_bram must not be resized afterwards.
    m_stream = std::make_unique<StreamCtrl>(m_bram.data() + 0x8000, *m_machine);
    m_machine_dev = std::make_unique<MachineRegs>(*this, PageListMachine::kCtrl);
    m_sv_bram_dev = std::make_unique<MachineRegs>(*this, PageListMachine::kSvBram);
    m_bram_dev = std::make_unique<Bram>(*this);
    m_ports_dev = std::make_unique<Ports>(*this);
    m_counter_dev = std::make_unique<Counter>(*this);
    // Bit d of sockets stands for socket d: 0x5 fills sockets 0 and 2 with default chips.
    for (int d = 0; d < 4; ++d)
        if (m_cfg.sockets >> d & 1) install_chip(d);
}

NandCtrl::~NandCtrl() {
    end_burst();
    // The write hooks capture this, so they must be gone before the object is, as the registers
    // are only referenced and can live longer.
    for (int id : m_hooked) m_regs.hook(id, nullptr, nullptr);
}

// Register hooks: read-back faults on any register; the version and DUT read
// registers refuse writes; register 9 keeps its low byte only.
void NandCtrl::hook_register(int id) {
    BoardRegisters::ReadHook r;
    std::vector<Readback> faults;
    for (const Readback& f : m_readback)
        if (f.addr == board_reg_addr(id)) faults.push_back(f);
    // The hook owns a copy of the faults known now. A fault added later has no effect on a
    // register until hook_register runs for it again.
    if (!faults.empty()) r = [faults](uint32_t v) {
        for (const Readback& f : faults) v = f.apply(v);
        return v;
    };
    BoardRegisters::WriteHook w;
    if (id == kRegLegacyPin) {
        w = [this](uint32_t, uint32_t after) { m_regs.set(kRegLegacyPin, after & 0xFF); };
    } else if (id == kRegVersion || (id >= kRegDutRead && id < kRegDutRead + 4)) {
        // The write has already landed when the hook runs, so refusing it means putting the old
        // value back and recording the attempted one.
        w = [this, id](uint32_t before, uint32_t after) {
            m_regs.set(id, before);
            bad(id == kRegVersion ? "write to the version register" : "write to a DUT read register", after);
        };
    }
    m_regs.hook(id, std::move(r), std::move(w));
    // A register can be hooked again by inject_readback; the search keeps its id in the list once.
    if (std::find(m_hooked.begin(), m_hooked.end(), id) == m_hooked.end()) m_hooked.push_back(id);
}


// The bus receives raw pointers to devices this controller owns, so unmap_from has to run before
// the controller is destroyed if the bus lives on.
void NandCtrl::map_into(BusMap& bus) {
    bus.map(kBase, 0x0C, m_ports_dev.get(), "controller ports");
    bus.map(kBase + PageListMachine::kCtrl, 0xB4 - PageListMachine::kCtrl, m_machine_dev.get(),
            "page-list registers");
    bus.map(kBase + PageListMachine::kSvBram, 4, m_sv_bram_dev.get(), "SV BRAM address register");
    bus.map(kBase + kBramOffset, kBramSize, m_bram_dev.get(), "block RAM");
    bus.map(StreamCtrl::kRegBase, StreamCtrl::kRegSpan, m_stream.get(), "streaming controller");
    if (streaming()) bus.map(StreamCtrl::kWindow, StreamCtrl::kRingSize, &m_stream->window(), "SV page RAM");
    bus.map(kCounterAddr, 2, m_counter_dev.get(), "free-running counter");
    // The ports' hot accesses skip the range search; the rest (compare and
    // mask reads, single-socket writes, other widths) go through Ports.
    BusMap::FastPorts fast{};
    fast[Ports::kData] = {this,
                          [](void* c) {
                              auto& n = *static_cast<NandCtrl*>(c);
                              ++n.m_clock.now;
                              return n.data_read();
                          },
                          [](void* c, uint16_t v) {
                              auto& n = *static_cast<NandCtrl*>(c);
                              ++n.m_clock.now;
                              n.data_write(v);
                          }};
    fast[Ports::kSingle].ctx = this;
    fast[Ports::kSingle].read = [](void* c) {
        auto& n = *static_cast<NandCtrl*>(c);
        ++n.m_clock.now;
        return n.single_read();
    };
    // Compare value and mask are not part of the port plan: data_read takes both afresh at each
    // strobe, so writing them needs neither touch() nor the end of a burst.
    fast[Ports::kCompare].ctx = this;
    fast[Ports::kCompare].write = [](void* c, uint16_t v) {
        auto& n = *static_cast<NandCtrl*>(c);
        ++n.m_clock.now;
        n.m_cmp = v;
    };
    fast[Ports::kMask].ctx = this;
    fast[Ports::kMask].write = [](void* c, uint16_t v) {
        auto& n = *static_cast<NandCtrl*>(c);
        ++n.m_clock.now;
        n.m_cmp_mask = v;
    };
    bus.set_fast_ports(kBase, fast);
    // Block-RAM words (the variant's regions) skip the search as well.
    m_bram_served.assign(kBramSize / 4 / 64, 0);
    // One bit per word, 64 words (256 bytes) to an entry. Offset 0x2104 is word 0x841 and lands in
    // entry 33, bit 1. The bitmap is a member because the bus is given only a pointer to it.
    for (uint32_t o = 0; o < kBramSize; o += 4)
        if (m_bram_dev->accepts(o, 4)) m_bram_served[o / 256] |= uint64_t(1) << (o / 4 % 64);
    FastWords32 words;
    words.base = kBase + kBramOffset;
    words.size = kBramSize;
    words.served = m_bram_served.data();
    words.ctx = m_bram_dev.get();
    // Going through Bram keeps the clock tick and the read-back faults the same as on the searched
    // route; only accepts() is skipped, its answer being in the bitmap.
    words.read = [](void* c, uint32_t o) { return static_cast<Bram*>(c)->read(o, 4); };
    words.write = [](void* c, uint32_t o, uint32_t v) { static_cast<Bram*>(c)->write(o, 4, v); };
    bus.set_fast_words(words);
}

void NandCtrl::unmap_from(BusMap& bus) {
    bus.clear_fast_ports();
    bus.clear_fast_words();
    for (plat::BusAddr a : {kBase, kBase + PageListMachine::kCtrl, kBase + PageListMachine::kSvBram,
                            kBase + kBramOffset, StreamCtrl::kRegBase, StreamCtrl::kWindow, kCounterAddr})
        bus.unmap(a);
}

void NandCtrl::host_pin(uint32_t pin, int level) {
    // Chips must take the data cycles already issued under the old pin level before the level
    // changes.
    end_burst();
    if (pin == 8) {
        m_host_ce_high = level != 0;
        // The level is held here and not in a board register, so the plan has to be marked stale
        // by hand.
        m_regs.touch();
    }
    if (pin == 12) {
        m_wp_high = level != 0;
        for (auto& c : m_chips)
            if (c) c->set_wp(m_wp_high);
    }
}

void NandCtrl::supply1(bool on) {
    end_burst();
    m_supply = on;
    // Rebuilt from the installed chips, so an empty socket never counts as powered and switching
    // off leaves 0.
    m_powered = 0;
    m_regs.touch();
    for (int d = 0; d < 4; ++d) {
        if (!m_chips[d]) continue;
        m_chips[d]->set_power(on);
        if (on) m_powered |= uint8_t(1u << d);
    }
}

void NandCtrl::set_device_clock(DeviceClock* c) {
    // Chips hold a reference to m_clock, so this one assignment reaches those installed now and
    // later; the machine and the streaming controller have to be told separately.
    m_clock.device = c;
    m_machine->set_device_clock(c);
    m_stream->set_device_clock(c);
}

void NandCtrl::set_active_duts(uint8_t mask) {
    // The active mask sits in bits 12..15 and the low 12 bits survive, among them the
    // single-socket choice in bits 8 and 9: 0x0200 with mask 0xB becomes 0xB200.
    m_regs.set(kRegSocketSelect, (m_regs.get(kRegSocketSelect) & 0x0FFF) | uint32_t(mask & 0xF) << 12);
}

NandChip& NandCtrl::install_chip(int d, ChipConfig cfg, FaultPlan faults, std::unique_ptr<ChipStore> store) {
    // An open burst may point into the page register of the chip about to be replaced, so it is
    // settled while that chip still exists.
    end_burst();
    m_chips[d] = std::make_unique<NandChip>(m_clock, std::move(cfg), std::move(faults), std::move(store));
    m_chip_p[d] = m_chips[d].get();
    m_chips[d]->set_wp(m_wp_high);
    m_regs.touch();
    // A chip put in under live supply is powered at once; otherwise supply1 does it later along
    // with the others.
    if (m_supply) {
        m_chips[d]->set_power(true);
        m_powered |= uint8_t(1u << d);
    }
    return *m_chips[d];
}

void NandCtrl::remove_chip(int d) {
    // Has to come before the reset: ending a burst calls into its chips, and a read burst holds
    // pointers into their page registers.
    end_burst();
    m_chips[d].reset();
    m_chip_p[d] = nullptr;
    m_powered &= uint8_t(~(1u << d));
    m_regs.touch();
}

void NandCtrl::inject_readback(plat::BusAddr addr, uint32_t xor_mask, uint32_t stuck_low) {
    // Ports and block RAM look this list up at each faulted read, but board registers answer
    // through their own hooks, so a fault on one of them needs its hook rebuilt.
    m_readback.push_back(Readback{addr, xor_mask, stuck_low});
    for (int id = 0; id < kBoardRegCount; ++id)
        if (board_reg_addr(id) == addr) hook_register(id);
}

uint32_t NandCtrl::readback(plat::BusAddr a, uint32_t v) const {
    // Several faults on one address stack, each applied to the result of the one before, in the
    // order they were injected.
    for (const Readback& f : m_readback)
        if (f.addr == a) v = f.apply(v);
    return v;
}

void NandCtrl::bad(const char* what, uint32_t v) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "controller @%llu: %s (0x%X)",
                  static_cast<unsigned long long>(m_clock.now), what, v);
    m_violations.add(buf);
}

std::vector<std::string> NandCtrl::violations() const {
    // Controller entries come first, then each chip's with its socket in front, as in "DUT2 ...";
    // the list is therefore not in time order across the devices.
    std::vector<std::string> out = m_violations.list();
    for (int d = 0; d < 4; ++d) {
        if (!m_chips[d]) continue;
        for (const std::string& s : m_chips[d]->violations().list()) out.push_back("DUT" + std::to_string(d) + " " + s);
    }
    return out;
}

// --- ports --------------------------------------------------------------------

// The port paths run once per bus cycle: they follow the plan built from the
// registers, and visit chips by the set bits of a mask.
void NandCtrl::build_plan() {
    // A burst belongs to the chips selected under the old plan. Left open, it would go on routing
    // data to them after the selection had changed.
    end_burst();
    PortPlan p;
    p.generation = m_regs.generation();
    p.valid = true;
    const bool leg = legacy();
    const uint32_t ctrl = m_regs.get(kRegControl);
    const uint32_t wsel = m_regs.get(kRegWriteSelect);
    const bool cle = (ctrl & (leg ? 0x10u : m_cle_bit)) != 0;
    const bool ale = (ctrl & (leg ? 0x20u : m_ale_bit)) != 0;
    using W = PortPlan::Write;
    // The order of the tests matters: Hold wins over everything, and CLE with ALE is caught before
    // the per-DUT forms, so write select 0xFFFF does not hide that conflict.
    if (leg && (m_regs.get(kRegOscControl) & 0x40)) p.write = W::Hold;
    else if (!(cle | ale) && wsel != 0xFFFF) p.write = W::Data;
    else if (cle && ale) p.write = W::Both;
    else if (wsel == 0xFFFF) p.write = cle ? W::PerDutCommand : ale ? W::PerDutAddress : W::PerDutData;
    else p.write = cle ? W::Command : W::Address;
    p.active = uint8_t(m_regs.get(kRegSocketSelect) >> 12) & 0xF;
    p.sel = selected();
    // Bit 3 alone decides this, so write select 0xFFFF, which selects the per-DUT writes, turns on
    // per-DUT compare too.
    p.per_dut_compare = (wsel & 0x8) != 0;
    int d = int(m_regs.get(kRegSocketSelect) >> 8) & 3;
    // The single-socket read falls back to the lowest active DUT when the chosen one is inactive.
    // With 0xA200 the active DUTs are 1 and 3 and the choice is 2, so DUT 1 answers.
    if (!(p.active >> d & 1) && p.active != 0) d = __builtin_ctz(p.active);
    p.single = uint8_t(d);
    p.machine_holds = m_machine->switch_mask1() != 0;
    m_plan = p;
}

// --- bursts -------------------------------------------------------------------

void NandCtrl::end_burst_slow() {
    const Burst b = m_burst;
    m_burst = Burst::None;
    // Each step takes the lowest set bit and clears it: 0xA visits DUT 1, becomes 0x8, visits DUT
    // 3 and ends at 0.
    for (uint8_t a = m_burst_duts; a != 0; a &= uint8_t(a - 1)) {
        NandChip& c = *m_chip_p[__builtin_ctz(a)];
        if (b == Burst::Read) {
            // The caller already has these bytes from the page register; only the chip's column
            // still has to catch up by the number of strobes.
            c.skip_reads(m_burst_at);
        } else {
            const uint32_t k = c.write_run(m_burst_buf.data(), m_burst_at);
            for (uint32_t i = k; i < m_burst_at; ++i) c.write(m_burst_buf[i]);  // never taken: the room was checked
        }
    }
    m_burst_at = m_burst_room = 0;
}

// A burst's room is the least its chips allow; short runs are not worth one.
namespace {
constexpr uint32_t kMinBurst = 8;
}

bool NandCtrl::start_write_burst(const PortPlan& p) {
    // An empty selection must stop here: the loop below would leave room at UINT32_MAX and the
    // buffer would be resized to that.
    if (p.sel == 0 || !m_cfg.bursts) return false;
    uint32_t room = UINT32_MAX;
    for (uint8_t a = p.sel; a != 0; a &= uint8_t(a - 1)) room = std::min(room, m_chip_p[__builtin_ctz(a)]->write_room());
    // A chip that is not loading its page register reports no room, so this also refuses a burst
    // when one chip is in another state. Rooms of 100 and 5 give 5, and the writes go one by one.
    if (room < kMinBurst) return false;
    if (m_burst_buf.size() < room) m_burst_buf.resize(room);
    m_burst = Burst::Write;
    m_burst_duts = p.sel;
    m_burst_at = 0;
    m_burst_room = room;
    return true;
}

// Every active DUT must be selected (an unselected one answers the bus hold).
bool NandCtrl::start_read_burst(const PortPlan& p) {
    if (p.active == 0 || (p.active & ~p.sel) != 0 || !m_cfg.bursts) return false;
    uint32_t room = UINT32_MAX;
    for (uint8_t a = p.active; a != 0; a &= uint8_t(a - 1)) room = std::min(room, m_chip_p[__builtin_ctz(a)]->read_room());
    if (room < kMinBurst) return false;
    for (uint8_t a = p.active; a != 0; a &= uint8_t(a - 1)) {
        const int d = __builtin_ctz(a);
        // Valid only while the chip's page register and column stay untouched, which is why the
        // chip-facing methods here end the burst first.
        m_burst_src[d] = m_chip_p[d]->read_ptr();
    }
    m_burst = Burst::Read;
    m_burst_duts = p.active;
    m_burst_at = 0;
    m_burst_room = room;
    return true;
}

// --- ports --------------------------------------------------------------------

// The port paths run once per bus cycle: they follow the plan built from the
// registers, and visit chips by the set bits of a mask.
void NandCtrl::data_write(uint16_t v) {
    const PortPlan& p = plan();
    using W = PortPlan::Write;
    // Legacy data-pin access: the value only goes on the bus hold.
    if (p.write == W::Hold) {
        // No chip sees a cycle in this mode. The value kept here is what later reads return for a
        // DUT that does not drive the bus.
        m_bus_hold = v;
        return;
    }
    if (p.machine_holds) bad("data-port write while the page-list machine holds the bus", v);
    uint8_t sel = p.sel;
    if (p.write == W::Data) {
        // While the burst has room a write only costs a buffer store; the chips get the whole run
        // in end_burst_slow.
        if (m_burst == Burst::Write && m_burst_at < m_burst_room) {
            m_burst_buf[m_burst_at++] = v;
            return;
        }
        // Needed before a new burst is tried, since write_room() counts from the chip's column,
        // which lags behind while values sit in the buffer. At the end of the page the new burst
        // is refused and the chip's own write handles the extra byte.
        end_burst();
        if (start_write_burst(p)) {
            m_burst_buf[m_burst_at++] = v;
            return;
        }
        for (; sel != 0; sel &= uint8_t(sel - 1)) m_chip_p[__builtin_ctz(sel)]->write(v);
        return;
    }
    // Buffered data must reach the page registers before a command or address cycle, or a program
    // would be confirmed without its last bytes.
    end_burst();
    switch (p.write) {
    case W::Command:
        for (; sel != 0; sel &= uint8_t(sel - 1)) m_chip_p[__builtin_ctz(sel)]->command(uint8_t(v));
        return;
    case W::Address:
        for (; sel != 0; sel &= uint8_t(sel - 1)) m_chip_p[__builtin_ctz(sel)]->address(uint8_t(v));
        return;
    case W::Both:
        bad("data-port write with CLE and ALE both raised", v);
        return;
    default:
        break;
    }
    // Write select 0xFFFF: each DUT takes its own DUT write register.
    for (; sel != 0; sel &= uint8_t(sel - 1)) {
        const int d = __builtin_ctz(sel);
        // The value written to the port is not used here; the write is only the strobe. Registers
        // can differ per DUT, so these cycles are never gathered into a burst.
        const uint16_t x = uint16_t(m_regs.get(kRegDutWrite + d));
        if (p.write == W::PerDutCommand) m_chip_p[d]->command(uint8_t(x));
        else if (p.write == W::PerDutAddress) m_chip_p[d]->address(uint8_t(x));
        else m_chip_p[d]->write(x);
    }
}

// Strobes the selected chips once; each active DUT's byte (the bus hold
// when it does not drive) goes to its DUT read register. Answers the active
// DUTs that differ from their compare value outside the compare mask.
uint16_t NandCtrl::data_read() {
    const PortPlan& p = plan();
    if (p.machine_holds) bad("data-port read while the page-list machine holds the bus", 0);
    // Set mask bits are ignored in the comparison. With mask 0x000F, data 0x12 against 0x1F
    // differs only in masked bits and counts as a match; 0x22 would not.
    const uint16_t care = uint16_t(~m_cmp_mask);
    uint16_t mism = 0;
    // When no read burst can supply this strobe, the comma expression closes whatever is open and
    // then tries a new one; its value is the outcome of that try. Failure leads to the
    // chip-by-chip path below.
    if ((m_burst == Burst::Read && m_burst_at < m_burst_room) || (end_burst(), start_read_burst(p))) {
        const uint32_t i = m_burst_at++;
        if (m_burst_duts == 0xF && !p.per_dut_compare) {
            // The usual gang read: four chips against one compare value.
            const uint16_t c = m_cmp;
            const uint16_t v0 = m_burst_src[0][i], v1 = m_burst_src[1][i], v2 = m_burst_src[2][i],
                           v3 = m_burst_src[3][i];
            m_regs.latch(kRegDutRead + 0, v0);
            m_regs.latch(kRegDutRead + 1, v1);
            m_regs.latch(kRegDutRead + 2, v2);
            m_regs.latch(kRegDutRead + 3, v3);
            // Bit d is set when DUT d differs, so a mismatch on DUT 2 alone answers 0x4 and a full
            // match answers 0.
            return uint16_t(uint16_t(((v0 ^ c) & care) != 0) | uint16_t(((v1 ^ c) & care) != 0) << 1 |
                            uint16_t(((v2 ^ c) & care) != 0) << 2 | uint16_t(((v3 ^ c) & care) != 0) << 3);
        }
        for (uint8_t a = m_burst_duts; a != 0; a &= uint8_t(a - 1)) {
            const int d = __builtin_ctz(a);
            const uint16_t v = m_burst_src[d][i];
            m_regs.latch(kRegDutRead + d, v);
            const uint16_t cmp = p.per_dut_compare ? uint16_t(m_regs.get(kRegDutWrite + d)) : m_cmp;
            mism |= uint16_t(((v ^ cmp) & care) != 0) << d;
        }
        return mism;
    }
    const uint8_t sel = p.sel;
    for (uint8_t a = p.active; a != 0; a &= uint8_t(a - 1)) {
        const int d = __builtin_ctz(a);
        // An unselected DUT is not strobed, so its column stays put; it takes the bus hold just
        // like a chip that answers -1.
        const int r = (sel >> d & 1) ? m_chip_p[d]->read() : -1;
        const uint16_t v = r < 0 ? m_bus_hold : uint16_t(r);
        m_regs.latch(kRegDutRead + d, v);
        const uint16_t cmp = p.per_dut_compare ? uint16_t(m_regs.get(kRegDutWrite + d)) : m_cmp;
        mism |= uint16_t(((v ^ cmp) & care) != 0) << d;
    }
    return mism;
}

uint16_t NandCtrl::single_read() {
    const PortPlan& p = plan();
    if ((m_burst == Burst::Read && m_burst_at < m_burst_room) || (end_burst(), start_read_burst(p))) {
        const uint32_t i = m_burst_at++;
        for (uint8_t a = m_burst_duts; a != 0; a &= uint8_t(a - 1)) {
            const int d = __builtin_ctz(a);
            m_regs.latch(kRegDutRead + d, m_burst_src[d][i]);
        }
        // Indexing is valid because a read burst covers exactly the active DUTs, there is at least
        // one, and build_plan picks single among them.
        return m_burst_src[p.single][i];
    }
    const uint8_t sel = p.sel;
    for (uint8_t a = p.active; a != 0; a &= uint8_t(a - 1)) {
        const int d = __builtin_ctz(a);
        const int r = (sel >> d & 1) ? m_chip_p[d]->read() : -1;
        m_regs.latch(kRegDutRead + d, r < 0 ? m_bus_hold : uint16_t(r));
    }
    // With no active DUT the loop latched nothing, so the register would still show an older read.
    if (p.active == 0) return m_bus_hold;
    return uint16_t(m_regs.get(kRegDutRead + p.single));
}

// --- the page-list machine's cycles ------------------------------------------

void NandCtrl::pl_command(int d, uint8_t c) {
    end_burst();
    // An empty socket costs the same tick as a filled one, so timing does not depend on which
    // chips are installed.
    ++m_clock.now;
    if (m_chips[d]) m_chips[d]->command(c);
}

void NandCtrl::pl_address(int d, uint8_t a) {
    end_burst();
    ++m_clock.now;
    if (m_chips[d]) m_chips[d]->address(a);
}

void NandCtrl::pl_write(int d, uint16_t v) {
    end_burst();
    ++m_clock.now;
    if (m_chips[d]) m_chips[d]->write(v);
}

uint16_t NandCtrl::pl_read(int d) {
    end_burst();
    ++m_clock.now;
    // An empty or unpowered socket does not drive the bus and reads as the bus hold.
    const int r = (m_chips[d] && (m_powered >> d & 1)) ? m_chips[d]->read() : -1;
    return r < 0 ? m_bus_hold : uint16_t(r);
}

// The chip's fast path does not look at the clock, so its run of cycles
// advances the clock at once; the rest go one by one.
void NandCtrl::pl_write_n(int d, const uint16_t* v, uint32_t n) {
    end_burst();
    // The clock moves by n in total however the run splits: k here at once, and one tick in
    // pl_write for each of the rest. An empty socket gives k = 0.
    const uint32_t k = m_chips[d] ? m_chips[d]->write_run(v, n) : 0;
    m_clock.now += k;
    for (uint32_t i = k; i < n; ++i) pl_write(d, v[i]);
}

void NandCtrl::pl_read_n(int d, uint16_t* out, uint32_t n) {
    end_burst();
    // Takes the same power test as pl_read, so an unpowered chip gives k = 0 and each value falls
    // back to the bus hold.
    const uint32_t k = (m_chips[d] && (m_powered >> d & 1)) ? m_chips[d]->read_run(out, n) : 0;
    m_clock.now += k;
    for (uint32_t i = k; i < n; ++i) out[i] = pl_read(d);
}

bool NandCtrl::pl_busy(int d) {
    end_burst();
    // Asking takes no tick, and the chip's busy time is counted in ticks, so a waiting loop needs
    // something else to advance the clock. An empty socket is never busy.
    return m_chips[d] && m_chips[d]->busy();
}

bool NandCtrl::pl_busy_until(int d, uint64_t& end_ns) {
    end_burst();
    // An empty socket leaves end_ns as it was. Operations that overlap on several DUTs then cost
    // their latest end, not their sum: ends at 700 and 900 give 900.
    return m_chips[d] && m_chips[d]->busy(end_ns);
}

}  // namespace sim
