// StdNand: the page-list path. The controller's machine programs or compares
// page n from one bank while the module loads page n + 1 into the other; the
// result of page n is collected just before page n + 1 starts, and at most
// one page is in flight. Per-socket pages go out with plain bus cycles.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "stdnand.h"

namespace {
// Programs, verifies and blank-checks through the controller's machine. Each operation walks the
// listed blocks, then the dies, then the pages, and hands the machine an address and a bank for
// each page. The switch mask is set for machine work and reset around plain bus cycles, so the two
// must not be mixed without changing it. Programming can let the machine compare pages as it goes;
// whether the separate verify is still needed then depends on a flag raised for pages that went
// out by plain bus cycles.
constexpr int kBlockListProgram = 1;
}

// Builds five address cycles, with one byte per DUT in each word: DUT d uses bits 8d to 8d + 7.
// The column cycles stay 0, so access starts at the beginning of the page. With 64 pages per
// block, page 3 of physical block 5 is row 323 (0x143): 0x43 goes into the first row cycle and
// 0x01 into the second.
void StdNand::GenerateDevAddr(const uint32_t* phys, uint32_t page, uint32_t* w) {
    for (int i = 0; i < 5; ++i) w[i] = 0;
    const int firstRow = m_AleStyle <= 1 ? 1 : 2;
    for (int d = 0; d < 4; ++d) {
        const uint32_t row = page + phys[d] * m_PagesPerBlock;
        for (int k = 0; k < 3; ++k) w[firstRow + k] |= ((row >> (8 * k)) & 0xFF) << (8 * d);
    }
}

// Must run before the first compare of a block, since it gives each socket a fresh budget for that
// block. The stricter page limit wins: 4 from the device and 8 from the manager gives 4.
void StdNand::SetBlockAllowance(uint32_t b) {
    const uint32_t perSector = m_bb_mgr_p->ErrorBitsAllowedPerSector(static_cast<int>(b));
    m_PageErrAllowance = m_ErrorBitsPerPage < perSector ? m_ErrorBitsPerPage : perSector;
    const uint32_t budget = m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(b));
    for (auto& x : m_BlockErrBudget) x = budget;
}

// Compare result of the page the machine programmed with interleaved
// verify; answers 6 when no socket is left.
int StdNand::CollectInterleavedVerify(uint32_t b, int page) {
    const uint8_t r = m_nandapi_p->SM_VerData_GetResult();
    if (!r) return 0;
    // A mismatch in the raw result is not yet a failure. ProcessVerifyBitFail decides which of
    // these sockets really fail, and only those reach MisCompare.
    const uint16_t f = ProcessVerifyBitFail(b, static_cast<uint32_t>(page), r, nullptr);
    if (!(f & 0xF)) return 0;
    plat::dbgprintf("Verify fail, blk %d, page %d\n", (int)b, page);
    if (!MisCompare(AlgorithmTypes::VERIFY, static_cast<uint8_t>(f & 0xF),
                    DeviceAddrCompute(b, static_cast<uint32_t>(page)), m_cmp_reg_p.read()))
        return 6;
    return 0;
}

// Works with two banks: page 0 runs from one while page 1 is loaded into the other, then page 0 is
// settled and page 1 starts. The bank changes only after a page has gone out, so skipped pages do
// not disturb the turn.
int StdNand::ProgramBlock_SM(ImagePageInfo& window, uint32_t b, uint32_t* phys) {
    CheckBlockFreePages(window, b);
    const bool interleaved = m_bVerifyAfterProg;
    if (interleaved) SetBlockAllowance(b);
    const uint32_t bb = BusBytes();
    bool bank = false;
    int inFlight = -1;  // page the machine works on
    int answer = 0;
    for (uint32_t p = 0; p < m_PagesPerBlock && answer == 0; ++p) {
        if (SkipPageAsFree(b, p)) continue;
        uint32_t words;
        BadBlockMgr::DATA_MODE_E mode;
        uint8_t* data[4];
        const uint8_t m = PageDataFetch(window, b, p, words, mode, data);
        if (!m) continue;
        CheckImageMarkPage(words, data, mode, b, p);
        uint32_t a[5];
        GenerateDevAddr(phys, p, a);
        m_nandapi_p->SM_SetNandAddr(a, bank);
        if (mode == BadBlockMgr::DATA_MODE_COMMON) m_nandapi_p->CopyData2BRAM(data[0], bank, words * bb);
        // The load above overlaps with the running page, but the next start may not. The program
        // result comes first, because the compare result is collected only if programming went
        // well.
        answer = GetProgResult(b, phys, p);
        if (interleaved && inFlight >= 0 && answer == 0) answer = CollectInterleavedVerify(b, inFlight);
        // The page is settled now. A per-socket page leaves this at -1, so no compare result is
        // awaited for it later.
        inFlight = -1;
        if (mode == BadBlockMgr::DATA_MODE_COMMON) {
            // A per-socket page's status wait may have left the status mask.
            if (interleaved) CompareMaskSet(m_BBMarkCompMask);
            m_nandapi_p->SM_DataWriteBuff8(words, bank);
            inFlight = static_cast<int>(p);
        } else {
            // The plain bus cycles below need the switch mask off. BusyWait then finishes the page
            // on the spot, and the mask is set again for the machine.
            m_nandapi_p->SM_ResetSwitchMask();
            if (!BlkAddSet(0x80, false, b, phys, p, m_devparms_p->ProgPollCount, false)) {
                PageProgramSet(data, words);
                SendCmd(0x10);
                Spin(10);
                BusyWait(static_cast<int>(m_devparms_p->ProgPollCount), AlgorithmTypes::PROGRAM,
                         static_cast<int>(DeviceAddrCompute(b, p)), true);
            }
            // The machine did not compare this page: the separate verify runs.
            m_bSMDirectPages = true;
            m_nandapi_p->SM_SetSwitchMask(2, 1);
        }
        bank = !bank;
        if (m != 0xF) SetDutsState(0xFF);
    }
    if (answer == 0) {
        // The last page has no successor in the loop, so its result is collected here. The page
        // number passed is one past the end.
        answer = GetProgResult(b, phys, m_PagesPerBlock);
        if (interleaved && inFlight >= 0 && answer == 0) answer = CollectInterleavedVerify(b, inFlight);
    }
    m_nandapi_p->SM_ResetSwitchMask();
    return answer;
}

int StdNand::Program_SM(ImagePageInfo& window) {
    const uint32_t first = window.start_sector;
    uint32_t end = first + window.num_sectors;
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    if (end > n) end = n;
    plat::dbgprintf("StdNand::Program_SM() blk %d to %d\n", (int)first, (int)end - 1);
    if (first >= end) return 0;
    if (ResetDevice()) return 6;
    CeLow();
    if (m_flashapi_p->SysEvtChk()) return 1;
    m_nandapi_p->SM_Clear();
    // The machine's setting must agree with m_bVerifyAfterProg, because ProgramBlock_SM and
    // GetProgResult go by that member when they wait for results.
    m_nandapi_p->SM_SetInterleavedVerify(m_bVerifyAfterProg);
    CompareMaskSet(m_BBMarkCompMask);
    int answer = ForEachListedBlock(first, end, kBlockListProgram, 0,
                                    [&](uint32_t b, uint32_t*, uint32_t* dieBlocks, uint32_t* dies) {
                                        m_nandapi_p->SM_ResetSwitchMask();
                                        m_nandapi_p->SM_SetSwitchMask(2, 1);
                                        return ForEachDie(dies, [&] { return ProgramBlock_SM(window, b, dieBlocks); })
                                                   ? 6
                                                   : 0;
                                    });
    m_nandapi_p->SM_ResetSwitchMask();
    // Without the switch mask the status can be read by plain bus cycles, as a last check on the
    // chips themselves.
    if (answer == 0) answer = ProgStatusCheck();
    if (ResetDevice()) answer = 6;
    return answer;
}

int StdNand::VerifyBlock_SM(ImagePageInfo& window, uint32_t b, uint32_t* phys) {
    SetBlockAllowance(b);
    // The divisor limits the compare to the front of the block: 64 pages with a divisor of 4 gives
    // pages 0 to 15. It must not be 0.
    const uint32_t pages = m_PagesPerBlock / m_VerifyLevelDiv;
    // For blocks with on-chip ECC the spare words at the end of the page are left out of the
    // compare. A page of 2112 words with 64 spare words is compared over 2048.
    const uint32_t skip = QueryExpOnChipECCState(static_cast<int>(b)) ? m_SpareWords : 0;
    const uint32_t bb = BusBytes();
    bool bank = false;
    int inFlight = -1;
    int answer = 0;
    auto collect = [&](uint32_t reportPage) -> int {
        // Only a page the machine compares has a result to collect.
        if (inFlight < 0) return 0;
        const int page = inFlight;
        // Cleared before the result is read, so that one page is never collected twice.
        inFlight = -1;
        const uint8_t r = m_nandapi_p->SM_VerData_GetResult();
        if (!r) return 0;
        const uint16_t f = ProcessVerifyBitFail(b, static_cast<uint32_t>(page), r, nullptr) & 0xF;
        if (!f) return 0;
        plat::dbgprintf("Verify fail, blk %d, page %d\n", (int)b, (int)reportPage);
        if (!MisCompare(AlgorithmTypes::VERIFY, static_cast<uint8_t>(f), DeviceAddrCompute(b, static_cast<uint32_t>(page)),
                        m_cmp_reg_p.read()))
            return 11;
        return 0;
    };
    for (uint32_t p = 0; p < pages && answer == 0; ++p) {
        uint32_t words;
        BadBlockMgr::DATA_MODE_E mode;
        uint8_t* data[4];
        // Pages skipped as free during programming are not skipped here. Their image is all 0xFF,
        // which is what an erased page reads.
        const uint8_t m = PageDataFetch(window, b, p, words, mode, data);
        if (!m) continue;
        uint32_t a[5];
        GenerateDevAddr(phys, p, a);
        m_nandapi_p->SM_SetNandAddr(a, bank);
        if (mode == BadBlockMgr::DATA_MODE_COMMON) m_nandapi_p->CopyData2BRAM(data[0], bank, words * bb);
        // The page before must be settled before the machine gets the next compare, while the load
        // into the other bank may overlap with it.
        answer = collect(p);
        if (answer) break;
        const uint32_t n = words > skip ? words - skip : 0;
        if (mode == BadBlockMgr::DATA_MODE_COMMON) {
            m_nandapi_p->SM_DataCompareBuff8(n, bank, true);
            inFlight = static_cast<int>(p);
        } else {
            m_nandapi_p->SM_ResetSwitchMask();
            // A per-socket page has four different images, so it is read by plain bus cycles and
            // compared at once. Nothing stays in flight after it.
            if (ReadPageForCompare(b, phys, p, false, true)) return 2;
            answer = PageVerifySet(b, p, data, n);
            m_nandapi_p->SM_SetSwitchMask(2, 1);
        }
        bank = !bank;
        if (m != 0xF) SetDutsState(0xFF);
    }
    if (answer == 0) answer = collect(pages);
    return answer;
}

int StdNand::Verify_SM(ImagePageInfo& window) {
    const uint32_t pages = m_PagesPerBlock / m_VerifyLevelDiv;
    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::DEV_OP_NONE;
    m_flashapi_p->CurrentOperationGet(&op);
    const uint32_t first = window.start_sector;
    uint32_t end = first + window.num_sectors;
    const uint32_t n =
        op == AlgorithmTypes::READ_VERIFY ? m_bb_mgr_p->NumBlocksReadGet() : m_bb_mgr_p->NumBlocksProgGet();
    if (end > n) end = n;
    plat::dbgprintf("StdNand::Verify_SM() blk %d to %d\n", (int)first, (int)end - 1);
    if (pages != m_PagesPerBlock)
        plat::dbgprintf("StdNand::Verify_SM() - Verifying %d device pages per device block\n", (int)pages);
    if (first >= end) return 0;
    // The pages were already compared during programming. One per-socket page is enough to make
    // the whole separate verify run, since the flag is not kept per block and is cleared only at
    // power-up.
    if (m_bVerifyAfterProg && op == AlgorithmTypes::PROG_VERIFY_PRE_SEC && !m_bSMDirectPages) {
        plat::dbgprintf("%s - Skip separate Verify\n", "Verify After Programming");
        return 0;
    }
    if (ResetDevice()) return 11;
    if (m_flashapi_p->SysEvtChk()) return 1;
    CeLow();
    m_nandapi_p->SM_Clear();
    m_nandapi_p->SM_SetSwitchMask(2, 1);
    CompareMaskSet(m_BBMarkCompMask);
    int answer = ForEachListedBlock(first, end, kBlockListProgram, 0,
                                    [&](uint32_t b, uint32_t*, uint32_t* dieBlocks, uint32_t* dies) {
                                        m_nandapi_p->SM_ResetSwitchMask();
                                        m_nandapi_p->SM_SetSwitchMask(2, 1);
                                        return ForEachDie(dies, [&] { return VerifyBlock_SM(window, b, dieBlocks); })
                                                   ? 11
                                                   : 0;
                                    });
    m_nandapi_p->SM_ResetSwitchMask();
    if (ResetDevice()) answer = 11;
    return answer;
}

// Compares each page against all 0xFF. The pattern is the same for every page, so it is loaded
// once into one bank and reused, and each result is collected before the next page starts.
int StdNand::BlankCheck_SM() {
    plat::dbgprintf("StdNand::BlankCheck_SM()\n");
    FlashProgAPI* host = m_flashapi_p;
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    ImagePageInfo w;
    uint8_t* wbuf = DisturbWindowInit(w);
    const bool disturb = wbuf != nullptr;
    const uint32_t pages = m_PagesPerBlock / m_VerifyLevelDiv;
    const uint32_t words = m_PageWords + m_SpareWords;
    if (pages != m_PagesPerBlock)
        plat::dbgprintf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n", (int)pages);
    int answer = 0;
    if (ResetDevice()) answer = 3;
    else if (host->SysEvtChk()) answer = 1;
    if (answer) {
        if (wbuf) host->HostMemoryFree(wbuf);
        return answer;
    }
    CeLow();
    m_nandapi_p->SM_Clear();
    m_nandapi_p->SM_SetSwitchMask(2, 1);
    CompareMaskSet(m_BBMarkCompMask);
    uint8_t* ff = static_cast<uint8_t*>(host->HostMemoryAlloc(m_PageTotalBytes + 10));
    if (!ff) {
        // Raise does not return to clean up here, so the window buffer has to be freed first.
        if (wbuf) host->HostMemoryFree(wbuf);
        Raise(553, __LINE__, "No Enough Memory!");
    }
    std::memset(ff, 0xFF, m_PageTotalBytes + 10);
    m_nandapi_p->CopyData2BRAM(ff, false, m_PageTotalBytes);
    host->HostMemoryFree(ff);
    CeLow();
    m_nandapi_p->SM_Clear();
    m_nandapi_p->SM_SetSwitchMask(2, 1);
    CompareMaskSet(m_BBMarkCompMask);
    answer = ForEachListedBlock(0, n, kBlockListProgram, 0, [&](uint32_t b, uint32_t*, uint32_t* dieBlocks,
                                                                 uint32_t* dies) {
        // With a disturb window only the selected sockets take part in this block, and a mask of 0
        // skips it. Without one all four are checked.
        const uint8_t m = disturb ? DisturbSelect(w, b) : 0xF;
        if (!m) return 0;
        const int r = ForEachDie(dies, [&]() -> int {
            for (uint32_t p = 0; p < pages; ++p) {
                uint32_t a[5];
                GenerateDevAddr(dieBlocks, p, a);
                m_nandapi_p->SM_SetNandAddr(a, false);
                m_nandapi_p->SM_DataCompareBuff8(words, false, true);
                const uint8_t r = m_nandapi_p->SM_VerData_GetResult() & 0xF;
                if (!r) continue;
                plat::dbgprintf("BlankCheck fail, blk %d, page %d\n", (int)b, (int)p);
                // Failing sockets drop out and the check goes on with the rest; 3 is returned only
                // when none remain.
                if (!MisCompare(AlgorithmTypes::BLANKCHECK, r, DeviceAddrCompute(b, p), 0xFFFF)) return 3;
            }
            return 0;
        });
        // Widens the sockets again after a partial selection, on success and on failure, so the
        // next block starts from the full set.
        if (m != 0xF) SetDutsState(0xFF);
        return r;
    });
    m_nandapi_p->SM_ResetSwitchMask();
    if (ResetDevice()) answer = 3;
    if (wbuf) host->HostMemoryFree(wbuf);
    return answer;
}
