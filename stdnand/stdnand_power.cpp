// StdNand: power-up, ID check, power-down.
#include <cstring>
#include <new>

#include "LM_Phapi.h"
#include "chip_adapters.h"
#include "stdnand.h"

// Takes the sockets from unpowered to ready for a job and back again. Power-up clears the state of
// the last run, raises the supplies, then resets the chips, checks their ID and reads the bad
// block marks into the primary table. New bad blocks named by the manager join that table before
// it is reported. Power-down reads the marks again into the secondary table and compares the two
// before it clears them and drops the supplies. It also frees the saved table copy, so two
// power-ups need a power-down between them.
void StdNand::PowerUp() {
    plat::dbgprintf("StdNand::PowerUp\n");
    RequireInitialized(__LINE__);
    SetUpPrePowerUp();
    FlashProgAPI* host = m_flashapi_p;
    if (m_devparms_p->DieOptions & 0x80000000u) {
        host->Supply3Set(m_devparms_p->Supply3, 0);
        host->Supply1Set(m_devparms_p->Supply1, 0);
    } else {
        host->Supply1Set(m_devparms_p->Supply1, 0);
        host->Supply3Set(m_devparms_p->Supply3, 0);
    }
    host->Supply2Set(m_devparms_p->Supply2, 1);
    SetUpPostPowerUp();
    m_SVStreamPos = ~0ull;
}

void StdNand::SetUpPrePowerUp() {
    plat::dbgprintf("StdNand::SetUpPrePowerUp\n");
    FlashProgAPI* host = m_flashapi_p;
    m_FrozenDutMask = 0;
    m_FirstOpFlags = 0xFF;
    m_bSMDirectPages = false;
    // All ones is no limit in practice; SetBlockAllowance later puts in the budget of the block at
    // hand.
    for (auto& b : m_BlockErrBudget) b = ~0u;
    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    MachineSetUp();
    m_nandapi_p->InitPins(m_pinCE, m_pinWE, m_pinRE, m_pinALE, m_pinCLE);
    if (host->PinAvailableGet(m_pinSE)) host->PinSet(m_pinSE, 0, 0, 0);
    // Write protect is low while the supplies rise, so a stray bus cycle cannot program or erase.
    // SetUpPostPowerUp raises it after the settling wait.
    host->PinSet(kPinWriteProtect, 0, 0, 0);
    if (m_devparms_p->AdapterNo != kAdapterWithoutPin179) host->PinSet(kPin179, 0, 0, 0);
    CeHigh();
}

void StdNand::SetUpPostPowerUp() {
    plat::dbgprintf("StdNand::SetUpPostPowerUp\n");
    FlashProgAPI* host = m_flashapi_p;
    Spin(10000);
    SwitchToDie(0, nullptr);
    host->PinSet(kPinWriteProtect, 1, 0, 0);
    if (m_devparms_p->AdapterNo != kAdapterWithoutPin179) host->PinSet(kPin179, 0, 0, 0);
    CeHigh();
    host->PowerStateSet(1);
    plat::os().delay(10);

    if (ResetDevice()) Raise(553, __LINE__, "Unknown error calling ResetDie");
    if (!m_bNoSafetyIdCheck) (void)IDCheckLoop(256);  // failing sockets went through MisCompare
    if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p)) Raise(553, __LINE__, "Unknown error calling BadBlockMemUpdate");

    m_MarkBadResult = m_bb_mgr_p->GetBlocksToMarkBad(m_pNewBadCount, m_pNewBadList, m_pMarkPage, &m_MarkPageCount);
    // Result 2 leaves the table as read from the chips. The other results merge the manager's new
    // blocks, and 0 also makes the first Program call write their marks.
    if (m_MarkBadResult != 2) {
        if (m_PrimaryBBCopy_p) Raise(553, __LINE__, "Memory Leak Detected");
        m_PrimaryBBCopy_p = new (std::nothrow) uint8_t[m_DevBlocks];
        if (!m_PrimaryBBCopy_p) Raise(553, __LINE__, "No enough memory m_PrimaryBBCopy_p");
        // The copy keeps the marks as found on the chips. WriteNewBadBlocks needs it to tell old
        // marks from new ones, because the next call changes the primary table itself.
        std::memcpy(m_PrimaryBBCopy_p, m_PrimaryBadBlockInfo_p, m_DevBlocks);
        AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
    }

    // The lists are built once, from the information that already holds the
    // scheme's own new bad blocks.
    m_bb_mgr_p->NewDevicesNotify();
    for (uint32_t b = 0; b < m_DevBlocks; ++b) {
        // A table byte is a DUT mask: 0x5 means that the block is bad in DUT 0 and DUT 2.
        const uint8_t info = m_PrimaryBadBlockInfo_p[b];
        if (info && m_bb_mgr_p->ReportBadBlock(info, b) != 0)
            Raise(553, __LINE__, "Unknown error calling ReportBadBlock");
    }
    m_bb_mgr_p->ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify())
        Raise(553, __LINE__, "unexpected number or position of bad blocks see eventlog");

    if (ResetDevice()) Raise(553, __LINE__, "Unknown error calling ResetDie");
    PreProgVeriBlocksFlagRestore();
}

int StdNand::IDCheck() {
    plat::dbgprintf("StdNand::IDCheck()\n");
    RequireInitialized(__LINE__);
    int result = 1;
    SwitchToDie(0, nullptr);
    for (uint32_t die = 0; die < NumDies() && result == 1; ++die) {
        SwitchToDie(die, nullptr);
        CeLow();
        ReadIdSequence();
        const uint16_t maker = m_devparms_p->MakerId;
        // The comparison happens during PortRead, so the expected value must be set first. The
        // read returns the mask of mismatching sockets, and successive reads step through the ID.
        CompareValueSet(maker);
        CompareMaskSet(m_BBMarkCompMask);
        uint8_t bad = static_cast<uint8_t>(PortRead());
        if (bad && !MisCompare(AlgorithmTypes::IDCHECK, bad, 0, maker)) result = 0;
        if (result != 1) break;

        const uint16_t device = m_devparms_p->DeviceId;
        CompareValueSet(device);
        bad = static_cast<uint8_t>(PortRead());
        if (bad && !MisCompare(AlgorithmTypes::IDCHECK, bad, 0, device)) return 0;

        for (int i = 0; i < m_ExtraIdCount; ++i) {
            CompareValueSet(m_ExtraId[i]);
            bad = static_cast<uint8_t>(PortRead());
            // The index becomes part of the reported address: a mismatch in the third extra ID
            // value shows up at 0xED02.
            if (bad && !MisCompare(AlgorithmTypes::IDCHECK, bad, 0xED00u + static_cast<uint32_t>(i), m_ExtraId[i]))
                return 0;
        }
    }
    if (ResetDevice()) result = 0;
    return result;
}

void StdNand::PowerDown() {
    plat::dbgprintf("StdNand::PowerDown()\n");
    RequireInitialized(__LINE__);
    FlashProgAPI* host = m_flashapi_p;
    SwitchToDie(0, nullptr);
    (void)ResetDevice();
    uint8_t changed = 0;
    if (m_bCheckBBMarkInData && host->SysEvtChk() == 0 && BadBlockMemUpdate(m_SecondaryBadBlockInfo_p) == 0) {
        if (m_MarkBadResult == 1 || (m_MarkBadResult == 0 && m_bReadDone))
            AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
        m_bReadDone = false;
        const uint32_t active = LM_Phapi::ActiveDUTMaskGet();
        for (uint32_t b = 0; b < m_DevBlocks; ++b) {
            const uint8_t was = m_PrimaryBadBlockInfo_p[b], now = m_SecondaryBadBlockInfo_p[b];
            // Only active sockets count. With was 0x1, now 0x3 and active 0xF, diff is 0x2, so DUT
            // 1 has changed.
            const uint8_t diff = static_cast<uint8_t>((was ^ now) & active);
            if (diff) {
                Post("Inconsistent Bad Block Info: Block %d was 0x%X, now it's 0x%X\n", (int)b, (unsigned)was,
                     (unsigned)now);
                changed |= diff;
            }
        }
    }
    if (changed) (void)MisCompare(AlgorithmTypes::READ, changed, 0, 0);

    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    delete[] m_PrimaryBBCopy_p;
    m_PrimaryBBCopy_p = nullptr;
    std::memset(m_pMarkPage, 0xFF, m_PageTotalBytes);
    m_bb_mgr_p->CleanUpGetBlocksToMarkBad(m_pNewBadCount, m_pNewBadList);
    // The lists went back to the manager in the call above. Null pointers keep WriteNewBadBlocks
    // from walking them in a later run.
    for (int d = 0; d < 4; ++d) {
        m_pNewBadCount[d] = 0;
        m_pNewBadList[d] = nullptr;
    }

    CeHigh();
    // Write protect has to be low before the supplies fall, for the same reason as at power-up.
    host->PinSet(kPinWriteProtect, 0, 0, 0);
    Spin(1000);
    host->PowerStateSet(0);
    host->Supply1Set(0, 0);
    host->Supply2Set(0, 0);
    host->Supply3Set(0, 1);
    m_nandapi_p->SV_Reset();
}

// Sets the usage flags that PreProgVeriBlocks cleared, so that the next set of chips gets these
// blocks programmed ahead as well. Each remembered flag is used up here, and a second call changes
// nothing.
void StdNand::PreProgVeriBlocksFlagRestore() {
    for (int i = 0; i < m_bb_mgr_p->GetNumBlocksPreProg(); ++i) {
        // The flag array was sized at job initialisation.
        if (static_cast<uint32_t>(i) >= m_PreProgFlagCount) break;
        uint32_t phys[4] = {0, 0, 0, 0};
        const uint32_t b = m_bb_mgr_p->GetPreProgBlock(static_cast<uint32_t>(i), phys);
        if (b < m_ImageBlocks && m_pPreProgFlags[i]) {
            m_flashapi_p->BlockUsageFlagSet(1, b, 1);
            m_pPreProgFlags[i] = 0;
        }
    }
}
