// Test doubles for the framework tests: a GMock host, and tiny OS, bus and
// processor doubles bound as the module's platform.
//
// The board: internal-memory base 0xFF000000 (chip select x: base register at
// 0xFF000100 + 8x, option register 4 bytes later); board registers n at
// kRegBase + 2n, except register 6, which sits in its own page so that the
// derived scope register is visible.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "host_api.h"
#include "platform.h"
#include "support/mock_host.h"

namespace fwtest {

constexpr uint32_t kImmr = 0xFF000000;
constexpr uint32_t kBr0 = kImmr + 0x100, kOr0 = kImmr + 0x104;
constexpr uint32_t kBr3 = kImmr + 0x118, kOr3 = kImmr + 0x11C;
constexpr plat::BusAddr kRegBase = 0xFA500000;
constexpr plat::BusAddr kReg6 = 0xFA6300A6;
constexpr plat::BusAddr kScope = 0xFA63000C;

inline plat::BusAddr RegAddr(int id) { return id == 6 ? kReg6 : kRegBase + 2u * static_cast<uint32_t>(id); }

// The shared mock, with the board's register map, host errors raised as
// HostError and no settings by default. Built in framework_rig.cpp, with
// the nice and strict forms, so test files do not instantiate the mock.
class MockHost : public testsupport::MockFlashProgAPI {
public:
    MockHost();
    ~MockHost();
};

}  // namespace fwtest

extern template class ::testing::NiceMock<fwtest::MockHost>;
extern template class ::testing::StrictMock<fwtest::MockHost>;

namespace fwtest {

// A bus of plain words: reads answer what was last written (0 otherwise);
// every access is logged.
class FakeBus final : public plat::Bus {
public:
    std::map<plat::BusAddr, uint32_t> mem;
    std::vector<std::string> log;

    uint8_t read8(plat::BusAddr a) override { return static_cast<uint8_t>(get(a, "r8")); }
    uint16_t read16(plat::BusAddr a) override { return static_cast<uint16_t>(get(a, "r16")); }
    uint32_t read32(plat::BusAddr a) override { return get(a, "r32"); }
    void write8(plat::BusAddr a, uint8_t v) override { put(a, v, "w8"); }
    void write16(plat::BusAddr a, uint16_t v) override { put(a, v, "w16"); }
    void write32(plat::BusAddr a, uint32_t v) override { put(a, v, "w32"); }

private:
    uint32_t get(plat::BusAddr a, const char* what) {
        log.push_back(Entry(what, a));
        auto it = mem.find(a);
        return it == mem.end() ? 0 : it->second;
    }
    void put(plat::BusAddr a, uint32_t v, const char* what) {
        log.push_back(Entry(what, a));
        mem[a] = v;
    }
    static std::string Entry(const char* what, plat::BusAddr a) {
        char t[32];
        snprintf(t, sizeof t, "%s %08X", what, a);
        return t;
    }
};

class FakeCpu final : public plat::Cpu {
public:
    uint32_t immr = kImmr | 0x0500;  // the low half is the part number, not the base
    uint32_t spr_read(int spr) override { return spr == 638 ? immr : 0; }
    uint32_t irq_disable() override { return 1; }
    void irq_restore(uint32_t) override {}
};

// Thrown by FakeOs::receive when no queued signal matches: ends the module's
// service loop in a test.
struct NoSignal {};

// Signals as byte buffers; each buffer is owned by exactly one side at a
// time and every one is freed by the end of the test.
class FakeOs final : public plat::Os {
public:
    struct Sent {
        std::vector<uint8_t> bytes;
        plat::Process to;
    };
    static constexpr plat::Process kModule = 1;

    std::string debug;
    std::vector<Sent> sent;
    int freed = 0;
    int stopped = 0;

    ~FakeOs() {
        for (auto& q : m_queue) Release(q.sig);
    }

    // Queues a signal from `from` to the module.
    void Queue(uint32_t signo, uint32_t size, plat::Process from, const void* payload = nullptr,
               size_t payload_len = 0, size_t at = 8) {
        plat::Signal* s = alloc(size, signo);
        if (payload != nullptr) memcpy(Bytes(s) + at, payload, payload_len);
        m_queue.push_back({s, from});
    }
    void QueueApiPtr(FlashProgAPI* host, plat::Process from) {
        ProgAPI* api = host;
        Queue(3, 16, from, &api, sizeof api);
    }

    plat::Signal* alloc(uint32_t size, uint32_t signo) override {
        uint8_t* b = new uint8_t[size < 4 ? 4 : size]();
        m_sizes[b] = size;
        b[0] = static_cast<uint8_t>(signo >> 24);
        b[1] = static_cast<uint8_t>(signo >> 16);
        b[2] = static_cast<uint8_t>(signo >> 8);
        b[3] = static_cast<uint8_t>(signo);
        return reinterpret_cast<plat::Signal*>(b);
    }
    void send(plat::Signal** sig, plat::Process to) override {
        uint8_t* b = Bytes(*sig);
        sent.push_back({std::vector<uint8_t>(b, b + m_sizes.at(b)), to});
        Release(*sig);
        *sig = nullptr;
    }
    plat::Signal* receive(const uint32_t* sel) override {
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            const uint8_t* b = Bytes(it->sig);
            const uint32_t no = static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
            bool take = sel[0] == 0;
            for (uint32_t k = 1; k <= sel[0]; ++k) take = take || sel[k] == no;
            if (!take) continue;
            plat::Signal* s = it->sig;
            m_senders[s] = it->from;
            m_queue.erase(it);
            return s;
        }
        throw NoSignal{};
    }
    plat::Process sender(plat::Signal** sig) override { return m_senders.at(*sig); }
    void free_buf(plat::Signal** sig) override {
        ++freed;
        m_senders.erase(*sig);
        Release(*sig);
        *sig = nullptr;
    }
    plat::Process current_process() override { return kModule; }
    void stop(plat::Process) override { ++stopped; }
    void delay(uint32_t) override {}
    void rtc_get_time(uint32_t* s, uint32_t* us) override { *s = 0, *us = 0; }
    uint32_t clock_us() override { return clock; }
    void dbgwrite(const char* text, size_t len) override { debug.append(text, len); }

    uint32_t clock = 0;
    size_t queued() const { return m_queue.size(); }

    static uint8_t* Bytes(plat::Signal* s) { return reinterpret_cast<uint8_t*>(s); }

private:
    struct Queued {
        plat::Signal* sig;
        plat::Process from;
    };
    void Release(plat::Signal* s) {
        uint8_t* b = Bytes(s);
        ASSERT_EQ(m_sizes.erase(b), 1u) << "buffer released twice";
        delete[] b;
    }
    std::deque<Queued> m_queue;
    std::map<uint8_t*, uint32_t> m_sizes;
    std::map<plat::Signal*, plat::Process> m_senders;
};

enum class Board { kType1, kType2, kUnknown };

// The doubles bound as the module's platform, with a board preset.
struct Rig {
    FakeOs os;
    FakeBus bus;
    FakeCpu cpu;
    plat::Platform platform{&os, &bus, &cpu};

    explicit Rig(Board b = Board::kType1) {
        plat::Bind(&platform);
        SetBoard(b);
    }
    ~Rig() { plat::Bind(nullptr); }

    // Type 1: FPGA bank on chip select 3 (wait states 5); type 2: on chip
    // select 0 (wait states 9); unknown: on neither.
    void SetBoard(Board b) {
        bus.mem[kBr0] = 0xFE000001;
        bus.mem[kOr0] = 0xFF800094;
        bus.mem[kBr3] = 0xF8000001;
        bus.mem[kOr3] = 0xFFFF0F54;
        if (b == Board::kType1) bus.mem[kBr3] = 0xFA400801, bus.mem[kOr3] = 0xFFFF8F54;
        if (b == Board::kType2) bus.mem[kBr0] = 0xFA4FF001;
    }
};

// The HostError thrown by `f`, which must throw one.
template <typename F>
HostError RaisedBy(F&& f) {
    try {
        f();
    } catch (const HostError& e) {
        return e;
    }
    ADD_FAILURE() << "no host error raised";
    return HostError{0, 0, nullptr, nullptr};
}

}  // namespace fwtest
