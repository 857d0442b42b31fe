// StdNand: erase (physical sweep or through the scheme), blank check on the
// standard path, and the protection operations, which this chip does not
// have.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "stdnand.h"

namespace {
// These numbers select the host's block list, for erase or for program.
constexpr int kBlockListErase = 0;
constexpr int kBlockListProgram = 1;
}  // namespace

// phys holds the block numbers that go on the bus; list only feeds the debug message. Returns 10
// when the operation must stop, otherwise 0, which includes failures that leave sockets to
// continue.
int StdNand::EraseBlock(uint32_t b, uint32_t* phys, uint32_t* list) {
    CeHigh();
    CeLow();
    // Erase works on whole blocks, so only row cycles are sent.
    if (BlkAddSet(0x60, false, b, phys, 0, m_read_timeout, true)) return 10;
    SendCmd(0xD0);
    Spin(10);
    SendCmd(0x70);
    StatusCompareSet();
    uint16_t mask = 0;
    // mask holds the DUTs whose status does not match yet. If the polls run out, the last reading
    // names the failing DUTs.
    for (uint32_t i = 0; i < m_devparms_p->ErasePollCount; ++i) {
        mask = PortRead();
        if (!mask) break;
        Spin(100);
    }
    if (mask) {
        plat::dbgprintf(
            "StdNand::EraseBlock(): Erase fail on logblock = #%d, die blocks num: DUT1=#%d, DUT2=#%d, DUT3=#%d, "
            "DUT4=#%d\n",
            (int)b, (int)list[0], (int)list[1], (int)list[2], (int)list[3]);
        if (!MisCompare(AlgorithmTypes::ERASE, static_cast<uint8_t>(mask), b << 12, m_cmp_reg_p.read())) return 10;
    }
    // With Flags2 bit 0x8 set the reset after each block is skipped, and the calling erase routine
    // resets the whole device once at its end.
    if (!(m_devparms_p->Flags2 & 0x8) && ResetDie()) return 10;
    return 0;
}

int StdNand::EraseFullDevice() {
    plat::dbgprintf("StdNand::EraseFullDevice()\n");
    FlashProgAPI* host = m_flashapi_p;
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    CeHigh();
    int answer = 0;
    for (uint32_t die = 0; die < NumDies() && answer == 0; ++die) {
        SwitchToDie(die, nullptr);
        for (uint32_t b = m_pDieInfo[die].FirstBlock; b <= m_pDieInfo[die].LastBlock && answer == 0; ++b) {
            // Blocks below n are erased only when the host's list has them. Blocks from n up to
            // the die's last one are erased without asking the list.
            if (b < n && !host->BlockUsageFlagGet(kBlockListErase, b + static_cast<uint32_t>(m_BlockOffset))) continue;
            if (host->SysEvtChk()) {
                answer = 1;
                break;
            }
            bool frozen[4] = {};
            bool anyFrozen = false;
            if (m_BBHandlingType != 0) {
                for (int d = 0; d < 4; ++d) {
                    // A socket is frozen only for the block that is bad on its DUT, and only if it
                    // was enabled, so the loop below cannot revive one that had already failed.
                    // Block 100 bad on DUT 1 freezes socket 3.
                    if (IsBlockBad(static_cast<uint32_t>(d), b) && host->SktStatusGet(4 - d) == SKT_ENABLE) {
                        host->SktStatusSet(SKT_IN_FREEZE_MODE, 4 - d);
                        frozen[d] = anyFrozen = true;
                    }
                }
            }
            uint32_t dieBlocks[4];
            // The null phys keeps the scheme out, so b is the physical block, at most made
            // relative to its die.
            BlockNumTranslate(b, nullptr, dieBlocks, nullptr);
            uint32_t list[4] = {b, b, b, b};
            // When sockets were frozen for this block, a stop answer may concern only the others.
            // The frozen ones come back below, so the sweep goes on.
            if (EraseBlock(b, dieBlocks, list) && !anyFrozen) answer = 10;
            for (int d = 0; d < 4; ++d)
                if (frozen[d]) host->SktStatusSet(SKT_ENABLE, 4 - d);
        }
    }
    if ((m_devparms_p->Flags2 & 0x8) && ResetDevice()) answer = 10;
    SwitchToDie(0, nullptr);
    return answer;
}

int StdNand::EraseUsingBBM() {
    plat::dbgprintf("StdNand::EraseUsingBBM()\n");
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    CeLow();
    int answer = ForEachListedBlock(0, n, kBlockListErase, static_cast<uint32_t>(m_BlockOffset),
                                    [&](uint32_t b, uint32_t* phys, uint32_t* dieBlocks, uint32_t* dies) {
                                        // The bus gets dieBlocks, while phys, the absolute
                                        // numbers, goes to the message. Any failing die turns into
                                        // answer 10.
                                        return ForEachDie(dies, [&] { return EraseBlock(b, dieBlocks, phys); }) ? 10
                                                                                                              : 0;
                                    });
    if ((m_devparms_p->Flags2 & 0x8) && ResetDevice()) answer = 10;
    return answer;
}

int StdNand::Erase() {
    RequireInitialized(__LINE__);
    SwitchToDie(0, nullptr);
    // The full sweep ignores the scheme's translation, so a scheme that needs its own erase style
    // must take the first path.
    if ((m_devparms_p->DieOptions & 0x1) || m_bb_mgr_p->NeedBBMStyleErase()) return EraseUsingBBM();
    return EraseFullDevice();
}

// Returns null when the scheme does not ask for this check. Otherwise the caller owns the buffer
// and must free it, as BlankCheck_Std() does at its end.
uint8_t* StdNand::DisturbWindowInit(ImagePageInfo& w) {
    if (!m_bb_mgr_p->BBMDisturbBlankCheck()) return nullptr;
    uint8_t* buf = static_cast<uint8_t*>(m_flashapi_p->HostMemoryAlloc(2 * m_PageTotalBytes));
    if (!buf) Raise(553, __LINE__, "No Enough Memory!");
    WorkWindowInit(w, buf, 2 * m_PageTotalBytes);
    return buf;
}

// Returns the DUTs that take part in block b and freezes the rest. 0 means skip the block, and 0xF
// means no socket was touched.
uint8_t StdNand::DisturbSelect(ImagePageInfo& w, uint32_t b) {
    w.beg_addr = b * m_PagesPerBlock * m_PageTotalBytes;
    w.start_sector = b;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[4] = {};
    m_bb_mgr_p->PageDataGet(b, 0, mode, data, w);
    const uint8_t m = CheckDutlife(mode, data) & 0xF;
    if (m && m != 0xF && !SetDutsState(m)) {
        // The mask 0xFF undoes the freezes just made, since the caller skips the block on 0
        // without restoring anything.
        SetDutsState(0xFF);  // no socket left for this block
        return 0;
    }
    return m;
}

int StdNand::BlankCheck_Std() {
    plat::dbgprintf("StdNand::BlankCheck_Std()\n");
    FlashProgAPI* host = m_flashapi_p;
    ImagePageInfo w;
    uint8_t* wbuf = DisturbWindowInit(w);
    const bool disturb = wbuf != nullptr;
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    const uint32_t words = m_PageWords + m_SpareWords;
    SwitchToDie(0, nullptr);
    CeLow();
    // The program list is used here, so the blocks checked are those about to be written and not
    // those listed for erase.
    const int answer = ForEachListedBlock(0, n, kBlockListProgram, static_cast<uint32_t>(m_BlockOffset),
                                          [&](uint32_t b, uint32_t*, uint32_t* dieBlocks, uint32_t* dies) {
        const uint8_t m = disturb ? DisturbSelect(w, b) : 0xF;
        if (!m) return 0;
        const int r = ForEachDie(dies, [&]() -> int {
            for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
                if (ReadPageForCompare(b, dieBlocks, p, false, false)) return 3;
                // BusyWait() loads the same two registers, so they are set again for each page
                // once its read has been issued.
                CompareMaskSet(m_BBMarkCompMask);
                CompareValueSet(0xFFFF);
                for (uint32_t i = 0; i < words; ++i) {
                    const uint16_t bits = PortRead();
                    // i is added to the page address so that the report names the failing word.
                    // The loop carries on while MisCompare() leaves sockets to test.
                    if (bits && !MisCompare(AlgorithmTypes::BLANKCHECK, static_cast<uint8_t>(bits),
                                            DeviceAddrCompute(b, p) + i, 0xFFFF))
                        return 3;
                }
            }
            return 0;
        });
        // Any other mask means DisturbSelect() froze sockets, which must be back before the next
        // block.
        if (m != 0xF) SetDutsState(0xFF);
        return r;
    });
    if (wbuf) host->HostMemoryFree(wbuf);
    return answer;
}

int StdNand::BlankCheck() {
    RequireInitialized(__LINE__);
    SwitchToDie(0, nullptr);
    // The fast check needs the speed-up installed and DieOptions bit 0x4 clear.
    int answer = (!(m_devparms_p->DieOptions & 0x4) && m_nandapi_p->SpeedUpInstalled()) ? BlankCheck_SM()
                                                                                          : BlankCheck_Std();
    // The OTP check runs only after the main array passed, and the reset has to follow it because
    // that is what takes the chip out of its OTP area.
    if (answer == 0 && m_pOtpInfo) answer = BlankCheckOTP();
    if (answer == 0 && ResetDevice()) answer = 3;
    return answer;
}

int StdNand::Protect() {
    plat::dbgprintf("StdNand::Protect()\n");
    SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::VerifySecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}

// Reports success without reading anything from the chip; selecting die 0 is the only effect.
int StdNand::ReadSecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}
