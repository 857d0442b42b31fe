// NANDHardwareAPI: streaming mode of the 0xF112 controller. The streaming
// controller loads the image from the host's mass storage, 512-byte units at
// a time, into the SV page RAM, a ring of SV_PAGE_RAM_SIZE bytes; the
// page-list machine programs or compares pages straight out of that ring.
//
// Units: ring addresses are byte offsets, taken modulo SV_PAGE_RAM_SIZE;
// lengths given to SV_StartOp are bus words.
#include <cstdio>

#include "NANDAPI.h"

namespace {

constexpr uint32_t kSvLoadBusy = 0x400;
constexpr uint32_t kSvHalf = 0x4000;
constexpr uint32_t kSvStrobe = 0x20000;
constexpr uint32_t kSvWrap = 0x800000;
constexpr uint32_t kSvUnits = 0x3F000000;
constexpr uint32_t kWaitDonePolls = 750000;

uint32_t UnitsField(int units) { return (static_cast<uint32_t>(units - 1) & 0x3F) << 24; }

}  // namespace

void NANDHardwareAPI::SV_StartOp(AlgorithmTypes::DEV_OP_E op, uint32_t length, uint32_t byte_addr,
                                 bool compare_mode, bool set_lengths, bool second) {
    if (m_SM_CTRL_REG.read() & 0x1)
        ExceptionThrow(32, __LINE__, kNandApiFile, "SV_StartOp: SM is busy!");
    uint32_t start_bit = 0;
    if (op == AlgorithmTypes::PROGRAM) {
        start_bit = 0x100;
    } else if (op == AlgorithmTypes::VERIFY || op == AlgorithmTypes::BLANKCHECK) {
        start_bit = compare_mode ? 0x200 : 0x400;
    } else {
        // Checked before any register is touched: nothing is started.
        ExceptionThrow(32, __LINE__, kNandApiFile, "SV_StartOp: operation not supported");
    }
    if (set_lengths) {
        const uint32_t n = m_BusWidth == 16 ? length * 2 : length;
        plat::Reg32(kSvLen1Addr).write(n);
        plat::Reg32(kSvLen2Addr).write(n);
    }
    m_SM_START_ADDR_REG.write((length & 0xFFFF) + (second ? 0x20000000u : 0u));
    uint32_t ring = byte_addr % SV_PAGE_RAM_SIZE;
    if (m_BusWidth == 16) ring /= 2;
    m_SV_PAGE_ADDR_REG.write(ring);
    m_SM_CTRL_REG.write(m_SM_CTRL_REG.read() | start_bit);
}

void NANDHardwareAPI::SV_CopyBRAMBuffer(uint8_t* dest, uint32_t bytes, uint32_t byte_addr,
                                        bool set_lengths) {
    if (bytes % 4 != 0) ExceptionThrow(32, __LINE__, kNandApiFile, "assert failed: (nBytes%4)==0");
    if (byte_addr % 4 != 0)
        ExceptionThrow(32, __LINE__, kNandApiFile, "assert failed: (byte_addr%4)==0");
    if (set_lengths) {
        plat::Reg32(kSvLen1Addr).write(bytes);
        plat::Reg32(kSvLen2Addr).write(bytes);
    }
    // Word by word through the window, wrapping at the ring's end; bytes go
    // out in bus order.
    for (uint32_t i = 0; i < bytes / 4; ++i, byte_addr += 4, dest += 4) {
        const uint32_t w = plat::bus().read32(kSvWindowAddr + byte_addr % SV_PAGE_RAM_SIZE);
        dest[0] = static_cast<uint8_t>(w >> 24);
        dest[1] = static_cast<uint8_t>(w >> 16);
        dest[2] = static_cast<uint8_t>(w >> 8);
        dest[3] = static_cast<uint8_t>(w);
    }
}

void NANDHardwareAPI::SV_MassStorageSetBRAMAddr(uint32_t address) {
    const plat::Reg32 sv(kSvCtrlAddr);
    // Static: the host still reads the message after this frame unwinds.
    static char text[32];
    if (sv.read() & kSvLoadBusy) ExceptionThrow(553, __LINE__, kNandApiFile, "SM_BUSY\n");
    const uint32_t value = address * 2;
    m_SV_BRAM_ADDR_REG.write(value);
    for (int i = 0; i < 10; ++i) {
        if (sv.read() & kSvLoadBusy) {
            std::snprintf(text, sizeof text, "SM_BUSY: i=%03d\n", i);
            ExceptionThrow(553, __LINE__, kNandApiFile, text);
        }
    }
    for (int i = 0; i < 10000; ++i) {
        if ((m_SV_BRAM_ADDR_REG.read() & ~7u) != value) {
            std::snprintf(text, sizeof text, "i=%03d\n", i);
            ExceptionThrow(553, __LINE__, kNandApiFile, text);
        }
    }
}

void NANDHardwareAPI::SV_MassStorageSetAddrWrapMode(int on) {
    const plat::Reg32 sv(kSvCtrlAddr);
    const uint32_t v = sv.read();
    sv.write(on != 0 ? (v | kSvWrap) : (v & ~kSvWrap));
}

bool NANDHardwareAPI::SV_MassStorageGetCurrentBRAMBuffer() {
    return (plat::Reg32(kSvCtrlAddr).read() & kSvHalf) != 0;
}

void NANDHardwareAPI::SD_MassStorageWaitDone() {
    const plat::Reg32 sv(kSvCtrlAddr);
    uint32_t v = 0;
    for (uint32_t i = 0; i < kWaitDonePolls; ++i) {
        v = sv.read();
        if (!(v & kSvLoadBusy)) break;
    }
    // No messages: the source line tells the host's report which one it was.
    if (v & kSvLoadBusy) ExceptionThrow(553, __LINE__, kNandApiFile, nullptr);
    if (v & 0x800) ExceptionThrow(553, __LINE__, kNandApiFile, nullptr);
    if (v & 0x1000) ExceptionThrow(553, __LINE__, kNandApiFile, nullptr);
    if (v & 0x2000) ExceptionThrow(553, __LINE__, kNandApiFile, nullptr);
}

void NANDHardwareAPI::SD_MassStorageLoad(int units) {
    const plat::Reg32 sv(kSvCtrlAddr);
    const uint32_t v = sv.read();
    if (v & kSvLoadBusy) ExceptionThrow(553, __LINE__, kNandApiFile, nullptr);
    sv.write((v & ~kSvUnits) | UnitsField(units) | kSvStrobe);
}

void NANDHardwareAPI::SD_MassStorageLoad(int units, bool second_half) {
    const plat::Reg32 sv(kSvCtrlAddr);
    const uint32_t v = sv.read();
    if (v & kSvLoadBusy) ExceptionThrow(553, __LINE__, kNandApiFile, nullptr);
    const uint32_t half = second_half ? kSvHalf : 0u;
    sv.write((v & ~(kSvUnits | kSvHalf)) | UnitsField(units) | half | kSvStrobe);
}

void NANDHardwareAPI::SD_MassStorageSetNumPages(int units) {
    const plat::Reg32 sv(kSvCtrlAddr);
    sv.write((sv.read() & ~kSvUnits) | UnitsField(units));
}

void NANDHardwareAPI::SV_Reset() {
    SV_MassStorageSetAddrWrapMode(0);
    SM_ResetSwitchMask();
    SD_MassStorageSetNumPages(16);
}
