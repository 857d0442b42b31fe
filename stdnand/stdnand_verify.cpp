// StdNand: verify with bit-error allowances and per-DUT block budgets, and
// read through the scheme.
#include <bit>
#include <cstdio>

#include "LM_Phapi.h"
#include "stdnand.h"

namespace {
constexpr int kBlockListProgram = 1;
}

// Page read into the chips' page registers (the common part of verify, read
// and blank check).
int StdNand::ReadPageForCompare(uint32_t b, uint32_t* phys, uint32_t p, bool maskIrq, bool second30) {
    // Small-page parts finish here: no 0x30 confirm and no busy wait follow, and any non-zero
    // result of BlkAddSet becomes 1.
    if (!LargePage()) return BlkAddSet(0x00, true, b, phys, p, m_read_timeout, false) ? 1 : 0;
    uint32_t irq = 0;
    // Masking covers just the address cycles and the 0x30 confirm, so that no interrupt falls
    // between them. The old state is restored before the result is tested, because the failure
    // return must not leave interrupts off.
    if (maskIrq) irq = plat::cpu().irq_disable();
    const int set = BlkAddSet(0x00, false, b, phys, p, m_read_timeout, false);
    if (!set) SendCmd(0x30);
    if (maskIrq) plat::cpu().irq_restore(irq);
    if (set) return 1;
    if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::READ, static_cast<int>(DeviceAddrCompute(b, p)),
                 true))
        return 1;
    // In the NAND command set 0x00 returns the chip to data output after a status read; without it
    // the following port reads could deliver status instead of page data.
    SendCmd(0x00);
    if (second30 && (m_devparms_p->Flags & 0x10)) SendCmd(0x30);
    Spin(10);
    return 0;
}

// Judges one page per DUT against the page allowance and the block's remaining budget. Without
// counts, the numbers come from the controller's error register and tolerated DUTs are cleared
// from the incoming mask; with counts, the mask is built anew from them. A set bit in the low
// nibble of the result is a DUT that failed.
uint16_t StdNand::ProcessVerifyBitFail(uint32_t b, uint32_t p, uint16_t mask, const int* counts) {
    int count[4] = {};
    bool part[4] = {};
    bool saturating = false;
    if (!counts) {
        const uint32_t reg = m_nandapi_p->m_SM_BITERR_REG.read();
        // No error counts at all means there is nothing to tolerate, so the failures in the mask
        // stand as they are.
        if (reg == 0) return mask;
        saturating = true;
        for (int d = 0; d < 4; ++d) {
            // A set bit in the high nibble keeps its DUT out of the allowance. With mask 0x13 DUTs
            // 0 and 1 failed, but bit 4 excludes DUT 0: only DUT 1 can still be cleared.
            part[d] = ((mask >> d) & 1) && !((mask >> (d + 4)) & 1);
            // Four bits per DUT, DUT 0 lowest: 0x0302 gives 2 errors on DUT 0 and 3 on DUT 2.
            count[d] = static_cast<int>((reg >> (4 * d)) & 0xF);
        }
    } else {
        mask = 0;
        for (int d = 0; d < 4; ++d) {
            part[d] = counts[d] > 0;
            count[d] = counts[d];
        }
    }
    for (int d = 0; d < 4; ++d) {
        if (!part[d]) continue;
        const uint32_t c = static_cast<uint32_t>(count[d]);
        uint32_t& budget = m_BlockErrBudget[d];
        // The controller's 4-bit count saturates: 15 means "15 or more".
        const bool over = saturating && c == 15;
        // Both limits must hold, and the budget is tested before this page is charged to it. With
        // allowance 4 and budget 5, a page with 3 errors passes and leaves 2; a second page with 3
        // errors fails and leaves 0.
        if (!over && c <= m_PageErrAllowance && c <= budget) {
            mask &= static_cast<uint16_t>(~(1u << d));
            plat::dbgprintf("Verify blk %d page %d - pass Skt%d (%d bit-errors)", (int)b, (int)p, 4 - d, (int)c);
        } else {
            if (counts) mask |= static_cast<uint16_t>(1u << d);
            Post("Verify blk %d page %d - fail Skt%d (%d bit-errors)", (int)b, (int)p, 4 - d, (int)c);
        }
        // Failing pages are charged too. The budget is unsigned, so it is set to 0 rather than
        // subtracted below it.
        if (budget >= c) {
            budget -= c;
        } else {
            Post("Verify blk %d page %d - fail Skt%d (%d bit-errors, only %d bit-errors left allowed in this block)",
                 (int)b, (int)p, 4 - d, (int)c, (int)budget);
            budget = 0;
        }
    }
    return mask;
}

// Compares one common buffer with all DUTs in a single pass. Answers 0 on a match, and also after
// a failure that MisCompare answered with non-zero, so the caller goes on to the next page; 11
// ends the block.
int StdNand::PageVerifyGang(uint32_t b, uint32_t p, uint8_t* data, uint32_t words) {
    CompareMaskSet(m_BBMarkCompMask);
    const bool bus8 = m_DataWidth == 8;
    uint16_t mask;
    // Cleared before every compare so no DUT is judged on stale counts.
    uint32_t rec[4] = {0, 0, 0, 0};
    const bool allowance = m_PageErrAllowance > 0;
    if (!allowance) {
        mask = bus8 ? m_nandapi_p->DataCompareBuff8(data, words) : m_nandapi_p->DataCompareBuff16(Words16(data, words), words);
    } else {
        const int n = static_cast<int>(m_PageErrAllowance);
        mask = bus8 ? m_nandapi_p->DataCompareBuff8(data, words, n, rec)
                    : m_nandapi_p->DataCompareBuff16(Words16(data, words), words, n, rec);
        // Each record packs the error count into the top 8 bits and a byte position into the low
        // 24: 0x03000120 is 3 errors, position 288.
        int counts[4];
        // The call charges the block budgets and posts the per-socket lines; the mask used below
        // stays the one the compare returned.
        for (int d = 0; d < 4; ++d) counts[d] = static_cast<int>(rec[d] >> 24);
        (void)ProcessVerifyBitFail(b, p, 0, counts);
    }
    mask &= 0xF;
    if (!mask) return 0;
    if (allowance)
        for (int d = 0; d < 4; ++d)
            if (mask & (1u << d))
                Post("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n", d,
                     (int)(rec[d] >> 24), (int)(rec[d] & 0xFFFFFF), (int)b, (int)p);
    if (!MisCompare(AlgorithmTypes::VERIFY, static_cast<uint8_t>(mask), DeviceAddrCompute(b, p), m_cmp_reg_p.read()))
        return 11;
    return 0;
}

// Verifies a page whose expected data differs per DUT. Each word is loaded into the four DUT write
// registers, one port read with the per-DUT compare bit set answers which DUTs differ, and only
// those are read back to count their wrong bits.
int StdNand::PageVerifySet(uint32_t b, uint32_t p, uint8_t** data, uint32_t words) {
    CompareMaskSet(m_BBMarkCompMask);
    const bool bus8 = m_DataWidth == 8;
    int counts[4] = {0, 0, 0, 0};
    auto word = [&](int d, uint32_t i) -> uint16_t {
        // A DUT without data is expected to read all ones, the erased state of NAND.
        if (!data[d]) return bus8 ? 0xFF : 0xFFFF;
        // On a 16-bit bus the first byte is the high one: 0x12, 0x34 becomes 0x1234.
        return bus8 ? data[d][i] : static_cast<uint16_t>(data[d][2 * i] << 8 | data[d][2 * i + 1]);
    };
    for (uint32_t i = 0; i < words; ++i) {
        for (int d = 0; d < 4; ++d) m_nandapi_p->m_DutWriteReg[d].write(word(d, i));
        // The select register is saved and put back around the one read, so the compare bit does
        // not leak into later port accesses.
        const uint16_t sel = m_nandapi_p->m_WriteSelReg.read();
        m_nandapi_p->m_WriteSelReg.write(static_cast<uint16_t>(sel | NANDHardwareAPI::kPerDutCompareBit));
        const uint16_t mm = PortRead();
        m_nandapi_p->m_WriteSelReg.write(sel);
        for (int d = 0; d < 4; ++d) m_nandapi_p->m_DutWriteReg[d].write(0);
        if (!mm) continue;
        for (int d = 0; d < 4; ++d) {
            // Once a DUT is past the allowance its count stops growing; the page is already lost
            // for it.
            if (!(mm & (1u << d)) || counts[d] > static_cast<int>(m_PageErrAllowance)) continue;
            const uint16_t got = m_pDutReadReg[d].read();
            // The XOR leaves the wrong bits set: 0xF0 read for 0xFF gives 0x0F, four errors.
            const uint16_t diff = static_cast<uint16_t>((got ^ word(d, i)) & (bus8 ? 0xFF : 0xFFFF));
            counts[d] += std::popcount(diff);
        }
        const uint16_t f = ProcessVerifyBitFail(b, p, 0, counts) & 0xF;
        if (!f) continue;
        if (m_PageErrAllowance > 0)
            for (int d = 0; d < 4; ++d)
                if (f & (1u << d))
                    Post("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page =#%d\n", d, counts[d],
                         (int)i, (int)b, (int)p);
        if (!MisCompare(AlgorithmTypes::VERIFY, static_cast<uint8_t>(f), DeviceAddrCompute(b, p) + i, 0)) return 11;
    }
    return 0;
}

int StdNand::VerifyBlock_Std(ImagePageInfo& window, uint32_t b, uint32_t* phys) {
    const uint32_t perSector = m_bb_mgr_p->ErrorBitsAllowedPerSector(static_cast<int>(b));
    // The stricter of the two limits applies. It is set per block, before the page loop, because
    // both page compares and ProcessVerifyBitFail read it.
    m_PageErrAllowance = m_ErrorBitsPerPage < perSector ? m_ErrorBitsPerPage : perSector;
    // Any block total below 0x0FFFFFFF is refused here, before a page is read.
    if (m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(b)) < 0x0FFFFFFF) {
        plat::dbgprintf("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n");
        Raise(552, __LINE__, "TotallyErrorBitsAllowedInBlock not supported on VX1");
    }
    const uint32_t skip = QueryExpOnChipECCState(static_cast<int>(b)) ? m_SpareWords : 0;
    const bool maskIrq = (m_devparms_p->DieOptions & 0x40000000u) != 0;
    int answer = 0;
    for (uint32_t p = 0; p < m_PagesPerBlock && answer == 0; ++p) {
        uint32_t words;
        BadBlockMgr::DATA_MODE_E mode;
        uint8_t* data[4];
        const uint8_t m = PageDataFetch(window, b, p, words, mode, data);
        // An empty DUT mask means no DUT has data to check on this page, so it is not even read.
        if (!m) continue;
        if (ReadPageForCompare(b, phys, p, maskIrq, true)) return 2;
        // Clamped because the subtraction is unsigned: a page shorter than the skipped spare area
        // would wrap to a huge word count.
        const uint32_t n = words > skip ? words - skip : 0;
        answer = mode == BadBlockMgr::DATA_MODE_COMMON ? PageVerifyGang(b, p, data[0], n)
                                                       : PageVerifySet(b, p, data, n);
        if (m != 0xF) SetDutsState(0xFF);
    }
    if ((m_devparms_p->Flags2 & 0x10) && ResetDie()) answer = 11;
    return answer;
}

int StdNand::Verify_Std(ImagePageInfo& window) {
    const uint32_t first = window.start_sector;
    plat::dbgprintf("StdNand::Verify() blk %d to %d\n", (int)first, (int)(first + window.num_sectors - 1));
    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::DEV_OP_NONE;
    m_flashapi_p->CurrentOperationGet(&op);
    uint32_t end = first + window.num_sectors;
    const uint32_t n =
        op == AlgorithmTypes::READ_VERIFY ? m_bb_mgr_p->NumBlocksReadGet() : m_bb_mgr_p->NumBlocksProgGet();
    // The window may reach past the blocks the scheme uses; the excess is silently left out.
    if (end > n) end = n;
    CeLow();
    int answer = ForEachListedBlock(first, end, kBlockListProgram, static_cast<uint32_t>(m_BlockOffset),
                                    [&](uint32_t b, uint32_t*, uint32_t* dieBlocks, uint32_t* dies) {
                                        // Any non-zero result from the dies, including the 2 of a
                                        // failed page read, reaches the caller as 11.
                                        return ForEachDie(dies, [&] { return VerifyBlock_Std(window, b, dieBlocks); })
                                                   ? 11
                                                   : 0;
                                    });
    if (ResetDevice()) answer = 11;
    return answer;
}

int StdNand::Verify(ImagePageInfo& window) {
    RequireInitialized(__LINE__);
    SwitchToDie(0, nullptr);
    m_FirstOpFlags &= static_cast<uint8_t>(~2u);
    int answer;
    // The plain path wins whenever the option bit is set or the speed-up is not installed;
    // streaming needs both data source 4 and a supporting device, and the rest goes to the page
    // machine.
    if ((m_devparms_p->DieOptions & 0x4) || !m_nandapi_p->SpeedUpInstalled()) answer = Verify_Std(window);
    else if (window.data_source == 4 && IsSupported(AlgorithmTypes::ALG_SUPPORT_SV_MODE, nullptr))
        answer = PV_SV(window, AlgorithmTypes::VERIFY);
    else answer = Verify_SM(window);
    if (answer == 0 && m_pOtpInfo) answer = VerifyOTP(window);
    // Here a failed reset is reported only if nothing failed earlier, so the first code survives.
    if (answer == 0 && ResetDevice()) answer = 11;
    return answer;
}

// Copies the blocks into the host's window at the places the scheme names. Answers 1 when a system
// event stops it and 12 on a failed page read or final reset.
int StdNand::Read(ImagePageInfo& window) {
    RequireInitialized(__LINE__);
    const uint32_t first = window.start_sector;
    uint32_t end = first + window.num_sectors;
    const uint32_t n = m_bb_mgr_p->NumBlocksReadGet();
    if (end > n) end = n;
    plat::dbgprintf("StdNand::Read()  blk %d to %d\n", (int)first, (int)end - 1);
    m_bReadDone = true;
    SwitchToDie(0, nullptr);
    CeLow();
    const uint32_t bb = BusBytes();
    int answer = 0;
    for (uint32_t b = first; b < end && answer == 0; ++b) {
        if (m_flashapi_p->SysEvtChk()) {
            answer = 1;
            break;
        }
        uint32_t phys[4], dieBlocks[4], dies[4];
        BlockNumTranslate(b, phys, dieBlocks, dies);
        answer = ForEachDie(dies, [&]() -> int {
            for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
                const uint32_t words = m_bb_mgr_p->NumWordsReadPerPageGet(b, p);
                uint8_t* dst = nullptr;
                m_bb_mgr_p->PageDataGetRead(b, p, dst, window);
                // No destination means the scheme does not want this page; the chip is not
                // accessed for it.
                if (!dst) continue;
                // Nothing is written outside the host's window.
                if (dst < window.beg_data_p || dst > window.end_data_p ||
                    static_cast<uint64_t>(window.end_data_p - dst) + 1 < static_cast<uint64_t>(words) * bb)
                    Raise(40, __LINE__, "Read page outside the image window: blk=%d, page=%d", (int)b, (int)p);
                if (ReadPageForCompare(b, dieBlocks, p, false, true)) return 12;
                for (uint32_t w = 0; w < words; ++w) {
                    const uint16_t v = m_nandapi_p->m_SingleSktPort.read();
                    if (bb == 1) {
                        dst[w] = static_cast<uint8_t>(v);
                    } else {
                        // High byte first, the order in which PageVerifySet reads its buffers:
                        // 0x1234 is stored as 0x12, 0x34.
                        dst[2 * w] = static_cast<uint8_t>(v >> 8);
                        dst[2 * w + 1] = static_cast<uint8_t>(v);
                    }
                }
            }
            return 0;
        });
    }
    if (answer == 0 && m_pOtpInfo) answer = ReadOTP(window);
    if (ResetDevice()) answer = 12;
    // The scheme hears of new data only when every step, including OTP and the reset, succeeded.
    if (answer == 0) m_bb_mgr_p->NewImageDataNotify();
    return answer;
}
