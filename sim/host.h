// The simulated programmer host: every FlashProgAPI operation the module
// calls, with what it was asked recorded for tests and the runner.
//
// Conventions:
//  - Sockets are numbered 1-4 as the host numbers them; DUT d (bit d of a
//    module mask) is socket 4 - d.
//  - The error service never returns: ExceptionThrow records the error and
//    throws HostError, which unwinds to call(), the wrapper every module
//    operation is run in. Module code may catch HostError by type.
//  - Host services may be called from the module's main process while the
//    host waits for a reply (the OS runs one process at a time).
//  - Misuse by the module (an unknown register, a socket out of range, a
//    block-usage list or block out of range, freeing host memory it does not
//    hold) is a recorded violation.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "board.h"
#include "bus_map.h"
#include "host_api.h"
#include "os.h"

namespace sim {

inline constexpr uint32_t kPageBytes = 2112;   // 2048 data + 64 spare
inline constexpr uint32_t kPagesPerBlock = 64;
inline constexpr uint32_t kBlockBytes = kPageBytes * kPagesPerBlock;  // 135,168
inline constexpr uint32_t kUsageSectors = 2049;  // sectors the chip announces

struct HostErrorRecord {
    uint32_t code = 0;
    uint16_t line = 0;
    std::string file;
    std::string message;  // empty for a null message
    bool null_message = true;
    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::DEV_OP_NONE;
};

// The outcome of one module call made through SimHost::call.
struct CallRecord {
    std::string name;  // what the caller calls it, e.g. "Program"
    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::DEV_OP_NONE;
    bool raised = false;
    int64_t answer = 0;        // when completed
    HostErrorRecord error;     // when raised
    std::string other;         // an exception that is not the host's error
    uint64_t wall_ns = 0;      // the call's time on this machine
    uint64_t device_ns = 0;    // and on the device clock
};

struct SocketFailRecord {
    AlgorithmTypes::DEV_OP_E op;
    uint8_t mask;
    uint32_t address;
    uint16_t data;
    int answer;
};

struct SktStatusSetRecord {
    SKT_STAT_E state;
    int socket;
    bool changed;
};

struct SupplyRecord {
    int supply;  // 1-3
    uint16_t level;
    int apply;
};

struct PinRecord {
    PIN_NAME_E pin;
    int level;
};

struct ResultRecord {
    uint16_t record_type;
    uint16_t socket;
    std::optional<uint32_t> capacity;
    std::string text;
};

struct MassStorageRecord {
    int cmd;
    uint32_t a;
    uint64_t b;
    uint32_t c;
    int answer;
};

class SimHost final : public FlashProgAPI {
public:
    SimHost(Violations& v, SimOs& os, BoardRegisters& regs);
    ~SimHost();
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    // ---- set-up by the test or the runner --------------------------------
    void set_setting(const std::string& name, uint32_t value);
    void set_setting(const std::string& name, const std::string& text);
    void remove_setting(const std::string& name);

    // Populated sockets (1-4); the others are empty. Starts a chip set.
    void set_populated(std::set<int> sockets);
    const std::set<int>& populated() const { return m_populated; }
    // Every socket back to its start state (populated: SKT_ENABLE, empty:
    // SKT_EMPTY_DISABLE), active bits in step.
    void begin_chip_set();

    // The job image (pages of 2112 bytes). Resets the block-usage lists to
    // their defaults and job string 18.
    void set_image(std::vector<uint8_t> image);
    const std::vector<uint8_t>& image() const { return *m_image; }
    // The same bytes, shared (the streaming controller reads them in place).
    const std::shared_ptr<const std::vector<uint8_t>>& shared_image() const { return m_image; }
    uint32_t image_blocks() const;
    // Block-usage lists: default program list = the blocks the image covers,
    // erase list = every sector.
    void reset_block_usage();
    void set_block_usage(int list, const std::vector<uint32_t>& blocks);
    std::vector<uint32_t> block_usage(int list) const;
    int usage_commits() const { return m_commits; }

    void set_job_string(int id, std::optional<std::string> text);
    void set_job_type(int type) { m_job_type = type; }
    void set_sys_value(int id, uint32_t v) { m_sys_values[id] = v; }
    void set_available_pins(std::set<PIN_NAME_E> pins) { m_pins_available = std::move(pins); }
    void set_scratch_bytes(uint32_t bytes);
    // The n-th host allocation from now (1 = the next) answers null.
    void fail_alloc_at(uint64_t n) { m_alloc_fail_at = m_alloc_count + n; }
    // SysEvtChk answers nonzero from its n-th call during `op` on.
    void stop_at(AlgorithmTypes::DEV_OP_E op, uint32_t n);
    // The operator stops whatever runs once *flag is set (a signal handler's
    // flag; null: none).
    void stop_when(const volatile std::sig_atomic_t* flag) { m_stop_flag = flag; }
    // Serves MassStorageCtrl (the stream model installs itself here).
    using MassStorageFn = std::function<int(int cmd, uint32_t* a, uint64_t* b, uint32_t* c)>;
    void set_mass_storage(MassStorageFn fn) { m_mass_storage = std::move(fn); }

    // A window of the image: blocks [first, first + count), padded with 0xFF
    // past the image's end. The record points into a buffer the host keeps
    // until the next window (or the host) goes.
    ImagePageInfo& window(uint32_t first_block, uint32_t count, bool mass_storage);
    // A window for Read: the same record over a buffer of 0xFF bytes, which
    // the module fills; window_bytes() is that buffer.
    ImagePageInfo& read_window(uint32_t first_block, uint32_t count);
    const std::vector<uint8_t>& window_bytes() const { return m_window_buf; }

    // Runs one module operation under `op`: CurrentOperationGet answers op
    // while it runs; the host's error raised inside is caught here.
    template <typename F>
    CallRecord call(const std::string& name, AlgorithmTypes::DEV_OP_E op, F&& f);

    // ---- what the module did ---------------------------------------------
    const std::vector<std::string>& event_log() const { return m_event_log; }
    const std::vector<HostErrorRecord>& errors() const { return m_errors; }
    const std::vector<CallRecord>& calls() const { return m_calls; }
    const std::vector<SocketFailRecord>& socket_fails() const { return m_socket_fails; }
    const std::vector<SktStatusSetRecord>& status_sets() const { return m_status_sets; }
    const std::vector<SupplyRecord>& supplies() const { return m_supplies; }
    const std::vector<PinRecord>& pins() const { return m_pins; }
    const std::vector<ResultRecord>& result_records() const { return m_results; }
    const std::vector<MassStorageRecord>& mass_storage_calls() const { return m_mass_calls; }
    const std::vector<int>& power_states() const { return m_power_states; }
    const std::vector<uint32_t>& bus_timings() const { return m_bus_timings; }
    int pins_init_calls() const { return m_pins_init; }
    int bb_scan_state() const { return m_bb_scan_state; }
    uint32_t evt_checks() const { return m_evt_checks; }
    // Calls of RegisterAddrGet, the settings, host memory, the event log and
    // the error service made from the module's main process.
    int served_main_process() const { return m_served_main; }
    SKT_STAT_E socket_state(int socket) const { return m_state[socket - 1]; }
    AlgorithmTypes::DEV_OP_E current_op() const { return m_current_op; }
    void set_current_op(AlgorithmTypes::DEV_OP_E op) { m_current_op = op; }
    // Host memory still held by the module.
    size_t live_blocks() const { return m_blocks.size(); }
    uint64_t allocations() const { return m_alloc_count; }
    // Reports every block still held as a leak (and forgets them).
    void check_leaks();

    // Applied supply-1 level (0: off): what powers the chips.
    uint16_t supply1_applied() const { return m_supply_applied[0]; }
    // Write-protect pin 12 level (0 low: protected).
    int write_protect_level() const { return m_wp_level; }
    void on_supply1(std::function<void(uint16_t level)> fn) { m_on_supply1.push_back(std::move(fn)); }
    void on_write_protect(std::function<void(int level)> fn) { m_on_wp.push_back(std::move(fn)); }
    // Every PinSet (the controller model follows chip enable, pin 8).
    void on_pin(std::function<void(PIN_NAME_E pin, int level)> fn) { m_on_pin.push_back(std::move(fn)); }

    static constexpr PIN_NAME_E kWriteProtectPin = 12;
    static constexpr uint8_t kMemoryPattern = 0xA5;

    // ---- ProgAPI ------------------------------------------------------------
    void Supply1Set(uint16_t level, int apply) override { supply(1, level, apply); }
    void Supply2Set(uint16_t level, int apply) override { supply(2, level, apply); }
    void Supply3Set(uint16_t level, int apply) override { supply(3, level, apply); }
    void PinSet(PIN_NAME_E pin, int level, int a, int b) override;
    int SysEvtChk() override;
    void PinConfigSet(PIN_NAME_E pin, PIN_TYPE_E type, int level) override;
    void DelayLong(uint32_t n) override { m_os.advance_us(uint64_t(n) * 1000); }
    void DelayShort(uint32_t n) override { m_os.advance_us(n); }
    plat::BusAddr BaseAddrGet() override { return kFpgaBase; }
    plat::BusAddr GangSktBaseAddrGet() override { return kGangSktPort; }
    plat::BusAddr CompareAddrGet() override { return kComparePort; }
    plat::BusAddr CompareMaskAddrGet() override { return kCompareMaskPort; }

    // ---- FlashProgAPI -------------------------------------------------------
    const char* JobStringGet(int id) override;
    uint32_t SysValueGet(int id) override;
    plat::BusAddr SingleSktBaseAddrGet() override { return kSingleSktPort; }
    void PinsInit(int) override { ++m_pins_init; }
    int SocketFail(AlgorithmTypes::DEV_OP_E op, uint8_t dutMask, uint32_t address,
                   uint16_t data) override;
    int BlockUsageFlagGet(int list, uint32_t block) override;
    void BlockUsageFlagSet(int list, uint32_t block, int on) override;
    void BusTimingSet(uint32_t value) override { m_bus_timings.push_back(value); }
    void* HostMemoryAlloc(uint32_t bytes) override;
    void HostMemoryFree(void* block) override;
    int SFValueGet(const char* name, uint32_t* value) override;
    int SFStringGet(const char* name, char** text) override;
    void Post2EvtLog(const char* line) override;
    int PinAvailableGet(PIN_NAME_E pin) override { return m_pins_available.count(pin) ? 1 : 0; }
    [[noreturn]] void ExceptionThrow(uint32_t code, uint16_t line, const char* file,
                                     const char* message) override;
    void SktStatusSet(SKT_STAT_E state, int socket) override;
    void CurrentOperationGet(AlgorithmTypes::DEV_OP_E* op) override;
    SKT_STAT_E SktStatusGet(int socket) override;
    uint32_t ScratchBufferGet(void** buffer) override;
    uint32_t ImageBufGet(uint32_t offset, uint8_t** buffer, uint32_t bytes) override;
    plat::BusAddr RegisterAddrGet(int id) override;
    void BBScanStateSet(int done) override { m_bb_scan_state = done; }
    void PowerStateSet(int on) override { m_power_states.push_back(on); }
    void BlockUsageCommit() override { ++m_commits; }
    int JobTypeGet() override { return m_job_type; }
    void DevFactorySNSet(DevFactorySN* record) override;
    int MassStorageCtrl(int cmd, uint32_t* a, uint64_t* b, uint32_t* c) override;

private:
    void supply(int n, uint16_t level, int apply);
    void note_caller() { m_served_main += m_os.current_process() == SimOs::kMain ? 1 : 0; }
    bool socket_ok(int socket, const char* what);
    void set_state(int socket, SKT_STAT_E s);
    static bool usable(SKT_STAT_E s) { return s == SKT_ENABLE || s == SKT_IN_FREEZE_MODE; }

    Violations& m_violations;
    SimOs& m_os;
    BoardRegisters& m_regs;

    std::map<std::string, std::variant<uint32_t, std::string>> m_settings;
    std::list<std::string> m_handed_out;  // texts given by SFStringGet, valid for the job
    std::vector<std::string> m_event_log;
    std::vector<HostErrorRecord> m_errors;
    std::vector<CallRecord> m_calls;
    AlgorithmTypes::DEV_OP_E m_current_op = AlgorithmTypes::DEV_OP_NONE;

    std::set<int> m_populated{1, 2, 3, 4};
    SKT_STAT_E m_state[4] = {SKT_ENABLE, SKT_ENABLE, SKT_ENABLE, SKT_ENABLE};
    std::vector<SocketFailRecord> m_socket_fails;
    std::vector<SktStatusSetRecord> m_status_sets;

    std::map<void*, uint32_t> m_blocks;  // live host memory: address, size
    std::set<void*> m_freed;
    uint64_t m_alloc_count = 0;
    uint64_t m_alloc_fail_at = 0;

    uint32_t m_scratch_bytes = 32u << 20;
    std::unique_ptr<uint8_t[]> m_scratch;

    std::shared_ptr<const std::vector<uint8_t>> m_image;
    std::vector<uint8_t> m_window_buf;
    ImagePageInfo m_window{};

    std::vector<uint8_t> m_usage[2];
    int m_commits = 0;
    int m_served_main = 0;

    std::map<int, std::optional<std::string>> m_job_strings;
    int m_job_type = 1;
    std::map<int, uint32_t> m_sys_values{{8, 1}};
    std::set<PIN_NAME_E> m_pins_available{0xA9};

    AlgorithmTypes::DEV_OP_E m_stop_op = AlgorithmTypes::DEV_OP_NONE;
    uint32_t m_stop_n = 0;
    const volatile std::sig_atomic_t* m_stop_flag = nullptr;
    std::map<int, uint32_t> m_evt_per_op;
    uint32_t m_evt_checks = 0;

    std::vector<SupplyRecord> m_supplies;
    uint16_t m_supply_applied[3] = {0, 0, 0};
    uint16_t m_supply_held[3] = {0, 0, 0};  // set, not yet applied
    std::vector<PinRecord> m_pins;
    int m_wp_level = 1;
    std::vector<std::function<void(uint16_t)>> m_on_supply1;
    std::vector<std::function<void(int)>> m_on_wp;
    std::vector<std::function<void(PIN_NAME_E, int)>> m_on_pin;
    std::vector<int> m_power_states;
    std::vector<uint32_t> m_bus_timings;
    int m_pins_init = 0;
    int m_bb_scan_state = 0;

    std::vector<ResultRecord> m_results;
    MassStorageFn m_mass_storage;
    std::vector<MassStorageRecord> m_mass_calls;
};

template <typename F>
CallRecord SimHost::call(const std::string& name, AlgorithmTypes::DEV_OP_E op, F&& f) {
    CallRecord r;
    r.name = name;
    r.op = op;
    AlgorithmTypes::DEV_OP_E was = m_current_op;
    m_current_op = op;
    const auto wall0 = std::chrono::steady_clock::now();
    const uint64_t device0 = m_os.device_clock().now_ns();
    try {
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
        } else {
            r.answer = static_cast<int64_t>(f());
        }
    } catch (const HostError& e) {
        r.raised = true;
        r.error.code = e.code;
        r.error.line = e.line;
        r.error.file = e.file ? e.file : "";
        r.error.null_message = e.message == nullptr;
        r.error.message = e.message ? e.message : "";
        r.error.op = op;
    } catch (const std::exception& e) {
        r.raised = true;
        r.other = e.what();
    } catch (...) {
        r.raised = true;
        r.other = "an exception of unknown type";
    }
    m_current_op = was;
    r.wall_ns = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wall0).count());
    r.device_ns = m_os.device_clock().now_ns() - device0;
    m_calls.push_back(r);
    return r;
}

}  // namespace sim
