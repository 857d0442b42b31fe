// The controller board around the module: the processor (special-purpose
// registers, interrupt mask, memory controller) and the numbered board
// registers that the host's RegisterAddrGet hands out.
//
// Address map (32-bit bus addresses):
//   kImmBase + 0x100 + 8x / + 0x104 + 8x   BRx / ORx of chip select x (0-7)
//   kFpgaBase (0xFA400000)                 the FPGA's 64 KB register page:
//     + 0x00 single-socket port, + 0x04 gang port, + 0x08 compare value,
//     + 0x0A compare mask (16-bit; the controller model maps them),
//     + 0x0C scope register (16-bit),
//     + 0x100 + 4 * id  numbered register id (0-31), see kRegWidth.
// Registers are big-endian: a narrower access reaches the bytes it covers
// (a 16-bit read at the address of 32-bit register 21 answers its upper
// half, as on the target).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "bus_map.h"
#include "host_api.h"
#include "platform.h"

namespace sim {

inline constexpr plat::BusAddr kImmBase = 0xFF000000;  // internal memory map
inline constexpr plat::BusAddr kFpgaBase = 0xFA400000;
inline constexpr plat::BusAddr kSingleSktPort = kFpgaBase + 0x00;
inline constexpr plat::BusAddr kGangSktPort = kFpgaBase + 0x04;
inline constexpr plat::BusAddr kComparePort = kFpgaBase + 0x08;
inline constexpr plat::BusAddr kCompareMaskPort = kFpgaBase + 0x0A;
inline constexpr plat::BusAddr kScopeReg = kFpgaBase + 0x0C;
inline constexpr plat::BusAddr kBoardRegBase = kFpgaBase + 0x100;
inline constexpr int kBoardRegCount = 32;


// Width in bytes of each numbered register.
int board_reg_width(int id);
inline constexpr plat::BusAddr board_reg_addr(int id) { return kBoardRegBase + 4u * uint32_t(id); }

enum class BoardType { Type1, Type2, Unknown };

// The processor: SPR 638 (IMMR) and the external-interrupt enable.
class SimCpu final : public plat::Cpu {
public:
    explicit SimCpu(Violations& v) : m_violations(v) {}
    uint32_t spr_read(int spr) override;
    uint32_t irq_disable() override;
    void irq_restore(uint32_t state) override;

    bool irq_enabled() const { return m_irq_on; }
    int irq_disables() const { return m_disables; }

private:
    Violations& m_violations;
    bool m_irq_on = true;
    int m_disables = 0;
};

// Base and option registers of the eight chip selects (32-bit only).
class MemoryController final : public BusDevice {
public:
    // Preset of a board: type 1 has the FPGA on chip select 3 with 3 wait
    // states (and OR3's 0x8000 bit set), type 2 on chip select 0 with 5 wait
    // states, an unknown board on neither.
    void preset(BoardType t);
    uint32_t br(int cs) const { return m_regs[2 * cs]; }
    uint32_t orr(int cs) const { return m_regs[2 * cs + 1]; }
    void set_br(int cs, uint32_t v) { m_regs[2 * cs] = v; }
    void set_or(int cs, uint32_t v) { m_regs[2 * cs + 1] = v; }

    bool accepts(uint32_t offset, int width) const override;
    uint32_t read(uint32_t offset, int width) override;
    void write(uint32_t offset, int width, uint32_t value) override;

private:
    std::array<uint32_t, 16> m_regs{};
};

// The numbered board registers and the scope register. Plain storage unless
// a model hooks a register: a read hook answers from the stored value, a
// write hook sees the stored value before and after the write.
class BoardRegisters final : public BusDevice {
public:
    using ReadHook = std::function<uint32_t(uint32_t stored)>;
    using WriteHook = std::function<void(uint32_t before, uint32_t after)>;

    BoardRegisters();
    uint32_t get(int id) const { return m_value[id]; }
    void set(int id, uint32_t v) {
        m_value[id] = v;
        ++m_gen;
    }
    // A value the model latches itself (the DUT read registers on every
    // read cycle): stored without counting as a change.
    void latch(int id, uint32_t v) { m_value[id] = v; }
    // Counts the changes of any register (other than latch()): models that
    // derive state from registers rebuild it when this moves.
    uint32_t generation() const { return m_gen; }
    void touch() { ++m_gen; }
    void hook(int id, ReadHook r, WriteHook w);
    // Register 6 bit 12 + dut.
    void set_active(int dut, bool on);

    bool accepts(uint32_t offset, int width) const override;
    uint32_t read(uint32_t offset, int width) override;
    void write(uint32_t offset, int width, uint32_t value) override;

private:
    std::array<uint32_t, kBoardRegCount> m_value{};
    std::array<ReadHook, kBoardRegCount> m_read{};
    std::array<WriteHook, kBoardRegCount> m_write{};
    uint32_t m_gen = 0;
};

// One 16-bit register (the scope register).
class Reg16Device final : public BusDevice {
public:
    uint16_t value = 0;
    bool accepts(uint32_t offset, int width) const override { return offset == 0 && width == 2; }
    uint32_t read(uint32_t, int) override { return value; }
    void write(uint32_t, int, uint32_t v) override { value = uint16_t(v); }
};

}  // namespace sim
