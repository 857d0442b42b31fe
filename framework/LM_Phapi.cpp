// LM_Phapi: host registration, board registers and detection, the buffer
// pool, errors, socket fail records and the event-log line splitter.
#include "LM_Phapi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kFile = "..\\LM_Phapi";

// These codes go to the host with each report: 31 for the buffer pool, 32 for a failed assertion,
// 37 for an unknown board, 39 for an argument out of range.
constexpr uint32_t kErrPool = 31;
constexpr uint32_t kErrAssert = 32;
constexpr uint32_t kErrBoard = 37;
constexpr uint32_t kErrRange = 39;

// Controller processor: special-purpose register 638 (internal memory map)
// holds the internal-memory base in its upper 16 bits; chip select x has its
// base register at base + 0x100 + 8x and its option register 4 bytes later.
constexpr int kSprImmr = 638;
constexpr uint32_t kBrOffset = 0x100;
constexpr uint32_t kOrOffset = 0x104;
constexpr uint32_t kFpgaBankMask = 0xFFF00000u;
constexpr uint32_t kFpgaBank = 0xFA400000u;
constexpr uint32_t kOrWaitStateMask = 0xF0u;  // bits 4-7
constexpr uint32_t kOrPatchBit = 0x8000u;

constexpr size_t kEvtLogPiece = 85;

uint32_t g_immr_base = 0;

// Buffer pool: 14 boundaries, entry n + 1 the end of the n-th live block.
alignas(kPoolAlign) uint8_t PsHeapBuff[kPsHeapSize];
// A block's size is not stored: it is the distance between two neighbouring boundaries.
// pPSCurPtrNum is both the number of live blocks and the index of the boundary where the next one
// starts.
uint8_t* pPsElements[kPsMaxElements + 1];
int pPSCurPtrNum = 0;

// The table and its count are set up before any constructor runs, so static objects in other
// source files can register callbacks during start-up.
void (*InitializeCallBacks[LM_Phapi::MAX_INIT_CALLBACKS])();
int nNumInitCB = 0;

// Must stay trivially copyable, because the list is grown with memcpy and closed up with memmove.
struct MallocRecord {
    void* p;
    int line;
    char file[101];
};
MallocRecord* MallocInfo = nullptr;
uint16_t nMallocInfo = 0;

// Frees the list at program exit and zeroes pointer and count together, so they never disagree.
struct MallocInfoCleanup {
    ~MallocInfoCleanup() {
        delete[] MallocInfo;
        MallocInfo = nullptr;
        nMallocInfo = 0;
    }
} g_malloc_info_cleanup;

char buf[1000];            // fc_printf
char g_error_text[64];     // formatted error messages; the host may keep the pointer
uint32_t g_clock_last_us = 0;
uint32_t g_clock_offset_ms = 0;

// Chip select 3, for example, gives base + 0x104 + 24 = base + 0x11C.
uint32_t OrAddr(int cs) { return g_immr_base + kOrOffset + 8u * static_cast<uint32_t>(cs); }

// Initialise when needed; answers whether the registers are usable.
bool Ready() {
    // After a failed attempt m_initialized is still 0, so the next call tries again and may report
    // the board error again.
    if (LM_Phapi::m_initialized == 0) LM_Phapi::Initialize();
    return LM_Phapi::m_initialized != 0;
}

// Read, modify, write: the other bits keep their value, but the sequence is not atomic. The cast
// is needed because 16-bit operands are widened to int by the bit operators.
template <typename R, typename V>
void SetBits(const R& reg, V bits, bool on) {
    const V v = reg.read();
    reg.write(static_cast<V>(on ? (v | bits) : (v & ~bits)));
}

// The host receives the piece without a line end; the debug output gets one added, since it is
// written as raw characters.
void PostPiece(const std::string& piece) {
    if (LM_Phapi::m_initialized == 0) LM_Phapi::Initialize();
    if (LM_Phapi::m_flashapi_p != nullptr) {
        LM_Phapi::m_flashapi_p->Post2EvtLog(piece.c_str());
    } else {
        plat::dbgwrite(piece.data(), piece.size());
        plat::dbgwrite("\n", 1);
    }
}

// Cuts a line into pieces of at most 85 characters. A line of 200 gives 85, 85 and 30; one of
// exactly 85 stays whole, and an empty line posts nothing.
void PostLine(const std::string& line) {
    size_t pos = 0;
    while (line.size() - pos > kEvtLogPiece) {
        PostPiece(line.substr(pos, kEvtLogPiece));
        pos += kEvtLogPiece;
    }
    if (pos < line.size()) PostPiece(line.substr(pos));
}

}  // namespace

LM_Phapi theLM_Phapi;

FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
uint8_t LM_Phapi::m_initialized = 0;
BadBlockMgr* LM_Phapi::m_BBMgr_p = nullptr;

// --- set-up ------------------------------------------------------------------

void LM_Phapi::LMRegisterAPI(FlashProgAPI* api) {
    if (api == nullptr) return;
    m_flashapi_p = api;
    if (m_initialized == 0) Initialize();
}

// Fetches the register addresses from the host, finds the board type from the memory controller,
// clears the fail records and then runs the callbacks. Without a host it returns quietly. With an
// unknown board it reports error 37 and leaves m_initialized at 0, so the callbacks do not run.
void LM_Phapi::Initialize() {
    FlashProgAPI* api = m_flashapi_p;
    if (api == nullptr) return;
    LM_Phapi& l = theLM_Phapi;

    const plat::BusAddr sel = api->RegisterAddrGet(HWREG_SOCKET_SELECT);
    l.m_dut_sel_reg_p = plat::Reg16(sel);
    l.m_skt_mode_reg_p = plat::Reg16(api->RegisterAddrGet(HWREG_SOCKET_MODE));
    l.m_nand_mode_reg_p = plat::Reg16(api->RegisterAddrGet(HWREG_NAND_MODE));
    l.m_fpga_ver_reg_p = plat::Reg32(api->RegisterAddrGet(HWREG_FPGA_VERSION));
    // The host is not asked for this address: it is offset 0x0C in the same 64 KB region as the
    // socket select register. A select register at 0xFA400004 would give 0xFA40000C.
    l.m_scope_reg_p = plat::Reg16((sel & 0xFFFF0000u) | 0x000Cu);

    l.m_single_skt_p = api->SingleSktBaseAddrGet();
    l.m_gang_skt_p = api->GangSktBaseAddrGet();
    l.m_cmp_reg_p = plat::Reg16(api->CompareAddrGet());
    l.m_cmp_mask_reg_p = plat::Reg16(api->CompareMaskAddrGet());
    l.m_osc_ctrl_reg_p = plat::Reg32(api->RegisterAddrGet(HWREG_OSC_CONTROL));
    l.m_osc_freq_reg_p = plat::Reg32(api->RegisterAddrGet(HWREG_OSC_FREQ));

    g_immr_base = plat::cpu().spr_read(kSprImmr) & 0xFFFF0000u;
    // Only the upper 12 bits of the base register are compared, so flags in the lower bits do not
    // matter. Chip select 3 is tried first; if it matches, chip select 0 is not looked at.
    if ((plat::bus().read32(g_immr_base + kBrOffset + 8u * 3u) & kFpgaBankMask) == kFpgaBank) {
        l.m_board_type = 1;
        // Kept so that SetFPGAAccessWS(-1) can restore the wait states found here.
        l.m_ws_saved = static_cast<int>((plat::bus().read32(OrAddr(3)) & kOrWaitStateMask) >> 4);
    } else if ((plat::bus().read32(g_immr_base + kBrOffset) & kFpgaBankMask) == kFpgaBank) {
        l.m_board_type = 2;
        l.m_ws_saved = static_cast<int>((plat::bus().read32(OrAddr(0)) & kOrWaitStateMask) >> 4);
    } else {
        l.m_board_type = 0;
        // Must not be ExcErrorMsg, which calls Initialize while m_initialized is 0 and would
        // recurse without end.
        ExceptionThrow(kErrBoard, __LINE__, kFile, "unable to determine Controller Board type");
        return;
    }

    uint32_t dbg = 0;
    // When the host answers 0 the previous m_dbg_evtlog value is kept.
    if (api->SFValueGet("Debug Messages in Eventlog", &dbg) != 0) l.m_dbg_evtlog = dbg != 0;

    SocketFailStatusClear();
    // Set before the callbacks run, so that a callback using the register functions does not start
    // Initialize again.
    m_initialized = 1;

    for (int i = 0; i < nNumInitCB; ++i) {
        plat::dbgprintf("LM_Phapi: InitializeCallBack_%i\n", i);
        if (InitializeCallBacks[i] != nullptr) InitializeCallBacks[i]();
    }
}

// Callbacks run in order of registration. One added after Initialize has finished is stored but
// not run at once.
void LM_Phapi::InitCallbackSet(void (*cb)()) {
    if (nNumInitCB >= MAX_INIT_CALLBACKS) {
        plat::dbgprintf("LM_Phapi::InitCallbackSet: Max exceeded\n");
        return;
    }
    InitializeCallBacks[nNumInitCB++] = cb;
}

// --- controller board ----------------------------------------------------------

void LM_Phapi::SetFPGAAccessWS(int ws) {
    Ready();
    const LM_Phapi& l = theLM_Phapi;
    if (l.m_board_type == 0) {
        ExcErrorMsg(kErrBoard, __LINE__, kFile, "unknown Controller Board type");
        return;
    }
    const int value = ws == -1 ? l.m_ws_saved : ws;
    if (value < 0 || value > 15) {
        ExcErrorMsg(kErrRange, __LINE__, kFile, nullptr);
        return;
    }
    const uint32_t addr = OrAddr(l.m_board_type == 1 ? 3 : 0);
    uint32_t orx = (plat::bus().read32(addr) & ~kOrWaitStateMask) | (static_cast<uint32_t>(value) << 4);
    plat::bus().write32(addr, orx);
    if (l.m_board_type == 1 && (orx & kOrPatchBit) != 0) {
        plat::dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
        orx &= ~kOrPatchBit;
        plat::bus().write32(addr, orx);
    }
}

void LM_Phapi::SetNandLegacyMode(bool on) {
    if (Ready()) SetBits(theLM_Phapi.m_nand_mode_reg_p, uint16_t{0x10}, on);
}

// The mask sits in bits 12-15 of the select register. The answer 0 means either that no DUT is
// selected or that the registers are not usable.
uint16_t LM_Phapi::ActiveDUTMaskGet() {
    return Ready() ? static_cast<uint16_t>(theLM_Phapi.m_dut_sel_reg_p.read() >> 12) : 0;
}

uint16_t LM_Phapi::FPGAVerGet() {
    return Ready() ? static_cast<uint16_t>(theLM_Phapi.m_fpga_ver_reg_p.read() & 0xFFFFu) : 0;
}

void LM_Phapi::EnableHWByteSwap(bool on) {
    if (Ready()) SetBits(theLM_Phapi.m_dut_sel_reg_p, uint16_t{0x800}, on);
}

// The meaning of bit 0x2 depends on byte swapping: with swapping on, the bit is set to enable the
// shift; with it off, the bit is cleared to enable it. The swap bit is read only here, so call
// EnableHWByteSwap first.
void LM_Phapi::EnableAddressShift(bool on) {
    if (!Ready()) return;
    const bool swapped = (theLM_Phapi.m_dut_sel_reg_p.read() & 0x800) != 0;
    SetBits(theLM_Phapi.m_nand_mode_reg_p, uint16_t{0x2}, swapped ? on : !on);
}

// Mode 1 sets 0x400, mode 0 sets 0x2, and any other value leaves both clear. Bit 0x2 is shared
// with EnableAddressShift, so the later call decides it.
void LM_Phapi::Set32BitAddressShift(int mode) {
    if (!Ready()) return;
    const plat::Reg16& reg = theLM_Phapi.m_nand_mode_reg_p;
    uint16_t v = static_cast<uint16_t>(reg.read() & ~0x402u);
    if (mode == 1) v |= 0x400;
    if (mode == 0) v |= 0x2;
    reg.write(v);
}

// The register counts DUTs from 0, the answer from 1. The result tells whether single-socket mode
// is on; the number is filled in for gang mode too, but stays untouched when the registers are not
// usable.
bool LM_Phapi::ActiveReadDUTGet(unsigned short* dut) {
    if (!Ready()) return false;
    const uint16_t sel = theLM_Phapi.m_dut_sel_reg_p.read();
    if (dut != nullptr) *dut = static_cast<unsigned short>(((sel >> 8) & 0x3) + 1);
    return (theLM_Phapi.m_skt_mode_reg_p.read() & 0x200) != 0;
}

// Sockets are numbered in the opposite direction to DUTs, so the mask is mirrored: with four
// sockets, DUT mask 0011 becomes socket mask 1100.
uint16_t LM_Phapi::ActiveSocketMaskGet() {
    const uint16_t duts = ActiveDUTMaskGet();
    uint16_t sockets = 0;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d)
        if ((duts >> d) & 1) sockets |= static_cast<uint16_t>(1u << (MAX_SOCKET_NUM - 1 - d));
    return sockets;
}

bool LM_Phapi::ActiveReadSocketGet(unsigned short* socket) {
    unsigned short dut = 0;
    const bool single = ActiveReadDUTGet(&dut);
    // The same mirroring for one number: DUT 1 is socket 4 and DUT 4 is socket 1.
    if (socket != nullptr) *socket = static_cast<unsigned short>(5 - dut);
    return single;
}

void LM_Phapi::SetGNGWSBit(bool on) {
    if (Ready()) SetBits(theLM_Phapi.m_skt_mode_reg_p, uint16_t{0x80}, on);
}

// Switching on writes the frequency before setting mode bit 0x1000; switching off clears that bit
// before control bit 31 is set again. Only the low 8 bits of the frequency code are used, in bits
// 16-23.
void LM_Phapi::OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq) {
    if (!Ready()) return;
    const LM_Phapi& l = theLM_Phapi;
    if (on) {
        SetBits(l.m_osc_ctrl_reg_p, 0x80000000u, false);
        const uint32_t f = l.m_osc_freq_reg_p.read() & ~0x00FF0000u;
        l.m_osc_freq_reg_p.write(f | ((static_cast<uint32_t>(freq) & 0xFFu) << 16));
        SetBits(l.m_skt_mode_reg_p, uint16_t{0x1000}, true);
    } else {
        SetBits(l.m_skt_mode_reg_p, uint16_t{0x1000}, false);
        SetBits(l.m_osc_ctrl_reg_p, 0x80000000u, true);
    }
}

// Bit 0 of the mask is DUT 1, and 0 deselects all. Mask 5 turns a select register of 0x1A34 into
// 0x5A34: the low 12 bits, with the read DUT and the swap bit, are kept.
void LM_Phapi::SetGangSktMode(unsigned short dut_mask) {
    if (dut_mask > 15) {
        ExcErrorMsg(kErrRange, __LINE__, kFile, nullptr);
        return;
    }
    if (!Ready()) return;
    const LM_Phapi& l = theLM_Phapi;
    SetBits(l.m_skt_mode_reg_p, uint16_t{0x200}, false);
    const uint16_t sel = l.m_dut_sel_reg_p.read();
    l.m_dut_sel_reg_p.write(static_cast<uint16_t>((sel & 0x0FFFu) | (dut_mask << 12)));
}

// DUTs count from 1, and 0 selects none. Both the read number and the select mask are replaced, so
// only the chosen DUT stays active: DUT 3 gives 0x200 | 0x4000 = 0x4200.
void LM_Phapi::SetSingleSktMode(unsigned short dut) {
    if (dut > 4) {
        ExcErrorMsg(kErrRange, __LINE__, kFile, nullptr);
        return;
    }
    if (!Ready()) return;
    const LM_Phapi& l = theLM_Phapi;
    SetBits(l.m_skt_mode_reg_p, uint16_t{0x200}, true);
    uint16_t sel = static_cast<uint16_t>(l.m_dut_sel_reg_p.read() & ~0xF300u);
    if (dut >= 1) sel |= static_cast<uint16_t>(((dut - 1u) << 8) | (1u << (12 + dut - 1)));
    l.m_dut_sel_reg_p.write(sel);
}

void LM_Phapi::ScopePinSet(bool on) {
    if (Ready()) SetBits(theLM_Phapi.m_scope_reg_p, uint16_t{0x80}, on);
}

plat::BusAddr LM_Phapi::SingleSktBaseAddrGet() { return Ready() ? theLM_Phapi.m_single_skt_p : 0; }
plat::BusAddr LM_Phapi::GangSktBaseAddrGet() { return Ready() ? theLM_Phapi.m_gang_skt_p : 0; }

// Extends the microsecond counter, which wraps after about 71 minutes. A smaller reading than last
// time counts as one wrap and adds 2^32 / 1000 = 4294967 ms. Two wraps between calls look like
// one, so it must be called more often than that.
uint32_t LM_Phapi::ClockMS() {
    const uint32_t us = plat::os().clock_us();
    if (us < g_clock_last_us) g_clock_offset_ms += 4294967u;
    g_clock_last_us = us;
    return us / 1000u + g_clock_offset_ms;
}

// --- buffer pool ---------------------------------------------------------------

void* LM_Phapi::AlignedBufGet(unsigned int size) {
    if (pPSCurPtrNum == 0) pPsElements[0] = PsHeapBuff;  // aligned by declaration
    if (pPSCurPtrNum >= kPsMaxElements) {
        ExceptionThrow(kErrPool, __LINE__, kFile, "too many elements allocated");
        return nullptr;
    }
    const size_t want = size == 0 ? 1 : size;
    uint8_t* start = pPsElements[pPSCurPtrNum];
    const size_t used = static_cast<size_t>(start - PsHeapBuff);
    const size_t rounded = (want + kPoolAlign - 1) / kPoolAlign * kPoolAlign;
    if (rounded > kPsHeapSize - used) {
        snprintf(g_error_text, sizeof g_error_text, "unable to alloc %zu bytes", want);
        ExceptionThrow(kErrPool, __LINE__, kFile, g_error_text);
        return nullptr;
    }
    pPsElements[++pPSCurPtrNum] = start + rounded;
    return start;
}

// The argument is ignored and the newest block is released, so blocks must be freed in the reverse
// order of allocation. An empty pool is left alone.
void LM_Phapi::AlignedBufFree(void*) {
    if (pPSCurPtrNum > 0) --pPSCurPtrNum;
}

// --- errors ---------------------------------------------------------------------

void LM_Phapi::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* message) {
    if (m_flashapi_p != nullptr) {
        m_flashapi_p->ExceptionThrow(code, line, file, message);
        return;
    }
    if (file == nullptr) file = "";
    if (message != nullptr)
        plat::dbgprintf("Error at %s line %d: %s\n", file, line, message);
    else
        plat::dbgprintf("Error at %s line %d\n", file, line);
}

// Tries to initialise first when a host is known. If that fails as well, the board error is
// reported before this one.
void ExcErrorMsg(uint32_t code, uint16_t line, const char* file, const char* message) {
    if (LM_Phapi::m_flashapi_p != nullptr && LM_Phapi::m_initialized == 0) LM_Phapi::Initialize();
    LM_Phapi::ExceptionThrow(code, line, file, message);
}

// --- socket fail status -----------------------------------------------------------

void LM_Phapi::SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, unsigned char dut_mask,
                                   unsigned long long value) {
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        if ((dut_mask >> d) & 1) {
            theLM_Phapi.m_skt_fail[d].Op = op;
            theLM_Phapi.m_skt_fail[d].FailAddr = value;
        }
    }
}

// On a bad index the outputs are left as they were.
void LM_Phapi::SocketFailStatusGet(int dut, AlgorithmTypes::DEV_OP_E& op, unsigned long long& value) {
    if (dut < 0) {
        ExcErrorMsg(kErrAssert, __LINE__, kFile, "assert failed: nDUT>=0");
        return;
    }
    if (dut >= MAX_SOCKET_NUM) {
        ExcErrorMsg(kErrAssert, __LINE__, kFile, "assert failed: nDUT<MAX_SOCKET_NUM");
        return;
    }
    op = theLM_Phapi.m_skt_fail[dut].Op;
    value = theLM_Phapi.m_skt_fail[dut].FailAddr;
}

void LM_Phapi::SocketFailStatusClear() {
    for (SocketFailRecord& r : theLM_Phapi.m_skt_fail) r = SocketFailRecord{};
}

// --- allocation tracking -------------------------------------------------------------

void LM_Phapi::AddMallocInfo(void* p, int line, const char* file) {
    if (nMallocInfo == UINT16_MAX) return;
    MallocRecord* grown = new MallocRecord[nMallocInfo + 1u];
    if (nMallocInfo != 0) memcpy(grown, MallocInfo, nMallocInfo * sizeof(MallocRecord));
    MallocRecord& r = grown[nMallocInfo];
    r.p = p;
    r.line = line;
    snprintf(r.file, sizeof r.file, "%s", file != nullptr ? file : "");
    delete[] MallocInfo;
    MallocInfo = grown;
    ++nMallocInfo;
}

void LM_Phapi::RemoveMallocInfo(void* p) {
    for (uint16_t i = 0; i < nMallocInfo; ++i) {
        if (MallocInfo[i].p != p) continue;
        // Closing the gap keeps the order of allocation. The array itself is not shrunk; the next
        // AddMallocInfo allocates one of exact size.
        memmove(&MallocInfo[i], &MallocInfo[i + 1], (nMallocInfo - i - 1u) * sizeof(MallocRecord));
        --nMallocInfo;
        return;
    }
    plat::dbgprintf("DynPtrArray::Remove: element not in list\n");
}

void LM_Phapi::DumpMallocInfo() {
    plat::dbgprintf("DumpMallocInfo:\n");
    for (uint16_t i = 0; i < nMallocInfo; ++i)
        plat::dbgprintf("MALLOC: p=0x%X, %s line %d\n",
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(MallocInfo[i].p)),
                        MallocInfo[i].file, MallocInfo[i].line);
}

// --- C-callable forms ------------------------------------------------------------------

uint16_t ActiveDUTMaskGet() { return LM_Phapi::ActiveDUTMaskGet(); }
uint16_t ActiveSocketMaskGet() { return LM_Phapi::ActiveSocketMaskGet(); }
void ScopePinSet(bool on) { LM_Phapi::ScopePinSet(on); }
plat::BusAddr SingleSktBaseAddrGet() { return LM_Phapi::SingleSktBaseAddrGet(); }
plat::BusAddr GangSktBaseAddrGet() { return LM_Phapi::GangSktBaseAddrGet(); }

int SysEvtChk() {
    if (LM_Phapi::m_initialized == 0) LM_Phapi::Initialize();
    return LM_Phapi::m_flashapi_p != nullptr ? LM_Phapi::m_flashapi_p->SysEvtChk() : 0;
}

// Works on a copy, because fc_printf passes its shared buffer, which could be overwritten during
// posting.
void Post2EvtLog(const char* text) {
    if (text == nullptr) return;
    const std::string copy(text);
    const size_t n = copy.size();
    size_t pos = 0;
    for (;;) {
        // A line feed ends the line, with any carriage returns right before
        // it; text without one ends lines at carriage returns.
        size_t end = copy.find('\n', pos);
        // sep stays on the separator while end moves back over carriage returns, so the search
        // goes on after the whole line end.
        size_t sep = end;
        if (end != std::string::npos) {
            while (end > pos && copy[end - 1] == '\r') --end;
        } else {
            end = sep = copy.find('\r', pos);
        }
        if (end == std::string::npos) {
            PostLine(copy.substr(pos));
            return;
        }
        PostLine(copy.substr(pos, end - pos));
        // Skipping the whole run of separators drops blank lines: "a", CR LF, CR LF, "b" posts
        // just "a" and "b".
        pos = sep + 1;
        while (pos < n && (copy[pos] == '\n' || copy[pos] == '\r')) ++pos;
    }
}

int fc_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return n;
    // vsnprintf returns the length the full text would have had, so longer output is limited to
    // the 999 characters actually in the buffer. That limited length is also the return value.
    const size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
    if (LM_Phapi::m_initialized != 0 && theLM_Phapi.m_dbg_evtlog != 0)
        Post2EvtLog(buf);
    else
        plat::dbgwrite(buf, len);
    return static_cast<int>(len);
}
