// NANDHardwareAPI: the page-list state machine of the accelerated
// controllers. The module loads a page into a block-RAM page buffer and the
// NAND address into an address set, starts the machine and later collects a
// per-DUT result mask: bit d = DUT d failed, bit d + 4 = DUT d stayed busy,
// 0xFF = the machine itself did not finish.
//
// Units: counts are bus words (bytes on an 8-bit bus); block RAM holds the
// target's byte order, the first byte of a buffer first on the NAND bus.
#include <cstdio>

#include "NANDAPI.h"

namespace {

// Bits of the control register: SM_WaitIdle polls bit 0, and the start bits are ORed in by
// SM_Start so the rest of the register survives.
constexpr uint32_t kSmBusy = 0x1;
constexpr uint32_t kSmStartProg = 0x100;
constexpr uint32_t kSmStartCmp1 = 0x200;
constexpr uint32_t kSmStartCmp2 = 0x400;
constexpr uint32_t kSmReset = 0x10000;
constexpr uint32_t kSmDataInput = 0x20000;
// Unlike the bits above, this one lives in SM_COUNT_REG, next to the bus and address parameters.
constexpr uint32_t kSmInterleavedVerify = 0x20;
constexpr uint32_t kStartBank2 = 0x20000000;
constexpr uint32_t kSvMux = 0xC0000000;  // streaming register: page-RAM multiplexer

// Poll limits count register reads, not time, so the real timeout depends on how long one bus read
// takes.
constexpr uint32_t kProgPolls = 1000001;
constexpr uint32_t kVerPolls = 100001;

}  // namespace

void NANDHardwareAPI::SetFPGADefaults() {
    m_SM_COUNT_REG.write(0);
    m_SM_START_ADDR_REG.write(0);
    m_SM_SWITCH_MASK1_REG.write(0);
    m_SM_SWITCH_MASK2_REG.write(0);
    m_SM_SWITCH_MASK3_REG.write(0);
    m_SM_PIN_SELECT_REG.write(0);
    SM_Clear();
    if (IsDUTSpecificCESupported()) ExtPinEnable(false);
    // ORing the read-backs lets one test catch a bit stuck in any of the six registers.
    uint32_t any = m_SM_COUNT_REG.read() | m_SM_START_ADDR_REG.read() | m_SM_SWITCH_MASK1_REG.read() |
                   m_SM_SWITCH_MASK2_REG.read() | m_SM_SWITCH_MASK3_REG.read() |
                   m_SM_PIN_SELECT_REG.read();
    if (any != 0) ExceptionThrow(32, __LINE__, kNandApiFile, "SetFPGADefaults: Register reset fail");
}

// Packs the bus set-up into SM_COUNT_REG: 5 address bytes, two-byte read, 8-bit bus and 2 wait
// states give 0x2315. The whole register is replaced, which also turns interleaved verify off, so
// SM_SetInterleavedVerify has to come afterwards. The buffer size and SV count chosen here are
// what SM_Start later uses to reach the second buffer.
void NANDHardwareAPI::SM_InitNandParameters(NAND_API_PARMS* parms) {
    uint32_t param = parms->NumAddrBytes & 7;
    if (parms->TwoByteReadCmd) param |= 0x10;
    m_BusWidth = static_cast<uint8_t>(parms->DataWidth);
    const bool rev4 = m_FPGARevision >= 4;
    if (parms->DataWidth == 8) {
        param |= 0x300;
        m_SwitchMask1 = 0xFF;
        m_BufferSize = rev4 ? 0x4000 : 0x1000;
        m_SVCount = 0x2400;
    } else if (parms->DataWidth == 16) {
        param |= 0x400;
        m_SwitchMask1 = 0xFFFF;
        m_BufferSize = rev4 ? 0x1000 : 0x800;
        m_SVCount = 0x1200;
    } else {
        ExceptionThrow(32, __LINE__, kNandApiFile, "unsupported data width");
    }
    param |= (parms->WaitStates & 7) << 12;

    m_SM_COUNT_REG.write(param);
    // A different value goes over the bus before the read-back, so the check cannot pass on data
    // merely left on the lines. It overwrites the first word of page buffer 1, so load pages only
    // after this call.
    plat::bus().write32(m_PageBuf1, 0);
    const uint32_t param_back = m_SM_COUNT_REG.read();
    if (param_back != param) ExceptionThrow(32, __LINE__, kNandApiFile, "SM_COUNT_REG verify fail");

    const uint32_t size = parms->PageSize & 0xFFFF;
    m_SM_START_ADDR_REG.write(size);
    plat::bus().write32(m_PageBuf1, 0);
    const uint32_t size_back = m_SM_START_ADDR_REG.read();
    if (size_back != size)
        ExceptionThrow(32, __LINE__, kNandApiFile, "m_SM_START_ADDR_REG verify fail");

    plat::dbgprintf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
                    int(size_back & 0xFFFF), int(param_back & 7), int((param_back >> 4) & 1),
                    int((param_back >> 12) & 7));

    // Only these versions from revision 6 take a delay, converted at 48 clocks per microsecond: 10
    // us gives 480. Elsewhere a nonzero delay is only reported and has no effect.
    const bool busywait = (m_FPGAVersion == 0xF110 || m_FPGAVersion == 0xF111) && m_FPGARevision >= 6;
    if (busywait) {
        m_SM_BUSYWAIT_REG.write(static_cast<uint32_t>(parms->uSdelayBusyPoll * 48));
        plat::dbgprintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", int(m_SM_BUSYWAIT_REG.read()));
    } else if (parms->uSdelayBusyPoll != 0) {
        plat::dbgprintf(
            "*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
            int(parms->uSdelayBusyPoll));
    }
}

// Full reset: the control register ends at 0, so the data input selection is lost too and
// SM_SetSwitchMask must follow it.
void NANDHardwareAPI::SM_Clear() {
    m_SM_CTRL_REG.write(m_SM_CTRL_REG.read() | kSmReset);
    const plat::Reg16 counter(kTickCounterAddr);
    const uint16_t first = counter.read();
    // Holds reset until the tick counter changes, which takes up to one tick and needs a running
    // counter.
    while (counter.read() == first) {
    }
    m_SM_CTRL_REG.write(0);
    m_SM_START_ADDR_REG.write(0);

    const uint32_t ctrl = m_SM_CTRL_REG.read();
    if (ctrl & kSmBusy) ExceptionThrow(32, __LINE__, kNandApiFile, "Clear: SM busy fail");
    if (ctrl != 0) ExceptionThrow(32, __LINE__, kNandApiFile, "Clear: SM reset failed");
    if (m_SM_COMP_Q_REG.read() != 0)
        ExceptionThrow(32, __LINE__, kNandApiFile, "Clear: Compare result reset failed");
    if (m_SM_BITERR_REG.read() != 0)
        ExceptionThrow(32, __LINE__, kNandApiFile, "Clear: BitError result reset failed");
}

// Each set is five words, the second starting 0x20 bytes after the first; the caller must supply
// all five.
void NANDHardwareAPI::SM_SetNandAddr(const uint32_t* words, bool set1) {
    const plat::BusAddr set = m_AddrListBuf + (set1 ? 0x20 : 0);
    for (uint32_t i = 0; i < 5; ++i) plat::bus().write32(set + 4 * i, words[i]);
}

void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) {
    const uint32_t param = m_SM_COUNT_REG.read();
    m_SM_COUNT_REG.write(on ? (param | kSmInterleavedVerify) : (param & ~kSmInterleavedVerify));
}

// Mask 1 follows the bus width, so SM_InitNandParameters must have run. Accepted values are 0 or 2
// for the multiplexer and 0 or 1 for the input.
void NANDHardwareAPI::SM_SetSwitchMask(int bram_mux, int data_input) {
    m_SM_SWITCH_MASK1_REG.write(m_SwitchMask1);
    m_SM_SWITCH_MASK2_REG.write(m_SwitchMask2);
    m_SM_SWITCH_MASK3_REG.write(m_SwitchMask3);
    SV_DataInputSel(data_input);
    SV_SetBRAM_Mux(bram_mux);
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
    m_SM_SWITCH_MASK1_REG.write(0);
    m_SM_SWITCH_MASK2_REG.write(0);
    m_SM_SWITCH_MASK3_REG.write(0);
    SV_DataInputSel(0);
    SV_SetBRAM_Mux(0);
}

void NANDHardwareAPI::SV_DataInputSel(int input) {
    const uint32_t ctrl = m_SM_CTRL_REG.read();
    if (input == 0) {
        m_SM_CTRL_REG.write(ctrl & ~kSmDataInput);
    } else if (input == 1) {
        m_SM_CTRL_REG.write(ctrl | kSmDataInput);
    } else {
        ExceptionThrow(32, __LINE__, kNandApiFile, "assert failed: false");
    }
}

void NANDHardwareAPI::SV_SetBRAM_Mux(int mux) {
    // Cleared first, whatever the value: an invalid one leaves the bits clear.
    const plat::Reg32 sv(kSvCtrlAddr);
    sv.write(sv.read() & ~kSvMux);
    if (mux == 2) {
        sv.write(sv.read() | 0x80000000u);
    } else if (mux != 0) {
        ExceptionThrow(32, __LINE__, kNandApiFile, "assert failed: false");
    }
}

// The length is in bytes even on a 16-bit bus, unlike the count given to SM_Start.
void NANDHardwareAPI::CopyData2BRAM(const uint8_t* data, bool second, uint32_t bytes) {
    plat::BusAddr dest = m_PageBuf1;
    if (second) dest = (m_FPGARevision < 4 && m_SVRevision == 0) ? m_PageBuf1 + 0x1000 : m_PageBuf2;
    // Whole words, built from bytes in bus order; the last word is padded
    // with 0xFF so the copy never reads past the caller's buffer.
    const uint32_t full = bytes / 4;
    for (uint32_t i = 0; i < full; ++i, data += 4)
        plat::bus().write32(dest + 4 * i, uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 |
                                              uint32_t(data[2]) << 8 | uint32_t(data[3]));
    if (const uint32_t rest = bytes % 4) {
        uint32_t w = 0;
        // Bytes 55 66 left over become 0x5566FFFF; 0xFF is the erased state, so programming the
        // padding changes no cell.
        for (uint32_t k = 0; k < 4; ++k) w = w << 8 | (k < rest ? data[k] : 0xFFu);
        plat::bus().write32(dest + 4 * full, w);
    }
}

// Count and buffer are written before the start bit, since the machine runs from them. For the
// second buffer with size 0x4000, a count of 0x840 gives 0x60000840. Busy is not checked here, so
// collect the previous result first.
void NANDHardwareAPI::SM_Start(uint32_t count, bool second, uint32_t start_bit) {
    uint32_t word = count & 0xFFFF;
    if (second) word += kStartBank2 + (m_BufferSize << 16);
    m_SM_START_ADDR_REG.write(word);
    // Written for the first buffer as well, so an offset left by SV_StartOp does not carry over.
    if (m_SVRevision > 0) m_SV_PAGE_ADDR_REG.write(second ? m_SVCount : 0);
    m_SM_CTRL_REG.write(m_SM_CTRL_REG.read() | start_bit);
}

void NANDHardwareAPI::SM_DataWriteBuff8(uint32_t count, bool second) {
    SM_Start(count, second, kSmStartProg);
}

// The 0 returned is no verdict; SM_VerData_GetResult delivers that.
int NANDHardwareAPI::SM_DataCompareBuff8(uint32_t count, bool second, bool mode) {
    SM_Start(count, second, mode ? kSmStartCmp1 : kSmStartCmp2);
    return 0;
}

// Idle means the whole low byte is zero, not just the busy bit. On success `result` is left
// untouched, so callers set it to 0 beforehand.
bool NANDHardwareAPI::SM_WaitIdle(uint32_t polls, const char* who, uint32_t& result) {
    uint32_t status = 0;
    for (uint32_t i = 0; i < polls; ++i) {
        status = m_SM_CTRL_REG.read();
        if ((status & 0xFF) == 0) return true;
    }
    if (status & kSmBusy) {
        result = 0xFF;
        plat::dbgprintf("%s: SM timeout\n", who);
    } else if (const uint32_t m = (status >> 4) & 0xF) {
        // Bits 4-7 name the DUTs still busy; each is reported as both failed and busy, so status
        // 0x20 gives 0x22 for DUT 1.
        result = m | (m << 4);
        plat::dbgprintf("%s: DUT timeout, mask 0x%X\n", who, m);
    } else {
        result = 0xFF;
        plat::dbgprintf("%s: unexpected failure \n", who);
    }
    return false;
}

// Unlike SM_Clear, keeps the other control bits, such as the data input selection, and does not
// wait.
void NANDHardwareAPI::SM_PulseReset() {
    const uint32_t ctrl = m_SM_CTRL_REG.read();
    m_SM_CTRL_REG.write(ctrl | kSmReset);
    m_SM_CTRL_REG.write(ctrl & ~kSmReset);
}

// Zero means only that the machine went idle in time; no program status is examined here.
uint8_t NANDHardwareAPI::SM_ProgData_GetResult() {
    uint32_t result = 0;
    if (!SM_WaitIdle(kProgPolls, "ProgData_GetResult", result)) SM_PulseReset();
    return static_cast<uint8_t>(result);
}

uint8_t NANDHardwareAPI::SM_VerData_GetResult() {
    uint32_t result = 0;
    if (SM_WaitIdle(kVerPolls, "VerData_GetResult", result)) {
        result = m_SM_COMP_Q_REG.read();
    } else {
        // Read before the reset, which clears the compare result, so mismatches found before the
        // timeout are kept.
        result |= m_SM_COMP_Q_REG.read();
        SM_PulseReset();
    }
    result |= m_SM_COMP_Q_REG.read();
    // Only bits 0-7 carry a meaning in the mask; anything higher would be lost in the cast, so it
    // is raised as an error.
    if (result > 0xFF) {
        plat::dbgprintf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", result);
        ExceptionThrow(32, __LINE__, kNandApiFile, "VerData_GetResult: invalid SM_COMP_Q_REG");
    }
    return static_cast<uint8_t>(result);
}
