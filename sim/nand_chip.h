// One simulated NAND chip (one per socket): the MT29F2G08AAAWG's command
// set as the engine drives it, on an 8-bit bus.
//
// Bus cycles arrive from the controller: command (CLE), address (ALE), data
// write, read strobe. The command decoder is a declared table of legal
// sequences over named states (kCommands); whatever breaks it is recorded as
// a violation, which fails the test that owns the chip.
//
// Time is counted in ticks of a clock the controller advances once per bus
// access (host and OS delays advance it further). An operation keeps the chip
// busy for its configured ticks; its effect is committed lazily, at the first
// bus cycle or query after it ends, so a reset while busy can cut it short.
// Apart from the ticks, each operation lasts its real busy time (ChipTimes)
// on the device clock, which is brought to the operation's end when the
// commit shows it ended.
//
// Units: rows are block * pages_per_block + page; columns are byte offsets in
// the page (data then spare).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bus_map.h"
#include "chip_store.h"
#include "device_clock.h"

namespace sim {

struct ChipClock {
    uint64_t now = 0;
    DeviceClock* device = nullptr;  // null: no device time is kept
};

// The chip operations that make it busy; faults and timing name them.
enum class ChipOp : uint8_t { Reset, Read, Program, Erase, None };

// Where a factory-bad block carries its mark.
enum class MarkStyle : uint8_t {
    Page0,        // byte 0x00 at column data_bytes of page 0 (the default)
    Page1,        // the same on page 1 only
    Pages0And1,   // the same on pages 0 and 1
    Pages01Zero,  // pages 0 and 1 entirely 0x00
};

struct ChipTiming {
    uint32_t reset = 5;
    uint32_t read = 10;
    uint32_t program = 50;
    uint32_t erase = 200;
};

// The real part's busy times, in nanoseconds: what an operation costs on the
// device clock (the ticks above only pace the simulation). Defaults: the
// MT29F2G08AAAWG datasheet's typical values (tPROG, tBERS); tR and tRST are
// published as a single limit, taken as it stands.
struct ChipTimes {
    static constexpr uint64_t kResetNs = 5'000;      // tRST, from ready or a read
    static constexpr uint64_t kReadNs = 25'000;      // tR
    static constexpr uint64_t kProgramNs = 200'000;  // tPROG, typical
    static constexpr uint64_t kEraseNs = 700'000;    // tBERS, typical
    uint64_t reset_ns = kResetNs;
    uint64_t read_ns = kReadNs;
    uint64_t program_ns = kProgramNs;
    uint64_t erase_ns = kEraseNs;
};

// One-time-programmable area: entered by a sequence of command bytes (the
// first one must not be a standard command), left by reset. In the area the
// read and program commands address OTP pages by row; a confirm byte of 0
// means none (a read outputs at once, a program is committed when its
// sequence ends).
struct OtpConfig {
    bool enabled = false;
    std::vector<uint8_t> entry;
    uint8_t read_confirm = 0x30;
    uint8_t prog_confirm = 0x10;
};

struct ChipConfig {
    NandGeometry geometry;
    uint8_t maker_id = 0x2C;
    uint8_t device_id = 0xDA;
    std::vector<uint8_t> extra_id = {0x90, 0x95, 0x06};
    ChipTiming timing;
    ChipTimes times;
    std::vector<uint32_t> factory_bad;
    MarkStyle mark = MarkStyle::Page0;
    bool bad_block_erase_fails = false;  // else it succeeds and keeps the mark
    // More than 4 programs of a page since its erase: a violation instead of
    // a warning (factory-bad blocks are exempt either way).
    bool strict_reprogram = false;
    OtpConfig otp;
    size_t trace_limit = 100000;  // oldest entries are dropped beyond it
};

// One injected fault. `after`: the fault acts once the chip has started that
// many operations (resets, reads, programs, erases); 0 = from the start.
struct Fault {
    enum class Kind : uint8_t {
        WrongId,      // ID byte `index` (0 maker, 1 device, 2.. extra) reads `value`
        Absent,       // the chip answers nothing at all
        StuckBusy,    // operation `op` never ends (`polls` 0) or only after `polls` status polls
        ProgramFail,  // program of (block, page) fails: page unchanged, or `bit_errors` flipped bits
        EraseFail,    // erase of `block` fails, block unchanged
        ReadFlip,     // reads of (block, page) see byte `byte` XOR `mask`; `nth_read` 0 = always
        StuckZero,    // bits `mask` of (block, page, byte) read 0, surviving erase
        MarkAppears,  // factory-style mark appears on `block`
        WpStuckLow,   // write protect reads low whatever the pin
    };
    Kind kind = Kind::Absent;
    uint32_t after = 0;
    uint32_t block = 0, page = 0, byte = 0;
    uint8_t mask = 0;
    uint8_t value = 0;
    uint32_t index = 0;
    ChipOp op = ChipOp::Read;
    uint32_t polls = 0;
    uint32_t bit_errors = 0;
    uint32_t nth_read = 0;
};

// The faults of one chip, a value object; `seed` drives every random choice
// (the bit positions of a program with bit errors).
struct FaultPlan {
    uint64_t seed = 1;
    std::vector<Fault> faults;

    FaultPlan& add(Fault f) {
        faults.push_back(f);
        return *this;
    }
    FaultPlan& wrong_id(uint32_t index, uint8_t value, uint32_t after = 0);
    FaultPlan& absent(uint32_t after = 0);
    FaultPlan& stuck_busy(ChipOp op, uint32_t polls, uint32_t after = 0);
    FaultPlan& program_fail(uint32_t block, uint32_t page, uint32_t bit_errors = 0, uint32_t after = 0);
    FaultPlan& erase_fail(uint32_t block, uint32_t after = 0);
    FaultPlan& read_flip(uint32_t block, uint32_t page, uint32_t byte, uint8_t mask,
                         uint32_t nth_read = 0, uint32_t after = 0);
    FaultPlan& stuck_zero(uint32_t block, uint32_t page, uint32_t byte, uint8_t mask, uint32_t after = 0);
    FaultPlan& mark_appears(uint32_t block, uint32_t after);
    FaultPlan& wp_stuck_low(uint32_t after = 0);
};

// A decoded bus cycle of the trace. Runs of data writes and of reads are
// counted, not listed.
struct TraceEntry {
    enum class Kind : uint8_t { Command, Address, Data, Read, Power };
    Kind kind;
    uint32_t value;  // the byte, or the count of a run; Power: 1 on, 0 off
    bool operator==(const TraceEntry&) const = default;
};
std::string to_string(const TraceEntry& e);

class NandChip {
public:
    enum class State : uint8_t {
        PowerOff,      // no supply
        NeedReset,     // powered; the first command must be 0xFF
        Idle,          // nothing to output
        ReadAddr,      // after 0x00: row/column cycles; none yet = back to data output
        ReadConfirm,   // all address cycles in, waiting for 0x30
        DataOut,       // page register on the bus
        StatusOut,     // after 0x70
        IdAddr,        // after 0x90
        IdOut,         // ID bytes on the bus
        ProgAddr,      // after 0x80
        ProgData,      // page register loading
        EraseAddr,     // after 0x60
        EraseConfirm,  // three row cycles in, waiting for 0xD0
    };
    static const char* state_name(State s);

    NandChip(const ChipClock& clock, ChipConfig cfg = {}, FaultPlan faults = {},
             std::unique_ptr<ChipStore> store = nullptr);

    // --- bus cycles -------------------------------------------------------
    void command(uint8_t c);
    void address(uint8_t a);
    // A data write (the low byte on this 8-bit chip).
    void write(uint16_t v) {
        if (m_col < m_wr_end) {
            m_regp[m_col++] = uint8_t(v);
            return;
        }
        write_slow(v);
    }
    // A read strobe: the byte on the bus, or -1 when the chip does not drive
    // it (the controller then sees its bus-hold value).
    int read() {
        if (m_col < m_rd_end) return m_regp[m_col++];
        return read_slow();
    }
    // Up to n data writes / reads that the fast path takes, as many calls of
    // write() / read(); answers how many it took.
    uint32_t write_run(const uint16_t* v, uint32_t n) {
        // Locals: a byte store could alias the members, which stops the loop
        // from vectorising.
        const uint32_t k = m_col < m_wr_end ? std::min(n, m_wr_end - m_col) : 0;
        uint8_t* const dst = m_regp + m_col;
        for (uint32_t i = 0; i < k; ++i) dst[i] = uint8_t(v[i]);
        m_col += k;
        return k;
    }
    uint32_t read_run(uint16_t* out, uint32_t n) {
        const uint32_t k = m_col < m_rd_end ? std::min(n, m_rd_end - m_col) : 0;
        const uint8_t* const src = m_regp + m_col;
        for (uint32_t i = 0; i < k; ++i) out[i] = src[i];
        m_col += k;
        return k;
    }
    // The fast path's room: data writes / read strobes it would take from
    // here without a state change, and the bytes the reads would answer.
    uint32_t write_room() const { return m_col < m_wr_end ? m_wr_end - m_col : 0; }
    uint32_t read_room() const { return m_col < m_rd_end ? m_rd_end - m_col : 0; }
    const uint8_t* read_ptr() const { return m_regp + m_col; }
    // n read strobes (n <= read_room()) whose bytes the caller took from
    // read_ptr().
    void skip_reads(uint32_t n) { m_col += n; }
    // Busy (not ready) now; commits a finished operation.
    bool busy();
    // The same for a watcher of several chips: a finished operation's end
    // on the device clock goes into `end_ns` (the latest kept) instead of
    // the clock, which the watcher brings there once all have ended.
    bool busy(uint64_t& end_ns);

    // --- pins -------------------------------------------------------------
    // Supply 1. Contents survive power cycles; after power-on the first
    // command must be reset.
    void set_power(bool on);
    bool powered() const { return m_state != State::PowerOff; }
    // Write-protect pin level: high allows program and erase.
    void set_wp(bool high) { m_wp_pin = high; }

    // --- inspection (no bus cycle, no time) -------------------------------
    State state() const { return m_state; }
    uint8_t status_byte();
    ChipStore& store() { return *m_store; }
    const ChipStore& store() const { return *m_store; }
    const ChipConfig& config() const { return m_cfg; }
    const FaultPlan& faults() const { return m_plan; }
    bool is_factory_bad(uint32_t block) const { return block < m_bad.size() && m_bad[block]; }
    uint32_t operations() const { return m_ops; }
    // Those of one kind.
    uint32_t operations(ChipOp op) const { return op == ChipOp::None ? 0 : m_op_counts[size_t(op)]; }
    // Read strobes answered with the status byte (the module's polls).
    uint64_t status_reads() const { return m_status_reads; }
    bool otp_mode() const { return m_otp_mode; }
    const std::vector<uint8_t>* otp_page(uint32_t row) const;
    Violations& violations() { return m_violations; }
    const std::vector<std::string>& warnings() const { return m_warnings; }
    // The trace, with a pending run of data or reads flushed.
    const std::deque<TraceEntry>& trace();
    std::vector<std::string> trace_text();
    void clear_trace();
    // Writes the factory mark of `block` (as configured).
    void write_mark(uint32_t block);

private:
    // Fast path: while the chip loads (ProgData) or outputs (DataOut, ready)
    // its page register, a data cycle only moves the column; m_wr_end /
    // m_rd_end are the page size then, else 0. Every other entry runs under a
    // FastGuard: it counts the cycles the fast path took (for the trace),
    // disarms, and re-arms from the new state on the way out.
    uint32_t m_col = 0;
    uint32_t m_wr_end = 0, m_rd_end = 0;
    uint32_t m_col_mark = 0;
    uint8_t* m_regp = nullptr;
    struct FastGuard {
        explicit FastGuard(NandChip& c) : chip(c) { chip.sync_fast(); }
        ~FastGuard() { chip.arm_fast(); }
        NandChip& chip;
    };
    void sync_fast();
    void arm_fast();

    struct Pending {
        ChipOp op = ChipOp::None;
        uint64_t start = 0, end = 0;
        uint64_t device_end = 0;  // on the device clock
        uint32_t polls_left = 0;  // status polls still needed (stuck-busy faults)
        uint32_t row = 0;
        uint32_t index = 0;       // operations started before this one
        bool effect = true;       // false: write-protected, fails without change
        bool otp = false;         // a program of the OTP area
    };

    void write_slow(uint16_t v);
    int read_slow();
    void settle() {
        if (m_op != ChipOp::None && m_clock.now >= m_pending.end && m_pending.polls_left == 0) finish();
    }
    void finish();
    void abort();
    void start(ChipOp op, uint32_t row);
    void violation(const std::string& what);
    void record(TraceEntry::Kind k, uint32_t v);
    void flush_runs();
    bool check_row(uint32_t row);
    bool wp_high() const;
    bool fault_on(const Fault& f) const { return m_ops >= f.after; }
    void end_sequence();
    std::vector<uint8_t>& otp_page_w(uint32_t row);
    void commit_program(uint32_t row, uint32_t bytes);
    void commit_erase(uint32_t block, uint32_t pages);
    void apply_stuck(uint32_t block);
    void load_page(uint32_t row);
    uint8_t id_byte(uint32_t i) const;
    static bool standard_command(uint8_t c);

    const ChipClock& m_clock;
    uint64_t* m_end_to = nullptr;  // busy(end_ns) in progress
    ChipConfig m_cfg;
    FaultPlan m_plan;
    std::vector<uint32_t> m_fault_hits;  // per fault: reads seen / applied flag
    std::unique_ptr<ChipStore> m_store;
    std::vector<uint8_t> m_bad;
    uint32_t m_page_bytes;
    uint32_t m_rows;

    State m_state = State::PowerOff;
    ChipOp m_op = ChipOp::None;
    Pending m_pending;
    std::vector<uint8_t> m_reg;  // page register
    uint32_t m_naddr = 0;        // address cycles received in this sequence
    uint8_t m_addr[5] = {};
    uint32_t m_read_row = 0, m_read_col = 0;  // last read's address
    bool m_read_latched = false;
    uint32_t m_prog_row = 0;
    bool m_fail = false;         // status bit 0x01 of the last program or erase
    bool m_wp_pin = false;
    bool m_absent = false;
    bool m_otp_mode = false;
    size_t m_otp_match = 0;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> m_otp;
    bool m_otp_read = false;     // DataOut shows an OTP page
    uint32_t m_ops = 0;
    uint32_t m_op_counts[4] = {};  // by ChipOp
    uint64_t m_rng;

    Violations m_violations;
    std::vector<std::string> m_warnings;
    std::deque<TraceEntry> m_trace;
    uint64_t m_writes = 0, m_reads = 0;            // data cycles, all time
    uint64_t m_status_reads = 0;
    uint64_t m_writes_traced = 0, m_reads_traced = 0;
};

}  // namespace sim
