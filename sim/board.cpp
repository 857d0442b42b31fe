/*
 * Models what the target sees of its processor, chip selects and numbered registers. BusMap asks
 * accepts() before it calls read() or write(), so those methods index their arrays and compute
 * shifts without checking again. A register write updates the stored value, then the generation
 * counter, and calls the hook last; a hooked read computes its answer from the stored value.
 */
#include "board.h"

#include <cstdio>
#include <string>

namespace sim {

int board_reg_width(int id) {
    switch (id) {
    case HWREG_FPGA_CONTROL:
    case HWREG_OSC_CONTROL:
    case HWREG_FPGA_VERSION:
    case HWREG_OSC_FREQ:
        return 4;
    default:
        return 2;
    }
}

uint32_t SimCpu::spr_read(int spr) {
    if (spr == 638) return kImmBase | 0x0000u;  // IMMR: base in the upper 16 bits
    m_violations.add("cpu: read of special-purpose register " + std::to_string(spr));
    return 0;
}

// Answers the state before the call, so nested pairs work: an inner disable gets 0, and restoring
// 0 leaves interrupts off for the outer one.
uint32_t SimCpu::irq_disable() {
    uint32_t was = m_irq_on ? 1 : 0;
    m_irq_on = false;
    ++m_disables;
    return was;
}

void SimCpu::irq_restore(uint32_t state) { m_irq_on = state != 0; }

// ---------------------------------------------------------------------------

void MemoryController::preset(BoardType t) {
    m_regs.fill(0);
    set_br(0, 0xFE000001);  // boot flash
    set_or(0, 0xFE000D34);
    switch (t) {
    case BoardType::Type1:
        set_br(3, 0xFA400801);
        set_or(3, 0xFFF08936);  // wait states 3 in bits 4-7, bit 0x8000 set
        break;
    case BoardType::Type2:
        set_br(0, 0xFA400001);
        set_or(0, 0xFFF00D56);  // wait states 5
        break;
    case BoardType::Unknown:
        set_br(3, 0xF0000001);
        set_or(3, 0xFFF00D36);
        break;
    }
}

bool MemoryController::accepts(uint32_t offset, int width) const {
    return width == 4 && offset % 4 == 0 && offset < 0x40;
}

uint32_t MemoryController::read(uint32_t offset, int) { return m_regs[offset / 4]; }

void MemoryController::write(uint32_t offset, int, uint32_t value) { m_regs[offset / 4] = value; }

// ---------------------------------------------------------------------------

BoardRegisters::BoardRegisters() {
    // Bits 12-15 set: all four DUTs start active.
    m_value[HWREG_SOCKET_SELECT] = 0xF000;
    m_value[HWREG_FPGA_VERSION] = 0x0500F110;  // page-list controller, revision 5
}

void BoardRegisters::hook(int id, ReadHook r, WriteHook w) {
    m_read[id] = std::move(r);
    m_write[id] = std::move(w);
}

void BoardRegisters::set_active(int dut, bool on) {
    uint32_t bit = 1u << (12 + dut);
    m_value[HWREG_SOCKET_SELECT] = on ? (m_value[HWREG_SOCKET_SELECT] | bit)
                                      : (m_value[HWREG_SOCKET_SELECT] & ~bit);
    ++m_gen;
}

// The access must be aligned to its width and end inside the register. A 16-bit access at byte 2
// fits a 4-byte register (2 + 2 <= 4) but not a 2-byte one.
bool BoardRegisters::accepts(uint32_t offset, int width) const {
    int id = int(offset / 4);
    uint32_t in = offset % 4;
    return id < kBoardRegCount && in % uint32_t(width) == 0 &&
           in + uint32_t(width) <= uint32_t(board_reg_width(id));
}

uint32_t BoardRegisters::read(uint32_t offset, int width) {
    int id = int(offset / 4);
    int w = board_reg_width(id);
    uint32_t v = m_read[id] ? m_read[id](m_value[id]) : m_value[id];
    // Bytes [in, in + width) of a big-endian register of w bytes.
    int shift = 8 * (w - int(offset % 4) - width);
    // Width 4 is its own case because shifting a 32-bit 1 by 32 is undefined.
    uint32_t mask = width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1);
    return (v >> shift) & mask;
}

void BoardRegisters::write(uint32_t offset, int width, uint32_t value) {
    int id = int(offset / 4);
    int w = board_reg_width(id);
    // A byte written at offset 0 of a 2-byte register gets shift 8 and replaces only the upper
    // half; the other bits are merged from the old value.
    int shift = 8 * (w - int(offset % 4) - width);
    uint32_t mask = width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1);
    uint32_t before = m_value[id];
    m_value[id] = (before & ~(mask << shift)) | ((value & mask) << shift);
    ++m_gen;
    if (m_write[id]) m_write[id](before, m_value[id]);
}

}  // namespace sim
