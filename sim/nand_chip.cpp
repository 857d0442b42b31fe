/*
 * Simulates a NAND flash chip at the level of its bus cycles. Command and address cycles drive a
 * state machine checked against two tables, and a cycle that breaks the protocol is recorded as a
 * violation. A confirmed command calls start(), which fills m_pending and leaves the chip busy;
 * finish() later applies the whole effect, while abort() applies the part done when a reset or
 * power loss cuts it short. Reads and programs share the page register m_reg. Planned faults are
 * triggered by m_ops, the number of operations started so far.
 */
#include "nand_chip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

using State = NandChip::State;

// One bit per state, so a set of states fits in one word and membership is a single AND.
constexpr uint32_t bit(State s) { return 1u << static_cast<unsigned>(s); }

// Every state in which the chip has been reset since power-on.
constexpr uint32_t kReady = bit(State::Idle) | bit(State::ReadAddr) | bit(State::ReadConfirm) |
                            bit(State::DataOut) | bit(State::StatusOut) | bit(State::IdAddr) |
                            bit(State::IdOut) | bit(State::ProgAddr) | bit(State::ProgData) |
                            bit(State::EraseAddr) | bit(State::EraseConfirm);

// What an accepted command does. It is separate from the command byte so that an OTP confirm byte
// can borrow the action of a standard one.
enum class Action : uint8_t {
    Reset, Status, ReadStart, ReadConfirm, IdStart, ProgStart, ProgConfirm, EraseStart, EraseConfirm
};

// The legal command sequences: a command is accepted in the states of `from`
// (and while busy only where `while_busy` says so). A command that starts a
// sequence ends any unfinished one silently (the engine's reset sends 0x70
// behind a read address without its 0x30).
struct CommandRule {
    uint8_t cmd;
    uint32_t from;
    bool while_busy;
    Action action;
};

// The order of the rows matters: command() takes rows 3 (0x30) and 6 (0x10) by index for the OTP
// confirm bytes. 0xFF is the one row that also accepts NeedReset. 0x30 is accepted in ReadAddr
// too, because 0x00 0x30 without an address repeats the last read.
constexpr CommandRule kCommands[] = {
    {0xFF, kReady | bit(State::NeedReset), true, Action::Reset},
    {0x70, kReady, true, Action::Status},
    {0x00, kReady, false, Action::ReadStart},
    {0x30, bit(State::ReadConfirm) | bit(State::ReadAddr), false, Action::ReadConfirm},
    {0x90, kReady, false, Action::IdStart},
    {0x80, kReady, false, Action::ProgStart},
    {0x10, bit(State::ProgData), false, Action::ProgConfirm},
    {0x60, kReady, false, Action::EraseStart},
    {0xD0, bit(State::EraseConfirm), false, Action::EraseConfirm},
};

// Address cycles each sequence takes, and the state it moves to when full.
struct AddressRule {
    State in;
    uint32_t cycles;
    State then;
};

// Five cycles are two of column and three of row, low byte first; an erase sends the row alone.
// The largest count must fit m_addr.
constexpr AddressRule kAddresses[] = {
    {State::ReadAddr, 5, State::ReadConfirm},
    {State::ProgAddr, 5, State::ProgData},
    {State::EraseAddr, 3, State::EraseConfirm},
    {State::IdAddr, 1, State::IdOut},
};

// The SplitMix64 generator. It advances the caller's state, so the same seed and the same run of
// operations give the same bit errors.
uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

// --- fault plan builders ------------------------------------------------------

FaultPlan& FaultPlan::wrong_id(uint32_t index, uint8_t value, uint32_t after) {
    // `index` counts ID bytes as id_byte() does: 0 is the maker, 1 the device, 2 and up the extra
    // bytes.
    Fault f;
    f.kind = Fault::Kind::WrongId;
    f.index = index;
    f.value = value;
    f.after = after;
    return add(f);
}
FaultPlan& FaultPlan::absent(uint32_t after) {
    // With `after` 0 the chip is absent from construction; otherwise it vanishes while operation
    // number `after`, counted from 1, is being started.
    Fault f;
    f.kind = Fault::Kind::Absent;
    f.after = after;
    return add(f);
}
FaultPlan& FaultPlan::stuck_busy(ChipOp op, uint32_t polls, uint32_t after) {
    // `polls` 0 means the operation never ends by itself; any other value is the number of status
    // reads that answer busy. `after` is compared with the operation's index from 0, so 2 spares
    // the first two operations, and resets count as operations.
    Fault f;
    f.kind = Fault::Kind::StuckBusy;
    f.op = op;
    f.polls = polls;
    f.after = after;
    return add(f);
}
FaultPlan& FaultPlan::program_fail(uint32_t block, uint32_t page, uint32_t bit_errors, uint32_t after) {
    // With `bit_errors` 0 the page keeps its old content. Otherwise the data is programmed and
    // that many random bit flips are added. The status reports a failure in both cases.
    Fault f;
    f.kind = Fault::Kind::ProgramFail;
    f.block = block;
    f.page = page;
    f.bit_errors = bit_errors;
    f.after = after;
    return add(f);
}
FaultPlan& FaultPlan::erase_fail(uint32_t block, uint32_t after) {
    // A failing erase leaves the block's content as it was.
    Fault f;
    f.kind = Fault::Kind::EraseFail;
    f.block = block;
    f.after = after;
    return add(f);
}
FaultPlan& FaultPlan::read_flip(uint32_t block, uint32_t page, uint32_t byte, uint8_t mask,
                                uint32_t nth_read, uint32_t after) {
    // `nth_read` 0 flips the bits on every matching read, and 2 only on the second. The flip is
    // made in the page register, so the stored page keeps its data.
    Fault f;
    f.kind = Fault::Kind::ReadFlip;
    f.block = block;
    f.page = page;
    f.byte = byte;
    f.mask = mask;
    f.nth_read = nth_read;
    f.after = after;
    return add(f);
}
FaultPlan& FaultPlan::stuck_zero(uint32_t block, uint32_t page, uint32_t byte, uint8_t mask, uint32_t after) {
    // The bits set in `mask` are forced to 0 in the store, and forced again after each program or
    // erase that changes the block.
    Fault f;
    f.after = after;
    f.kind = Fault::Kind::StuckZero;
    f.block = block;
    f.page = page;
    f.byte = byte;
    f.mask = mask;
    return add(f);
}
FaultPlan& FaultPlan::mark_appears(uint32_t block, uint32_t after) {
    // The mark is written once, as an operation starts; even with `after` 0 it waits for the first
    // operation.
    Fault f;
    f.kind = Fault::Kind::MarkAppears;
    f.block = block;
    f.after = after;
    return add(f);
}
FaultPlan& FaultPlan::wp_stuck_low(uint32_t after) {
    Fault f;
    f.kind = Fault::Kind::WpStuckLow;
    f.after = after;
    return add(f);
}

std::string to_string(const TraceEntry& e) {
    char buf[32];
    switch (e.kind) {
    case TraceEntry::Kind::Command: std::snprintf(buf, sizeof buf, "command 0x%02X", e.value); break;
    case TraceEntry::Kind::Address: std::snprintf(buf, sizeof buf, "address 0x%02X", e.value); break;
    case TraceEntry::Kind::Data: std::snprintf(buf, sizeof buf, "data x%u", e.value); break;
    case TraceEntry::Kind::Read: std::snprintf(buf, sizeof buf, "read x%u", e.value); break;
    case TraceEntry::Kind::Power: std::snprintf(buf, sizeof buf, "power %s", e.value ? "on" : "off"); break;
    }
    return buf;
}

const char* NandChip::state_name(State s) {
    // There is no default label, so a compiler that checks switches over enums can point out a
    // state without a name.
    switch (s) {
    case State::PowerOff: return "PowerOff";
    case State::NeedReset: return "NeedReset";
    case State::Idle: return "Idle";
    case State::ReadAddr: return "ReadAddr";
    case State::ReadConfirm: return "ReadConfirm";
    case State::DataOut: return "DataOut";
    case State::StatusOut: return "StatusOut";
    case State::IdAddr: return "IdAddr";
    case State::IdOut: return "IdOut";
    case State::ProgAddr: return "ProgAddr";
    case State::ProgData: return "ProgData";
    case State::EraseAddr: return "EraseAddr";
    case State::EraseConfirm: return "EraseConfirm";
    }
    return "?";
}

// --- construction -------------------------------------------------------------

NandChip::NandChip(const ChipClock& clock, ChipConfig cfg, FaultPlan faults,
                   std::unique_ptr<ChipStore> store)
    : m_clock(clock),
      m_cfg(std::move(cfg)),
      m_plan(std::move(faults)),
      m_fault_hits(m_plan.faults.size(), 0),
      m_store(store ? std::move(store) : std::make_unique<ChipStore>(m_cfg.geometry)),
      m_page_bytes(m_cfg.geometry.page_bytes()),
      m_rows(m_cfg.geometry.blocks * m_cfg.geometry.pages_per_block),
      m_reg(m_page_bytes, 0xFF),
      m_rng(m_plan.seed) {
    m_regp = m_reg.data();
    const NandGeometry& g = m_cfg.geometry;
    // The configured list of bad blocks is used only for a new store; a store that already has
    // content keeps its own list and marks. Blocks beyond the geometry are dropped, since they
    // would index outside m_bad.
    if (m_store->is_new()) {
        std::vector<uint32_t> bad;
        for (uint32_t b : m_cfg.factory_bad)
            if (b < g.blocks) bad.push_back(b);
        m_store->set_factory_bad(bad);
        m_bad.assign(g.blocks, 0);
        for (uint32_t b : m_store->factory_bad()) {
            m_bad[b] = 1;
            write_mark(b);
        }
    } else {
        m_bad.assign(g.blocks, 0);
        for (uint32_t b : m_store->factory_bad()) m_bad[b] = 1;
    }
    // Faults with `after` 0 act before the first operation; start() switches on the later ones.
    // The hit flag is set before apply_stuck(), which skips faults whose flag is still 0.
    for (size_t i = 0; i < m_plan.faults.size(); ++i) {
        const Fault& f = m_plan.faults[i];
        if (f.kind == Fault::Kind::StuckZero && f.after == 0 && f.block < g.blocks) {
            m_fault_hits[i] = 1;
            apply_stuck(f.block);
        }
        if (f.kind == Fault::Kind::Absent && f.after == 0) m_absent = true;
    }
    // command() never starts an OTP match on a standard command byte, so such an entry sequence
    // could not be entered.
    if (!m_cfg.otp.entry.empty() && standard_command(m_cfg.otp.entry[0]))
        violation("OTP entry sequence starts with a standard command");
}

void NandChip::write_mark(uint32_t block) {
    // The mark is written straight into the store, without going through a program operation.
    // Offset data_bytes is the first byte after the page's data area.
    const NandGeometry& g = m_cfg.geometry;
    switch (m_cfg.mark) {
    case MarkStyle::Page0: m_store->page_w(block, 0)[g.data_bytes] = 0x00; break;
    case MarkStyle::Page1: m_store->page_w(block, 1)[g.data_bytes] = 0x00; break;
    case MarkStyle::Pages0And1:
        m_store->page_w(block, 0)[g.data_bytes] = 0x00;
        m_store->page_w(block, 1)[g.data_bytes] = 0x00;
        break;
    case MarkStyle::Pages01Zero:
        std::memset(m_store->page_w(block, 0), 0x00, m_page_bytes);
        std::memset(m_store->page_w(block, 1), 0x00, m_page_bytes);
        break;
    }
}

void NandChip::sync_fast() {
    // Cycles inside an open window only move m_col, so the distance from m_col_mark is the number
    // not yet counted: mark 0 and column 512 add 512. The window that is open tells whether they
    // were writes or reads; both are then closed.
    const uint32_t n = m_col - m_col_mark;
    if (m_wr_end != 0) m_writes += n;
    else if (m_rd_end != 0) m_reads += n;
    m_wr_end = m_rd_end = 0;
    m_col_mark = m_col;
}

void NandChip::arm_fast() {
    // Opens at most one window: for writes in ProgData, or for reads in DataOut once no operation
    // is running. An end of 0 means closed.
    m_col_mark = m_col;
    m_wr_end = (!m_absent && m_state == State::ProgData) ? m_page_bytes : 0;
    m_rd_end = (!m_absent && m_state == State::DataOut && m_op == ChipOp::None) ? m_page_bytes : 0;
}

bool NandChip::standard_command(uint8_t c) {
    for (const CommandRule& r : kCommands)
        if (r.cmd == c) return true;
    return false;
}

// --- pins ---------------------------------------------------------------------

void NandChip::set_power(bool on) {
    FastGuard guard(*this);
    // Setting the level the chip already has does nothing, so it does not force another reset.
    if (on == powered()) return;
    record(TraceEntry::Kind::Power, on ? 1 : 0);
    if (on) {
        m_state = State::NeedReset;
    } else {
        // This must come before the register is cleared below: a program cut short still takes its
        // data from m_reg.
        if (m_op != ChipOp::None) abort();
        m_state = State::PowerOff;
        m_otp_mode = false;
        m_otp_match = 0;
        m_fail = false;
        m_read_latched = false;
        std::fill(m_reg.begin(), m_reg.end(), 0xFF);
    }
}

bool NandChip::wp_high() const {
    // A stuck fault overrides the pin as soon as m_ops reaches its `after`.
    for (const Fault& f : m_plan.faults)
        if (f.kind == Fault::Kind::WpStuckLow && m_ops >= f.after) return false;
    return m_wp_pin;
}

uint8_t NandChip::status_byte() {
    FastGuard guard(*this);
    settle();
    const bool ready = m_op == ChipOp::None;
    // Bit 7 is write protect high, 0x60 is ready and bit 0 is failure, shown only when ready. With
    // the pin high, a failed program reads 0x80 | 0x60 | 0x01 = 0xE1 and a running one 0x80.
    return uint8_t((wp_high() ? 0x80 : 0) | (ready ? 0x60 : 0) | (ready && m_fail ? 0x01 : 0));
}

bool NandChip::busy() {
    FastGuard guard(*this);
    settle();
    return m_op != ChipOp::None;
}

bool NandChip::busy(uint64_t& end_ns) {
    // While m_end_to is set, finish() raises end_ns to the operation's end time instead of
    // advancing the device clock. end_ns stays untouched when nothing finishes during the call.
    // The pointer is cleared again because it refers to the caller's variable.
    m_end_to = &end_ns;
    const bool b = busy();
    m_end_to = nullptr;
    return b;
}

// --- bus cycles ---------------------------------------------------------------

void NandChip::violation(const std::string& what) {
    // The prefix fits: 6 characters, up to 20 digits, 2, a state name of up to 12, 3 and the
    // terminator make 44. The name is that of the state at the time of the call, so callers that
    // change m_state first report the new one.
    char buf[48];
    std::snprintf(buf, sizeof buf, "chip @%llu [%s]: ", static_cast<unsigned long long>(m_clock.now),
                  state_name(m_state));
    m_violations.add(buf + what);
}

void NandChip::command(uint8_t c) {
    FastGuard guard(*this);
    if (m_absent || m_state == State::PowerOff) return;
    // Settling comes first, so the busy checks below see the operation's state as of now.
    settle();
    record(TraceEntry::Kind::Command, c);
    if (m_state == State::NeedReset && c != 0xFF) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "command 0x%02X before the first reset after power-on", c);
        violation(buf);
        return;
    }
    // OTP entry bytes are taken before the table.
    const OtpConfig& otp = m_cfg.otp;
    // A byte that continues the entry sequence is swallowed without touching the state. One that
    // does not fit drops the partial match and is handled as an ordinary command.
    if (otp.enabled && m_op == ChipOp::None && m_otp_match < otp.entry.size() &&
        c == otp.entry[m_otp_match] && (m_otp_match > 0 || !standard_command(c))) {
        if (++m_otp_match == otp.entry.size()) {
            // The old sequence ends while m_otp_mode still has its old value; set earlier, the
            // mode could turn an unfinished normal program into an OTP one.
            end_sequence();
            m_otp_mode = true;
            m_otp_match = 0;
            m_state = State::Idle;
        }
        return;
    }
    m_otp_match = 0;

    const CommandRule* rule = nullptr;
    for (const CommandRule& r : kCommands)
        if (r.cmd == c) rule = &r;
    bool otp_confirm = false;
    if (m_otp_mode) {
        // An OTP confirm byte counts only in OTP mode and in the state that waits for a confirm,
        // where it takes the place of 0x30 or 0x10.
        if (m_state == State::ReadConfirm && otp.read_confirm != 0 && c == otp.read_confirm) {
            rule = &kCommands[3];
            otp_confirm = true;
        } else if (m_state == State::ProgData && otp.prog_confirm != 0 && c == otp.prog_confirm) {
            rule = &kCommands[6];
            otp_confirm = true;
        }
    }
    char buf[96];
    if (rule == nullptr) {
        std::snprintf(buf, sizeof buf, "unknown command 0x%02X", c);
        violation(buf);
        return;
    }
    if (m_op != ChipOp::None && !rule->while_busy) {
        std::snprintf(buf, sizeof buf, "command 0x%02X while busy", c);
        violation(buf);
        return;
    }
    if ((rule->from & bit(m_state)) == 0) {
        std::snprintf(buf, sizeof buf, "command 0x%02X out of sequence", c);
        violation(buf);
        return;
    }
    const NandGeometry& g = m_cfg.geometry;
    switch (rule->action) {
    case Action::Reset:
        // abort() needs the old m_pending, so it must run before start() replaces it. The reset is
        // itself an operation: it takes time and advances m_ops.
        if (m_op != ChipOp::None) abort();
        else end_sequence();
        m_state = State::Idle;
        m_otp_mode = false;
        m_otp_read = false;
        m_read_latched = false;
        m_fail = false;
        m_naddr = 0;
        start(ChipOp::Reset, 0);
        break;
    case Action::Status:
        // A running operation is left alone here; only the state of the bus changes, which lets a
        // caller poll the status while busy.
        end_sequence();
        m_state = State::StatusOut;
        break;
    case Action::ReadStart:
        end_sequence();
        m_state = State::ReadAddr;
        m_naddr = 0;
        break;
    case Action::ReadConfirm: {
        // An address of one to four cycles is an error. With none, the last latched column and row
        // are used again.
        if (m_state == State::ReadAddr && m_naddr != 0) {
            std::snprintf(buf, sizeof buf, "command 0x30 after %u address cycles", m_naddr);
            violation(buf);
            return;
        }
        if (m_state == State::ReadConfirm) {
            m_read_col = m_addr[0] | uint32_t(m_addr[1]) << 8;
            // Cycles 00 08 41 01 00 give column 0x0800 and row 0x000141 = 321, which is page 1 of
            // block 5 at 64 pages per block.
            m_read_row = m_addr[2] | uint32_t(m_addr[3]) << 8 | uint32_t(m_addr[4]) << 16;
            if (!check_row(m_read_row)) {
                m_state = State::Idle;
                return;
            }
            // Only the OTP confirm byte selects the OTP area; a plain 0x30 in OTP mode reads the
            // normal array.
            m_otp_read = otp_confirm;
        } else if (!m_read_latched) {
            violation("command 0x30 without a read address");
            return;
        }
        m_read_latched = true;
        m_col = m_read_col;
        // The state is DataOut at once, but read_slow() answers -1 until the operation is over and
        // the register is loaded.
        m_state = State::DataOut;
        start(ChipOp::Read, m_read_row);
        break;
    }
    case Action::IdStart:
        end_sequence();
        m_state = State::IdAddr;
        m_naddr = 0;
        break;
    case Action::ProgStart:
        end_sequence();
        m_state = State::ProgAddr;
        m_naddr = 0;
        // Programming can only clear bits, so bytes that are never sent must be 0xFF to leave
        // their cells unchanged.
        std::fill(m_reg.begin(), m_reg.end(), 0xFF);
        break;
    case Action::ProgConfirm: {
        m_state = State::Idle;
        if (!check_row(m_prog_row)) return;
        m_pending.row = m_prog_row;
        start(ChipOp::Program, m_prog_row);
        // This has to follow start(), which replaces m_pending with a fresh one and would lose the
        // flag.
        m_pending.otp = m_otp_mode;
        break;
    }
    case Action::EraseStart:
        end_sequence();
        m_state = State::EraseAddr;
        m_naddr = 0;
        break;
    case Action::EraseConfirm: {
        m_state = State::Idle;
        if (m_otp_mode) {
            violation("erase in OTP mode");
            return;
        }
        const uint32_t row = m_addr[0] | uint32_t(m_addr[1]) << 8 | uint32_t(m_addr[2]) << 16;
        if (!check_row(row)) return;
        // The row is rounded down to the block's first page: at 64 pages per block, row 321
        // becomes 320.
        start(ChipOp::Erase, row - row % g.pages_per_block);
        break;
    }
    }
}

// A new command ends an unfinished sequence; only an OTP program without
// confirm byte takes effect then.
void NandChip::end_sequence() {
    // The data goes in at once, without start(): no busy time passes and m_ops does not move. Any
    // other unfinished program is dropped.
    if (m_state == State::ProgData && m_otp_mode && m_cfg.otp.prog_confirm == 0 && check_row(m_prog_row)) {
        std::vector<uint8_t>& page = otp_page_w(m_prog_row);
        for (uint32_t i = 0; i < m_page_bytes; ++i) page[i] &= m_reg[i];
    }
}

std::vector<uint8_t>& NandChip::otp_page_w(uint32_t row) {
    // An OTP page gets storage, all 0xFF, when it is first written. otp_page() answers null for
    // the others, and load_page() then delivers 0xFF.
    for (auto& [r, bytes] : m_otp)
        if (r == row) return bytes;
    return m_otp.emplace_back(row, std::vector<uint8_t>(m_page_bytes, 0xFF)).second;
}

bool NandChip::check_row(uint32_t row) {
    // With 1024 blocks of 64 pages m_rows is 65536, so row 0x010000 is the first one refused.
    if (row < m_rows) return true;
    char buf[64];
    std::snprintf(buf, sizeof buf, "row 0x%06X beyond the device", row);
    violation(buf);
    return false;
}

void NandChip::address(uint8_t a) {
    FastGuard guard(*this);
    if (m_absent || m_state == State::PowerOff) return;
    settle();
    record(TraceEntry::Kind::Address, a);
    char buf[64];
    if (m_op != ChipOp::None) {
        violation("address cycle while busy");
        return;
    }
    for (const AddressRule& r : kAddresses) {
        if (r.in != m_state) continue;
        // The index stays in range because each command that enters an address state sets m_naddr
        // to 0, and the last cycle leaves that state.
        m_addr[m_naddr++] = a;
        if (m_naddr < r.cycles) return;
        m_state = r.then;
        if (m_state == State::ProgData) {
            m_col = m_addr[0] | uint32_t(m_addr[1]) << 8;
            m_prog_row = m_addr[2] | uint32_t(m_addr[3]) << 8 | uint32_t(m_addr[4]) << 16;
            if (m_col >= m_page_bytes) {
                std::snprintf(buf, sizeof buf, "column 0x%X beyond the page", m_col);
                violation(buf);
            }
        } else if (m_state == State::IdOut) {
            // During ID output m_col counts ID bytes instead of page columns.
            m_col = 0;
        } else if (m_state == State::ReadConfirm && m_otp_mode && m_cfg.otp.read_confirm == 0) {
            // No confirm byte: the OTP page is on the bus at once.
            m_read_col = m_addr[0] | uint32_t(m_addr[1]) << 8;
            m_read_row = m_addr[2] | uint32_t(m_addr[3]) << 8 | uint32_t(m_addr[4]) << 16;
            if (!check_row(m_read_row)) return;
            // load_page() chooses between OTP and array by this flag, so it must be set before the
            // call. There is no start() here, hence no busy time.
            m_otp_read = true;
            m_read_latched = true;
            load_page(m_read_row);
            m_col = m_read_col;
            m_state = State::DataOut;
        }
        return;
    }
    std::snprintf(buf, sizeof buf, "address cycle 0x%02X out of sequence", a);
    violation(buf);
}

void NandChip::write_slow(uint16_t v) {
    FastGuard guard(*this);
    if (m_absent || m_state == State::PowerOff) return;
    settle();
    // A rejected data cycle still counts, so the trace shows it.
    ++m_writes;
    char buf[64];
    if (m_state == State::ProgData) {
        std::snprintf(buf, sizeof buf, "data cycle 0x%02X beyond the page", v & 0xFF);
        violation(buf);
    } else {
        std::snprintf(buf, sizeof buf, "data cycle 0x%02X outside a program", v & 0xFF);
        violation(buf);
    }
}

int NandChip::read_slow() {
    FastGuard guard(*this);
    if (m_absent || m_state == State::PowerOff) return -1;
    ++m_reads;
    // Such an operation is held busy by the number of status reads: with 3 polls, three reads
    // answer without the ready bits, and the fourth goes on to settle().
    if (m_state == State::StatusOut && m_op != ChipOp::None && m_pending.polls_left > 0) {
        ++m_status_reads;
        --m_pending.polls_left;
        return wp_high() ? 0x80 : 0x00;
    }
    settle();
    switch (m_state) {
    case State::StatusOut: ++m_status_reads; return status_byte();
    // Only ID address 0x00 has an answer; -1 stands for no data.
    case State::IdOut: return m_addr[0] == 0x00 ? id_byte(m_col++) : -1;
    case State::ReadAddr:
        if (m_naddr != 0 || !m_read_latched) return -1;
        // 0x00 alone: back to data output of the last read.
        m_state = State::DataOut;
        m_col = m_read_col;
        [[fallthrough]];
    case State::DataOut:
        // A read while busy or past the end of the page gives -1 and does not move the column.
        if (m_op != ChipOp::None || m_col >= m_page_bytes) return -1;
        return m_reg[m_col++];
    default: return -1;
    }
}

uint8_t NandChip::id_byte(uint32_t i) const {
    uint8_t v = 0x00;
    if (i == 0) v = m_cfg.maker_id;
    else if (i == 1) v = m_cfg.device_id;
    else if (i - 2 < m_cfg.extra_id.size()) v = m_cfg.extra_id[i - 2];
    for (const Fault& f : m_plan.faults)
        if (f.kind == Fault::Kind::WrongId && f.index == i && m_ops >= f.after) v = f.value;
    return v;
}

// --- operations ---------------------------------------------------------------

void NandChip::start(ChipOp op, uint32_t row) {
    // Reading the pin before m_ops advances makes `after` spare the right number of operations:
    // with 3, indexes 0 to 2 still write and index 3 is blocked. Read one line later, index 2
    // would be blocked too.
    const bool writable = wp_high();  // as the operations before this one left it
    const uint32_t index = m_ops++;
    if (op != ChipOp::None) ++m_op_counts[size_t(op)];
    for (size_t i = 0; i < m_plan.faults.size(); ++i) {
        const Fault& f = m_plan.faults[i];
        // m_ops already includes this operation, so `after` 3 fires as the third one starts. The
        // hit flag keeps the fault from firing twice.
        if (f.kind == Fault::Kind::MarkAppears && m_fault_hits[i] == 0 && m_ops >= f.after &&
            f.block < m_cfg.geometry.blocks) {
            m_fault_hits[i] = 1;
            write_mark(f.block);
        }
        if (f.kind == Fault::Kind::StuckZero && m_fault_hits[i] == 0 && m_ops >= f.after &&
            f.block < m_cfg.geometry.blocks) {
            m_fault_hits[i] = 1;
            apply_stuck(f.block);
        }
        if (f.kind == Fault::Kind::Absent && m_ops >= f.after) m_absent = true;
    }
    // Each operation has two durations: ticks of m_clock.now and nanoseconds of the device clock,
    // the latter used only when there is a device.
    uint32_t ticks = 0;
    uint64_t real_ns = 0;
    switch (op) {
    case ChipOp::Reset: ticks = m_cfg.timing.reset, real_ns = m_cfg.times.reset_ns; break;
    case ChipOp::Read: ticks = m_cfg.timing.read, real_ns = m_cfg.times.read_ns; break;
    case ChipOp::Program: ticks = m_cfg.timing.program, real_ns = m_cfg.times.program_ns; break;
    case ChipOp::Erase: ticks = m_cfg.timing.erase, real_ns = m_cfg.times.erase_ns; break;
    case ChipOp::None: break;
    }
    // A fresh record clears the OTP flag and remaining polls of the operation before.
    m_pending = Pending{};
    m_pending.op = op;
    m_pending.index = index;
    m_pending.row = row;
    m_pending.start = m_clock.now;
    m_pending.end = m_clock.now + ticks;
    if (m_clock.device) m_pending.device_end = m_clock.device->now_ns() + real_ns;
    // A write-protected program or erase still takes its time, but ends as a failure with the
    // cells untouched.
    m_pending.effect = !((op == ChipOp::Program || op == ChipOp::Erase) && !writable);
    for (const Fault& f : m_plan.faults)
        if (f.kind == Fault::Kind::StuckBusy && f.op == op && index >= f.after) {
            if (f.polls == 0) m_pending.end = UINT64_MAX;
            else m_pending.polls_left = f.polls;
        }
    m_op = op;
}

void NandChip::finish() {
    const ChipOp op = m_op;
    m_op = ChipOp::None;
    // Taking the maximum lets a caller collect the latest end over several chips in one variable.
    if (m_end_to) *m_end_to = std::max(*m_end_to, m_pending.device_end);
    else if (m_clock.device) m_clock.device->reach(m_pending.device_end);
    const NandGeometry& g = m_cfg.geometry;
    switch (op) {
    case ChipOp::Read: load_page(m_pending.row); break;
    case ChipOp::Program: commit_program(m_pending.row, m_page_bytes); break;
    // The pending row is a page number, so dividing by the pages per block gives the block.
    case ChipOp::Erase: commit_erase(m_pending.row / g.pages_per_block, g.pages_per_block); break;
    default: break;
    }
}

// 0xFF or power loss while busy: a program leaves the part of the page that
// was done, an erase the pages that were done.
void NandChip::abort() {
    const ChipOp op = m_op;
    m_op = ChipOp::None;
    const uint64_t span = m_pending.end - m_pending.start;
    const uint64_t done = m_pending.end == UINT64_MAX ? 0 : m_clock.now - m_pending.start;
    const NandGeometry& g = m_cfg.geometry;
    auto part = [&](uint32_t whole) {
        // The share done follows the time elapsed: 25 of 100 ticks leave 528 bytes of a 2112-byte
        // page, or 16 of 64 pages. An operation that would never end counts as 0 done, and one
        // without duration as complete.
        return span == 0 ? whole : uint32_t(std::min<uint64_t>(whole, whole * done / span));
    };
    if (op == ChipOp::Program) commit_program(m_pending.row, part(m_page_bytes));
    if (op == ChipOp::Erase) commit_erase(m_pending.row / g.pages_per_block, part(g.pages_per_block));
    // An aborted operation reports no failure, whatever the commit above has set.
    m_fail = false;
}

void NandChip::load_page(uint32_t row) {
    const NandGeometry& g = m_cfg.geometry;
    if (m_otp_read) {
        std::fill(m_reg.begin(), m_reg.end(), 0xFF);
        if (const auto* p = otp_page(row)) std::copy(p->begin(), p->end(), m_reg.begin());
        return;
    }
    const uint32_t block = row / g.pages_per_block, page = row % g.pages_per_block;
    std::memcpy(m_reg.data(), m_store->page(block, page), m_page_bytes);
    for (size_t i = 0; i < m_plan.faults.size(); ++i) {
        const Fault& f = m_plan.faults[i];
        // The counter goes up only for reads that match the fault's page and come late enough, so
        // `nth_read` counts those and not all reads.
        if (f.kind != Fault::Kind::ReadFlip || f.block != block || f.page != page ||
            f.byte >= m_page_bytes || m_pending.index < f.after)
            continue;
        const uint32_t n = ++m_fault_hits[i];
        if (f.nth_read == 0 || f.nth_read == n) m_reg[f.byte] ^= f.mask;
    }
}

const std::vector<uint8_t>* NandChip::otp_page(uint32_t row) const {
    for (const auto& [r, bytes] : m_otp)
        if (r == row) return &bytes;
    return nullptr;
}

void NandChip::commit_program(uint32_t row, uint32_t bytes) {
    const NandGeometry& g = m_cfg.geometry;
    if (!m_pending.effect) {
        m_fail = true;
        return;
    }
    if (m_pending.otp) {
        std::vector<uint8_t>& page = otp_page_w(row);
        // Programming clears bits and never sets them: 0xF0 in the cell and 0x3C in the register
        // leave 0x30.
        for (uint32_t i = 0; i < bytes; ++i) page[i] &= m_reg[i];
        m_fail = false;
        return;
    }
    const uint32_t block = row / g.pages_per_block, page = row % g.pages_per_block;
    const Fault* fail = nullptr;
    // When several faults match, the last one in the plan decides.
    for (const Fault& f : m_plan.faults)
        if (f.kind == Fault::Kind::ProgramFail && f.block == block && f.page == page &&
            m_pending.index >= f.after)
            fail = &f;
    m_fail = fail != nullptr;
    if (fail != nullptr && fail->bit_errors == 0) return;
    uint8_t* dst = m_store->page_w(block, page);
    const uint8_t* const reg = m_reg.data();  // a local: the loop vectorises
    for (uint32_t i = 0; i < bytes; ++i) dst[i] &= reg[i];
    if (fail != nullptr)
        for (uint32_t k = 0; k < fail->bit_errors; ++k) {
            const uint64_t r = splitmix(m_rng);
            // The remainder picks the byte and three of the upper bits pick the bit. The same bit
            // may be drawn twice and flip back, so fewer errors can remain than asked for.
            dst[r % m_page_bytes] ^= uint8_t(1u << ((r >> 32) & 7));
        }
    apply_stuck(block);
    const uint8_t n = m_store->count_program(block, page);
    // The fifth program since an erase is the first to be reported. Blocks known as bad are
    // exempt; m_cfg.strict_reprogram decides between a violation and a warning.
    if (n > 4 && !m_bad[block]) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "page %u of block %u programmed %u times since its erase", page,
                      block, n);
        if (m_cfg.strict_reprogram) violation(buf);
        else m_warnings.push_back(buf);
    }
}

void NandChip::commit_erase(uint32_t block, uint32_t pages) {
    const NandGeometry& g = m_cfg.geometry;
    if (!m_pending.effect) {
        m_fail = true;
        return;
    }
    // Known bad blocks refuse the erase only when configured to; a planned fault can make any
    // block fail.
    bool fail = m_bad[block] && m_cfg.bad_block_erase_fails;
    for (const Fault& f : m_plan.faults)
        if (f.kind == Fault::Kind::EraseFail && f.block == block && m_pending.index >= f.after) fail = true;
    m_fail = fail;
    if (fail) return;
    // Fewer pages than the block holds come from abort(): only the first ones are erased.
    if (pages >= g.pages_per_block) m_store->erase_block(block);
    else m_store->erase_pages(block, 0, pages);
    // The erase may have wiped the mark of a bad block, so it is written again; stuck bits are
    // then forced back to 0 as well.
    if (m_bad[block]) write_mark(block);
    apply_stuck(block);
}

// Stuck bits of the faults that have started acting (m_fault_hits set).
void NandChip::apply_stuck(uint32_t block) {
    for (size_t i = 0; i < m_plan.faults.size(); ++i) {
        const Fault& f = m_plan.faults[i];
        // Page and byte are checked here, the block by the callers. A mask of 0x81 turns 0xFF into
        // 0x7E.
        if (f.kind == Fault::Kind::StuckZero && m_fault_hits[i] != 0 && f.block == block &&
            f.page < m_cfg.geometry.pages_per_block && f.byte < m_page_bytes)
            m_store->page_w(block, f.page)[f.byte] &= uint8_t(~f.mask);
    }
}

// --- trace --------------------------------------------------------------------

void NandChip::flush_runs() {
    // Data cycles are traced as runs, not one by one: 2112 writes since the last entry become a
    // single "data x2112".
    if (m_writes != m_writes_traced) {
        m_trace.push_back({TraceEntry::Kind::Data, uint32_t(m_writes - m_writes_traced)});
        m_writes_traced = m_writes;
    }
    if (m_reads != m_reads_traced) {
        m_trace.push_back({TraceEntry::Kind::Read, uint32_t(m_reads - m_reads_traced)});
        m_reads_traced = m_reads;
    }
}

void NandChip::record(TraceEntry::Kind k, uint32_t v) {
    // The run that came before this event must be entered first to keep the trace in order.
    flush_runs();
    m_trace.push_back({k, v});
    while (m_trace.size() > m_cfg.trace_limit) m_trace.pop_front();
}

const std::deque<TraceEntry>& NandChip::trace() {
    FastGuard guard(*this);
    // A run still in progress is closed here, so cycles that follow the call start a new entry.
    flush_runs();
    return m_trace;
}

std::vector<std::string> NandChip::trace_text() {
    std::vector<std::string> out;
    for (const TraceEntry& e : trace()) out.push_back(to_string(e));
    return out;
}

void NandChip::clear_trace() {
    FastGuard guard(*this);
    // Flushing marks the cycles so far as traced; otherwise they would turn up in the first run
    // after the clear.
    flush_runs();
    m_trace.clear();
}

}  // namespace sim
