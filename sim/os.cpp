/*
 * Runs a simulated main process on its own thread and passes turns between it and the host through
 * m_running and one condition variable. A signal buffer is created by alloc, queued by send,
 * handed to its receiver by take and marked freed by free_buf; its owner field follows each step,
 * and a call by a process that doesn't own the buffer is recorded as a violation. Main gives up
 * its turn when it finds no matching signal or ends, and the host gives it one by receiving or by
 * ending it. One mutex guards buffers, queues and turn state, and the lookup and queue helpers
 * expect it to be held. Simulated time moves separately, through delay and advance_us.
 */
#include "os.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// The real-time clock reads this many seconds when the board starts.
constexpr uint64_t kRtcEpochSeconds = 1700000000;

std::string describe(const char* what, plat::Process p) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "os: %s (process %u)", what, p);
    return buf;
}

}  // namespace

SimOs::SimOs(Violations& v) : m_violations(v) {}

// The second leak report matters when main was never started: end_main then returns early without
// reporting.
SimOs::~SimOs() {
    end_main();
    std::lock_guard<std::mutex> lk(m_mutex);
    report_leaks();
}

// Every thread other than main's counts as the host. Before a start and after end_main the stored
// id is the default one, which no running thread has.
plat::Process SimOs::caller() const {
    return std::this_thread::get_id() == m_main_id ? kMain : kHost;
}

// Freed buffers are still found, with owner kFreed; null means the pointer never came from alloc.
SimOs::Buffer* SimOs::find(const plat::Signal* sig) {
    auto it = m_buffers.find(sig);
    return it == m_buffers.end() ? nullptr : &it->second;
}

const SimOs::Buffer* SimOs::find(const plat::Signal* sig) const {
    auto it = m_buffers.find(sig);
    return it == m_buffers.end() ? nullptr : &it->second;
}

// The first element is the count: {2, 10, 11} yields {10, 11}. A null selector or a count of 0
// yields an empty list, which matches any signal.
std::vector<uint32_t> SimOs::selector(const uint32_t* sel) {
    if (sel == nullptr || sel[0] == 0) return {};
    return std::vector<uint32_t>(sel + 1, sel + 1 + sel[0]);
}

uint32_t SimOs::signo(const plat::Signal* sig) {
    const uint8_t* b = sig->bytes;
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

uint32_t SimOs::size_of(const plat::Signal* sig) const {
    std::lock_guard<std::mutex> lk(m_mutex);
    const Buffer* b = find(sig);
    return b ? b->size : 0;
}

plat::Signal* SimOs::alloc(uint32_t size, uint32_t number) {
    std::lock_guard<std::mutex> lk(m_mutex);
    plat::Process me = caller();
    // The number takes the first four bytes, so a smaller buffer is recorded and then enlarged to
    // hold it.
    if (size < 4) {
        m_violations.add(describe("alloc of a signal smaller than its number", me));
        size = 4;
    }
    auto bytes = std::make_unique<uint8_t[]>(size);
    std::memset(bytes.get(), 0, size);
    // Most significant byte first, the order signo reads back: 0x01020304 is stored as 01 02 03
    // 04.
    bytes[0] = uint8_t(number >> 24);
    bytes[1] = uint8_t(number >> 16);
    bytes[2] = uint8_t(number >> 8);
    bytes[3] = uint8_t(number);
    auto* sig = reinterpret_cast<plat::Signal*>(bytes.get());
    // Buffers are never reused while the OS lives, so a stale pointer is
    // always recognised as freed.
    m_buffers[sig] = Buffer{std::move(bytes), size, me, me};
    return sig;
}

void SimOs::send(plat::Signal** sig, plat::Process to) {
    std::lock_guard<std::mutex> lk(m_mutex);
    plat::Process me = caller();
    if (sig == nullptr || *sig == nullptr) {
        m_violations.add(describe("send of a null signal", me));
        return;
    }
    Buffer* b = find(*sig);
    if (b == nullptr || b->owner != me) {
        m_violations.add(describe(b == nullptr            ? "send of an unknown buffer"
                                  : b->owner == kFreed ? "send of a freed buffer"
                                                       : "send of a buffer the sender does not hold",
                                  me));
        *sig = nullptr;
        return;
    }
    if (to != kHost && to != kMain) {
        m_violations.add(describe("send to a process that does not exist", me));
        // Marked freed because the sender loses its pointer here; otherwise the buffer would also
        // be reported as a leak.
        b->owner = kFreed;
        *sig = nullptr;
        return;
    }
    b->owner = kQueued;
    b->from = me;
    m_queue[to].signals.push_back(*sig);
    *sig = nullptr;
}

// Applies the same matching rule as take but removes nothing, so the host can tell whether a
// waiting main would get any further.
bool SimOs::has_match(plat::Process p, const std::vector<uint32_t>& sel) const {
    for (const plat::Signal* s : m_queue[p].signals) {
        if (sel.empty()) return true;
        for (uint32_t n : sel)
            if (signo(s) == n) return true;
    }
    return false;
}

// Takes the oldest match and leaves skipped signals in their order. The sender stays recorded in
// the buffer; only the owner changes.
plat::Signal* SimOs::take(plat::Process p, const std::vector<uint32_t>& sel) {
    auto& q = m_queue[p].signals;
    for (auto it = q.begin(); it != q.end(); ++it) {
        bool ok = sel.empty();
        for (uint32_t n : sel) ok = ok || signo(*it) == n;
        if (!ok) continue;
        plat::Signal* s = *it;
        q.erase(it);
        find(s)->owner = p;
        return s;
    }
    return nullptr;
}

plat::Signal* SimOs::receive(const uint32_t* sel) {
    if (caller() == kHost) return receive_for(sel, 5000);
    std::unique_lock<std::mutex> lk(m_mutex);
    std::vector<uint32_t> s = selector(sel);
    for (;;) {
        // Checked before the queue, so a process being ended unwinds even if a matching signal is
        // waiting. The exception is caught in the thread body of start_main.
        if (m_ending) throw ProcessEnd{};
        if (plat::Signal* sig = take(kMain, s)) return sig;
        m_main_waiting = true;
        // Published for receive_for, which compares it with main's queue to decide whether main
        // can run.
        m_main_sel = s;
        m_running = kHost;
        m_cv.notify_all();
        m_cv.wait(lk, [this] { return m_running == kMain || m_ending; });
        m_main_waiting = false;
    }
}

// The time limit is real time and applies to each turn given to main, not to the whole call, since
// every pass of the loop starts a new wait.
plat::Signal* SimOs::receive_for(const uint32_t* sel, uint32_t real_ms) {
    std::unique_lock<std::mutex> lk(m_mutex);
    if (caller() != kHost) {
        m_violations.add(describe("receive_for called by the main process", kMain));
        return nullptr;
    }
    std::vector<uint32_t> s = selector(sel);
    for (;;) {
        if (plat::Signal* sig = take(kHost, s)) return sig;
        // Main gets a turn only if it can use it. If it waits for signal 7 and its queue holds
        // only 9, the host gets null at once instead of sitting out the limit.
        bool runnable = m_main_started && !m_main_ended &&
                        (!m_main_waiting || has_match(kMain, m_main_sel));
        if (!runnable) return nullptr;
        m_running = kMain;
        m_cv.notify_all();
        if (!m_cv.wait_for(lk, std::chrono::milliseconds(real_ms),
                           [this] { return m_running == kHost; })) {
            m_violations.add("os: the main process did not wait for a signal in time");
            return nullptr;
        }
    }
}

plat::Process SimOs::sender(plat::Signal** sig) {
    std::lock_guard<std::mutex> lk(m_mutex);
    Buffer* b = sig && *sig ? find(*sig) : nullptr;
    if (b == nullptr || b->owner != caller()) {
        m_violations.add(describe("sender of a buffer the caller does not hold", caller()));
        return 0;
    }
    return b->from;
}

// Only the owner mark changes; the memory stays in the table. The caller's pointer is cleared even
// when the call is refused.
void SimOs::free_buf(plat::Signal** sig) {
    std::lock_guard<std::mutex> lk(m_mutex);
    plat::Process me = caller();
    if (sig == nullptr || *sig == nullptr) {
        m_violations.add(describe("free_buf of a null signal", me));
        return;
    }
    Buffer* b = find(*sig);
    if (b == nullptr || b->owner != me) {
        m_violations.add(describe(b == nullptr            ? "free_buf of an unknown buffer"
                                  : b->owner == kFreed ? "free_buf of a buffer freed before"
                                                       : "free_buf of a buffer the caller does not hold",
                                  me));
    } else {
        b->owner = kFreed;
    }
    *sig = nullptr;
}

plat::Process SimOs::current_process() { return caller(); }

void SimOs::stop(plat::Process pid) {
    // Unwinds main's stack back to the thread body, so destructors of its locals run and it ends
    // like a normal return.
    if (caller() == kMain && pid == kMain) throw ProcessEnd{};
    m_violations.add(describe("stop of a process other than the caller", caller()));
}

void SimOs::start_main(std::function<void()> entry) {
    // A previous main must be joined first: assigning to a std::thread that is still joinable
    // terminates the program.
    end_main();
    std::lock_guard<std::mutex> lk(m_mutex);
    m_main_started = true;
    m_main_ended = false;
    m_main_waiting = false;
    m_ending = false;
    m_running = kHost;
    m_main = std::thread([this, entry = std::move(entry)] {
        {
            std::unique_lock<std::mutex> l(m_mutex);
            // The new thread parks here until the host first receives, so starting main runs none
            // of its code yet.
            m_cv.wait(l, [this] { return m_running == kMain || m_ending; });
        }
        try {
            if (!m_ending) entry();
        } catch (ProcessEnd&) {
        } catch (...) {
            std::lock_guard<std::mutex> l(m_mutex);
            m_violations.add("os: the main process ended by an uncaught exception");
        }
        std::lock_guard<std::mutex> l(m_mutex);
        m_main_ended = true;
        // Returns the turn so a host blocked in receive_for wakes; it can still take signals main
        // sent before ending.
        m_running = kHost;
        m_cv.notify_all();
    });
    // Set while the mutex is still held. The new thread needs that mutex before it can run entry,
    // so caller() already recognises it there.
    m_main_id = m_main.get_id();
}

// Gives main the turn with m_ending set, then waits without a time limit until it has unwound or
// returned. Does nothing if no main was started.
void SimOs::end_main() {
    {
        std::unique_lock<std::mutex> lk(m_mutex);
        if (!m_main_started) return;
        if (!m_main_ended) {
            m_ending = true;
            m_running = kMain;
            m_cv.notify_all();
            m_cv.wait(lk, [this] { return m_main_ended; });
        }
    }
    m_main.join();
    std::lock_guard<std::mutex> lk(m_mutex);
    m_main_started = false;
    m_main_id = std::thread::id();
    m_running = kHost;
    m_ending = false;
    // The main process's queue goes with it; what it still holds leaked.
    for (plat::Signal* s : m_queue[kMain].signals) find(s)->owner = kFreed;
    m_queue[kMain].signals.clear();
    report_leaks();
}

bool SimOs::main_alive() const {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_main_started && !m_main_ended;
}

// Covers buffers held by either process, the host's included, but not queued ones. Marking them
// freed keeps a later call from reporting them twice.
void SimOs::report_leaks() {
    for (auto& [sig, b] : m_buffers) {
        if (b.owner != kHost && b.owner != kMain) continue;
        char buf[128];
        std::snprintf(buf, sizeof buf, "os: signal %u buffer (%u bytes) never freed by process %u",
                      signo(sig), b.size, b.owner);
        m_violations.add(buf);
        b.owner = kFreed;
    }
}

void SimOs::delay(uint32_t ms) { advance_us(uint64_t(ms) * 1000); }

void SimOs::advance_us(uint64_t us) {
    // The device clock moves before the listeners run, so they see the new time there. A delay of
    // 2 ms arrives as 2000 us and adds 2,000,000 ns.
    m_device.advance_ns(us * 1000);
    for (auto& l : m_clock_listeners) l(us);
}

void SimOs::on_advance(std::function<void(uint64_t us)> listener) {
    m_clock_listeners.push_back(std::move(listener));
}

void SimOs::rtc_get_time(uint32_t* seconds, uint32_t* microseconds) {
    const uint64_t us = now_us();
    // With now_us() at 2,500,000 this gives 1700000002 seconds and 500000 microseconds. Either
    // pointer may be null.
    if (seconds) *seconds = uint32_t(kRtcEpochSeconds + us / 1000000);
    if (microseconds) *microseconds = uint32_t(us % 1000000);
}

// Keeps the low 32 bits, so the value wraps to 0 after about 71.6 minutes of simulated time.
uint32_t SimOs::clock_us() { return uint32_t(now_us()); }

void SimOs::dbgwrite(const char* text, size_t len) {
    if (text == nullptr) return;
    // Exactly len bytes are taken, so the text needs no terminator.
    m_debug.append(text, len);
    if (m_echo) {
        std::fwrite(text, 1, len, stderr);
        std::fflush(stderr);
    }
}

}  // namespace sim
