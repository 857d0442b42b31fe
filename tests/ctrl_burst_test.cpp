// Gang data cycles in bursts must be invisible: the same seeded script of
// bus operations, with register changes, chip inspection, page-list cycles
// and runs past the page end in the middle of data runs, gives the same
// port answers, register values, chip traces, contents and violations with
// bursts on as with every cycle going to the chips one by one.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "programmer.h"

namespace {

using sim::board_reg_addr;

struct Side {
    sim::Programmer prog;
    sim::NandCtrl& c;
    sim::BusMap& bus;
    std::vector<std::string> log;  // every answer and observation, in order

    explicit Side(bool bursts)
        : c(prog.fit_controller(sim::CtrlConfig{0x0500F110, 0xF, 164, 165, bursts})), bus(prog.bus()) {
        c.supply1(true);
        c.host_pin(12, 1);
        c.host_pin(8, 0);
        bus.write16(board_reg_addr(26), 0x10);
        bus.write32(board_reg_addr(4), 0);
        // Blocks 0-7 start with random bytes (the same on both sides), so
        // a byte read from the wrong column shows.
        std::mt19937 fill(99);
        for (int d = 0; d < 4; ++d)
            for (uint32_t b = 0; b < 8; ++b)
                for (uint32_t p = 0; p < 64; ++p) {
                    uint8_t* q = c.chip(d)->store().page_w(b, p);
                    for (uint32_t i = 0; i < 2112; ++i) q[i] = uint8_t(fill() & 0xFF);
                }
        latch(0x10, 0xFF);
        wait();
    }
    void note(const std::string& what, uint32_t v) { log.push_back(what + "=" + std::to_string(v)); }
    void latch(uint32_t bit, uint8_t v) {
        bus.write32(board_reg_addr(4), bus.read32(board_reg_addr(4)) | bit);
        bus.write16(sim::kGangSktPort, v);
        bus.write32(board_reg_addr(4), bus.read32(board_reg_addr(4)) & ~bit);
    }
    void row_cycles(uint32_t row, uint16_t col) {
        for (uint8_t a : {uint8_t(col), uint8_t(col >> 8), uint8_t(row), uint8_t(row >> 8), uint8_t(row >> 16)})
            latch(0x20, a);
    }
    void wait() {
        latch(0x10, 0x70);
        for (int i = 0; i < 100; ++i) note("status", bus.read16(sim::kSingleSktPort));
        latch(0x10, 0x00);
    }
};

// An interruption in the middle of a data run.
void interrupt(Side& s, std::mt19937& rng) {
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    switch (pick(8)) {
    case 0:  // a socket in or out
        s.bus.write16(board_reg_addr(6), uint16_t(s.bus.read16(board_reg_addr(6)) ^ (0x1000u << pick(4))));
        break;
    case 1:  // a chip enable up or down
        s.bus.write32(board_reg_addr(4), s.bus.read32(board_reg_addr(4)) ^ (1u << pick(4)));
        break;
    case 2:  // per-DUT data cycles, then a per-socket compare
        for (int d = 0; d < 4; ++d) s.bus.write16(board_reg_addr(d), uint16_t(rng() & 0xFF));
        s.bus.write16(board_reg_addr(7), 0xFFFF);
        if (pick(2)) s.bus.write16(sim::kGangSktPort, 0);
        else s.note("perdut", s.bus.read16(sim::kGangSktPort));
        s.bus.write16(board_reg_addr(7), 0);
        break;
    case 3: {  // a look at a chip
        const int d = int(pick(4));
        s.note("state", uint32_t(s.c.chip(d)->state()));
        s.note("trace", uint32_t(s.c.chip(d)->trace_text().size()));
        break;
    }
    case 4:  // page-list machine cycles on one chip
        if (pick(2)) s.c.pl_write(int(pick(4)), uint16_t(rng()));
        else s.note("pl", s.c.pl_read(int(pick(4))));
        break;
    case 5:  // single-socket reads, with the answering DUT moved
        s.bus.write16(board_reg_addr(6), uint16_t((s.bus.read16(board_reg_addr(6)) & 0xF000) | pick(4) << 8));
        for (uint32_t i = pick(50); i > 0; --i) s.note("single", s.bus.read16(sim::kSingleSktPort));
        break;
    case 6:
        s.c.host_pin(12, int(pick(2)));
        break;
    default:
        s.c.advance(pick(300));
        break;
    }
}

// A run of n data writes or compares, some of them past the page end.
void run(Side& s, std::mt19937& rng, bool write) {
    const uint32_t n = rng() % 4 == 0 ? 1500 + rng() % 900 : rng() % 400;
    if (!write) s.bus.write16(sim::kCompareMaskPort, uint16_t(rng() % 2 ? 0 : rng()));
    for (uint32_t i = 0; i < n; ++i) {
        if (write) {
            s.bus.write16(sim::kGangSktPort, uint16_t(rng()));
        } else {
            s.bus.write16(sim::kComparePort, uint16_t(rng() & 0xFF));
            s.note("mism", s.bus.read16(sim::kGangSktPort));
        }
    }
    s.note("dutread", s.bus.read16(board_reg_addr(13 + int(rng() % 4))));
}

// One step of the script, the same on both sides: a program or a read of a
// page in runs with interruptions between them, now and then a reset.
void step(Side& s, std::mt19937& rng) {
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    const uint32_t row = pick(8) * 64 + pick(64);
    const uint16_t col = uint16_t(pick(3) == 0 ? pick(2112) : 0);
    const bool program = pick(2) != 0;
    if (pick(10) == 0) {
        s.latch(0x10, 0xFF);
        s.wait();
    }
    if (program) {
        s.latch(0x10, 0x80);
        s.row_cycles(row, col);
    } else {
        s.latch(0x10, 0x00);
        s.row_cycles(row, col);
        s.latch(0x10, 0x30);
        s.wait();
    }
    for (uint32_t k = 1 + pick(3); k > 0; --k) {
        run(s, rng, program);
        if (pick(2)) interrupt(s, rng);
    }
    if (program) {
        s.latch(0x10, 0x10);
        s.wait();
    }
}

TEST(CtrlBurst, SameScriptSameResultWithAndWithoutBursts) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        Side on(true), off(false);
        std::mt19937 r1(seed), r2(seed);
        for (int i = 0; i < 150; ++i) {
            step(on, r1);
            step(off, r2);
        }
        ASSERT_EQ(on.log, off.log) << "seed " << seed;
        for (int d = 0; d < 4; ++d) {
            EXPECT_EQ(on.c.chip(d)->trace_text(), off.c.chip(d)->trace_text()) << "seed " << seed << " DUT" << d;
            EXPECT_EQ(on.c.chip(d)->state(), off.c.chip(d)->state());
            for (uint32_t b = 0; b < 8; ++b)
                for (uint32_t p = 0; p < 64; ++p)
                    ASSERT_EQ(0, std::memcmp(on.c.chip(d)->store().page(b, p), off.c.chip(d)->store().page(b, p), 2112))
                        << "seed " << seed << " DUT" << d << " block " << b << " page " << p;
        }
        EXPECT_EQ(on.c.violations(), off.c.violations()) << "seed " << seed;
        EXPECT_FALSE(on.c.violations().empty()) << "the script reaches the rule breaks too";
    }
}

}  // namespace
