// StdNand: the NAND device engine, the module's algorithm object.
//
// Conventions of the engine:
//  - DUT index d (0-3) is bit d of every socket mask and host socket 4 - d.
//  - Blocks are device (physical) blocks unless named logical; a logical
//    block becomes one physical block per DUT through the scheme
//    (BlockNumTranslate).
//  - "Words" are bus words (bytes on an 8-bit bus); page sizes in bytes say
//    so (m_PageTotalBytes).
//  - Failure addresses are block << 12 | page (DeviceAddrCompute).
//  - Every number the target keeps in a 32-bit word is uint32_t here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BadBlockMgr.h"
#include "FlashAlg64.h"
#include "NANDAPI.h"
#include "StdNandParams.h"
#include "dev_types.h"
#include "host_api.h"
#include "reg.h"

// Set once the accelerated streaming mode must not be used; stays set for
// the life of the module.
extern bool bDisable_SV;

// Number of extra ID bytes a job may check.
inline constexpr int kMaxExtraIds = 10;

class StdNand : public FlashAlg64 {
public:
    // Factories: a pool block of this class's size, constructed in place.
    // They answer null when the construction check failed (the failure has
    // been reported through the host-service layer).
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* params,
                              bool use8BitMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                              uint32_t dieStart, uint32_t imageDieStart, uint32_t dieEnd, uint32_t imageDieEnd,
                              uint32_t wholeMax, bool use8BitMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                              NAND_OTP_Info* otp, uint32_t dieStart, uint32_t imageDieStart, uint32_t dieEnd,
                              uint32_t imageDieEnd, uint32_t wholeMax, bool use8BitMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                              NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t dieStart, uint32_t imageDieStart,
                              uint32_t dieEnd, uint32_t imageDieEnd, uint32_t wholeMax, bool use8BitMarking);

    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void*) noexcept {}

    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* params, bool use8BitMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params, uint32_t dieStart,
            uint32_t imageDieStart, uint32_t dieEnd, uint32_t imageDieEnd, uint32_t wholeMax, bool use8BitMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params, NAND_OTP_Info* otp,
            uint32_t dieStart, uint32_t imageDieStart, uint32_t dieEnd, uint32_t imageDieEnd, uint32_t wholeMax,
            bool use8BitMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params, NAND_OTP_Info* otp,
            NandDieInfo* dies, uint32_t dieStart, uint32_t imageDieStart, uint32_t dieEnd, uint32_t imageDieEnd,
            uint32_t wholeMax, bool use8BitMarking);
    ~StdNand() override;

    // --- host operations ---
    void Initialize() override;
    uint32_t AlgoTypeGet() override;
    void PowerUp() override;
    void PowerDown() override;
    int IDCheck() override;
    bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) override;
    int Program(ImagePageInfo& window) override;
    int Verify(ImagePageInfo& window) override;
    int Read(ImagePageInfo& window) override;
    int VerifySecProt() override;
    int ReadSecProt() override;
    int BlankCheck() override;
    int Erase() override;
    int Protect() override;

    // --- engine operations (virtual in the engine's own table) ---
    virtual void SetUpPrePowerUp();
    virtual void SetUpPostPowerUp();
    virtual int ProgStatusCheck();
    virtual int GetProgResult(uint32_t block, uint32_t* phys, uint32_t page);
    using FlashAlg64::EraseBlock;  // the host-facing one-block erase stays visible
    virtual int EraseBlock(uint32_t block, uint32_t* phys, uint32_t* list);
    virtual int ProgramBlock_Std(ImagePageInfo& window, uint32_t block, uint32_t* phys);
    virtual int ProgramBlock_SM(ImagePageInfo& window, uint32_t block, uint32_t* phys);
    virtual int VerifyBlock_Std(ImagePageInfo& window, uint32_t block, uint32_t* phys);
    virtual int VerifyBlock_SM(ImagePageInfo& window, uint32_t block, uint32_t* phys);
    virtual int PreProgVeriBlocks();
    virtual void PreProgVeriBlocksFlagRestore();
    virtual int BlockNumTranslate(uint32_t block, uint32_t* phys, uint32_t* dieBlocks, uint32_t* dies);
    virtual int MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t address, uint16_t data);
    virtual int CheckDieExist(uint32_t die, uint32_t* dies);
    virtual int SwitchToDie(uint32_t die, uint32_t* dies);
    virtual int GetBBMarkPages(int block);
    virtual int GetRealBBMarkPage(int block, int index);

    // --- job set-up ---
    void CtorInit();
    void InitAPIParams(NAND_API_PARMS* parms);

    // --- bus sequences and socket control ---
    static uint32_t DeviceAddrCompute(uint32_t block, uint32_t page) { return (block << 12) | page; }
    static int GetSocketEnumFromWord(uint16_t n) { return n <= 4 ? n : 0; }
    bool SetDutsState(uint32_t mask);
    int BlkAddSet(uint8_t cmd, bool wait, uint32_t block, uint32_t* phys, uint32_t page, uint32_t polls,
                  bool rowOnly);
    int ResetDevice();
    int ResetDie();
    int BusyWait(int polls, AlgorithmTypes::DEV_OP_E op, int address, bool report);
    void DisableAllDutsExcept(int dut, bool* frozen);
    int PageProgramDut(int dut, uint32_t block, uint32_t* phys, int page, uint8_t* data, uint32_t words);
    void CheckImageBadBlkmark(uint32_t words, uint8_t** pages, BadBlockMgr::DATA_MODE_E mode, uint32_t block,
                              uint32_t page, uint16_t* marks);
    void PageProgramGang(uint8_t* data, uint32_t words);

    // --- bad-block detection ---
    int BadBlockMemUpdate(uint8_t* info);
    uint16_t SpecialBBmarkCompare(const uint16_t* codes);
    int IDCheckLoop(int count);
    void AddNewBadBlocksToTable(uint8_t* info);
    bool IsBlockBad(uint32_t dut, uint32_t block);

    // --- program, verify, read, erase, blank check ---
    void WriteNewBadBlocks();
    void FillBadBlock();
    void MarkBadBlock();
    int Program_Std(ImagePageInfo& window);
    int Program_SM(ImagePageInfo& window);
    int Verify_Std(ImagePageInfo& window);
    int Verify_SM(ImagePageInfo& window);
    int BlankCheck_Std();
    int BlankCheck_SM();
    int EraseFullDevice();
    int EraseUsingBBM();
    int CheckBlockFreePages(ImagePageInfo& window, uint32_t block);
    int SkipPageAsFree(uint32_t block, uint32_t page);
    int CheckPageFree(uint8_t* data, uint32_t words, uint32_t block, uint16_t page);
    uint8_t CheckDutlife(BadBlockMgr::DATA_MODE_E mode, uint8_t** data);
    void PageProgramSet(uint8_t** data, uint32_t words);
    int PageVerifyGang(uint32_t block, uint32_t page, uint8_t* data, uint32_t words);
    int PageVerifySet(uint32_t block, uint32_t page, uint8_t** data, uint32_t words);
    uint16_t ProcessVerifyBitFail(uint32_t block, uint32_t page, uint16_t mask, const int* counts);
    void GenerateDevAddr(const uint32_t* phys, uint32_t page, uint32_t* words5);

    // On-chip ECC state of a logical block: 0x0F with "Hardware ECC", OR the
    // scheme's own mask.
    uint8_t QueryExpOnChipECCState(int block);

    // First byte address of sector n; false for a sector the sector table
    // does not list (the chip announces one sector more than it lists).
    bool SectorFirstAddrGet(uint32_t sector, uint32_t* first) const;

    uint32_t NumDies() const { return ((m_devparms_p->DieOptions >> 8) & 0xF) + 1; }

    // --- streaming path (stdnand_sv.cpp) ---
    // Program or verify a window streamed from the host's mass storage.
    int PV_SV(ImagePageInfo& window, AlgorithmTypes::DEV_OP_E op);
    int SV_Seek(uint64_t pos, int& fill, int& required, int& spare, uint32_t& offset);
    int CreatePseudoImagePageInfo(ImagePageInfo& impi, uint32_t block, uint32_t page);
    void DestroyPseudoImagePageInfo(ImagePageInfo& impi);

    // --- one-time-programmable sectors (stdnand_otp.cpp) ---
    // Run after the operation's own work succeeded, when m_pOtpInfo is set.
    virtual int ProgramOTP(ImagePageInfo& window);
    virtual int VerifyOTP(ImagePageInfo& window);
    virtual int BlankCheckOTP();
    virtual int ReadOTP(ImagePageInfo& window);

protected:
    // Raises an error through the host; never returns while a host is
    // registered. Formatted text lives in m_ErrText so it outlives the throw.
    [[noreturn]] void Raise(uint32_t code, uint16_t line, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));
    void Post(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    uint32_t Setting(const char* name, uint32_t def, bool* present = nullptr);
    // Device operations need the job's Initialize (controller object and
    // scheme); before it they raise instead of reaching a null object.
    void RequireInitialized(uint16_t line);

    // Bus primitives on the controller's ports.
    void CeLow();
    void CeHigh();
    void SendCmd(uint8_t cmd);
    void PortWrite(uint16_t v);
    uint16_t PortRead();  // per-DUT mismatch bits, bits 0-3
    void CompareValueSet(uint16_t v);
    void CompareMaskSet(uint16_t v);
    uint16_t CompareMaskGet();
    void AddressCycles(uint32_t column, const uint32_t* rows, bool rowOnly);
    void ReadIdSequence();
    // Compares ID bytes 1 and (when byte 1 matched everywhere) 2 with the chip
    // definition; answers the mismatching DUTs, *value the compared value.
    uint8_t ReadIdBytes(uint16_t* value);
    void PostSocketList(const char* head, uint8_t mask);
    int ReadPageSetup(uint32_t block, uint32_t* phys, uint32_t page);
    int BlockIdRecheck(uint32_t block, bool pageCheck);
    void ScanTable();
    void ScanPageCheck();
    int ScanDefault(uint8_t* info);
    static void Spin(uint32_t passes);
    // Page read into the chips' page registers for verify, read and blank
    // check; answers nonzero when the address phase or the wait failed.
    int ReadPageForCompare(uint32_t block, uint32_t* phys, uint32_t page, bool maskIrq, bool second30);
    void CheckImageMarkPage(uint32_t words, uint8_t** data, BadBlockMgr::DATA_MODE_E mode, uint32_t block,
                            uint32_t page);
    // Die loop of the block routines: runs fn(dieBlocks) on every die that
    // exists and can be selected; stops at the first nonzero answer.
    template <typename Fn>
    int ForEachDie(uint32_t* dies, Fn fn);
    // Builds the one-block work window over a host buffer of `bytes`.
    void WorkWindowInit(ImagePageInfo& w, uint8_t* buf, uint32_t bytes);
    // The page's bus words from a byte buffer, first byte high on a 16-bit bus.
    uint16_t* Words16(const uint8_t* data, uint32_t words);
    void SetBlockAllowance(uint32_t block);
    // Page-list machine reset and set-up for the job's geometry.
    void MachineSetUp();
    // Program and erase status: a DUT matches when it is ready, not write
    // protected and without its failure bit.
    void StatusCompareSet();
    // Status polls after a program (0x70 already sent); answers the DUTs
    // still mismatching after the last poll.
    uint16_t PollProgStatus();
    // The scheme's data of page p of logical block b; answers the DUTs with
    // data (0: none, 0xF: every active one) and freezes the others.
    uint8_t PageDataFetch(ImagePageInfo& window, uint32_t b, uint32_t p, uint32_t& words,
                          BadBlockMgr::DATA_MODE_E& mode, uint8_t** data);
    // Blank check with the scheme's disturb selection: the DUTs the scheme
    // gives page 0 of block b for (0: skip the block), the others frozen.
    uint8_t DisturbSelect(ImagePageInfo& w, uint32_t b);
    // The two-page work window of the disturb selection; null when the scheme
    // does not ask for it (the caller frees the buffer to the host).
    uint8_t* DisturbWindowInit(ImagePageInfo& w);
    // Walks the logical blocks [first, end) the host's list holds (block +
    // offset): an operator stop answers 1, fn's first nonzero answer ends it.
    template <typename Fn>
    int ForEachListedBlock(uint32_t first, uint32_t end, int list, uint32_t offset, Fn fn);
    // Every (DUT, block) of the power-up information, die by die.
    template <typename Fn>
    void ForEachFactoryBad(Fn fn);
    int CollectInterleavedVerify(uint32_t block, int page);
    bool LargePage() const { return (m_devparms_p->Flags & 0x11) != 0; }
    uint32_t BusBytes() const { return m_DataWidth / 8; }

    // The item walk of the OTP routines (window null for the blank check).
    int OtpItemsRun(AlgorithmTypes::DEV_OP_E op, ImagePageInfo* window);
    // First address and length in bus words of a sector in the sector table.
    bool OtpSectorWords(uint32_t sector, uint32_t* first, uint32_t* words) const;

    // Shared by the constructors.
    void ClearEngineState();
    void CopyParams(const StdNandParamsPins* params);
    void CheckSparePin();
    static bool AdapterIsLegacy(uint32_t adapter);

public:
    // Members, in the engine's order.
    BadBlockMgr* m_bb_mgr_p;
    NANDHardwareAPI* m_nandapi_p;
    uint32_t m_AleStyle;
    uint32_t m_DevBlocks;
    uint32_t m_ImageBlocks;
    uint32_t m_BlkBadMax;
    uint64_t m_DieStart, m_ImageDieStart, m_WholeMax, m_DieEnd, m_ImageDieEnd;
    uint64_t m_BlockOffset;
    uint64_t m_SVStreamPos;
    NAND_OTP_Info* m_pOtpInfo;
    uint32_t m_PagesPerBlock;
    uint32_t m_PageWords, m_SpareWords;
    uint32_t m_PageTotalWords;
    uint32_t m_PageTotalBytes;
    uint32_t m_read_timeout;
    uint32_t m_reset_timeout;
    uint32_t m_WaitStates;
    uint32_t m_PageErrAllowance;
    uint32_t m_ErrorBitsPerPage;
    uint32_t m_BlockErrBudget[4];
    PIN_NAME_E m_pinCE, m_pinWE, m_pinRE, m_pinALE, m_pinCLE, m_pinSE;
    const char* m_BBTypeSFName;
    uint16_t m_BBMarkCompMask;
    uint16_t m_ReadyBit;
    uint8_t m_DataWidth;
    uint8_t m_BadBlkmarkOffset;
    uint16_t m_BBMarkMask;
    uint8_t m_VerifyLevelDiv;
    bool m_bUse8BitBadBlockMarking;
    bool m_bLegacyPins;
    bool m_bCheckBBMarkInData;
    bool m_bInitialized;
    bool m_bVerifyAfterProg;
    bool m_bResetBeforeProg, m_bResetBeforeRead;
    bool m_bForceOtpBlankCheck;
    bool m_bReadDone;
    bool m_bStdProgPassDone;
    uint8_t* m_PrimaryBadBlockInfo_p;
    uint8_t* m_SecondaryBadBlockInfo_p;
    plat::Reg16 m_pDutReadReg[4];
    int m_MarkBadResult;
    int* m_pNewBadCount;
    uint32_t** m_pNewBadList;
    uint8_t* m_pMarkPage;
    int m_MarkPageCount;
    uint8_t* m_PrimaryBBCopy_p;
    uint32_t m_FrozenDutMask;
    NandDieInfo* m_pDieInfo;
    uint8_t m_FirstOpFlags;
    int m_BBHandlingType;
    bool m_bFill00InitialBB;
    uint8_t* m_pPageFreeStatus;
    uint16_t* m_pBlockLastFreeSpaceBgnPage;
    bool m_bSkipFreePages, m_bSkipLastFreeSpace;
    uint32_t m_uSdelayBusyPoll;
    int m_BBMarkStyle;
    uint32_t m_BBDetection;
    uint8_t* m_pPreProgFlags;
    bool m_bHardwareEcc;
    bool m_bNoSafetyIdCheck;
    int m_ExtraIdCount;
    uint16_t m_ExtraId[kMaxExtraIds];

    // Bookkeeping of this build.
    uint32_t m_PreProgFlagCount;   // entries of m_pPreProgFlags
    NandDieInfo m_OwnDie;          // the one-die record built without a table
    uint32_t m_SysValue8;          // host system value 8, kept per scan
    int m_BBMarkPagesCount;        // GetBBMarkPages, counted on first use
    int m_MarksFound;              // blocks with marks since the last ID re-check
    bool m_bCtorFailed;            // a construction check failed
    bool m_bSMDirectPages;         // since power-up the page-list program wrote per-socket pages itself
    uint16_t* m_pWords16;          // 16-bit bus: one page of bus words
    uint32_t m_Words16Size;
    char m_ErrText[192];
};

template <typename Fn>
int StdNand::ForEachDie(uint32_t* dies, Fn fn) {
    for (uint32_t die = 0; die < NumDies(); ++die) {
        if (!CheckDieExist(die, dies) || !SwitchToDie(die, dies)) continue;
        if (int r = fn()) return r;
    }
    return 0;
}

template <typename Fn>
int StdNand::ForEachListedBlock(uint32_t first, uint32_t end, int list, uint32_t offset, Fn fn) {
    for (uint32_t b = first; b < end; ++b) {
        if (!m_flashapi_p->BlockUsageFlagGet(list, b + offset)) continue;
        if (m_flashapi_p->SysEvtChk()) return 1;
        uint32_t phys[4], dieBlocks[4], dies[4];
        BlockNumTranslate(b, phys, dieBlocks, dies);
        if (int r = fn(b, phys, dieBlocks, dies)) return r;
    }
    return 0;
}

template <typename Fn>
void StdNand::ForEachFactoryBad(Fn fn) {
    for (uint32_t die = 0; die < NumDies(); ++die) {
        SwitchToDie(die, nullptr);
        for (uint32_t b = m_pDieInfo[die].FirstBlock; b <= m_pDieInfo[die].LastBlock; ++b) {
            if (!m_PrimaryBadBlockInfo_p[b]) continue;
            uint32_t dieBlocks[4];
            BlockNumTranslate(b, nullptr, dieBlocks, nullptr);
            fn(b, dieBlocks);
        }
    }
}
