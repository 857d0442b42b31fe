// Data-port throughput of the simulated controller with four active chips,
// through the board's bus as the module reaches it, and the memory four
// sparse chips hold after a full-device program. Each figure is the best of
// a few rounds (other work on the machine only slows a round down).
//
//   bench_bus            all figures (the full-device program takes a while)
//   bench_bus --quick    throughput only
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "programmer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Time of this thread on a CPU: the simulator's own cost, less sensitive to
// other work on a shared machine than the wall clock.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Timer {
    Clock::time_point wall = Clock::now();
    double cpu = cpu_seconds();
};
constexpr uint32_t kPage = 2112;

struct Bench {
    sim::Programmer prog;
    sim::NandCtrl& c;
    plat::Bus& bus;

    Bench() : c(prog.fit_controller(sim::CtrlConfig{0x0500F110})), bus(prog.bus()) {
        c.supply1(true);
        c.host_pin(12, 1);
        bus.write16(sim::board_reg_addr(26), 0x10);  // legacy selection
        bus.write32(sim::board_reg_addr(4), 0);      // every chip enable low
        cmd(0xFF);
        wait();
    }
    void latch(uint32_t bit, uint8_t v) {
        bus.write32(sim::board_reg_addr(4), bit);
        bus.write16(sim::kGangSktPort, v);
        bus.write32(sim::board_reg_addr(4), 0);
    }
    void cmd(uint8_t v) { latch(0x10, v); }
    void address(uint32_t row) {
        for (uint8_t a : {uint8_t(0), uint8_t(0), uint8_t(row), uint8_t(row >> 8), uint8_t(row >> 16)}) latch(0x20, a);
    }
    void wait() {
        cmd(0x70);
        bus.write16(sim::kComparePort, 0x40);
        bus.write16(sim::kCompareMaskPort, uint16_t(~0x40));
        while (bus.read16(sim::kGangSktPort) != 0) {
        }
        bus.write16(sim::kCompareMaskPort, 0);
    }
    void program(uint32_t row, const uint8_t* data) {
        cmd(0x80);
        address(row);
        for (uint32_t i = 0; i < kPage; ++i) bus.write16(sim::kGangSktPort, data[i]);
        cmd(0x10);
        wait();
    }
    void read_setup(uint32_t row) {
        cmd(0x00);
        address(row);
        cmd(0x30);
        wait();
        cmd(0x00);
    }
};

struct Figure {
    const char* what;
    uint64_t accesses = 0;
    double cpu = 1e30, wall = 1e30;  // best round
    void take(uint64_t n, const Timer& t) {
        accesses = n;
        wall = std::min(wall, std::chrono::duration<double>(Clock::now() - t.wall).count());
        cpu = std::min(cpu, cpu_seconds() - t.cpu);
    }
    void print() const {
        std::printf("%-36s %10llu accesses  cpu %6.3f s %7.1f M/s  wall %6.3f s %7.1f M/s\n", what,
                    static_cast<unsigned long long>(accesses), cpu, double(accesses) / cpu / 1e6, wall,
                    double(accesses) / wall / 1e6);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    uint8_t page[kPage];
    for (uint32_t i = 0; i < kPage; ++i) page[i] = uint8_t(i * 31 + 7);
    constexpr uint32_t kPages = 64 * 64;  // 64 blocks
    constexpr int kRounds = 3;

    Figure first{"data-port writes, first program"}, write{"data-port writes (program)"},
        compare{"read-compare (compare write + read)"}, single{"single-socket port reads"};
    uint32_t sum = 0;
    for (int round = 0; round < kRounds; ++round) {
        Bench b;
        // The first program of a block also gives it memory (the OS's page
        // faults); the second, of the same data, is the port alone.
        Timer tf;
        for (uint32_t r = 0; r < kPages; ++r) b.program(r, page);
        first.take(uint64_t(kPages) * kPage, tf);
        Timer t0;
        for (uint32_t r = 0; r < kPages; ++r) b.program(r, page);
        write.take(uint64_t(kPages) * kPage, t0);

        uint16_t mism = 0;
        Timer t1;
        for (uint32_t r = 0; r < kPages; ++r) {
            b.read_setup(r);
            for (uint32_t i = 0; i < kPage; ++i) {
                b.bus.write16(sim::kComparePort, page[i]);
                mism |= b.bus.read16(sim::kGangSktPort);
            }
        }
        compare.take(uint64_t(kPages) * kPage * 2, t1);

        sum = 0;
        Timer t2;
        for (uint32_t r = 0; r < kPages; ++r) {
            b.read_setup(r);
            for (uint32_t i = 0; i < kPage; ++i) sum += b.bus.read16(sim::kSingleSktPort);
        }
        single.take(uint64_t(kPages) * kPage, t2);
        if (mism != 0 || !b.c.violations().empty()) {
            std::printf("FAILED: mismatch 0x%X, %zu violations\n", mism, b.c.violations().size());
            return 1;
        }
    }
    std::printf("best of %d rounds, four active chips\n", kRounds);
    for (const Figure* f : {&first, &write, &compare, &single}) f->print();
    std::printf("(checksum %u)\n", sum);
    if (quick) return 0;

    Bench b;
    size_t held = 0;
    for (int d = 0; d < 4; ++d) held += b.c.chip(d)->store().bytes_held();
    std::printf("four sparse chips, untouched:       %10zu bytes\n", held);
    for (uint32_t r = 0; r < 64 * 16; ++r) b.program(r, page);
    held = 0;
    for (int d = 0; d < 4; ++d) held += b.c.chip(d)->store().bytes_held();
    std::printf("four sparse chips, 16 blocks:       %10zu bytes\n", held);
    const Timer t3;
    for (uint32_t r = 64 * 16; r < 2048 * 64; ++r) b.program(r, page);
    const double s = std::chrono::duration<double>(Clock::now() - t3.wall).count();
    held = 0;
    for (int d = 0; d < 4; ++d) held += b.c.chip(d)->store().bytes_held();
    std::printf("four sparse chips, full device:     %10zu bytes (%.1f MiB; full-device program %.1f s)\n", held,
                double(held) / (1 << 20), s);
    return b.c.violations().empty() ? 0 : 1;
}
