#include "pagelist.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

namespace sim {

namespace {

uint32_t load_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

std::string hex(const char* what, uint32_t v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "pagelist: %s 0x%X", what, v);
    return buf;
}

}  // namespace

PageListMachine::PageListMachine(PageListBus& bus, Violations& v, PageListConfig cfg)
    : m_bus(bus), m_violations(v), m_cfg(cfg) {}

// Only whole aligned words are taken. idx() divides by 4, so 0x86 would otherwise land on the
// register at 0x84.
bool PageListMachine::accepts(uint32_t offset, int width) const {
    return owns(offset) && width == 4 && offset % 4 == 0;
}

// Answers the stored value without injected faults and without advancing the operation. B + 0x250
// lies far outside m_regs, hence its own variable.
uint32_t PageListMachine::reg(uint32_t offset) const {
    if (offset == kSvBram) return m_sv_bram;
    return m_regs[idx(offset)];
}

uint32_t PageListMachine::read(uint32_t offset) {
    switch (offset) {
    case kCtrl: {
        ++m_status_reads;
        if (!m_cfg.machine) return m_regs[idx(kCtrl)];
        // This poll is what drives the machine. Busy DUTs appear from bit 4 up: DUTs 0 and 2 busy
        // give 5, shown as 0x50. Bit 0 is set only by the stuck-phase fault.
        const uint32_t status = (m_stuck ? kBusy : 0u) | m_extra_status | step() << 4;
        return (m_regs[idx(kCtrl)] & ~0xFFFu) | status | faults.control_stuck;
    }
    case kParam:
        return m_regs[idx(kParam)] ^ faults.param_readback_xor;
    case kStart:
        return m_regs[idx(kStart)] ^ faults.start_readback_xor;
    case kSvBram:
        return m_sv_bram ^ sv_bram_readback_xor;
    default:
        return m_regs[idx(offset)];
    }
}

void PageListMachine::write(uint32_t offset, uint32_t value) {
    // The default of -1 matches no offset. Only writes of 0 are dropped; other values still reach
    // the register.
    if (faults.stuck_reg >= 0 && offset == uint32_t(faults.stuck_reg) && value == 0) return;
    if (offset == kSvBram) {
        set_sv_bram_addr(value);
        return;
    }
    if (offset == kCompQ || offset == kBitErr) {
        if (m_cfg.machine) return;  // results: read-only on the machine
    }
    if (offset != kCtrl || !m_cfg.machine) {
        m_regs[idx(offset)] = value;
        return;
    }
    // Start bits trigger and read back 0; the status byte is read-only.
    m_regs[idx(kCtrl)] = value & ~0xFFFu;
    // Reset wins over start bits in the same write.
    if (value & kReset) {
        reset();
        return;
    }
    if (uint32_t bits = value & (kStartProg | kStartCmp1 | kStartCmp2)) start(bits);
}

// The count of starts survives a reset, so faults set by after_starts keep counting across it.
void PageListMachine::reset() {
    if (faults.reset_ignored) return;
    m_phase = Phase::Idle;
    m_stuck = false;
    m_extra_status = 0;
    m_duts = 0;
    if (faults.stuck_reg != int(kCompQ)) m_regs[idx(kCompQ)] = 0;
    if (faults.stuck_reg != int(kBitErr)) m_regs[idx(kBitErr)] = 0;
}

void PageListMachine::start(uint32_t bits) {
    if (std::popcount(bits) != 1) {
        m_violations.add(hex("more than one start bit in", bits));
        return;
    }
    if (m_phase != Phase::Idle || m_stuck) m_violations.add(hex("start while running:", bits));
    if (switch_mask1() == 0) m_violations.add(hex("start while switch mask 1 is 0:", bits));

    const uint32_t sw = m_regs[idx(kStart)];
    const uint32_t param = m_regs[idx(kParam)];
    ++m_starts;
    m_count = sw & 0xFFFF;
    m_set1 = m_bank2 = (sw & 0x20000000) != 0;
    m_last_offset = (sw >> 16) & 0x1FFF;
    m_regs[idx(kCompQ)] = 0;
    m_regs[idx(kBitErr)] = 0;
    m_stuck = faults.stuck_phase && fault_active();
    m_extra_status = fault_active() ? (faults.status_bits & 0x0E) : 0;

    const uint32_t naddr = param & 7;
    if (naddr == 0 || naddr > 5) m_violations.add(hex("address cycles out of range:", naddr));
    if (!m_cfg.streaming) {
        const uint32_t base = !m_bank2 ? kBuf1 : (m_cfg.revision >= 4 ? kBuf2 : kBuf1 + 0x1000);
        const uint32_t end = (m_bank2 && m_cfg.revision >= 4) ? kBuf2 + 0x2000 : kBuf1 + 0x2000;
        if (base + m_count * bytes_per_word() > end)
            m_violations.add(hex("transfer past its page buffer, words", m_count));
    }

    m_duts = m_bus.pl_selected();
    if (bits == kStartProg) {
        load_page();
        transfer(2 + std::min(naddr, 5u) + m_count);  // 0x80, address, data, 0x10
        for (int d = 0; d < 4; ++d) {
            if (!(m_duts >> d & 1)) continue;
            m_bus.pl_command(d, 0x80);
            send_address(d, m_set1);
            m_bus.pl_write_n(d, m_page.data(), m_count);
            m_bus.pl_command(d, 0x10);
        }
        m_phase = Phase::Program;
    } else {
        begin_read();
        m_phase = Phase::CompareRead;
    }
}

// Each list word holds one address cycle for all four DUTs, with DUT d in bits 8d to 8d + 7. A
// word of 0x44332211 sends 0x11 to DUT 0 and 0x44 to DUT 3. No more than five cycles are sent,
// even if the parameter register asks for more.
void PageListMachine::send_address(int dut, bool set1) {
    const uint8_t* list = m_bus.pl_bram() + kAddrList + (set1 ? 0x20 : 0);
    const uint32_t naddr = m_regs[idx(kParam)] & 7;
    for (uint32_t k = 0; k < naddr && k < 5; ++k)
        m_bus.pl_address(dut, uint8_t(load_be32(list + 4 * k) >> (8 * dut)));
}

void PageListMachine::begin_read() {
    const bool two_byte = (m_regs[idx(kParam)] & 0x10) != 0;
    transfer(1 + std::min(m_regs[idx(kParam)] & 7, 5u) + (two_byte ? 1 : 0));
    for (int d = 0; d < 4; ++d) {
        if (!(m_duts >> d & 1)) continue;
        m_bus.pl_command(d, 0x00);
        send_address(d, m_set1);
        if (two_byte) m_bus.pl_command(d, 0x30);
    }
}

// The DUTs end together on the device clock: when the last is seen ready,
// time is where the latest would have ended.
uint32_t PageListMachine::busy_duts() {
    uint32_t busy = 0;
    for (int d = 0; d < 4; ++d)
        if ((m_duts >> d & 1) && m_bus.pl_busy_until(d, m_end_ns)) busy |= 1u << d;
    if (busy == 0 && m_device) m_device->reach(m_end_ns);
    return busy;
}

uint32_t PageListMachine::step() {
    if (m_phase == Phase::Idle) return 0;
    const uint32_t busy = busy_duts();
    // A stuck machine stays in its phase even when the chips are ready, and only a reset or a new
    // start can free it.
    if (busy != 0 || m_stuck) return busy;
    if (m_phase == Phase::Program) {
        // The program result never reports the chip's status: a failed page
        // shows only in a later status read or compare.
        if (m_regs[idx(kParam)] & 0x20) {
            // The read is issued within this poll and its busy state returned at once, so the poll
            // does not look finished between program and verify.
            begin_read();
            m_phase = Phase::VerifyRead;
            return busy_duts();
        }
        m_phase = Phase::Idle;
        return 0;
    }
    // Runs inside the poll that reports ready, so the result registers are valid as soon as that
    // poll returns.
    compare_page();
    m_phase = Phase::Idle;
    return 0;
}

void PageListMachine::compare_page() {
    const uint16_t width = bytes_per_word() == 2 ? 0xFFFF : 0x00FF;
    const uint16_t care = uint16_t(~m_bus.pl_compare_mask()) & width;
    uint32_t fail = 0, counts = 0;
    load_page();  // the buffer as it is now, as the hardware reads it
    transfer(m_count);
    for (int d = 0; d < 4; ++d) {
        if (!(m_duts >> d & 1)) continue;
        uint32_t bits = 0;
        m_read.resize(m_count);
        m_bus.pl_read_n(d, m_read.data(), m_count);
        const uint16_t* const got = m_read.data();
        const uint16_t* const want = m_page.data();
        uint16_t any = 0;  // the common equal page in one vectorised pass
        for (uint32_t i = 0; i < m_count; ++i) any |= uint16_t(got[i] ^ want[i]);
        if (any & care)
            for (uint32_t i = 0; i < m_count; ++i)
                if (const uint16_t x = uint16_t((got[i] ^ want[i]) & care)) bits += std::popcount(x);
        if (bits != 0) fail |= 1u << d;
        counts |= (bits > 15 ? 15u : bits) << (4 * d);
    }
    m_regs[idx(kCompQ)] = (fault_active() && faults.compare_result) ? faults.compare_result : fail;
    m_regs[idx(kBitErr)] = counts;
}

void PageListMachine::load_page() {
    m_page.resize(m_count);
    const uint32_t bpw = bytes_per_word();
    const uint32_t base = !m_bank2 ? kBuf1 : (m_cfg.revision >= 4 ? kBuf2 : kBuf1 + 0x1000);
    const uint8_t* p = nullptr;
    if (m_cfg.streaming) {
        // The ring from the page address register (in bus words) on, in runs
        // up to the ring's end (and to where the byte address wraps).
        const uint8_t* ring = m_bus.pl_bram() + kRing;
        const uint32_t n = m_count * bpw, start = m_regs[idx(kSvPage)] * bpw;
        m_bytes.resize(n);
        for (uint32_t done = 0; done < n;) {
            const uint32_t at = start + done, o = at % kRingSize;
            uint32_t len = std::min(n - done, kRingSize - o);
            if (at != 0 && len > 0u - at) len = 0u - at;
            std::memcpy(m_bytes.data() + done, ring + o, len);
            done += len;
        }
        p = m_bytes.data();
    } else if (base + m_count * bpw <= 0x10000) {
        p = m_bus.pl_bram() + base;  // the common case, inside block RAM
    } else {
        // Past the block RAM's end the bus reads 0xFF.
        const uint32_t n = m_count * bpw, have = 0x10000 - base;
        m_bytes.assign(n, 0xFF);
        std::memcpy(m_bytes.data(), m_bus.pl_bram() + base, have);
        p = m_bytes.data();
    }
    if (bpw == 1)
        for (uint32_t i = 0; i < m_count; ++i) m_page[i] = p[i];
    else
        for (uint32_t i = 0; i < m_count; ++i) m_page[i] = uint16_t(p[2 * i] << 8 | p[2 * i + 1]);
}

}  // namespace sim
