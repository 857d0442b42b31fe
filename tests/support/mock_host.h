// Host and OS doubles shared by the unit-test rigs: a GMock FlashProgAPI with
// no defaults (each rig adds the ON_CALLs it needs), and an OS that serves
// nothing but keeps the module's debug output.
//
// Compile cost: the mock is a class template instantiated (with NiceMock of
// it) in mock_host.cpp only, its constructor and destructor defined there:
// its vtable and the machinery of its 39 methods are built once, not in
// every test file, and a test file pays only for the methods it sets
// expectations on or calls. MockFlashProgAPI names the one instance.
#pragma once

#include <gmock/gmock.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host_api.h"
#include "platform.h"

namespace testsupport {

template <int = 0>
class MockFlashProgAPIT : public FlashProgAPI {
public:
    MockFlashProgAPIT();
    ~MockFlashProgAPIT();

    MOCK_METHOD(void, Supply1Set, (uint16_t, int), (override));
    MOCK_METHOD(void, Supply2Set, (uint16_t, int), (override));
    MOCK_METHOD(void, Supply3Set, (uint16_t, int), (override));
    MOCK_METHOD(void, PinSet, (PIN_NAME_E, int, int, int), (override));
    MOCK_METHOD(int, SysEvtChk, (), (override));
    MOCK_METHOD(void, PinConfigSet, (PIN_NAME_E, PIN_TYPE_E, int), (override));
    MOCK_METHOD(void, DelayLong, (uint32_t), (override));
    MOCK_METHOD(void, DelayShort, (uint32_t), (override));
    MOCK_METHOD(plat::BusAddr, BaseAddrGet, (), (override));
    MOCK_METHOD(plat::BusAddr, GangSktBaseAddrGet, (), (override));
    MOCK_METHOD(plat::BusAddr, CompareAddrGet, (), (override));
    MOCK_METHOD(plat::BusAddr, CompareMaskAddrGet, (), (override));
    MOCK_METHOD(const char*, JobStringGet, (int), (override));
    MOCK_METHOD(uint32_t, SysValueGet, (int), (override));
    MOCK_METHOD(plat::BusAddr, SingleSktBaseAddrGet, (), (override));
    MOCK_METHOD(void, PinsInit, (int), (override));
    MOCK_METHOD(int, SocketFail, (AlgorithmTypes::DEV_OP_E, uint8_t, uint32_t, uint16_t), (override));
    MOCK_METHOD(int, BlockUsageFlagGet, (int, uint32_t), (override));
    MOCK_METHOD(void, BlockUsageFlagSet, (int, uint32_t, int), (override));
    MOCK_METHOD(void, BusTimingSet, (uint32_t), (override));
    // Returns null until a rig gives it an action, which to the caller looks like a failed
    // allocation.
    MOCK_METHOD(void*, HostMemoryAlloc, (uint32_t), (override));
    MOCK_METHOD(void, HostMemoryFree, (void*), (override));
    MOCK_METHOD(int, SFValueGet, (const char*, uint32_t*), (override));
    MOCK_METHOD(int, SFStringGet, (const char*, char**), (override));
    MOCK_METHOD(void, Post2EvtLog, (const char*), (override));
    MOCK_METHOD(int, PinAvailableGet, (PIN_NAME_E), (override));
    // Returns to the caller by default. A test whose code relies on control not coming back needs
    // an action that throws.
    MOCK_METHOD(void, ExceptionThrow, (uint32_t, uint16_t, const char*, const char*), (override));
    MOCK_METHOD(void, SktStatusSet, (SKT_STAT_E, int), (override));
    MOCK_METHOD(void, CurrentOperationGet, (AlgorithmTypes::DEV_OP_E*), (override));
    MOCK_METHOD(SKT_STAT_E, SktStatusGet, (int), (override));
    // By default the size is 0 and the buffer pointer is not set; an action must provide both
    // together.
    MOCK_METHOD(uint32_t, ScratchBufferGet, (void**), (override));
    MOCK_METHOD(uint32_t, ImageBufGet, (uint32_t, uint8_t**, uint32_t), (override));
    MOCK_METHOD(plat::BusAddr, RegisterAddrGet, (int), (override));
    MOCK_METHOD(void, BBScanStateSet, (int), (override));
    MOCK_METHOD(void, PowerStateSet, (int), (override));
    MOCK_METHOD(void, BlockUsageCommit, (), (override));
    MOCK_METHOD(int, JobTypeGet, (), (override));
    MOCK_METHOD(void, DevFactorySNSet, (DevFactorySN*), (override));
    // Three of the arguments are pointers the host may write through, so an action has to fill
    // them as well as return the status.
    MOCK_METHOD(int, MassStorageCtrl, (int, uint32_t*, uint64_t*, uint32_t*), (override));
};

extern template class MockFlashProgAPIT<0>;
using MockFlashProgAPI = MockFlashProgAPIT<0>;

}  // namespace testsupport

extern template class ::testing::NiceMock<testsupport::MockFlashProgAPI>;

namespace testsupport {

// No signals, no time: every call answers nothing; debug output collects in
// `debug`.
class QuietOs : public plat::Os {
public:
    // Grows over the life of the object; nothing here clears it, so a test that wants one call's
    // output must do so itself.
    std::string debug;

    plat::Signal* alloc(uint32_t, uint32_t) override { return nullptr; }
    void send(plat::Signal**, plat::Process) override {}
    // Returns at once instead of blocking. A loop that waits for signals would spin or run into
    // the null pointer.
    plat::Signal* receive(const uint32_t*) override { return nullptr; }
    plat::Process sender(plat::Signal**) override { return 0; }
    void free_buf(plat::Signal**) override {}
    plat::Process current_process() override { return 1; }
    // Returns, so the code after a stop call does run under this double.
    void stop(plat::Process) override {}
    void delay(uint32_t) override {}
    // Both outputs are written because callers read them after the call. Time stands still, so a
    // wait that ends by the clock would never finish.
    void rtc_get_time(uint32_t* s, uint32_t* us) override { *s = 0, *us = 0; }
    uint32_t clock_us() override { return 0; }
    // Takes exactly len bytes, so the text needs no terminating zero.
    void dbgwrite(const char* text, size_t len) override { debug.append(text, len); }
};

}  // namespace testsupport
