// NANDHardwareAPI: the module's access to the programmer's FPGA NAND
// controller: identification, register and block-RAM self-tests, control
// pins, command/address/data cycles on the four DUTs at once, per-DUT data and
// compare, the page-list state machine and the streaming mode.
//
// Conventions:
//  - DUT d (0 to 3) is bit d of every DUT mask (host socket 4 - d).
//  - Registers are bus addresses (plat::Reg handles); every read or write is
//    one bus access. Offsets of the state-machine registers and block RAM are
//    bytes from B, the control register's 64 KB register page.
//  - Counts are 32-bit, as on the target; "bus words" are bytes on an 8-bit
//    bus. Block RAM keeps the target's byte order: the first byte of a buffer
//    is the first byte on the NAND bus (bits 31-24 of its 32-bit word).
//  - Errors go to the host's ExceptionThrow, which does not return.
//
// The object lives in the framework's fixed pool (CreateObj / DeleteObj).
#pragma once

#include <cstdint>

#include "host_api.h"
#include "reg.h"

// File name reported with every error of this class.
inline constexpr const char* kNandApiFile = "..\\NANDAPI";

// Fixed addresses of the streaming controller (0xF112), outside the register
// page, and the free-running 16-bit counter used as a short delay.
inline constexpr plat::BusAddr kSvCtrlAddr = 0xFA800218;
inline constexpr plat::BusAddr kSvLen1Addr = 0xFA800228;
inline constexpr plat::BusAddr kSvLen2Addr = 0xFA800240;
inline constexpr plat::BusAddr kSvWindowAddr = 0xFA824000;
inline constexpr uint32_t SV_PAGE_RAM_SIZE = 0x4800;
inline constexpr plat::BusAddr kTickCounterAddr = 0xFA20099C;

// Set-up record of the page-list state machine, filled by the engine.
struct NAND_API_PARMS {
    uint32_t PageSize;         // data + spare bus words per page
    uint32_t NumAddrBytes;     // address cycles: 3, 4 or 5
    uint32_t DataWidth;        // 8 or 16
    uint32_t WaitStates;
    uint8_t TwoByteReadCmd;    // the chip's read needs a second command byte
    uint32_t uSdelayBusyPoll;  // delay before the busy checks, microseconds
};

class NANDHardwareAPI {
public:
    // Bit of the write-select register (register 7) that, during a data-port
    // read, compares each DUT against its own DUT write register instead of
    // the compare port.
    static constexpr uint16_t kPerDutCompareBit = 0x8;

    // --- creation ---------------------------------------------------------
    // A pool block of this build's size, the object constructed in it (all
    // pointers 0, bus width 8, flags clear).
    static NANDHardwareAPI* CreateObj();
    // Runs the destructor (which restores the hardware defaults) and returns
    // the pool block.
    static void DeleteObj(NANDHardwareAPI* obj);
    virtual ~NANDHardwareAPI();

    // --- identification (register map, version, self-tests) ---------------
    // Answers 1 for a null host (nothing else happens), else 0; refused
    // versions and failed self-tests raise.
    int Initialize(FlashProgAPI* api, bool legacy);
    void RestoreHWDefaults();
    bool SpeedUpInstalled() const { return m_bAccelerated; }
    bool IsDUTSpecificCESupported() const { return m_bAccelerated && m_FPGARevision >= 5; }
    bool IsSVSupported() const { return m_SVRevision >= 2; }
    // Forwards to the host's ExceptionThrow, which does not return.
    void ExceptionThrow(unsigned int code, unsigned short line, const char* file,
                        const char* message);
    void FPGARegisterTest();
    void FPGATest_BRAM();

    // --- pins, bus cycles, data transfer, compare -------------------------
    void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
    void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
    void SetCLE(bool on) {
        m_CtrlReg.write(on ? (m_CtrlReg.read() | m_CleMask) : (m_CtrlReg.read() & ~m_CleMask));
    }
    void SetALE(bool on) {
        m_CtrlReg.write(on ? (m_CtrlReg.read() | m_AleMask) : (m_CtrlReg.read() & ~m_AleMask));
    }
    // One per-DUT write cycle with ALE raised: DUT d latches value d.
    void AddrWriteSet(uint16_t v0, uint16_t v1, uint16_t v2, uint16_t v3) {
        m_DutWriteReg[0].write(v0);
        m_DutWriteReg[1].write(v1);
        m_DutWriteReg[2].write(v2);
        m_DutWriteReg[3].write(v3);
        const uint16_t sel = m_WriteSelReg.read();
        m_WriteSelReg.write(0xFFFF);
        SetALE(true);
        m_DataPort.write(0);
        SetALE(false);
        m_WriteSelReg.write(sel);
        for (const plat::Reg16& r : m_DutWriteReg) r.write(0);
    }
    void DataWriteBuff8(const unsigned char* data, uint32_t bytes);
    void DataWriteBuff16(const unsigned short* data, uint32_t words);
    // Answers the OR of the mismatch bits (bit d: DUT d differed somewhere).
    unsigned short DataCompareBuff8(const unsigned char* data, uint32_t bytes);
    unsigned short DataCompareBuff16(const unsigned short* data, uint32_t words);
    // With an allowance of bit errors per DUT: answers the DUTs whose count
    // exceeds it; records (may be null, else 4 entries) get i | count << 24
    // for the element at which a DUT went over.
    unsigned short DataCompareBuff8(const unsigned char* data, uint32_t bytes, int allowance,
                                    uint32_t* records);
    unsigned short DataCompareBuff16(const unsigned short* data, uint32_t words, int allowance,
                                     uint32_t* records);
    // Legacy mode only: one data-pin access (write the value, or strobe a read
    // whose result the caller takes from the DUT read registers). Answers
    // false and does nothing outside legacy mode.
    bool SetDataPins(unsigned short value, bool write);
    static uint32_t GetAdxRegValue(PIN_NAME_E pin) {
        return (pin >= 160 && pin <= 191) ? (1u << (pin - 160)) : 0;
    }
    void ExtPinEnable(bool on);
    void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, unsigned char dut_mask);

    // --- page-list state machine (NANDAPI_SM.cpp) --------------------------
    // Results of the two GetResult calls: bit d = DUT d failed its compare,
    // bits d and d + 4 = DUT d stayed busy, 0xFF = the machine did not finish.
    void SetFPGADefaults();
    void SM_InitNandParameters(NAND_API_PARMS* parms);
    void SM_Clear();
    // Five address words (byte d of each for DUT d) into address set 0 or 1.
    void SM_SetNandAddr(const uint32_t* words, bool set1);
    void SM_SetInterleavedVerify(bool on);
    // Hands the NAND bus to the machine: page-list path (2, 1), streaming (2, 0).
    void SM_SetSwitchMask(int bram_mux, int data_input);
    // Takes the bus back for direct cycles.
    void SM_ResetSwitchMask();
    void SV_DataInputSel(int input);
    void SV_SetBRAM_Mux(int mux);
    // Bytes rounded up to whole words into page buffer 1 or the second buffer.
    void CopyData2BRAM(const uint8_t* data, bool second, uint32_t bytes);
    void SM_DataWriteBuff8(uint32_t count, bool second);
    int SM_DataCompareBuff8(uint32_t count, bool second, bool mode);
    uint8_t SM_ProgData_GetResult();
    uint8_t SM_VerData_GetResult();

    // --- streaming mode (NANDAPI_SV.cpp) ----------------------------------
    // Ring addresses are bytes, taken modulo SV_PAGE_RAM_SIZE; units are 512
    // bytes of the host's stream.
    void SV_StartOp(AlgorithmTypes::DEV_OP_E op, uint32_t length, uint32_t byte_addr,
                    bool compare_mode, bool set_lengths, bool second);
    void SV_CopyBRAMBuffer(uint8_t* dest, uint32_t bytes, uint32_t byte_addr, bool set_lengths);
    void SV_MassStorageSetBRAMAddr(uint32_t address);
    void SV_MassStorageSetAddrWrapMode(int on);
    bool SV_MassStorageGetCurrentBRAMBuffer();
    void SD_MassStorageWaitDone();
    void SD_MassStorageLoad(int units);
    // Also sets (true) or clears the current-half bit with the strobe.
    void SD_MassStorageLoad(int units, bool second_half);
    void SD_MassStorageSetNumPages(int units);
    void SV_Reset();

    // Public registers, in this order; the engine also uses them directly.
    plat::Reg16 m_SingleSktPort;   // one socket's data bus (read path)
    plat::Reg16 m_DataPort;        // broadcast write; read: per-DUT mismatch bits
    plat::Reg16 m_ComparePort;     // value the data port compares against
    plat::Reg32 m_CtrlReg;         // register 4: pin and strobe bits; page B in bits 31-16
    plat::Reg16 m_DutWriteReg[4];  // registers 0-3
    plat::Reg16 m_DutReadReg[4];   // registers 13-16
    plat::Reg16 m_WriteSelReg;     // register 7: 0xFFFF during a per-DUT write; kPerDutCompareBit
    plat::Reg16 m_NandModeReg;     // register 26: 0x100 legacy pin routing
    plat::Reg16 m_PinRouteReg;     // register 21 (upper half of the 32-bit register)
    plat::Reg32 m_LegacyStrobeReg; // register 8: legacy set-up, data-pin strobe 0x40
    plat::Reg16 m_LegacyPinReg;    // register 9
    plat::Reg16 m_SocketModeReg;   // register 5: pin levels, per-DUT pin enable 0x4000

    // State-machine registers and block RAM, derived from B.
    plat::Reg32 m_SM_CTRL_REG;         // B + 0x80
    plat::Reg32 m_SM_COUNT_REG;        // B + 0x84
    plat::Reg32 m_SM_START_ADDR_REG;   // B + 0x88
    plat::Reg32 m_SM_COMP_Q_REG;       // B + 0x8C
    plat::Reg32 m_SM_SWITCH_MASK1_REG; // B + 0x90
    plat::Reg32 m_SM_SWITCH_MASK2_REG; // B + 0x94
    plat::Reg32 m_SM_SWITCH_MASK3_REG; // B + 0x98
    plat::Reg32 m_SM_PIN_SELECT_REG;   // B + 0xA0
    plat::Reg32 m_SM_BITERR_REG;       // B + 0xA4
    plat::Reg32 m_SM_DUT_PIN_REG;      // B + 0xA8
    plat::Reg32 m_SM_BUSYWAIT_REG;     // B + 0xAC
    plat::Reg32 m_SV_PAGE_ADDR_REG;    // B + 0xB0
    plat::Reg32 m_SV_BRAM_ADDR_REG;    // B + 0x250
    plat::BusAddr m_PageBuf1 = 0;      // B + 0x10000 (SV: B + 0x18000)
    plat::BusAddr m_AddrListBuf = 0;   // B + 0x12000
    plat::BusAddr m_PageBuf2 = 0;      // B + 0x14000 (SV: B + 0x1A400)

    uint16_t m_FPGAVersion = 0;  // low 16 bits of register 12
    uint8_t m_FPGARevision = 0;  // top byte of register 12; 0 on the SV controller
    uint8_t m_SVRevision = 0;    // top byte of register 12 on the SV controller
    uint8_t m_BusWidth = 8;
    bool m_bLegacy = false;
    bool m_bAccelerated = false;
    FlashProgAPI* m_flashapi_p = nullptr;
    PIN_NAME_E m_PinCE = 0, m_PinWE = 0, m_PinOE = 0, m_PinALE = 0, m_PinCLE = 0;
    uint32_t m_AleMask = 0;  // control-register bits that raise ALE / CLE
    uint32_t m_CleMask = 0;
    uint32_t m_SwitchMask1 = 0, m_SwitchMask2 = 0, m_SwitchMask3 = 0;
    uint32_t m_BufferSize = 0;  // second page buffer's offset in a start word
    uint32_t m_SVCount = 0;     // SV second-buffer address

private:
    NANDHardwareAPI() = default;
    void SM_Start(uint32_t count, bool second, uint32_t start_bit);
    bool SM_WaitIdle(uint32_t polls, const char* who, uint32_t& result);
    void SM_PulseReset();
    void MapRegisters();
    uint16_t CompareBits(uint32_t value, uint32_t i, int bits, int allowance, int* counts,
                         uint32_t* records);
};
