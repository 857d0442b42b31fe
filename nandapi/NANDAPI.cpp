// NANDHardwareAPI: creation, identification of the controller by its version
// word, the register map and the register and block-RAM self-tests.
//
// Block RAM is written and read as 32-bit bus words; the test buffer in host
// memory holds the same words as bytes, most significant first, so a word's
// first byte is the first byte on the NAND bus.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "LM_Phapi.h"
#include "NANDAPI.h"

namespace {

// These are matched against the low 16 bits of the version word; the last three switch
// m_bAccelerated on, which in turn makes Initialize run the self-tests.
constexpr uint16_t kVerNandx16Tsop = 0xF019;
constexpr uint16_t kVerAccel0 = 0xF110;
constexpr uint16_t kVerAccel1 = 0xF111;
constexpr uint16_t kVerSV = 0xF112;

// 2048 words of 4 bytes are 0x2000 bytes, exactly the distance from page buffer 1 at B + 0x10000
// to the address list at B + 0x12000, so a larger count would run into the list.
constexpr uint32_t kPageBufWords = 2048;      // 8 KB page buffer
constexpr uint32_t kSvBufWords = SV_PAGE_RAM_SIZE / 4;  // 4608
constexpr uint32_t kAddrListTestWords = 16;
// Holds 4096 words: the first 2048 go to page buffer 1 and the next 2048 to page buffer 2 in the
// copy test.
constexpr uint32_t kTestBufBytes = 0x4000;    // 16 KB (SV: the whole page RAM)

// The index counts words, not bytes. Building the value byte by byte gives the same result on any
// host byte order and needs no alignment: bytes 12 34 56 78 give 0x12345678.
uint32_t get_be32(const uint8_t* buf, uint32_t word) {
    const uint8_t* p = buf + 4 * word;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Exact inverse of get_be32, so a word stored here reads back unchanged.
void put_be32(uint8_t* buf, uint32_t word, uint32_t v) {
    uint8_t* p = buf + 4 * word;
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The register test's patterns; they move on by one after every round and
// keep their values from one run to the next.
uint16_t s_reg_patterns[11] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA,
                               0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};

}  // namespace

// Answers null when the pool has no block. The new object has no host yet, so Initialize must run
// before any call that reaches a register.
NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
    void* block = LM_Phapi::AlignedBufGet(sizeof(NANDHardwareAPI));
    if (block == nullptr) return nullptr;
    return new (block) NANDHardwareAPI();
}

// The object was built with placement new, so the destructor is called by hand and the block goes
// back to the pool afterwards; a plain delete would not match that allocation. Null is accepted.
void NANDHardwareAPI::DeleteObj(NANDHardwareAPI* obj) {
    if (obj == nullptr) return;
    obj->~NANDHardwareAPI();
    LM_Phapi::AlignedBufFree(obj);
}

// Destruction writes to the hardware, so the host object given to Initialize must outlive this
// one.
NANDHardwareAPI::~NANDHardwareAPI() { RestoreHWDefaults(); }

// Until Initialize has stored a host, errors go through the framework's own ExceptionThrow
// instead.
void NANDHardwareAPI::ExceptionThrow(unsigned int code, unsigned short line, const char* file,
                                     const char* message) {
    if (m_flashapi_p != nullptr) m_flashapi_p->ExceptionThrow(code, line, file, message);
    else LM_Phapi::ExceptionThrow(code, line, file, message);
}

// Needs m_flashapi_p set. The control register has to be mapped before the lower half, because B
// is derived from its address.
void NANDHardwareAPI::MapRegisters() {
    FlashProgAPI* api = m_flashapi_p;
    m_SingleSktPort = plat::Reg16(api->SingleSktBaseAddrGet());
    m_DataPort = plat::Reg16(api->GangSktBaseAddrGet());
    m_ComparePort = plat::Reg16(api->CompareAddrGet());
    m_CtrlReg = plat::Reg32(api->RegisterAddrGet(HWREG_FPGA_CONTROL));
    for (int d = 0; d < 4; ++d) {
        m_DutWriteReg[d] = plat::Reg16(api->RegisterAddrGet(HWREG_DUT_WRITE + d));
        m_DutReadReg[d] = plat::Reg16(api->RegisterAddrGet(HWREG_DUT_READ + d));
    }
    m_WriteSelReg = plat::Reg16(api->RegisterAddrGet(HWREG_7));
    m_NandModeReg = plat::Reg16(api->RegisterAddrGet(HWREG_NAND_MODE));
    m_PinRouteReg = plat::Reg16(api->RegisterAddrGet(HWREG_OSC_FREQ));
    m_LegacyStrobeReg = plat::Reg32(api->RegisterAddrGet(HWREG_OSC_CONTROL));
    m_LegacyPinReg = plat::Reg16(api->RegisterAddrGet(HWREG_9));
    m_SocketModeReg = plat::Reg16(api->RegisterAddrGet(HWREG_SOCKET_MODE));

    // Clearing the low 16 bits gives the start of the 64 KB register page, whatever the register's
    // offset within it.
    const plat::BusAddr b = m_CtrlReg.addr() & 0xFFFF0000u;
    m_SM_CTRL_REG = plat::Reg32(b + 0x80);
    m_SM_COUNT_REG = plat::Reg32(b + 0x84);
    m_SM_START_ADDR_REG = plat::Reg32(b + 0x88);
    m_SM_COMP_Q_REG = plat::Reg32(b + 0x8C);
    m_SM_SWITCH_MASK1_REG = plat::Reg32(b + 0x90);
    m_SM_SWITCH_MASK2_REG = plat::Reg32(b + 0x94);
    m_SM_SWITCH_MASK3_REG = plat::Reg32(b + 0x98);
    m_SM_PIN_SELECT_REG = plat::Reg32(b + 0xA0);
    m_SM_BITERR_REG = plat::Reg32(b + 0xA4);
    m_SM_DUT_PIN_REG = plat::Reg32(b + 0xA8);
    m_SM_BUSYWAIT_REG = plat::Reg32(b + 0xAC);
    m_SV_PAGE_ADDR_REG = plat::Reg32(b + 0xB0);
    m_SV_BRAM_ADDR_REG = plat::Reg32(b + 0x250);
    // Default layout; Initialize replaces both page-buffer addresses when it finds the SV
    // controller.
    m_PageBuf1 = b + 0x10000;
    m_AddrListBuf = b + 0x12000;
    m_PageBuf2 = b + 0x14000;
}

// The host pointer is stored first because MapRegisters and ExceptionThrow both use it. Version
// checks come before the self-tests, so a refused controller is not tested. The returns after
// ExceptionThrow answer 0 as well: 1 stands for a null host alone.
int NANDHardwareAPI::Initialize(FlashProgAPI* api, bool legacy) {
    m_bLegacy = legacy;
    m_flashapi_p = api;
    if (api == nullptr) return 1;
    MapRegisters();

    // One read supplies both numbers: 0x0500F111 would give version 0xF111 and revision 5. Bits
    // 23-16 are dropped.
    const uint32_t ver = plat::Reg32(api->RegisterAddrGet(HWREG_FPGA_VERSION)).read();
    m_FPGAVersion = uint16_t(ver & 0xFFFF);
    m_FPGARevision = uint8_t(ver >> 24);
    // Cleared here so that a second Initialize does not inherit the SV revision or the
    // acceleration flag of an earlier one.
    m_SVRevision = 0;
    m_bAccelerated = false;

    char line[128];
    std::snprintf(line, sizeof line, "FPGA version (0x%X; revision %d)\n", m_FPGAVersion, m_FPGARevision);
    plat::dbgprintf("%s", line);
    api->Post2EvtLog(line);

    if (m_FPGAVersion < 8) {
        std::snprintf(line, sizeof line,
                      "I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n",
                      m_FPGAVersion);
        api->Post2EvtLog(line);
        ExceptionThrow(553, __LINE__, kNandApiFile, "wrong FPGA version");
        return 0;
    }
    if (m_FPGAVersion <= 0x0FFF) {
        std::snprintf(line, sizeof line, "Using standard FPGA (0x%X)\n", m_FPGAVersion);
        api->Post2EvtLog(line);
    } else if (m_FPGAVersion == kVerNandx16Tsop) {
        std::snprintf(line, sizeof line, "Using Nandx16 TSOP FPGA (0x%X)\n", m_FPGAVersion);
        api->Post2EvtLog(line);
    } else if (m_FPGAVersion == kVerAccel0 || m_FPGAVersion == kVerAccel1) {
        std::snprintf(line, sizeof line, "Using Nand accelerated FPGA (0x%X; revision %d)\n", m_FPGAVersion,
                      m_FPGARevision);
        api->Post2EvtLog(line);
        m_bAccelerated = true;
        if (m_FPGARevision < 3) {
            std::snprintf(line, sizeof line, "obsolete FPGA revision 0x%X", m_FPGARevision);
            plat::dbgprintf("%s", line);
            ExceptionThrow(32, __LINE__, kNandApiFile, line);
            return 0;
        }
    } else if (m_FPGAVersion == kVerSV) {
        // The top byte moves to m_SVRevision and m_FPGARevision becomes 0, so features that depend
        // on the accelerated revision, such as IsDUTSpecificCESupported, answer false on this
        // controller.
        m_SVRevision = uint8_t(ver >> 24);
        m_FPGARevision = 0;
        std::snprintf(line, sizeof line, "Using Nand-SV FPGA (0x%X; revision %d)\n", m_FPGAVersion, m_SVRevision);
        api->Post2EvtLog(line);
        m_bAccelerated = true;
        if (m_SVRevision < 2) {
            std::snprintf(line, sizeof line, "obsolete FPGA revision 0x%X", m_SVRevision);
            plat::dbgprintf("%s", line);
            ExceptionThrow(32, __LINE__, kNandApiFile, line);
            return 0;
        }
        // The page RAM is one 0x4800-byte block here. Its second half starts 0x2400 bytes in, at B
        // + 0x1A400.
        const plat::BusAddr b = m_CtrlReg.addr() & 0xFFFF0000u;
        m_PageBuf1 = b + 0x18000;
        m_PageBuf2 = m_PageBuf1 + SV_PAGE_RAM_SIZE / 2;
    }
    // Any other version of 0x1000 and above: a standard controller, nothing posted.

    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    LM_Phapi::SetFPGAAccessWS(-1);
    // The self-tests overwrite the page buffers and the address list, so nothing may be loaded
    // there before this point.
    if (m_bAccelerated) FPGARegisterTest();
    return 0;
}

// Undoes the legacy routing bit 0x100 that InitPins sets, keeping the register's other bits. The
// state-machine calls are limited to accelerated controllers.
void NANDHardwareAPI::RestoreHWDefaults() {
    if (m_flashapi_p == nullptr) return;  // never initialised: nothing was touched
    LM_Phapi::SetNandLegacyMode(false);
    LM_Phapi::SetFPGAAccessWS(-1);
    m_flashapi_p->BusTimingSet(0);
    m_NandModeReg.write(uint16_t(m_NandModeReg.read() & ~0x100u));
    if (m_bAccelerated) {
        SM_ResetSwitchMask();
        SM_Clear();
    }
}

// Writes all seven registers before reading any back, so a write that lands in the wrong register
// also shows up. Only when every register passes does it go on to the block-RAM test.
void NANDHardwareAPI::FPGARegisterTest() {
    plat::dbgprintf("FPGARegisterTest\n");
    // Test order; the last one (register 9) stores only its low byte.
    const plat::Reg16 regs[7] = {m_ComparePort,   m_DutWriteReg[0], m_DutWriteReg[1], m_DutWriteReg[2],
                                 m_DutWriteReg[3], m_WriteSelReg,    m_LegacyPinReg};
    // The tested registers are live ones, such as the compare port and the write select, so their
    // contents are kept and put back afterwards.
    uint16_t saved[7];
    for (int k = 0; k < 7; ++k) saved[k] = regs[k].read();

    int code = 0;
    for (int round = 0; round < 1000; ++round) {
        for (int j = 0; j < 4; ++j) {
            // A window of seven patterns slides over the table: with j = 1, register 0 gets entry
            // 1 and register 6 gets entry 7. The indexes run from 0 to 9, and neighbouring
            // registers get different values.
            for (int k = 0; k < 7; ++k) regs[k].write(s_reg_patterns[j + k]);
            for (int k = 0; k < 7; ++k) {
                const uint16_t want = s_reg_patterns[j + k];
                const uint16_t got = regs[k].read();
                const bool same = k == 6 ? (got & 0xFF) == (want & 0xFF) : got == want;
                // The last mismatch wins. The code is the position in regs plus one, so 6 means
                // m_WriteSelReg.
                if (!same) code = k + 1;
            }
        }
        // The addition wraps at 16 bits, 0xFFFF becoming 0x0000; all entries move together, so
        // they stay different from each other.
        for (uint16_t& p : s_reg_patterns) ++p;
    }
    // Restored before the error is raised, since ExceptionThrow does not come back.
    for (int k = 0; k < 7; ++k) regs[k].write(saved[k]);

    if (code != 0) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "FPGARegisterTest failed - code %d\n", code);
        ExceptionThrow(32, __LINE__, kNandApiFile, msg);
        return;
    }
    FPGATest_BRAM();
}

// An address test finds words that share a location, then a copy test runs changing data through
// the buffers. A mismatch ends the loops but not the function, so the clean-up below runs in
// either case.
void NANDHardwareAPI::FPGATest_BRAM() {
    plat::dbgprintf("FPGATest_BRAM\n");
    const bool sv = m_FPGAVersion == kVerSV;
    // The second page buffer is tested from accelerated revision 4 on. On the SV controller it
    // lies inside the range tested from m_PageBuf1.
    const bool two = !sv && m_FPGARevision >= 4;
    const uint32_t bytes = sv ? SV_PAGE_RAM_SIZE : kTestBufBytes;
    auto* buf = static_cast<uint8_t*>(m_flashapi_p->HostMemoryAlloc(bytes));
    if (buf == nullptr) {
        ExceptionThrow(553, __LINE__, kNandApiFile, "FPGATest_BRAM: no host memory for the block-RAM test buffer");
        return;
    }
    // On the SV controller the buffer has 4608 words but the fill below stops at 4096; this gives
    // the remaining 512 a defined value of zero.
    std::memset(buf, 0, bytes);
    static const uint32_t kFill[8] = {0x12345678, 0x00000000, 0xFFFFFFFF, 0x55555555,
                                      0xAAAAAAAA, 0x55AA55AA, 0x00FF00FF, 0xFF00FF00};
    for (uint32_t i = 0; i < kTestBufBytes / 4; ++i) put_be32(buf, i, kFill[i % 8]);

    plat::Bus& bus = plat::bus();
    auto word = [](plat::BusAddr base, uint32_t i) { return base + 4 * i; };
    int code = 0;

    // Address test: every word holds a multiple of its index.
    for (uint32_t s = 0; s < 1000 && code == 0; ++s) {
        // With s = 0 every word is zero; with s = 1 each holds its own index. The largest product,
        // 4607 * 999, fits easily in 32 bits.
        if (sv) {
            for (uint32_t i = 0; i < kSvBufWords; ++i) bus.write32(word(m_PageBuf1, i), i * s);
            for (uint32_t i = 0; i < kSvBufWords; ++i)
                if (bus.read32(word(m_PageBuf1, i)) != i * s) code = 2;
            continue;
        }
        // Buffer 2 uses s + 1 so that the two differ in every word but word 0: with s = 2, word 5
        // holds 10 in one and 15 in the other. Both are filled before either is read, which
        // exposes accesses that reach the wrong buffer.
        for (uint32_t i = 0; i < kPageBufWords; ++i) {
            bus.write32(word(m_PageBuf1, i), i * s);
            if (two) bus.write32(word(m_PageBuf2, i), i * (s + 1));
        }
        for (uint32_t i = 0; i < kPageBufWords; ++i)
            if (bus.read32(word(m_PageBuf1, i)) != i * s) code = 1;
        if (two)
            for (uint32_t i = 0; i < kPageBufWords; ++i)
                if (bus.read32(word(m_PageBuf2, i)) != i * (s + 1)) code = 2;
    }

    // Copy test: the host buffer into the page buffers and back.
    for (int round = 0; round < 100 && code == 0; ++round) {
        if (sv) {
            for (uint32_t i = 0; i < kSvBufWords; ++i) bus.write32(word(m_PageBuf1, i), get_be32(buf, i));
            for (uint32_t i = 0; i < kSvBufWords; ++i)
                if (bus.read32(word(m_PageBuf1, i)) != get_be32(buf, i)) code = 3;
        } else {
            // All areas are written before the first is checked, so a write to one that disturbs
            // another is caught. Codes 50, 51 and 52 name page buffer 1, the address list and page
            // buffer 2.
            for (uint32_t i = 0; i < kPageBufWords; ++i) bus.write32(word(m_PageBuf1, i), get_be32(buf, i));
            for (uint32_t i = 0; i < kAddrListTestWords; ++i) bus.write32(word(m_AddrListBuf, i), get_be32(buf, i));
            if (two)
                for (uint32_t i = 0; i < kPageBufWords; ++i)
                    bus.write32(word(m_PageBuf2, i), get_be32(buf, kPageBufWords + i));
            for (uint32_t i = 0; i < kPageBufWords; ++i)
                if (bus.read32(word(m_PageBuf1, i)) != get_be32(buf, i)) code = 50;
            for (uint32_t i = 0; i < kAddrListTestWords; ++i)
                if (bus.read32(word(m_AddrListBuf, i)) != get_be32(buf, i)) code = 51;
            if (two)
                for (uint32_t i = 0; i < kPageBufWords; ++i)
                    if (bus.read32(word(m_PageBuf2, i)) != get_be32(buf, kPageBufWords + i)) code = 52;
        }
        if (code != 0) break;
        // Gives the next round new data; the sum wraps at 32 bits.
        for (uint32_t i = 0; i < kTestBufBytes / 4; ++i) put_be32(buf, i, get_be32(buf, i) + uint32_t(std::rand()));
    }

    // Leaves the block RAM zeroed, after a failure too.
    for (uint32_t i = 0; i < (sv ? kSvBufWords : kPageBufWords); ++i) bus.write32(word(m_PageBuf1, i), 0);
    for (uint32_t i = 0; i < kAddrListTestWords; ++i) bus.write32(word(m_AddrListBuf, i), 0);
    if (two)
        for (uint32_t i = 0; i < kPageBufWords; ++i) bus.write32(word(m_PageBuf2, i), 0);
    // Must come before the error below, which does not return and would leave the buffer
    // allocated.
    m_flashapi_p->HostMemoryFree(buf);

    if (code != 0) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "Reset to solve: BRAM failed - code %d", code);
        ExceptionThrow(32, __LINE__, kNandApiFile, msg);
    }
}
