// Typed register handles over the platform bus. A handle is a bus address and
// a width; each read or write is one bus access. Address arithmetic stays in
// 32 bits, as on the target.
#pragma once

#include <cstdint>

#include "platform.h"

namespace plat {

template <typename T>
class Reg;

template <>
class Reg<uint8_t> {
public:
    constexpr Reg() = default;
    constexpr explicit Reg(BusAddr a) : m_addr(a) {}
    uint8_t read() const { return bus().read8(m_addr); }
    void write(uint8_t v) const { bus().write8(m_addr, v); }
    constexpr BusAddr addr() const { return m_addr; }
    constexpr explicit operator bool() const { return m_addr != 0; }

private:
    BusAddr m_addr = 0;
};

template <>
class Reg<uint16_t> {
public:
    constexpr Reg() = default;
    constexpr explicit Reg(BusAddr a) : m_addr(a) {}
    uint16_t read() const { return bus().read16(m_addr); }
    void write(uint16_t v) const { bus().write16(m_addr, v); }
    constexpr BusAddr addr() const { return m_addr; }
    constexpr explicit operator bool() const { return m_addr != 0; }

private:
    BusAddr m_addr = 0;
};

template <>
class Reg<uint32_t> {
public:
    constexpr Reg() = default;
    constexpr explicit Reg(BusAddr a) : m_addr(a) {}
    uint32_t read() const { return bus().read32(m_addr); }
    void write(uint32_t v) const { bus().write32(m_addr, v); }
    constexpr BusAddr addr() const { return m_addr; }
    constexpr explicit operator bool() const { return m_addr != 0; }

private:
    BusAddr m_addr = 0;
};

using Reg8 = Reg<uint8_t>;
using Reg16 = Reg<uint16_t>;
using Reg32 = Reg<uint32_t>;

}  // namespace plat
