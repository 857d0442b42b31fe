// Platform layer: the only services the load module may reach outside itself.
//
// A target build replaces the implementation of these interfaces and nothing
// else. On this machine sim/ implements them (one instance per simulated
// programmer board); the module finds its board once, when it is loaded
// (plat::Bind, run from a static initialiser of the module), and keeps it.
//
// Conventions:
//  - BusAddr is the target's 32-bit physical bus address. The module never
//    dereferences one: every register or buffer access is one call here.
//  - Bus data are the target's: a 32-bit access at address A covers bytes
//    A..A+3 with A holding bits 31-24 (big-endian), a 16-bit access bytes
//    A..A+1 with A holding bits 15-8.
//  - Signal buffers: bytes 0-3 hold the signal number, big-endian; the rest is
//    the sender's payload (native pointers stay native width).
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

using BusAddr = uint32_t;
using Process = uint32_t;

// An OS signal buffer. Opaque to the platform; the module reads and writes
// its bytes.
struct Signal {
    uint8_t bytes[1];
};

// Operating-system services of the target's real-time OS.
class Os {
public:
    // A buffer of `size` bytes whose first word holds `signo` (big-endian).
    virtual Signal* alloc(uint32_t size, uint32_t signo) = 0;
    // Passes the buffer to `to`; *sig becomes null.
    virtual void send(Signal** sig, Process to) = 0;
    // Blocks until a signal named by the selector is queued: sel[0] is a
    // count, sel[1..count] the accepted numbers; count 0 accepts any. Signals
    // skipped by the selector keep their place in the queue.
    virtual Signal* receive(const uint32_t* sel) = 0;
    virtual Process sender(Signal** sig) = 0;
    virtual void free_buf(Signal** sig) = 0;
    virtual Process current_process() = 0;
    virtual void stop(Process pid) = 0;
    // Waits `ms` milliseconds.
    virtual void delay(uint32_t ms) = 0;
    // Real-time clock: seconds and microseconds.
    virtual void rtc_get_time(uint32_t* seconds, uint32_t* microseconds) = 0;
    // The C library's clock(), in microseconds.
    virtual uint32_t clock_us() = 0;
    // Debug console.
    virtual void dbgwrite(const char* text, size_t len) = 0;

protected:
    ~Os() = default;
};

// The controller board's bus: board registers, FPGA controller, block RAM.
// Every call is exactly one bus access of the given width.
class Bus {
public:
    virtual uint8_t read8(BusAddr a) = 0;
    virtual uint16_t read16(BusAddr a) = 0;
    virtual uint32_t read32(BusAddr a) = 0;
    virtual void write8(BusAddr a, uint8_t v) = 0;
    virtual void write16(BusAddr a, uint16_t v) = 0;
    virtual void write32(BusAddr a, uint32_t v) = 0;

protected:
    ~Bus() = default;
};

// The controller processor.
class Cpu {
public:
    // mfspr: special-purpose register `spr` (638 is the internal-memory-map
    // register; its upper 16 bits are the internal-memory base).
    virtual uint32_t spr_read(int spr) = 0;
    // External interrupts off; answers the previous state for irq_restore.
    virtual uint32_t irq_disable() = 0;
    virtual void irq_restore(uint32_t state) = 0;

protected:
    ~Cpu() = default;
};

struct Platform {
    Os* os;
    Bus* bus;
    Cpu* cpu;
};

// The module's board, bound once at load. Null until bound.
Platform* Current();
// Binds the module to a board. The module's own static initialiser binds it
// to nandplat_attach(); unit tests that link module objects directly call it.
void Bind(Platform* p);

namespace detail {
extern Platform* g_platform;
}

// Short forms used throughout the module (inline: the bus is reached once
// per cycle).
inline Os& os() { return *detail::g_platform->os; }
inline Bus& bus() { return *detail::g_platform->bus; }
inline Cpu& cpu() { return *detail::g_platform->cpu; }

// Debug console, printf style (at most 1000 characters a call).
void dbgprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void dbgwrite(const char* text, size_t len);

}  // namespace plat

// Provided by the process that loads the module (the programmer firmware on
// the target, sim/ here): the board for the module being loaded right now.
extern "C" __attribute__((visibility("default"))) plat::Platform* nandplat_attach(void);
