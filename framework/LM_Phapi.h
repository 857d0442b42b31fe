// LM_Phapi: the module's process-wide service layer between the algorithm
// code and the host. One global instance, theLM_Phapi, holds the board
// register handles and the per-DUT fail records; the host object, the
// initialised flag and the buffer pool are static.
//
// Every member function is static (it works on theLM_Phapi), so both
// LM_Phapi::ActiveDUTMaskGet() and theLM_Phapi.ActiveDUTMaskGet() are valid.
//
// Lazy set-up: every service that needs the host or the board registers runs
// Initialize first while m_initialized is 0. Before a host is registered,
// Initialize does nothing, register services answer 0 and change nothing,
// and errors go to the debug console and come back to the caller.
//
// DUT d (0 to 3) is bit d of every DUT mask and host socket 4 - d.
//
// Not safe for concurrent callers: the main process uses the layer during the
// hand-shake, the host's process afterwards, never both at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_api.h"
#include "reg.h"

class BadBlockMgr;

// The last device failure of one DUT.
struct SocketFailRecord {
    AlgorithmTypes::DEV_OP_E Op = AlgorithmTypes::DEV_OP_NONE;
    uint32_t Unused = 0;
    uint64_t FailAddr = 0;  // block << 12 | page (plus word index where a Part says so)
};

class LM_Phapi {
public:
    static constexpr int MAX_SOCKET_NUM = 4;
    static constexpr int MAX_INIT_CALLBACKS = 10;

    // The registered host; never cleared once set.
    static FlashProgAPI* m_flashapi_p;
    // Nonzero once Initialize has completed.
    static uint8_t m_initialized;
    // The current scheme; stored for the scheme framework, never read here.
    static BadBlockMgr* m_BBMgr_p;

    // --- set-up -----------------------------------------------------------
    // Null is ignored. Stores the host; the first registration runs
    // Initialize at once (board detection may raise 37 through the host).
    static void LMRegisterAPI(FlashProgAPI* api);
    static void RegisterAPI(BadBlockMgr* mgr) { m_BBMgr_p = mgr; }
    // One-time set-up: register handles, ports, board type, the setting
    // "Debug Messages in Eventlog", cleared fail records, callbacks. An
    // unknown board raises 37 and leaves the layer uninitialised.
    static void Initialize();
    // Adds a function run at the end of Initialize (at most 10).
    static void InitCallbackSet(void (*cb)());

    // --- controller board -------------------------------------------------
    // Wait states (0 to 15) of the FPGA's chip select; -1 restores the ones
    // found at Initialize. Board type 0: 37; out of range: 39.
    static void SetFPGAAccessWS(int ws);
    // Bit 0x10 of register 26.
    static void SetNandLegacyMode(bool on);
    // Register 6 >> 12: bit d = DUT d present and active.
    static uint16_t ActiveDUTMaskGet();
    static uint16_t FPGAVerGet();
    static void EnableHWByteSwap(bool on);
    static void EnableAddressShift(bool on);
    static void Set32BitAddressShift(int mode);
    // *dut := read-DUT number (1 to 4); answers whether single-socket mode is on.
    static bool ActiveReadDUTGet(unsigned short* dut);
    // The DUT mask in socket order (bit 3 - d for DUT d).
    static uint16_t ActiveSocketMaskGet();
    // As ActiveReadDUTGet, with *socket := 5 - DUT number.
    static bool ActiveReadSocketGet(unsigned short* socket);
    static void SetGNGWSBit(bool on);
    static void OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq);
    // DUT mask above 15: 39.
    static void SetGangSktMode(unsigned short dut_mask);
    // DUT number above 4: 39; 0 selects no DUT.
    static void SetSingleSktMode(unsigned short dut);
    static void ScopePinSet(bool on);
    static plat::BusAddr SingleSktBaseAddrGet();
    static plat::BusAddr GangSktBaseAddrGet();
    // Milliseconds from the C library's clock, extended past its 32-bit wrap.
    static uint32_t ClockMS();

    // --- buffer pool (last in, first out) ---------------------------------
    // A block of at least `size` bytes, kPoolAlign-aligned, from the top of
    // the pool. 13 live blocks or no room: 31. Answers null when that error
    // came back (no host registered).
    static void* AlignedBufGet(unsigned int size);
    // Releases the most recently obtained block; the pointer is not examined.
    static void AlignedBufFree(void* block);

    // --- errors -----------------------------------------------------------
    // Hands the four values to the host's ExceptionThrow, which does not
    // return. With no host: "Error at %s line %d: %s\n" (or without ": %s"
    // for a null message) to the debug console, and returns.
    static void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* message);

    // --- socket fail status -----------------------------------------------
    // Record d := {op, value} for every DUT d in dut_mask; the last one wins.
    static void SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, unsigned char dut_mask,
                                    unsigned long long value);
    // DUT index outside 0 to 3: 32.
    static void SocketFailStatusGet(int dut, AlgorithmTypes::DEV_OP_E& op, unsigned long long& value);
    // All records := {DEV_OP_NONE, 0}.
    static void SocketFailStatusClear();

    // --- allocation tracking (debug aid) ----------------------------------
    static void AddMallocInfo(void* p, int line, const char* file);
    static void RemoveMallocInfo(void* p);
    static void DumpMallocInfo();

    // Instance fields, in this order.
    int m_ws_saved = 8;     // FPGA wait states found at Initialize (8 until then)
    int m_board_type = 0;   // 0 unknown, 1 FPGA on chip select 3, 2 on chip select 0
    plat::Reg16 m_dut_sel_reg_p;    // 6: active DUTs 12-15, read DUT 8-9, byte swap 0x800
    plat::Reg16 m_skt_mode_reg_p;   // 5: single socket 0x200, gang WS 0x80, oscillator 0x1000
    plat::Reg32 m_osc_ctrl_reg_p;   // 8: bit 31 switches the oscillator off
    plat::Reg32 m_osc_freq_reg_p;   // 21: frequency code in bits 16-23
    plat::Reg16 m_nand_mode_reg_p;  // 26: legacy 0x10, address shift 0x2 and 0x400
    plat::Reg32 m_fpga_ver_reg_p;   // 12: version in the low 16 bits
    plat::Reg16 m_scope_reg_p;      // register 6's page, offset 0x000C: scope pin 0x80
    plat::BusAddr m_single_skt_p = 0; // host single-socket data port
    plat::BusAddr m_gang_skt_p = 0; // host broadcast data port
    plat::Reg16 m_cmp_reg_p;        // FPGA compare value (kept, not used here)
    plat::Reg16 m_cmp_mask_reg_p;   // FPGA compare mask (kept, not used here)
    uint8_t m_dbg_evtlog = 0;       // "Debug Messages in Eventlog" is nonzero
    SocketFailRecord m_skt_fail[MAX_SOCKET_NUM] = {};
};

extern LM_Phapi theLM_Phapi;

// The buffer pool. Sized for this build's objects (the algorithm object, the
// hardware-access object and the largest scheme, 64-bit pointers and all).
inline constexpr size_t kPsHeapSize = 65536;
inline constexpr size_t kPoolAlign = 16;
inline constexpr int kPsMaxElements = 13;

// C-callable forms; each runs LM_Phapi::Initialize first when needed.
uint16_t ActiveDUTMaskGet();
uint16_t ActiveSocketMaskGet();
void ScopePinSet(bool on);
plat::BusAddr SingleSktBaseAddrGet();
plat::BusAddr GangSktBaseAddrGet();
// The host's SysEvtChk: nonzero when the operator asked to stop.
int SysEvtChk();
// The module's error path: Initialize when needed, then the host's
// ExceptionThrow, which does not return. With no host registered it writes
// the same debug line as LM_Phapi::ExceptionThrow and returns.
void ExcErrorMsg(uint32_t code, uint16_t line, const char* file, const char* message);
// Posts text to the host event log line by line: a line ends at the first
// line feed (carriage returns right before it belong to the separator) or,
// in text without one, at the first carriage return; a run of CR and LF is
// one separator; empty lines are dropped; lines longer than 85 characters go
// out in pieces of 85. With no host the lines go to the debug console.
void Post2EvtLog(const char* text);
// printf into a 1000-character buffer; to the event log when the layer is
// initialised and "Debug Messages in Eventlog" is set, else to the debug
// console. Answers the length written.
int fc_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
