// The simulated real-time OS of one programmer board: signal buffers and
// queues, two processes (the host and the module's main process), a virtual
// clock and the debug console.
//
// Scheduling is a hand-over, not time slicing: exactly one simulated process
// runs at a time. The host runs on the thread that owns the programmer; the
// main process runs on a thread of its own and gets the processor only while
// the host waits in receive(). It keeps it until it blocks in its own
// receive() with nothing acceptable queued (or ends), then the host resumes.
// Every run is therefore the same, and host services called from the main
// process never race with the host.
//
// Ownership of signal buffers is checked: sending or freeing a buffer the
// caller does not hold (twice, or after passing it on) and buffers still held
// by a process at shutdown are recorded as violations.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus_map.h"
#include "device_clock.h"
#include "platform.h"

namespace sim {

// Thrown inside the main process to end it (stop(), or the OS shutting
// down). Module code must let it pass; it unwinds to the thread's entry.
struct ProcessEnd {};

class SimOs final : public plat::Os {
public:
    static constexpr plat::Process kHost = 1;
    static constexpr plat::Process kMain = 2;

    explicit SimOs(Violations& v);
    ~SimOs();
    SimOs(const SimOs&) = delete;
    SimOs& operator=(const SimOs&) = delete;

    // plat::Os
    plat::Signal* alloc(uint32_t size, uint32_t signo) override;
    void send(plat::Signal** sig, plat::Process to) override;
    // From the host: as receive_for() with the default time-out.
    plat::Signal* receive(const uint32_t* sel) override;
    plat::Process sender(plat::Signal** sig) override;
    void free_buf(plat::Signal** sig) override;
    plat::Process current_process() override;
    void stop(plat::Process pid) override;
    void delay(uint32_t ms) override;
    void rtc_get_time(uint32_t* seconds, uint32_t* microseconds) override;
    uint32_t clock_us() override;
    void dbgwrite(const char* text, size_t len) override;

    // Host side: lets the main process run until it waits for a signal, then
    // answers a queued signal named by the selector, or null ("no reply").
    // `real_ms` bounds the wall-clock time the main process may take; running
    // past it is a violation.
    plat::Signal* receive_for(const uint32_t* sel, uint32_t real_ms);

    // Starts the main process; it first runs when the host next receives.
    void start_main(std::function<void()> entry);
    // Ends the main process (it must be waiting or ended) and joins it.
    // Signals still queued to it are released; buffers a process still holds
    // are reported as leaks.
    void end_main();
    bool main_alive() const;

    // Number of a signal buffer's first word (big-endian).
    static uint32_t signo(const plat::Signal* sig);
    // Size the buffer was allocated with (0 for an unknown buffer).
    uint32_t size_of(const plat::Signal* sig) const;

    // The clock the module reads (OS clock, real-time clock): simulated
    // device time (device_clock.h), in microseconds since the board started.
    // Delays (OS delay, host DelayShort/DelayLong) advance it; listeners
    // (the chips' tick clock) see every delay.
    uint64_t now_us() const { return m_device.now_ns() / 1000; }
    void advance_us(uint64_t us);
    void on_advance(std::function<void(uint64_t us)> listener);
    DeviceClock& device_clock() { return m_device; }
    const DeviceClock& device_clock() const { return m_device; }

    // Debug console: everything written, in order.
    const std::string& debug_output() const { return m_debug; }
    void clear_debug() { m_debug.clear(); }
    void echo_debug(bool on) { m_echo = on; }

private:
    enum : plat::Process { kQueued = 0x100, kFreed = 0x101 };
    struct Buffer {
        std::unique_ptr<uint8_t[]> bytes;
        uint32_t size;
        plat::Process owner;   // a process, kQueued or kFreed
        plat::Process from;    // last sender
    };
    struct Queue {
        std::deque<plat::Signal*> signals;
    };

    Buffer* find(const plat::Signal* sig);
    const Buffer* find(const plat::Signal* sig) const;
    plat::Process caller() const;
    bool has_match(plat::Process p, const std::vector<uint32_t>& sel) const;
    plat::Signal* take(plat::Process p, const std::vector<uint32_t>& sel);
    static std::vector<uint32_t> selector(const uint32_t* sel);
    void report_leaks();

    Violations& m_violations;
    std::map<const plat::Signal*, Buffer> m_buffers;
    Queue m_queue[3];  // indexed by process number

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    plat::Process m_running = kHost;
    std::thread m_main;
    std::thread::id m_main_id;
    bool m_main_started = false;   // thread exists
    bool m_main_waiting = false;   // blocked in receive
    bool m_main_ended = true;
    bool m_ending = false;
    std::vector<uint32_t> m_main_sel;

    DeviceClock m_device;
    std::vector<std::function<void(uint64_t)>> m_clock_listeners;
    std::string m_debug;
    bool m_echo = false;
};

}  // namespace sim
