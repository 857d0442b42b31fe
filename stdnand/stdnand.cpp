// StdNand: construction, job initialisation, destruction.
#include "stdnand.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "LM_Phapi.h"
#include "chip_adapters.h"

// Creates, configures and tears down the NAND engine object. The factories share one template that
// places the object in a pool block, and the constructors clear the state, copy the chip
// parameters and let CtorInit derive mark position and page sizes. Initialize then reads the job's
// settings by name, creates the controller object and after it the bad-block scheme, and only then
// sets the flag that RequireInitialized tests. The module-wide flag defined here is set by
// Initialize for any condition that rules out streaming and is read back by IsSupported.
bool bDisable_SV = false;

namespace {

// Goes out with the line number in each reported error; being static, the pointer stays valid
// inside a HostError after the stack has unwound.
const char kFile[] = "..\\stdnand";

// Special mark list for 16-bit chips with pages below 1024 words when the
// scheme has none: spare word 0 checked as a whole, end code at entry 6
// until "BB: mark position" rebuilds it.
uint16_t default_BBmark_16bitsmallpage[33] = {2, 0, 0, 0, 0, 0, 15};

}  // namespace

// Hands out the live table, not a copy: Initialize rewrites its codes, and every engine object in
// the module shares it.
uint16_t* StdNandDefaultSmallPageMarks() { return default_BBmark_16bitsmallpage; }

// --------------------------------------------------------------------------
// Construction
// --------------------------------------------------------------------------

bool StdNand::AdapterIsLegacy(uint32_t adapter) {
    for (uint32_t a : kLegacyPinAdapters)
        if (a == adapter) return true;
    return false;
}

// Must run after ClearEngineState, which zeroes the block offset and wait states, and before
// CtorInit, which computes page totals from the word counts.
void StdNand::CopyParams(const StdNandParamsPins* p) {
    m_DevBlocks = p->DevBlocks;
    m_ImageBlocks = p->ImageBlocks;
    m_PagesPerBlock = p->PagesPerBlock;
    m_BlkBadMax = p->BlkBadMax;
    m_PageWords = p->PageWords;
    m_SpareWords = p->SpareWords;
    m_AleStyle = p->AleStyle;
    m_read_timeout = p->ReadPollCount;
    m_reset_timeout = p->ResetPollCount;
    m_pinWE = p->PinWE;
    m_pinRE = p->PinRE;
    m_pinALE = p->PinALE;
    m_pinCLE = p->PinCLE;
    m_pinCE = p->PinCE;
    m_pinSE = p->PinSE;
    // Only the pointer is kept, so the name must stay valid until Initialize passes it to the
    // scheme's construction.
    m_BBTypeSFName = p->BBTypeSFName;
    m_BlockOffset = p->BlockOffset;
    m_WaitStates = p->WaitStates;
}

// Clears what every constructor leaves to CtorInit or to later set-up, so no
// member is read before it is written (pool blocks are not cleared).
void StdNand::ClearEngineState() {
    StdNand* e = this;
    // A plain assignment, so this must run before CtorInit ORs the in-pool flag into the same
    // word.
    m_algo_type = AlgorithmTypes::ALGO_TYPE_FLASH64;
    m_api_type = PROG_API_TYPE_FLASH;
    e->m_bb_mgr_p = nullptr;
    e->m_nandapi_p = nullptr;
    e->m_DieStart = e->m_ImageDieStart = e->m_WholeMax = e->m_DieEnd = e->m_ImageDieEnd = 0;
    e->m_BlockOffset = 0;
    // All ones rather than 0, because 0 is itself a valid stream position.
    e->m_SVStreamPos = ~0ull;
    e->m_pOtpInfo = nullptr;
    e->m_WaitStates = 0;
    e->m_ErrorBitsPerPage = 0;
    for (auto& b : e->m_BlockErrBudget) b = ~0u;
    e->m_BBTypeSFName = nullptr;
    e->m_ReadyBit = 0x40;
    e->m_BBMarkMask = 0;
    e->m_VerifyLevelDiv = 1;
    e->m_bLegacyPins = false;
    e->m_bCheckBBMarkInData = true;
    e->m_bInitialized = false;
    e->m_bVerifyAfterProg = false;
    e->m_bForceOtpBlankCheck = false;
    e->m_bStdProgPassDone = false;
    e->m_MarkBadResult = 2;
    e->m_pNewBadCount = nullptr;
    e->m_pNewBadList = nullptr;
    e->m_pMarkPage = nullptr;
    e->m_MarkPageCount = 0;
    e->m_FrozenDutMask = 0;
    e->m_pDieInfo = nullptr;
    e->m_FirstOpFlags = 0;
    e->m_bSkipFreePages = e->m_bSkipLastFreeSpace = false;
    e->m_bHardwareEcc = false;
    e->m_PreProgFlagCount = 0;
    e->m_OwnDie = {};
    e->m_SysValue8 = 0;
    // -1 stands for "not counted yet"; 0 could be mistaken for a real count.
    e->m_BBMarkPagesCount = -1;
    e->m_MarksFound = 0;
    e->m_bSMDirectPages = false;
    e->m_pWords16 = nullptr;
    e->m_Words16Size = 0;
    e->m_bCtorFailed = false;
    e->m_ErrText[0] = 0;
}

// Needs the pins already copied, so the constructor calls it last. Other adapters pass whatever
// their spare-enable pin is.
void StdNand::CheckSparePin() {
    if (m_devparms_p->AdapterNo == kAdapterNeedsSpareEnable169 && m_pinSE != kPinSpareEnable169) {
        // Set before the report, so that Build still sees the failure and answers null if
        // ExceptionThrow returns.
        m_bCtorFailed = true;
        LM_Phapi::ExceptionThrow(552, __LINE__, kFile, "m_pinSE must be A9 on adapter W317");
    }
}

// Takes parameters that carry no pins. It widens them to the pin-carrying form with zeroes, and
// the real pin codes are filled in only for a legacy adapter; on any other adapter construction
// fails. Die bounds keep the 0 that ClearEngineState gave them.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* p, bool use8BitMarking)
    : FlashAlg64(parms, pins, sectors) {
    ClearEngineState();
    StdNandParamsPins full{};
    full.DevBlocks = p->DevBlocks;
    full.ImageBlocks = p->ImageBlocks;
    full.PagesPerBlock = p->PagesPerBlock;
    full.BlkBadMax = p->BlkBadMax;
    full.PageWords = p->PageWords;
    full.SpareWords = p->SpareWords;
    full.AleStyle = p->AleStyle;
    full.ReadPollCount = p->ReadPollCount;
    full.ResetPollCount = p->ResetPollCount;
    full.PinCE = 8;
    CopyParams(&full);
    // Has to precede CtorInit, which chooses the mark offset by this flag.
    m_bUse8BitBadBlockMarking = use8BitMarking;
    m_DataWidth = parms->DataWidth;
    CtorInit();
    // CtorInit has just worked this flag out from the adapter number. The fixed codes replace the
    // zero pins copied from the widened parameters.
    if (m_bLegacyPins) {
        m_pinWE = 0xA6;
        m_pinRE = 0xA7;
        m_pinALE = 0xA5;
        m_pinCLE = 0xA4;
        m_pinSE = 0xA9;
    } else {
        m_bCtorFailed = true;
        LM_Phapi::ExceptionThrow(552, __LINE__, kFile, "Obsolete ctor used; please use Parameterset with Pins");
    }
}

// Delegates with null OTP and die tables, so the set-up order exists in one body only. Without a
// die table, Initialize accepts a single-die chip only.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* p, uint32_t dieStart,
                 uint32_t imageDieStart, uint32_t dieEnd, uint32_t imageDieEnd, uint32_t wholeMax,
                 bool use8BitMarking)
    : StdNand(parms, pins, sectors, p, nullptr, nullptr, dieStart, imageDieStart, dieEnd, imageDieEnd, wholeMax,
              use8BitMarking) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* p, NAND_OTP_Info* otp,
                 uint32_t dieStart, uint32_t imageDieStart, uint32_t dieEnd, uint32_t imageDieEnd, uint32_t wholeMax,
                 bool use8BitMarking)
    : StdNand(parms, pins, sectors, p, otp, nullptr, dieStart, imageDieStart, dieEnd, imageDieEnd, wholeMax,
              use8BitMarking) {}

// The constructor the other pin-carrying forms end in. The OTP and die tables are stored as bare
// pointers and not freed by the destructor, so the caller must keep them alive as long as the
// engine.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* p, NAND_OTP_Info* otp,
                 NandDieInfo* dies, uint32_t dieStart, uint32_t imageDieStart, uint32_t dieEnd,
                 uint32_t imageDieEnd, uint32_t wholeMax, bool use8BitMarking)
    : FlashAlg64(parms, pins, sectors) {
    ClearEngineState();
    CopyParams(p);
    m_DieStart = dieStart;
    m_ImageDieStart = imageDieStart;
    m_DieEnd = dieEnd;
    m_ImageDieEnd = imageDieEnd;
    m_WholeMax = wholeMax;
    m_bUse8BitBadBlockMarking = use8BitMarking;
    m_DataWidth = parms->DataWidth;
    CtorInit();
    m_pOtpInfo = otp;
    m_pDieInfo = dies;
    CheckSparePin();
}

// Common second half of construction. It reads the device parameters, the page geometry and the
// 8-bit marking flag, so those must be in place first. It also allocates, which is why a failed
// construction still needs the destructor.
void StdNand::CtorInit() {
    plat::dbgprintf("StdNand CtorInit\n");
    m_algo_type |= AlgorithmTypes::ALGO_TYPE_IN_POOL;

    m_BBHandlingType = 0;
    m_bFill00InitialBB = false;
    m_pPageFreeStatus = nullptr;
    m_pBlockLastFreeSpaceBgnPage = nullptr;
    m_BBMarkStyle = 0;
    m_BBDetection = 0;
    m_pPreProgFlags = nullptr;
    m_bNoSafetyIdCheck = false;

    const bool bus8 = m_devparms_p->DataWidth == 8;
    const uint32_t cfg = m_devparms_p->BBMarkCfg;
    // Bit 15 says the chip definition gives its own mark offset in the low byte, overriding the
    // bus-width defaults below. For example 0x8005 gives offset 5, with compare mask 0xFF00 on an
    // 8-bit bus and 0 on a 16-bit one.
    if (cfg & 0x8000) {
        m_BadBlkmarkOffset = static_cast<uint8_t>(cfg & 0xFF);
        m_BBMarkCompMask = bus8 ? 0xFF00 : 0;
    } else if (bus8) {
        m_BadBlkmarkOffset = 5;
        m_BBMarkCompMask = 0xFF00;
    } else if (m_bUse8BitBadBlockMarking) {
        m_BadBlkmarkOffset = 2;
        m_BBMarkCompMask = 0;
    } else {
        m_BadBlkmarkOffset = 0;
        m_BBMarkCompMask = 0;
    }

    m_bResetBeforeProg = (m_devparms_p->Flags2 & 0x1) != 0;
    m_bResetBeforeRead = (m_devparms_p->Flags2 & 0x4) != 0;
    m_bLegacyPins = AdapterIsLegacy(m_devparms_p->AdapterNo);

    m_PrimaryBadBlockInfo_p = nullptr;
    m_SecondaryBadBlockInfo_p = nullptr;
    m_PageErrAllowance = 0;
    m_ErrorBitsPerPage = 0;
    // The trailing parentheses zero the arrays: one count of 0 and one null list for each of the
    // four DUTs.
    m_pNewBadCount = new int[4]();
    m_pNewBadList = new uint32_t*[4]();

    // Words follow the bus width. A page of 1024 + 32 words on a 16-bit bus gives 1056 words and
    // 2112 bytes; 2048 + 64 words on an 8-bit bus gives 2112 of both.
    m_PageTotalWords = m_PageWords + m_SpareWords;
    m_PageTotalBytes = m_PageTotalWords * (m_devparms_p->DataWidth / 8);

    m_bReadDone = false;
    m_PrimaryBBCopy_p = nullptr;
    m_uSdelayBusyPoll = 0;
    m_ExtraIdCount = 0;
}

// The argument list selects the constructor. Failure travels through m_bCtorFailed, because a
// constructor has no return value and the report to the host may come back.
template <typename... A>
static StdNand* Build(A... args) {
    void* block = LM_Phapi::AlignedBufGet(sizeof(StdNand));
    if (!block) return nullptr;
    StdNand* e = new (block) StdNand(args...);
    if (e->m_bCtorFailed) {
        // Run by hand because the object sits in a pool block and the class's operator delete does
        // nothing. It frees the arrays from CtorInit and must come before the block is given back.
        // No controller or scheme exists yet, so this block is still the pool's top one.
        e->~StdNand();
        LM_Phapi::AlignedBufFree(block);
        return nullptr;
    }
    return e;
}

// Ends in the constructor without pins, so it can succeed only on an adapter in the legacy list.
StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* params,
                            bool use8BitMarking) {
    return Build(parms, pins, sectors, params, use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            uint32_t dieStart, uint32_t imageDieStart, uint32_t dieEnd, uint32_t imageDieEnd,
                            uint32_t wholeMax, bool use8BitMarking) {
    return Build(parms, pins, sectors, params, dieStart, imageDieStart, dieEnd, imageDieEnd, wholeMax,
                 use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, uint32_t dieStart, uint32_t imageDieStart, uint32_t dieEnd,
                            uint32_t imageDieEnd, uint32_t wholeMax, bool use8BitMarking) {
    return Build(parms, pins, sectors, params, otp, dieStart, imageDieStart, dieEnd, imageDieEnd, wholeMax,
                 use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t dieStart, uint32_t imageDieStart,
                            uint32_t dieEnd, uint32_t imageDieEnd, uint32_t wholeMax, bool use8BitMarking) {
    return Build(parms, pins, sectors, params, otp, dies, dieStart, imageDieStart, dieEnd, imageDieEnd, wholeMax,
                 use8BitMarking);
}

// Initialize takes the controller object from the pool before the scheme;
// the pool frees its top block whatever pointer it is given, so releasing the
// two together (controller first, as the controller's defaults must be
// restored while the scheme still exists) returns both blocks.
StdNand::~StdNand() {
    plat::dbgprintf("StdNand dtor\n");
    if (m_nandapi_p) NANDHardwareAPI::DeleteObj(m_nandapi_p);
    m_nandapi_p = nullptr;
    if (m_bb_mgr_p) BadBlockMgr::DeleteObj(m_bb_mgr_p);
    m_bb_mgr_p = nullptr;
    // The buffers in this list came from the host's allocator and must go back to it, whereas the
    // arrays further down came from new[]. The two groups must not be mixed.
    FlashProgAPI* host = m_flashapi_p;
    void* hostBlocks[] = {m_PrimaryBadBlockInfo_p, m_SecondaryBadBlockInfo_p, m_pMarkPage,
                          m_pPageFreeStatus,      m_pBlockLastFreeSpaceBgnPage, m_pPreProgFlags};
    for (void* b : hostBlocks)
        if (b && host) host->HostMemoryFree(b);
    delete[] m_pNewBadCount;
    delete[] m_pNewBadList;
    delete[] m_PrimaryBBCopy_p;
    delete[] m_pWords16;
    // Dropped, not freed: the OTP table belongs to the caller.
    m_pOtpInfo = nullptr;
}

// --------------------------------------------------------------------------
// Helpers
// --------------------------------------------------------------------------

void StdNand::Raise(uint32_t code, uint16_t line, const char* fmt, ...) {
    // A null format yields a null message, so the error then carries only its code, line and file
    // tag.
    const char* msg = nullptr;
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        // Longer text is cut to the buffer: 191 characters and the terminator. Each call
        // overwrites the text of the one before.
        vsnprintf(m_ErrText, sizeof m_ErrText, fmt, ap);
        va_end(ap);
        msg = m_ErrText;
    }
    LM_Phapi::ExceptionThrow(code, line, kFile, msg);
    // No host registered: the layer has printed the error; unwind all the same.
    throw HostError{code, line, kFile, msg};
}

// Formats into a local buffer; an entry longer than 255 characters is cut.
void StdNand::Post(const char* fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    m_flashapi_p->Post2EvtLog(text);
}

// Answers the default whenever the host does not know the name, even if the call touched v. Pass
// `present` when a missing setting must be told apart from one that happens to equal the default.
uint32_t StdNand::Setting(const char* name, uint32_t def, bool* present) {
    uint32_t v = def;
    const bool found = m_flashapi_p->SFValueGet(name, &v) != 0;
    if (present) *present = found;
    return found ? v : def;
}

// The caller passes its own line, so the error points at the operation that was called too early.
void StdNand::RequireInitialized(uint16_t line) {
    if (!m_bInitialized || !m_nandapi_p || !m_bb_mgr_p) Raise(552, line, "Device operation before Initialize");
}

// On false, *first is left unwritten, so callers must test the answer before using it.
bool StdNand::SectorFirstAddrGet(uint32_t sector, uint32_t* first) const {
    // The table holds one entry per device block; the chip announces one more.
    if (!m_devsectors_p || sector >= m_DevBlocks || sector >= m_devparms_p->NumSectors) return false;
    *first = m_devsectors_p[sector].FirstAddr;
    return true;
}

// Fills the controller's view of the chip from the current members; the busy-poll delay must
// therefore be computed before this runs.
void StdNand::InitAPIParams(NAND_API_PARMS* p) {
    std::memset(p, 0, sizeof *p);
    // Guards the index into the eight-entry table below. Style 1 gives 4 address cycles and style
    // 3 gives 5.
    if (m_AleStyle > 7) Raise(552, __LINE__, "m_AleStyle invalid");
    static constexpr uint32_t kCycles[8] = {3, 4, 4, 5, 4, 5, 5, 5};
    // Counted in bus words including the spare area, not in bytes.
    p->PageSize = m_PageWords + m_SpareWords;
    p->NumAddrBytes = kCycles[m_AleStyle];
    p->DataWidth = m_DataWidth;
    p->WaitStates = m_WaitStates;
    p->TwoByteReadCmd = (m_devparms_p->Flags & 0x11) ? 1 : 0;
    p->uSdelayBusyPoll = m_uSdelayBusyPoll;
}

void StdNand::MachineSetUp() {
    if (!m_nandapi_p->SpeedUpInstalled()) return;
    NAND_API_PARMS ap;
    InitAPIParams(&ap);
    // Defaults go first; the other way round, the reset could undo the geometry just loaded.
    m_nandapi_p->SetFPGADefaults();
    m_nandapi_p->SM_InitNandParameters(&ap);
}

// Only the low 16 bits are reported; anything ORed in above them stays internal.
uint32_t StdNand::AlgoTypeGet() { return m_algo_type & 0xFFFF; }

bool StdNand::IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {
    // Cleared before the query is looked at, so a caller never reads a stale pointer, whatever the
    // answer.
    if (out) *out = nullptr;
    if (query == AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING) return true;
    if (query == AlgorithmTypes::ALG_SUPPORT_SV_MODE) {
        // The controller object first exists in Initialize, so the streaming query raises if it is
        // asked earlier.
        if (!m_nandapi_p) Raise(552, __LINE__, nullptr);
        return m_nandapi_p->IsSVSupported() && !bDisable_SV;
    }
    return false;
}

uint8_t StdNand::QueryExpOnChipECCState(int block) {
    // Bits 0-3 are the DUTs, so the hardware setting marks all four while the scheme may add
    // single ones. The scheme must exist.
    return static_cast<uint8_t>((m_bHardwareEcc ? 0x0F : 0) | m_bb_mgr_p->QueryExpOnChipECCState(block));
}

// --------------------------------------------------------------------------
// Initialize
// --------------------------------------------------------------------------

void StdNand::Initialize() {
    FlashProgAPI* host = m_flashapi_p;
    plat::dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);

    // The null tests here and below let Initialize run again on the same object and reuse its
    // buffers. This one holds one byte per device block.
    if (!m_PrimaryBadBlockInfo_p) {
        m_PrimaryBadBlockInfo_p = static_cast<uint8_t*>(host->HostMemoryAlloc(m_DevBlocks));
        if (!m_PrimaryBadBlockInfo_p) Raise(553, __LINE__, "No enough memory m_PrimaryBadBlockInfo_p");
    }
    if (!m_SecondaryBadBlockInfo_p) {
        m_SecondaryBadBlockInfo_p = static_cast<uint8_t*>(host->HostMemoryAlloc(m_DevBlocks));
        if (!m_SecondaryBadBlockInfo_p) Raise(553, __LINE__, "No enough memory m_SecondaryBadBlockInfo_p");
    }

    PTAlgorithm::Initialize();

    // Taken before the scheme, since the destructor's release order depends on it. An existing
    // object is kept but initialised again.
    if (!m_nandapi_p) m_nandapi_p = NANDHardwareAPI::CreateObj();
    if (m_nandapi_p->Initialize(host, m_bLegacyPins) != 0) Raise(552, __LINE__, "NandAPI initialize failed");

    bool have = false;
    uint32_t v = Setting("BB: max allowed", 0, &have);
    // A limit at or above the block count is ignored without a message and the chip's own value
    // stays. This must happen before the scheme is built, as the scheme receives the limit.
    if (have && v < m_DevBlocks) m_BlkBadMax = v;

    v = Setting("BB: mark position", 0, &have);
    const bool smallPage16 = m_DataWidth > 8 && m_PageWords < 1024;
    // The position is a word index into the spare area; one outside it leaves the offset from
    // CtorInit in force.
    if (have && v < m_SpareWords) {
        m_BadBlkmarkOffset = static_cast<uint8_t>(v);
        if (smallPage16) {
            // Rebuilds the list around the one chosen word. Position 5 leaves code 2 in entry 5,
            // zeroes in the other word entries and the end code in entry 32.
            for (int i = 0; i < 32; ++i) default_BBmark_16bitsmallpage[i] = 0;
            default_BBmark_16bitsmallpage[32] = 15;
            // Mend: the list has 32 word entries; a position past them is not
            // written outside the list.
            if ((v & 0xFF) < 32) default_BBmark_16bitsmallpage[v & 0xFF] = 2;
        }
    }

    // Starts again from the construction value, so a mask from an earlier Initialize does not
    // linger.
    m_BBMarkMask = m_BBMarkCompMask;
    v = Setting("BB: mark mask", 0xFFFF, &have);
    // 0xFFFF counts as no setting. The mask applies only on buses wider than 8 bits and without
    // 8-bit marking.
    if (have && v != 0xFFFF && m_DataWidth > 8 && !m_bUse8BitBadBlockMarking) {
        m_BBMarkMask = static_cast<uint16_t>(v);
        if (smallPage16) {
            // Recode the list's "all" (2, 4, 6) and "any" (1, 3, 5) codes to the
            // kind the new mask selects.
            int all = 0, any = 0;
            // With mask 0xFF00, for example, code 2 becomes 4 and code 1 becomes 3. A mask other
            // than these three leaves both at 0 and the list unchanged.
            if (m_BBMarkMask == 0) all = 2, any = 1;
            else if (m_BBMarkMask == 0xFF00) all = 4, any = 3;
            else if (m_BBMarkMask == 0x00FF) all = 6, any = 5;
            if (all) {
                for (int i = 0; i < 32; ++i) {
                    uint16_t& c = default_BBmark_16bitsmallpage[i];
                    // All six codes are accepted, not just 1 and 2, because the shared list may
                    // already have been recoded by an earlier run. Zeroes and the end code 15 pass
                    // through untouched.
                    if (c == 2 || c == 4 || c == 6) c = static_cast<uint16_t>(all);
                    else if (c == 1 || c == 3 || c == 5) c = static_cast<uint16_t>(any);
                }
            }
        }
    }
    plat::dbgprintf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n", (int)m_BlkBadMax,
                    (int)m_BadBlkmarkOffset, (unsigned)m_BBMarkCompMask);

    const uint32_t n = (m_devparms_p->Flags2 >> 8) & 0xF;
    // The four-bit field grows the delay exponentially: 1 gives 50 us, 3 gives 350 us, 15 gives
    // 1638350 us, and 0 turns it off. It has to be known before MachineSetUp copies it into the
    // controller parameters.
    m_uSdelayBusyPoll = n ? 50u * (1u << n) - 50u : 0;
    plat::dbgprintf("m_uSdelayBusyPoll = #%d(uS)\n", (int)m_uSdelayBusyPoll);

    MachineSetUp();
    m_nandapi_p->InitPins(m_pinCE, m_pinWE, m_pinRE, m_pinALE, m_pinCLE);

    BadBlockMgr::GetAllBBSchemes();

    // Built once per object. A later Initialize keeps the existing scheme, including the bad-block
    // limit it was given here.
    if (!m_bb_mgr_p) {
        BadBlockMgr::BB_SCHEME_PARAMS sp{};
        sp.dev_blocks = m_DevBlocks;
        sp.image_blocks = m_ImageBlocks;
        sp.pages_per_block = m_PagesPerBlock;
        sp.blk_bad_max = m_BlkBadMax;
        sp.page_words = m_PageWords;
        sp.spare_words = m_SpareWords;
        sp.flashapi_p = host;
        sp.data_width = m_devparms_p->DataWidth;
        // The narrowing casts lose nothing, since the constructors received these bounds as 32-bit
        // values.
        sp.die_start = static_cast<uint32_t>(m_DieStart);
        sp.image_die_start = static_cast<uint32_t>(m_ImageDieStart);
        sp.die_end = static_cast<uint32_t>(m_DieEnd);
        sp.image_die_end = static_cast<uint32_t>(m_ImageDieEnd);
        sp.whole_max = static_cast<uint32_t>(m_WholeMax);
        m_bb_mgr_p = BadBlockMgr::Construct(&sp, m_BBTypeSFName);
        if (m_bb_mgr_p) {
            // A nonzero offset from the scheme overrides both the chip default and "BB: mark
            // position". 0 means the scheme has no preference.
            if (uint32_t off = m_bb_mgr_p->GetBadBlockMarkOffset()) m_BadBlkmarkOffset = static_cast<uint8_t>(off);
            m_bb_mgr_p->Initialize();
            m_bb_mgr_p->NewImageDataNotify();
            m_bInitialized = true;
        }
    }
    // Catches a scheme that could not be constructed, as the flag is set only once one exists.
    if (!m_bInitialized) Raise(553, __LINE__, "Initialization failed");

    (void)host->JobStringGet(19);

    m_bCheckBBMarkInData = true;
    // The setting is read before `have` is tested, and && guarantees that order.
    if (Setting("Check BB Marker In DataFile", 1, &have) == 0 && have) m_bCheckBBMarkInData = false;

    m_PageErrAllowance = m_ErrorBitsPerPage = 0;
    v = Setting("Error bits allowed in one page", 0, &have);
    if (have) {
        m_PageErrAllowance = m_ErrorBitsPerPage = v;
        Post("Error bits allowed in one page=%d", (int)v);
        // Checked after posting, so the event log shows the rejected value.
        if (v > 16) Raise(553, __LINE__, "Error bits allowed in one page exceeds maximum of 16");
    }

    m_bForceOtpBlankCheck = Setting("Force OTP Blank Check", 0) != 0;
    if (m_bForceOtpBlankCheck) plat::dbgprintf("Force OTP Blank Check Enabled \n");

    m_BBHandlingType = static_cast<int>(Setting("Bad block handling type", 1));
    if (m_BBHandlingType == 0)
        plat::dbgprintf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");

    m_bFill00InitialBB = false;
    if (Setting("Fill00 to Initial BB", 0) != 0) {
        // Tested before the flag is set, so any other job type ends here with the option still
        // off.
        if (host->JobTypeGet() != 1) Raise(553, __LINE__, "\"Fill00 to Initial BB\" can only be used in Program Job");
        m_bFill00InitialBB = true;
        plat::dbgprintf("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
    }

    // Host registers 13 to 16 give the read ports of DUT 0 to 3.
    for (int d = 0; d < 4; ++d) m_pDutReadReg[d] = plat::Reg16(host->RegisterAddrGet(13 + d));

    m_ReadyBit = 0x40;
    // Bit 23 says that bits 20-22 hold the number of the ready bit. Flags of 0xD00000 give bit 5,
    // so the mask becomes 0x20 instead of the usual 0x40.
    if (m_devparms_p->Flags & 0x800000) {
        m_ReadyBit = static_cast<uint16_t>(1u << ((m_devparms_p->Flags >> 20) & 7));
        plat::dbgprintf("Ready Bit status is 0x%X\n", (unsigned)m_ReadyBit);
    }

    static const char kVerifyAfterProg[] = "Verify After Programming";
    v = Setting(kVerifyAfterProg, 0, &have);
    if (have) {
        Post("%s=%d", kVerifyAfterProg, (int)v);
        if (v > 1) Raise(553, __LINE__, "Unexpected setting for %s", kVerifyAfterProg);
        m_bVerifyAfterProg = v == 1;
    }

    static const char kVerifyLevel[] = "Verify Level";
    m_VerifyLevelDiv = 1;
    v = Setting(kVerifyLevel, 0, &have);
    if (have) {
        Post("%s=%d", kVerifyLevel, (int)v);
        // Turns a percentage into a divisor, 100 / v: 25 becomes 4. Only these four levels are
        // accepted; a present setting of 0 raises, while a missing one keeps the full level.
        switch (v) {
            case 10: m_VerifyLevelDiv = 10; break;
            case 25: m_VerifyLevelDiv = 4; break;
            case 50: m_VerifyLevelDiv = 2; break;
            case 100: m_VerifyLevelDiv = 1; break;
            default: Raise(553, __LINE__, "Unexpected setting for %s", kVerifyLevel);
        }
    }

    if (!m_pMarkPage) {
        m_pMarkPage = static_cast<uint8_t*>(host->HostMemoryAlloc(m_PageTotalBytes));
        // Mend: the mark page is written later; a refused allocation is an error
        // now rather than a write through null then.
        if (!m_pMarkPage) Raise(553, __LINE__, "No enough memory m_pMarkPage");
    }
    // 0xFF is the erased state of NAND, so bytes left at this value program nothing. Refilled on
    // every run because the buffer is reused.
    std::memset(m_pMarkPage, 0xFF, m_PageTotalBytes);

    m_bSkipFreePages = Setting("Skip Free Pages", 0) != 0;
    m_bSkipLastFreeSpace = Setting("Skip Last Free Space", 0) != 0;
    if (m_bSkipFreePages)
        plat::dbgprintf("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
    if (m_bSkipLastFreeSpace)
        plat::dbgprintf(
            "Within a block, The last Free spaces which all pages are filled with all 0xFF will skip programming\n");
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
        // One bit per page: 1024 image blocks of 64 pages need 65536 bits, or 8192 bytes.
        const uint32_t mapBytes = m_ImageBlocks * m_PagesPerBlock / 8;
        if (!m_pPageFreeStatus) {
            m_pPageFreeStatus = static_cast<uint8_t*>(host->HostMemoryAlloc(mapBytes));
            if (!m_pPageFreeStatus) Raise(553, __LINE__, "No enough space for m_pPageFreeStatus");
        }
        if (!m_pBlockLastFreeSpaceBgnPage) {
            m_pBlockLastFreeSpaceBgnPage = static_cast<uint16_t*>(host->HostMemoryAlloc(m_ImageBlocks * 2));
            if (!m_pBlockLastFreeSpaceBgnPage) Raise(553, __LINE__, "No enough space for m_pBlockLastFreeSpaceBgnPage");
        }
        std::memset(m_pPageFreeStatus, 0, mapBytes);
        // Two bytes per block; each block starts at 0xFFFF, so no free tail is recorded until a
        // check finds one.
        std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, m_ImageBlocks * 2);
    }

    m_BBMarkStyle = 0;
    m_BBDetection = 0;
    v = Setting("bad block detection", 0);
    // Any nonzero value switches to the scheme's marks; the style itself comes from the scheme,
    // not from the number set.
    if (v != 0) {
        m_BBDetection = v;
        m_BBMarkStyle = m_bb_mgr_p->BB_QueryStyle();
        Post("WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n");
        Post("Please NOT put on programmed chips and blank chips together!\n");
        switch (m_BBMarkStyle) {
            case 0: Post("BBM Use BBMARK_DEFAULT BB mark style\n"); break;
            case 1: Post("BBM Use BBMARK_PAGECHECK BB mark style\n"); break;
            case 2: Post("BBM Use BBMARK_TABLE BB mark style\n"); break;
            default: Raise(553, __LINE__, "Error: Unknown BB MARK STYLE");
        }
    }

    const uint32_t dies = NumDies();
    // Several dies need a table from the caller. For one die a record is built inside the object,
    // covering block 0 to the last block inclusive, and it is kept on later runs.
    if (!m_pDieInfo) {
        if (dies > 1) Raise(553, __LINE__, "Error: No die info while die numbers > 1");
        m_OwnDie = {static_cast<uint16_t>(m_devparms_p->DeviceId), m_pinCE, 0, m_DevBlocks - 1};
        m_pDieInfo = &m_OwnDie;
    }

    plat::dbgprintf("bad block detection is #%d\n", (int)m_BBDetection);
    plat::dbgprintf("StdNand::Initialize DieNumber = #%d\n", (int)dies);
    if (m_devparms_p->DieOptions & 0x1000) plat::dbgprintf("SUBTRACT_STARTBLK for die block translate = true\n");
    if (m_devparms_p->DieOptions & 0x4) plat::dbgprintf("Force VX2 to use std mode\n");
    if (m_PageTotalBytes % 4) plat::dbgprintf("Warnning, pagesize = #%dB not 4bytes aligned!\n", (int)m_PageTotalBytes);
    if (m_bb_mgr_p->BBMDisturbBlankCheck())
        plat::dbgprintf(
            "BBMDisturbBlankCheck return true, Please note it might not work properly while multi-die "
            "supportted!\n");

    const int pre = m_bb_mgr_p->GetNumBlocksPreProg();
    if (pre > 0) {
        // Released and taken anew rather than reused, because the scheme's count may differ from
        // the last run. The entry count is zeroed meanwhile so it never describes a buffer that is
        // gone.
        if (m_pPreProgFlags) host->HostMemoryFree(m_pPreProgFlags);
        m_PreProgFlagCount = 0;
        m_pPreProgFlags = static_cast<uint8_t*>(host->HostMemoryAlloc(static_cast<uint32_t>(pre) + 5));
        if (!m_pPreProgFlags) Raise(553, __LINE__, "No enough memory m_pPreProgFlags");
        m_PreProgFlagCount = static_cast<uint32_t>(pre) + 5;
        std::memset(m_pPreProgFlags, 0, m_PreProgFlagCount);
        plat::dbgprintf("#%d blocks needs to be pre-programmed!\n", pre);
    }

    // Tells the operator how to read DeviceAddrCompute's result: block 5, page 3 appears as
    // 0x5003.
    Post("While an addressed error report, The address is formatted as:\n");
    Post("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");

    m_bNoSafetyIdCheck = false;
    if (Setting("forcely close safety ID check", 0) != 0) {
        m_bNoSafetyIdCheck = true;
        Post("safety ID check(what is designed to make sure the chip is properly working while detect BB) had been "
             "forcely closed, NOT recommend!\n");
    }

    // Only the exact value 1 enables it. It must be set before the block loop below, which reads
    // it through QueryExpOnChipECCState.
    m_bHardwareEcc = Setting("Hardware ECC", 0) == 1;

    if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
        bDisable_SV = true;
        Post("Disable SV as Skip Free Pages enabled.\n");
    }
    const uint32_t progBlocks = m_bb_mgr_p->NumBlocksProgGet();
    for (uint32_t b = 0; b < progBlocks; ++b) {
        // The host's list is indexed with the block offset added, the scheme without it. One used
        // block with on-chip ECC is enough to rule out streaming, hence the break.
        if (host->BlockUsageFlagGet(1, b + static_cast<uint32_t>(m_BlockOffset)) &&
            QueryExpOnChipECCState(static_cast<int>(b)) != 0) {
            bDisable_SV = true;
            Post("Disable SV as On-Chip ECC enabled.\n");
            break;
        }
    }
    if (dies > 1) {
        bDisable_SV = true;
        Post("Disable SV as Multi-Dies not supported yet\n");
    }
    if (Setting("Disable Skyvane", 0) != 0) {
        bDisable_SV = true;
        Post("Disable SV as special feature disabled it\n");
    }
    if (!bDisable_SV) {
        Post("WARNNING: Skyvane can't fully support checking BB mark within data file\n");
        Post("Skyvane can be disabled via speical feature [Disable Skyvane]\n");
    }

    m_ExtraIdCount = 0;
    v = Setting("extra ID: check extra IDs", 0, &have);
    // A count outside 1 to 10 is ignored and no extra IDs are checked, which keeps the writes
    // below inside m_ExtraId.
    if (have && v >= 1 && v <= static_cast<uint32_t>(kMaxExtraIds)) m_ExtraIdCount = static_cast<int>(v);
    // Room for the worst case: a 21-character head plus ten entries of 7 characters, such as
    // _0xFFFF, makes 91 of 112 bytes, so len stays inside the buffer.
    char line[32 + kMaxExtraIds * 8];
    int len = std::snprintf(line, sizeof line, "check #%d extra IDs: ", m_ExtraIdCount);
    for (int i = 0; i < m_ExtraIdCount; ++i) {
        char name[48];
        // The name is a lookup key, numbered from 1 and with a fixed "th", so the first is "extra
        // ID: 1th ID value". Correcting the grammar would break the lookup.
        std::snprintf(name, sizeof name, "extra ID: %dth ID value", i + 1);
        // A missing value becomes 0xFFFF, and a larger one is cut to its low 16 bits.
        m_ExtraId[i] = static_cast<uint16_t>(Setting(name, 0xFFFF));
        len += std::snprintf(line + len, sizeof line - len, "_0x%X", (unsigned)m_ExtraId[i]);
    }
    if (m_ExtraIdCount > 0) host->Post2EvtLog(line);
}
