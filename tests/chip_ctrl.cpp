// The simulated controller's direct bus: chip selection, broadcast and
// per-DUT cycles, compare and mask, bus hold, the single-socket port,
// register widths, the variants' block RAM and what each costs on the device
// clock.
#include <gtest/gtest.h>

#include <cstring>

#include "programmer.h"

namespace {

using sim::board_reg_addr;

// Rows count pages through the whole chip at 64 per block, so this is 193, sent as address bytes
// 0xC1, 0x00, 0x00.
constexpr uint32_t kRow = 64 * 3 + 1;  // block 3, page 1

// A programmer with one fitted controller, driven through bus addresses. The two references point
// into prog, so prog has to be declared first. Tests that cause violations on purpose build their
// own Programmer, because the destructor here turns each one into a test failure.
struct CtrlRig {
    sim::Programmer prog;
    sim::NandCtrl& c;
    sim::BusMap& bus;

    explicit CtrlRig(uint32_t version = 0x0500F110, bool legacy = true)
        : c(prog.fit_controller(sim::CtrlConfig{version})), bus(prog.bus()) {
        c.supply1(true);
        c.host_pin(12, 1);
        // Outside legacy mode this pin acts as the common chip enable: low selects all four chips.
        // In legacy mode the low bits of register 4 decide instead.
        c.host_pin(8, 0);
        set_reg(26, legacy ? 0x10 : 0);
        set_reg(4, 0);  // every chip enable low
    }
    ~CtrlRig() {
        for (const auto& v : c.violations()) ADD_FAILURE() << v;
    }
    // The access has to match the register's width: a 16-bit access at the address of a 32-bit
    // register reaches only its upper half.
    void set_reg(int id, uint32_t v) {
        if (sim::board_reg_width(id) == 4) bus.write32(board_reg_addr(id), v);
        else bus.write16(board_reg_addr(id), uint16_t(v));
    }
    uint32_t reg(int id) {
        return sim::board_reg_width(id) == 4 ? bus.read32(board_reg_addr(id)) : bus.read16(board_reg_addr(id));
    }
    // The bit in register 4 marks the next port write as a command (0x10) or an address (0x20).
    // The rest of the register, chip enables included, is kept. The bit is cleared afterwards so
    // that later port writes are plain data and the two bits are never set together.
    void latch(uint32_t bit, uint8_t v) {
        set_reg(4, reg(4) | bit);
        bus.write16(sim::kGangSktPort, v);
        set_reg(4, reg(4) & ~bit);
    }
    void cmd(uint8_t v) { latch(0x10, v); }
    void addr(uint8_t v) { latch(0x20, v); }
    // One per-DUT address cycle.
    void addr_per_dut(const uint8_t (&v)[4]) {
        for (int d = 0; d < 4; ++d) set_reg(d, v[d]);
        // Register 7 makes the cycle take each DUT's byte from registers 0 to 3, so the 0 given to
        // latch is only a placeholder. It goes back to 0 afterwards, or the following cycles would
        // not be broadcast.
        set_reg(7, 0xFFFF);
        latch(0x20, 0);
        set_reg(7, 0);
    }
    void wait_ready() {
        cmd(0x70);
        bus.write16(sim::kComparePort, 0x40);
        // Bits set in the mask are left out of the compare, so only bit 6, the ready bit of the
        // status, counts. The port read then has one bit per DUT that is still busy, and 0 means
        // that all are ready.
        bus.write16(sim::kCompareMaskPort, uint16_t(~0x40));
        // After 1000 polls the loop gives up without reporting it; a chip that is still busy shows
        // in the checks of the test.
        for (int i = 0; i < 1000 && bus.read16(sim::kGangSktPort) != 0; ++i) {
        }
        // Without this, later compares would look at bit 6 alone.
        bus.write16(sim::kCompareMaskPort, 0);
    }
    void reset_all() {
        cmd(0xFF);
        wait_ready();
    }
    // Read set-up of `row` on every selected chip, data output on.
    void read_setup(uint32_t row) {
        // Two column cycles of 0 are followed by the row, low byte first. wait_ready leaves the
        // chips giving out status, so the last 0x00 is needed to return them to data.
        cmd(0x00);
        addr(0);
        addr(0);
        addr(uint8_t(row));
        addr(uint8_t(row >> 8));
        addr(uint8_t(row >> 16));
        cmd(0x30);
        wait_ready();
        cmd(0x00);
    }
    // Reading the port strobes the chips and answers a bit mask with bit d set where DUT d
    // differs. Each call uses up a byte, which is why the tests repeat read_setup to look at the
    // same one again.
    uint16_t compare(uint16_t value) {
        bus.write16(sim::kComparePort, value);
        return bus.read16(sim::kGangSktPort);
    }
};

TEST(CtrlPorts, PerDutAddressCyclesReachEachChipItsOwnRow) {
    CtrlRig r;
    r.reset_all();
    r.cmd(0x80);
    r.addr_per_dut({0, 0, 0, 0});
    r.addr_per_dut({0, 0, 0, 0});
    // This is the third of five cycles, the low byte of the row; the two before it are the column.
    r.addr_per_dut({1, 2, 3, 4});  // page d + 1 of block 0 on DUT d
    r.addr_per_dut({0, 0, 0, 0});
    r.addr_per_dut({0, 0, 0, 0});
    for (uint8_t b : {0x11, 0x22, 0x33}) r.bus.write16(sim::kGangSktPort, b);  // broadcast data
    r.cmd(0x10);
    r.wait_ready();
    for (int d = 0; d < 4; ++d) {
        const uint8_t* p = r.c.chip(d)->store().page(0, uint32_t(d + 1));
        EXPECT_EQ(p[0], 0x11) << d;
        EXPECT_EQ(p[2], 0x33) << d;
        // The page used by the next DUT must still be erased here. For DUT 3 the index wraps: (3 +
        // 1) % 4 + 1 is page 1, the one DUT 0 programmed.
        EXPECT_EQ(r.c.chip(d)->store().page(0, uint32_t((d + 1) % 4 + 1))[0], 0xFF) << d;
    }
}

TEST(CtrlPorts, CompareMaskInactiveDutsAndPerSocketCompare) {
    CtrlRig r;
    const uint8_t first[4] = {0x5A, 0x5B, 0xDA, 0x5A};  // DUT 1 differs in bit 0, DUT 2 in bit 7
    // Written straight into the chip's storage, so no program sequence is needed.
    for (int d = 0; d < 4; ++d) r.c.chip(d)->store().page_w(3, 1)[0] = first[d];
    r.reset_all();
    r.read_setup(kRow);
    // DUTs 1 and 2 differ, which gives bits 1 and 2, or 0x6. The byte read from each chip stays in
    // registers 13 to 16.
    EXPECT_EQ(r.compare(0x5A), 0x6);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(r.reg(13 + d), first[d]) << "DUT read register " << d;

    r.read_setup(kRow);
    r.bus.write16(sim::kCompareMaskPort, 0x0080);  // bit 7 is not compared
    EXPECT_EQ(r.compare(0x5A), 0x2);
    r.bus.write16(sim::kCompareMaskPort, 0);

    r.read_setup(kRow);
    r.c.set_active_duts(0xB);  // DUT 2 inactive: never a mismatch
    EXPECT_EQ(r.compare(0x5A), 0x2);
    r.c.set_active_duts(0xF);

    // Per-socket compare: each DUT against its own DUT write register.
    r.read_setup(kRow);
    for (int d = 0; d < 4; ++d) r.set_reg(d, first[d]);
    // With this bit set the common compare value is not used. The four chips hold different bytes,
    // yet each equals its own register, so the result is 0.
    r.set_reg(7, 0x8);
    EXPECT_EQ(r.bus.read16(sim::kGangSktPort), 0x0);
    r.set_reg(7, 0);
}

TEST(CtrlPorts, BusHoldForDutsThatDoNotDrive) {
    CtrlRig r;
    r.reset_all();
    // Legacy data-pin access: the write only sets the bus hold.
    r.set_reg(8, r.reg(8) | 0x40);
    r.c.chip(0)->clear_trace();
    r.bus.write16(sim::kGangSktPort, 0x00A5);
    r.set_reg(8, r.reg(8) & ~0x40u);
    EXPECT_EQ(r.c.bus_hold(), 0x00A5);
    EXPECT_TRUE(r.c.chip(0)->trace().empty()) << "nothing strobed";

    r.read_setup(kRow);
    // The other chips give 0xFF from an erased page and match. DUT 1 doesn't drive, so its read
    // register takes the held 0x00A5, which differs from 0xFF and sets bit 1.
    r.set_reg(4, 0x2);  // DUT 1 chip enable high: it does not drive
    EXPECT_EQ(r.compare(0xFF), 0x2);
    EXPECT_EQ(r.reg(14), 0x00A5);
    r.set_reg(4, 0);
    r.c.chip(3)->set_power(false);
}

TEST(CtrlPorts, SingleSocketPortPicksTheReadDut) {
    CtrlRig r;
    // Each chip gets its own value, 0x10 plus its number, so the byte read tells which DUT
    // answered.
    for (int d = 0; d < 4; ++d) std::memset(r.c.chip(d)->store().page_w(3, 1), 0x10 + d, 8);
    r.reset_all();
    struct {
        uint8_t active;
        int read_dut;
        int expect;
    } cases[] = {
        {0xF, 2, 0x12},  // the named DUT
        {0xA, 2, 0x11},  // named one inactive: the lowest active
        {0x0, 1, -1},    // none active: the bus hold
    };
    for (const auto& k : cases) {
        r.read_setup(kRow);
        r.c.set_active_duts(k.active);
        // Bits 8 and 9 of register 6 name the DUT to read. With active mask 0xA, DUTs 1 and 3, the
        // named DUT 2 is passed over for DUT 1, which gives 0x11.
        r.set_reg(6, (r.reg(6) & ~0x300u) | uint32_t(k.read_dut) << 8);
        const uint16_t got = r.bus.read16(sim::kSingleSktPort);
        EXPECT_EQ(got, k.expect < 0 ? r.c.bus_hold() : k.expect) << int(k.active);
        r.c.set_active_duts(0xF);
    }
}

TEST(CtrlSelect, LegacyAndNonLegacyChipEnable) {
    struct {
        uint32_t version;
        bool legacy;
        uint32_t cle_bit;
    } cases[] = {{0x0010, true, 0x10}, {0x0010, false, 0x10}, {0x0500F110, false, 0x20000}};
    for (const auto& k : cases) {
        sim::Programmer prog;
        sim::CtrlConfig cfg{k.version};
        if (k.version == 0x0500F110) cfg.cle_pin = 177, cfg.ale_pin = 178;
        sim::NandCtrl& c = prog.fit_controller(cfg);
        c.supply1(true);
        prog.bus().write16(board_reg_addr(26), k.legacy ? 0x10 : 0);
        c.host_pin(8, 1);
        prog.bus().write32(board_reg_addr(4), 0x5);  // legacy: DUTs 0 and 2 CE high
        EXPECT_EQ(c.selected(), k.legacy ? 0xA : 0x0);
        c.host_pin(8, 0);
        EXPECT_EQ(c.selected(), k.legacy ? 0xA : 0xF);
        // The 0x5 is written again so that the selection stays as it was while the command bit is
        // set. The 0xFF that follows is a reset, and only a chip that was selected leaves the
        // need-reset state for Idle.
        prog.bus().write32(board_reg_addr(4), 0x5 | k.cle_bit);
        prog.bus().write16(sim::kGangSktPort, 0xFF);
        for (int d = 0; d < 4; ++d)
            EXPECT_EQ(c.chip(d)->state() == sim::NandChip::State::Idle, (c.selected() >> d & 1) != 0)
                << d << " took the reset";
        EXPECT_TRUE(c.violations().empty());
    }
}

TEST(CtrlBus, WidthsViolationsAndTheCounter) {
    sim::Programmer prog;
    sim::NandCtrl& c = prog.fit_controller(sim::CtrlConfig{0x0010});
    sim::BusMap& bus = prog.bus();
    bus.write32(board_reg_addr(21), 0x12345678);
    EXPECT_EQ(bus.read16(board_reg_addr(21)), 0x1234) << "16-bit access: upper half";
    bus.write16(board_reg_addr(9), 0xABCD);
    EXPECT_EQ(bus.read16(board_reg_addr(9)), 0x00CD) << "register 9 keeps its low byte";
    const uint16_t t0 = bus.read16(sim::NandCtrl::kCounterAddr);
    // The counter moves on between two reads, so equal values would mean it stands still.
    EXPECT_NE(bus.read16(sim::NandCtrl::kCounterAddr), t0);
    bus.write32(0xFA800218, 0x10000000);  // streaming register: storage on every variant
    EXPECT_EQ(bus.read32(0xFA800218) & 0x3F000000, 0x10000000u);
    bus.write32(sim::kFpgaBase + 0x84, 0x315);
    EXPECT_EQ(bus.read32(sim::kFpgaBase + 0x84), 0x315u);
    EXPECT_TRUE(c.violations().empty());

    // Each entry does one forbidden thing and must add exactly one violation. The actions are
    // plain function pointers, so they can use nothing but the bus they are given.
    struct {
        const char* what;
        void (*run)(sim::BusMap&);
    } bad[] = {
        {"8-bit data port", [](sim::BusMap& b) { b.write8(sim::kGangSktPort, 1); }},
        {"version write", [](sim::BusMap& b) { b.write32(board_reg_addr(12), 1); }},
        {"DUT read write", [](sim::BusMap& b) { b.write16(board_reg_addr(13), 1); }},
        {"block RAM on the standard controller", [](sim::BusMap& b) { b.read32(sim::kFpgaBase + 0x10000); }},
        {"single-socket port write", [](sim::BusMap& b) { b.write16(sim::kSingleSktPort, 1); }},
        {"CLE and ALE together", [](sim::BusMap& b) {
             b.write16(board_reg_addr(26), 0x10);
             b.write32(board_reg_addr(4), 0x30);
             b.write16(sim::kGangSktPort, 0);
         }},
        {"ring window without streaming", [](sim::BusMap& b) { b.read32(0xFA824000); }},
    };
    for (const auto& k : bad) {
        const size_t before = c.violations().size();
        k.run(bus);
        EXPECT_EQ(c.violations().size(), before + 1) << k.what;
    }
    prog.violations().clear();
}

TEST(CtrlBram, RegionsByVariantInBusByteOrder) {
    struct {
        uint32_t version;
        bool buf2;
        bool ring;
    } cases[] = {{0x0300F111, false, false}, {0x0400F110, true, false}, {0x0200F112, false, true}};
    for (const auto& k : cases) {
        sim::Programmer prog;
        sim::NandCtrl& c = prog.fit_controller(sim::CtrlConfig{k.version});
        sim::BusMap& bus = prog.bus();
        const plat::BusAddr b = sim::kFpgaBase;
        const uint64_t accesses = bus.accesses();
        bus.write32(b + 0x12000, 0x01020304);
        EXPECT_EQ(c.bram()[0x2000], 0x01) << "first byte on the bus in bits 31-24";
        EXPECT_EQ(c.bram()[0x2003], 0x04);
        EXPECT_EQ(bus.read32(b + 0x12000), 0x01020304u);
        EXPECT_EQ(bus.accesses() - accesses, 2u) << "one bus access a word";
        size_t before = c.violations().size();
        bus.write16(b + 0x12000, 0xABCD);
        EXPECT_EQ(c.violations().size(), before + 1) << "block RAM takes 32-bit words only";
        before = c.violations().size();
        bus.write32(b + 0x14000, 1);
        EXPECT_EQ(c.violations().size(), before + (k.buf2 ? 0 : 1)) << std::hex << k.version;
        before = c.violations().size();
        bus.write32(b + 0x18000 + 0x47FC, 0xCAFEF00D);
        EXPECT_EQ(c.violations().size(), before + (k.ring ? 0 : 1));
        if (k.ring) {
            EXPECT_EQ(bus.read32(0xFA824000 + 0x47FC), 0xCAFEF00Du) << "window aliases the ring";
        }
        prog.violations().clear();
    }
}

// Device time by hand: a bus access lasts the controller's cycle, a gang
// operation one busy time of its slowest chip, seen ended by the poll that
// finds it ready (the polls while busy cost nothing more).
TEST(CtrlDeviceTime, GangOperationsOnTheDirectBusLastOneBusyTime) {
    using Times = sim::ChipTimes;
    constexpr uint64_t kCycle = sim::NandCtrl::kCycleNs;
    CtrlRig r(0x0010);
    sim::ChipConfig slow;
    slow.times.program_ns = 300'000;  // one slower chip paces the gang
    r.c.install_chip(2, slow);
    const sim::DeviceClock& clock = r.prog.os().device_clock();
    r.reset_all();

    // An access moves the clock by one cycle, whatever it reaches.
    uint64_t t = clock.now_ns();
    r.reg(4);
    r.bus.read16(sim::kGangSktPort);
    EXPECT_EQ(clock.now_ns() - t, 2 * kCycle);

    // cmd() ends two accesses after its data-port cycle; wait_ready() one
    // after the poll that sees the chips ready.
    r.cmd(0x60);
    for (int k = 0; k < 3; ++k) r.addr(0);
    r.cmd(0xD0);
    t = clock.now_ns() - 2 * kCycle;
    r.wait_ready();
    EXPECT_EQ(clock.now_ns(), t + Times::kEraseNs + kCycle);

    r.cmd(0x80);
    for (int k = 0; k < 5; ++k) r.addr(0);
    for (int k = 0; k < 2112; ++k) r.bus.write16(sim::kGangSktPort, 0x5A);
    r.cmd(0x10);
    t = clock.now_ns() - 2 * kCycle;
    r.wait_ready();
    EXPECT_EQ(clock.now_ns(), t + 300'000 + kCycle);
    EXPECT_EQ(r.c.chip(0)->store().page(0, 0)[0], 0x5A);
}

// The page-list machine: its own cycles (all DUTs at once), the program busy
// time, then the verify read's busy time and data cycles.
TEST(CtrlDeviceTime, PageListProgramAndVerifyByHand) {
    using M = sim::PageListMachine;
    constexpr uint64_t kCycle = sim::NandCtrl::kCycleNs;
    constexpr plat::BusAddr kB = sim::NandCtrl::kBase;
    constexpr uint32_t kWords = 2112;
    CtrlRig r;
    const sim::DeviceClock& clock = r.prog.os().device_clock();
    r.reset_all();
    r.bus.write32(kB + M::kParam, 0x335);  // 5 address cycles, two-byte read, verify after program
    r.bus.write32(kB + M::kSwitch1, 0xFF);
    r.bus.write32(kB + M::kStart, kWords);
    const uint64_t t = clock.now_ns();
    r.bus.write32(kB + M::kCtrl, M::kStartProg);
    uint32_t polls = 0;
    while ((r.bus.read32(kB + M::kCtrl) & 0xFF) != 0 && ++polls < 1000) {
    }
    ASSERT_LT(polls, 1000u);
    const uint64_t want = t + kCycle + (2 + 5 + kWords) * M::kCycleNs + sim::ChipTimes::kProgramNs +
                          (1 + 5 + 1) * M::kCycleNs + sim::ChipTimes::kReadNs + kWords * M::kCycleNs;
    EXPECT_EQ(clock.now_ns(), want) << polls;
    EXPECT_EQ(r.bus.read32(kB + M::kCompQ), 0u);
    r.bus.write16(sim::kCompareMaskPort, 0);
}

}  // namespace
