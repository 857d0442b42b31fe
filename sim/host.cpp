/*
 * Answers the module's host calls from state a test or the runner sets up beforehand, and records
 * the calls that tests look at. Socket changes go through set_state, which keeps the board's
 * active bits in step with them. The job image feeds the windows, ImageBufGet and the default
 * block-usage lists. Setting texts and raised errors are copied into a list, so their pointers
 * outlast the call that gave them. Supply and pin changes are applied here first or passed
 * straight on to the registered callbacks.
 */
#include "host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

SimHost::SimHost(Violations& v, SimOs& os, BoardRegisters& regs)
    : m_violations(v), m_os(os), m_regs(regs) {
    m_job_strings[2] = std::string("NAND programming job");
    m_job_strings[17] = std::string("5A3E07D2");
    // Gives m_image a value at once, since image_blocks and the windows dereference it without a
    // null check. The empty image makes job string 18 "0" and leaves the program list with no
    // block set.
    set_image({});
    begin_chip_set();
}

// Frees what is still held without reporting it; a leak becomes a violation only through
// check_leaks.
SimHost::~SimHost() {
    for (auto& [p, size] : m_blocks) std::free(p);
}

// ---- set-up ---------------------------------------------------------------

void SimHost::set_setting(const std::string& name, uint32_t value) { m_settings[name] = value; }

void SimHost::set_setting(const std::string& name, const std::string& text) { m_settings[name] = text; }

void SimHost::remove_setting(const std::string& name) { m_settings.erase(name); }

void SimHost::set_populated(std::set<int> sockets) {
    m_populated.clear();
    // Numbers outside 1-4 are dropped without a violation.
    for (int s : sockets)
        if (s >= 1 && s <= 4) m_populated.insert(s);
    begin_chip_set();
}

void SimHost::begin_chip_set() {
    for (int s = 1; s <= 4; ++s) set_state(s, m_populated.count(s) ? SKT_ENABLE : SKT_EMPTY_DISABLE);
}

// Socket 1 drives active bit 3 and socket 4 bit 0. Only SKT_ENABLE sets the bit: a socket in
// SKT_IN_FREEZE_MODE still counts as usable in SocketFail, but its bit is off.
void SimHost::set_state(int socket, SKT_STAT_E st) {
    m_state[socket - 1] = st;
    m_regs.set_active(4 - socket, st == SKT_ENABLE);
}

void SimHost::set_image(std::vector<uint8_t> image) {
    // A new vector is made rather than the old one changed, so whoever holds the earlier
    // shared_image() keeps its bytes intact.
    m_image = std::make_shared<const std::vector<uint8_t>>(std::move(image));
    m_job_strings[18] = std::to_string(m_image->size());
    reset_block_usage();
}

uint32_t SimHost::image_blocks() const {
    // Rounds up, so a partly filled last block counts: 135,169 bytes make 2 blocks, 0 bytes make
    // 0.
    return uint32_t((m_image->size() + kBlockBytes - 1) / kBlockBytes);
}

void SimHost::reset_block_usage() {
    m_usage[0].assign(kUsageSectors, 1);
    m_usage[1].assign(kUsageSectors, 0);
    // The cap keeps the fill inside the list when the image covers more than 2049 blocks.
    uint32_t n = std::min(image_blocks(), kUsageSectors);
    std::fill(m_usage[1].begin(), m_usage[1].begin() + n, 1);
}

void SimHost::set_block_usage(int list, const std::vector<uint32_t>& blocks) {
    // List 1 is the program list; any other number selects the erase list, and blocks out of range
    // are skipped. The module's own BlockUsageFlagSet reports both cases instead.
    auto& u = m_usage[list == 1 ? 1 : 0];
    std::fill(u.begin(), u.end(), 0);
    for (uint32_t b : blocks)
        if (b < u.size()) u[b] = 1;
}

std::vector<uint32_t> SimHost::block_usage(int list) const {
    std::vector<uint32_t> out;
    const auto& u = m_usage[list == 1 ? 1 : 0];
    for (uint32_t b = 0; b < u.size(); ++b)
        if (u[b]) out.push_back(b);
    return out;
}

void SimHost::set_job_string(int id, std::optional<std::string> text) { m_job_strings[id] = std::move(text); }

void SimHost::set_scratch_bytes(uint32_t bytes) {
    m_scratch_bytes = bytes;
    // Pointers given by ScratchBufferGet end here; its next call allocates the new size.
    m_scratch.reset();
}

void SimHost::stop_at(AlgorithmTypes::DEV_OP_E op, uint32_t n) {
    m_stop_op = op;
    m_stop_n = n;
    // Counts of every operation restart, so n is counted from this call and not from the start of
    // the job.
    m_evt_per_op.clear();
}

// There is one buffer and one record, so a new window overwrites the one before, and its resize
// may move the bytes. end_data_p is the last byte, not one past it: for one block it is beg_data_p
// + 135,167. With a count of 0 both pointers name the single padding byte.
ImagePageInfo& SimHost::window(uint32_t first_block, uint32_t count, bool mass_storage) {
    uint64_t begin = uint64_t(first_block) * kBlockBytes;
    uint64_t bytes = uint64_t(count) * kBlockBytes;
    // The image's bytes, then 0xFF past its end; each byte written once.
    m_window_buf.resize(bytes ? bytes : 1);
    uint64_t n = 0;
    if (begin < m_image->size()) {
        n = std::min<uint64_t>(bytes, m_image->size() - begin);
        std::memcpy(m_window_buf.data(), m_image->data() + begin, n);
    }
    std::fill(m_window_buf.begin() + std::ptrdiff_t(n), m_window_buf.end(), uint8_t(0xFF));
    m_window = ImagePageInfo{};
    m_window.beg_data_p = m_window_buf.data();
    m_window.end_data_p = m_window_buf.data() + (bytes ? bytes - 1 : 0);
    m_window.beg_addr = uint32_t(begin);
    m_window.beg_addr_hi = uint32_t(begin >> 32);
    m_window.start_sector = first_block;
    m_window.num_sectors = count;
    m_window.data_source = mass_storage ? 4 : 0;
    m_window.unused = 0;
    m_window.stream_pos_hi = mass_storage ? uint32_t(begin >> 32) : 0xFFFFFFFFu;
    m_window.stream_pos_lo = mass_storage ? uint32_t(begin) : 0xFFFFFFFFu;
    return m_window;
}

ImagePageInfo& SimHost::read_window(uint32_t first_block, uint32_t count) {
    ImagePageInfo& w = window(first_block, count, false);
    // Overwrites in place, without a resize, so the pointers already in the record stay valid. No
    // image bytes remain that could pass for data the module had read.
    std::fill(m_window_buf.begin(), m_window_buf.end(), uint8_t(0xFF));
    return w;
}

void SimHost::check_leaks() {
    for (auto& [p, size] : m_blocks) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "host: %u bytes of host memory never freed", size);
        m_violations.add(buf);
        std::free(p);
    }
    // Forgetting the blocks keeps the destructor from freeing them a second time.
    m_blocks.clear();
}

// ---- ProgAPI --------------------------------------------------------------

// A level is held until a call with apply set, which applies every held
// level at once (a job sets supplies 1 and 3 unapplied, then 2 applied).
void SimHost::supply(int n, uint16_t level, int apply) {
    m_supplies.push_back(SupplyRecord{n, level, apply});
    m_supply_held[n - 1] = level;
    if (!apply) return;
    const uint16_t was = m_supply_applied[0];
    for (int i = 0; i < 3; ++i) m_supply_applied[i] = m_supply_held[i];
    // The callbacks can run on a call for another supply: with supply 1 held at a new level,
    // applying supply 2 changes m_supply_applied[0] and they fire. An applied call for supply 1
    // itself fires them even at an unchanged level.
    if (n == 1 || m_supply_applied[0] != was)
        for (auto& fn : m_on_supply1) fn(m_supply_applied[0]);
}

void SimHost::PinSet(PIN_NAME_E pin, int level, int, int) {
    m_pins.push_back(PinRecord{pin, level});
    // These callbacks run before m_wp_level is updated, so for pin 12 they still see the old
    // write_protect_level(); the write-protect callbacks see the new one.
    for (auto& fn : m_on_pin) fn(pin, level);
    if (pin == kWriteProtectPin) {
        m_wp_level = level;
        for (auto& fn : m_on_wp) fn(level);
    }
}

void SimHost::PinConfigSet(PIN_NAME_E pin, PIN_TYPE_E, int level) {
    // Only recorded: no callback runs and the write-protect level stays, even for pin 12.
    m_pins.push_back(PinRecord{pin, level});
}

int SimHost::SysEvtChk() {
    ++m_evt_checks;
    uint32_t n = ++m_evt_per_op[m_current_op];
    if (m_stop_flag != nullptr && *m_stop_flag) return 1;
    // After stop_at(op, 3) the first two checks during op answer 0, the third and later ones 1. A
    // count of 0 turns this off.
    return (m_stop_n != 0 && m_current_op == m_stop_op && n >= m_stop_n) ? 1 : 0;
}

// ---- FlashProgAPI ---------------------------------------------------------

const char* SimHost::JobStringGet(int id) {
    // An unknown id and one set to no text both answer null. The pointer is into the stored
    // string, so it holds only until that id is set again; set_image does so for 18.
    auto it = m_job_strings.find(id);
    if (it == m_job_strings.end() || !it->second) return nullptr;
    return it->second->c_str();
}

uint32_t SimHost::SysValueGet(int id) {
    auto it = m_sys_values.find(id);
    return it == m_sys_values.end() ? 0 : it->second;
}

bool SimHost::socket_ok(int socket, const char* what) {
    if (socket >= 1 && socket <= 4) return true;
    m_violations.add(std::string("host: ") + what + " of socket " + std::to_string(socket));
    return false;
}

// Mask 0x05 has bits 0 and 2, so sockets 4 and 2 fail. Sockets not usable keep their state. The
// answer covers all four sockets, not just those in the mask: 1 while at least one is usable, else
// 0.
int SimHost::SocketFail(AlgorithmTypes::DEV_OP_E op, uint8_t dutMask, uint32_t address, uint16_t data) {
    for (int d = 0; d < 4; ++d) {
        if (!(dutMask & (1u << d))) continue;
        int s = 4 - d;
        if (usable(m_state[s - 1])) set_state(s, SKT_DEV_OP_DISABLE);
    }
    int left = 0;
    for (SKT_STAT_E st : m_state) left |= usable(st) ? 1 : 0;
    m_socket_fails.push_back(SocketFailRecord{op, dutMask, address, data, left});
    return left;
}

int SimHost::BlockUsageFlagGet(int list, uint32_t block) {
    if ((list != 0 && list != 1) || block >= kUsageSectors) {
        m_violations.add("host: BlockUsageFlagGet(" + std::to_string(list) + ", " +
                         std::to_string(block) + ") out of range");
        return 0;
    }
    return m_usage[list][block];
}

void SimHost::BlockUsageFlagSet(int list, uint32_t block, int on) {
    if ((list != 0 && list != 1) || block >= kUsageSectors) {
        m_violations.add("host: BlockUsageFlagSet(" + std::to_string(list) + ", " +
                         std::to_string(block) + ") out of range");
        return;
    }
    m_usage[list][block] = on ? 1 : 0;
}

void* SimHost::HostMemoryAlloc(uint32_t bytes) {
    note_caller();
    ++m_alloc_count;
    // The request is counted before this test and must match exactly, so one allocation fails and
    // later ones succeed again.
    if (m_alloc_fail_at != 0 && m_alloc_count == m_alloc_fail_at) return nullptr;
    void* p = std::malloc(bytes ? bytes : 1);
    if (p == nullptr) return nullptr;
    std::memset(p, kMemoryPattern, bytes);
    // malloc may hand out an address freed earlier; once live again it must leave the freed set.
    m_freed.erase(p);
    m_blocks[p] = bytes;
    return p;
}

void SimHost::HostMemoryFree(void* block) {
    note_caller();
    if (block == nullptr) return;
    auto it = m_blocks.find(block);
    if (it == m_blocks.end()) {
        m_violations.add(m_freed.count(block) ? "host: host memory freed twice"
                                              : "host: free of memory the host did not allocate");
        return;
    }
    // Recorded before the free: the address is not used once it is freed.
    m_blocks.erase(it);
    m_freed.insert(block);
    std::free(block);
}

int SimHost::SFValueGet(const char* name, uint32_t* value) {
    note_caller();
    if (name == nullptr) return 0;
    auto it = m_settings.find(name);
    // A setting of the other type counts as absent, and *value is left as it was.
    if (it == m_settings.end() || !std::holds_alternative<uint32_t>(it->second)) return 0;
    if (value) *value = std::get<uint32_t>(it->second);
    return 1;
}

int SimHost::SFStringGet(const char* name, char** text) {
    note_caller();
    if (name == nullptr) return 0;
    auto it = m_settings.find(name);
    if (it == m_settings.end() || !std::holds_alternative<std::string>(it->second)) return 0;
    // The module gets a writable copy, so its changes do not reach the setting. A list never moves
    // its elements, so earlier pointers survive later additions; a vector would move them.
    m_handed_out.push_back(std::get<std::string>(it->second));
    if (text) *text = m_handed_out.back().data();
    return 1;
}

void SimHost::Post2EvtLog(const char* line) {
    note_caller();
    m_event_log.emplace_back(line ? line : "");
}

void SimHost::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* message) {
    note_caller();
    HostErrorRecord r;
    r.code = code;
    r.line = line;
    r.file = file ? file : "";
    r.null_message = message == nullptr;
    r.message = message ? message : "";
    r.op = m_current_op;
    m_errors.push_back(r);
    // The raiser's texts may live on a stack that the throw unwinds: the
    // error carries the host's own copies.
    m_handed_out.push_back(r.file);
    const char* f = m_handed_out.back().c_str();
    const char* m = nullptr;
    if (message) {
        m_handed_out.push_back(r.message);
        m = m_handed_out.back().c_str();
    }
    throw HostError{code, line, f, m};
}

void SimHost::SktStatusSet(SKT_STAT_E state, int socket) {
    if (!socket_ok(socket, "SktStatusSet")) return;
    SKT_STAT_E now = m_state[socket - 1];
    // A failed or empty socket never comes back.
    bool change = now != SKT_DEV_OP_DISABLE && now != SKT_EMPTY_DISABLE;
    // A refused change is still recorded, with changed false.
    if (change) set_state(socket, state);
    m_status_sets.push_back(SktStatusSetRecord{state, socket, change});
}

void SimHost::CurrentOperationGet(AlgorithmTypes::DEV_OP_E* op) {
    if (op) *op = m_current_op;
}

SKT_STAT_E SimHost::SktStatusGet(int socket) {
    if (!socket_ok(socket, "SktStatusGet")) return SKT_DISABLE;
    return m_state[socket - 1];
}

uint32_t SimHost::ScratchBufferGet(void** buffer) {
    if (!m_scratch) {
        m_scratch = std::make_unique<uint8_t[]>(m_scratch_bytes ? m_scratch_bytes : 1);
        std::memset(m_scratch.get(), kMemoryPattern, m_scratch_bytes);
    }
    if (buffer) *buffer = m_scratch.get();
    return m_scratch_bytes;
}

uint32_t SimHost::ImageBufGet(uint32_t offset, uint8_t** buffer, uint32_t bytes) {
    // The offset test comes first because the subtraction below would wrap past the image's end. A
    // read starting 10 bytes before the end copies 10 and leaves the rest of the buffer alone,
    // without padding.
    if (buffer == nullptr || *buffer == nullptr || offset >= m_image->size()) return 0;
    uint32_t n = uint32_t(std::min<uint64_t>(bytes, m_image->size() - offset));
    std::memcpy(*buffer, m_image->data() + offset, n);
    return n;
}

plat::BusAddr SimHost::RegisterAddrGet(int id) {
    note_caller();
    if (id < 0 || id >= kBoardRegCount) {
        m_violations.add("host: RegisterAddrGet(" + std::to_string(id) + ") of no register");
        return 0;
    }
    return board_reg_addr(id);
}

void SimHost::DevFactorySNSet(DevFactorySN* record) {
    if (record == nullptr) {
        m_violations.add("host: DevFactorySNSet with a null record");
        return;
    }
    ResultRecord r;
    r.record_type = record->RecordType;
    r.socket = record->SocketNo;
    if (record->pCapacity) r.capacity = *record->pCapacity;
    if (record->Text) r.text = record->Text;
    m_results.push_back(std::move(r));
}

int SimHost::MassStorageCtrl(int cmd, uint32_t* a, uint64_t* b, uint32_t* c) {
    int answer = m_mass_storage ? m_mass_storage(cmd, a, b, c) : 0;
    // Recorded after the handler has run, so a, b and c show the values it left there, or 0 for a
    // null pointer.
    m_mass_calls.push_back(MassStorageRecord{cmd, a ? *a : 0, b ? *b : 0, c ? *c : 0, answer});
    return answer;
}

}  // namespace sim
