// The simulated board's 32-bit bus: an address decoder over devices.
//
// Every module bus access lands here exactly once and goes to the device that
// owns the address, with the offset from the device's base. An access to an
// unmapped address, or at a width the device refuses, is a violation: it is
// recorded (tests fail on any) and reads answer 0.
//
// Byte order is the target's: the device sees the value as the target's
// big-endian bus would carry it (a 32-bit access at offset o covers bytes
// o..o+3, o holding bits 31-24).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

namespace sim {

class Violations {
public:
    void add(std::string what) { m_list.push_back(std::move(what)); }
    const std::vector<std::string>& list() const { return m_list; }
    bool empty() const { return m_list.empty(); }
    void clear() { m_list.clear(); }

private:
    std::vector<std::string> m_list;
};

// A device on the bus. `width` is 1, 2 or 4 bytes. Answer false from
// accepts() for a width or offset the device does not have.
class BusDevice {
public:
    virtual ~BusDevice() = default;
    virtual bool accepts(uint32_t offset, int width) const = 0;
    virtual uint32_t read(uint32_t offset, int width) = 0;
    virtual void write(uint32_t offset, int width, uint32_t value) = 0;
};

// A 16-bit register served without the range search (the data ports take a
// call per bus cycle). A null function sends that access down the mapped
// device's path.
struct FastPort16 {
    void* ctx = nullptr;
    uint16_t (*read)(void* ctx) = nullptr;
    void (*write)(void* ctx, uint16_t v) = nullptr;
};

// A run of 32-bit words served without the range search (block-RAM copies
// take a call per word). `served` holds a bit per word of the run (bit w % 64
// of entry w / 64): a set bit serves the word here, a clear one sends the
// access down the mapped device's path. The bits must outlive the run.
struct FastWords32 {
    plat::BusAddr base = 0;
    uint32_t size = 0;  // bytes; 0: no run
    const uint64_t* served = nullptr;
    void* ctx = nullptr;
    uint32_t (*read)(void* ctx, uint32_t offset) = nullptr;
    void (*write)(void* ctx, uint32_t offset, uint32_t v) = nullptr;
};

class BusMap final : public plat::Bus {
public:
    static constexpr uint32_t kFastWindow = 16;
    using FastPorts = std::array<FastPort16, kFastWindow>;

    explicit BusMap(Violations& v) : m_violations(v) {}

    // Maps [base, base + size) to dev. Ranges must not overlap; a later map
    // of the same base replaces the earlier one.
    void map(plat::BusAddr base, uint32_t size, BusDevice* dev, std::string name);
    void unmap(plat::BusAddr base);

    // 16-bit ports at window + offset (index = offset; odd offsets never
    // match an aligned port). Their addresses stay mapped for every other
    // access; unmapping the device must clear them.
    void set_fast_ports(plat::BusAddr window, const FastPorts& ports) {
        m_fast_base = window;
        m_fast = ports;
    }
    void clear_fast_ports() { m_fast = FastPorts{}; }
    // The same for a run of words; unmapping the device must clear it.
    void set_fast_words(const FastWords32& w) { m_words = w; }
    void clear_fast_words() { m_words = FastWords32{}; }

    uint8_t read8(plat::BusAddr a) override { return static_cast<uint8_t>(access_read(a, 1)); }
    uint16_t read16(plat::BusAddr a) override {
        const uint32_t o = a - m_fast_base;
        if (o < kFastWindow && m_fast[o].read != nullptr) {
            ++m_accesses;
            return m_fast[o].read(m_fast[o].ctx);
        }
        return static_cast<uint16_t>(access_read(a, 2));
    }
    uint32_t read32(plat::BusAddr a) override {
        const uint32_t o = a - m_words.base;
        if (fast_word(o)) {
            ++m_accesses;
            return m_words.read(m_words.ctx, o);
        }
        return access_read(a, 4);
    }
    void write8(plat::BusAddr a, uint8_t v) override { access_write(a, 1, v); }
    void write16(plat::BusAddr a, uint16_t v) override {
        const uint32_t o = a - m_fast_base;
        if (o < kFastWindow && m_fast[o].write != nullptr) {
            ++m_accesses;
            m_fast[o].write(m_fast[o].ctx, v);
            return;
        }
        access_write(a, 2, v);
    }
    void write32(plat::BusAddr a, uint32_t v) override {
        const uint32_t o = a - m_words.base;
        if (fast_word(o)) {
            ++m_accesses;
            m_words.write(m_words.ctx, o, v);
            return;
        }
        access_write(a, 4, v);
    }

    uint64_t accesses() const { return m_accesses; }

private:
    struct Range {
        plat::BusAddr base;
        uint32_t size;
        BusDevice* dev;
        std::string name;
    };
    // The last range hit answers most accesses; the search is out of line.
    const Range* find(plat::BusAddr a, int width) {
        if (m_last != nullptr && a >= m_last->base &&
            uint64_t(a) + uint64_t(width) <= uint64_t(m_last->base) + m_last->size)
            return m_last;
        return find_slow(a, width);
    }
    const Range* find_slow(plat::BusAddr a, int width);
    bool fast_word(uint32_t o) const {
        return o < m_words.size && (o & 3) == 0 && (m_words.served[o >> 8] >> (o >> 2 & 63) & 1) != 0;
    }
    uint32_t access_read(plat::BusAddr a, int width);
    void access_write(plat::BusAddr a, int width, uint32_t v);
    // The violation records, out of line: they keep the access paths short.
    [[gnu::noinline, gnu::cold]] void refuse_read(const Range* r, plat::BusAddr a, int width);
    [[gnu::noinline, gnu::cold]] void refuse_write(const Range* r, plat::BusAddr a, int width, uint32_t v);

    Violations& m_violations;
    std::vector<Range> m_ranges;
    const Range* m_last = nullptr;
    uint64_t m_accesses = 0;
    plat::BusAddr m_fast_base = 0;
    FastPorts m_fast{};
    FastWords32 m_words{};
};

}  // namespace sim
