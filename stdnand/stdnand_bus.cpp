// StdNand: bus sequences, block translation, dies and socket control.
//
// A command cycle raises CLE, writes the command to the broadcast data port
// and lowers CLE; one command serves all chips while every DUT gets its own
// row address through the per-DUT address registers.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "stdnand.h"

// --------------------------------------------------------------------------
// Primitives
// --------------------------------------------------------------------------

void StdNand::Spin(uint32_t passes) {
    // The volatile counter keeps the compiler from removing the empty loop. The delay depends on
    // CPU speed, so passes is a loop count and not a time.
    volatile uint32_t i = 0;
    while (i < passes) i = i + 1;
}

void StdNand::CeLow() { m_nandapi_p->PinSet(m_pinCE, PIN_LOW); }
void StdNand::CeHigh() { m_nandapi_p->PinSet(m_pinCE, PIN_HIGH); }

// Chip enable is left alone here, so the caller must already have it low, normally through
// CeLow().
void StdNand::SendCmd(uint8_t cmd) {
    m_nandapi_p->SetCLE(true);
    m_nandapi_p->m_DataPort.write(cmd);
    m_nandapi_p->SetCLE(false);
}

void StdNand::PortWrite(uint16_t v) { m_nandapi_p->m_DataPort.write(v); }
// Only the low four bits are kept, one per DUT. A set bit means that DUT's output differs from the
// compare value in a bit the compare mask does not exclude, so zero means every DUT matches.
uint16_t StdNand::PortRead() { return static_cast<uint16_t>(m_nandapi_p->m_DataPort.read() & 0xF); }
void StdNand::CompareValueSet(uint16_t v) { m_cmp_reg_p.write(v); }
void StdNand::CompareMaskSet(uint16_t v) { m_cmp_mask_reg_p.write(v); }
uint16_t StdNand::CompareMaskGet() { return m_cmp_mask_reg_p.read(); }

// Address cycles of one access: the column bytes (none with rowOnly), then
// the row bytes from the lowest, each cycle one byte per DUT.
void StdNand::AddressCycles(uint32_t column, const uint32_t* rows, bool rowOnly) {
    // Both tables are indexed by m_AleStyle and cover 0 to 7, the range BlkAddSet tests before
    // calling. kCycles counts column and row cycles together: style 3 has 2 column bytes and 5
    // cycles, which leaves 3 row bytes.
    static constexpr uint8_t kColBytes[8] = {1, 1, 2, 2, 2, 2, 2, 2};
    static constexpr uint8_t kCycles[8] = {3, 4, 4, 5, 4, 5, 5, 5};
    const int cols = kColBytes[m_AleStyle];
    const int cycles = kCycles[m_AleStyle];
    const bool masked = (m_devparms_p->Flags & 0x100) != 0;
    // With rowOnly the loop starts behind the column bytes, as the erase command needs.
    for (int c = rowOnly ? cols : 0; c < cycles; ++c) {
        uint16_t v[4];
        for (int d = 0; d < 4; ++d) {
            const uint32_t value = c < cols ? column : rows[d];
            // The byte index restarts at 0 for the row. With style 3 and row 0x012345, cycles 2, 3
            // and 4 send 0x45, 0x23 and 0x01.
            const int byte = c < cols ? c : c - cols;
            v[d] = static_cast<uint16_t>((value >> (8 * byte)) & 0xFF);
        }
        uint32_t irq = 0;
        // Interrupts are held off for one address write at a time, so they can still be served
        // between two cycles.
        if (masked) irq = plat::cpu().irq_disable();
        m_nandapi_p->AddrWriteSet(v[0], v[1], v[2], v[3]);
        if (masked) plat::cpu().irq_restore(irq);
    }
}

// --------------------------------------------------------------------------
// Translation and dies
// --------------------------------------------------------------------------

int StdNand::BlockNumTranslate(uint32_t block, uint32_t* phys, uint32_t* dieBlocks, uint32_t* dies) {
    // A block below either the program or the read count belongs to the scheme. For other blocks
    // the scheme is not asked.
    const bool inRange = block < m_bb_mgr_p->NumBlocksProgGet() || block < m_bb_mgr_p->NumBlocksReadGet();
    uint32_t work[4];
    for (int d = 0; d < 4; ++d) {
        // phys is both input and output. For a block outside the scheme's range the caller's
        // per-DUT numbers are used as they come in; otherwise they are overwritten. Without phys
        // each DUT gets the block number itself.
        work[d] = (!phys || inRange) ? block : phys[d];
        if (dieBlocks) dieBlocks[d] = work[d];
        if (phys) phys[d] = work[d];
        if (dies) dies[d] = 0;
    }
    const bool schemeAnswered = phys && inRange;
    // Passing a null phys therefore bypasses the scheme, which EraseFullDevice uses to walk blocks
    // by their physical number.
    if (schemeAnswered) m_bb_mgr_p->BlockNumTranslate(block, work);

    const uint32_t ndies = NumDies();
    const bool relative = (m_devparms_p->DieOptions & 0x1000) != 0;
    for (int d = 0; d < 4; ++d) {
        // FirstBlock and LastBlock are both inclusive. The result is -1 when no die holds the
        // block.
        auto findDie = [&](uint32_t b) -> int {
            for (uint32_t i = 0; i < ndies; ++i)
                if (m_pDieInfo[i].FirstBlock <= b && b <= m_pDieInfo[i].LastBlock) return static_cast<int>(i);
            return -1;
        };
        int die = findDie(work[d]);
        // A scheme answer outside every die (0xFFFFFFFF: no block on that DUT)
        // addresses the logical block on that DUT.
        if (die < 0 && schemeAnswered) {
            work[d] = block;
            die = findDie(block);
        }
        if (phys) phys[d] = work[d];
        const uint32_t first = die >= 0 ? m_pDieInfo[die].FirstBlock : 0;
        // A block outside every die is reported as die 0, and its number stays absolute below
        // because there is no first block to subtract.
        if (dies) dies[d] = die >= 0 ? static_cast<uint32_t>(die) : 0;
        // With die-relative numbering, block 1030 on a die that starts at 1024 becomes 6. phys
        // keeps the absolute 1030, so the two outputs may differ.
        if (dieBlocks) dieBlocks[d] = (relative && die >= 0) ? work[d] - first : work[d];
    }
    return 1;
}

// Tells whether at least one DUT has its block on this die, so that callers can skip a die with no
// work. A single-die chip or a null list counts as yes.
int StdNand::CheckDieExist(uint32_t die, uint32_t* dies) {
    if (NumDies() <= 1 || !dies) return 1;
    for (int d = 0; d < 4; ++d)
        if (dies[d] == die) return 1;
    return 0;
}

// Returns 0 only when no socket is left for the die. On a single-die chip it returns before
// touching chip enable, so callers that need the chip selected must lower it themselves.
int StdNand::SwitchToDie(uint32_t die, uint32_t* dies) {
    if (NumDies() <= 1) return 1;
    if (die >= NumDies()) return 1;
    // The old die's pin has to go high before m_pinCE changes; afterwards CeHigh() would act on
    // the new pin and the old die would stay selected.
    CeHigh();
    uint32_t mask = 0;
    for (int d = 0; d < 4; ++d)
        if (!dies || dies[d] == die) mask |= 1u << d;
    if (!SetDutsState(mask)) return 0;
    m_pinCE = m_pDieInfo[die].PinCE;
    CeLow();
    m_devparms_p->DeviceId = m_pDieInfo[die].DeviceId;
    return 1;
}

// --------------------------------------------------------------------------
// Socket control
// --------------------------------------------------------------------------

bool StdNand::SetDutsState(uint32_t mask) {
    if (m_devparms_p->Flags2 & 0x20) PortWrite(0xFF);
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    // The loop works on this snapshot, and count follows the changes made below. With active 0xF
    // and mask 0x5, DUTs 1 and 3 are frozen, m_FrozenDutMask gains 0xA and count ends at 2.
    const uint32_t active = LM_Phapi::ActiveDUTMaskGet();
    int count = 0;
    for (int d = 0; d < 4; ++d) {
        const uint32_t bit = 1u << d;
        // DUT indexes and socket numbers run in opposite directions: DUT 0 is socket 4 and DUT 3
        // is socket 1.
        const int socket = 4 - d;
        if (active & bit) ++count;
        if (mask & bit) {
            // Only a socket recorded in m_FrozenDutMask is enabled again. One that is inactive for
            // another reason, such as a failed device, stays off even with mask 0xFF.
            if (!(active & bit) && (m_FrozenDutMask & bit)) {
                m_flashapi_p->SktStatusSet(SKT_ENABLE, socket);
                m_FrozenDutMask &= ~bit;
                ++count;
                if (m_bLegacyPins) CeLow();
            }
        } else if (active & bit) {
            m_flashapi_p->SktStatusSet(SKT_IN_FREEZE_MODE, socket);
            m_FrozenDutMask |= bit;
            --count;
            if (m_bLegacyPins) {
                // The controller's per-socket chip enables follow the new mask.
                CeHigh();
                CeLow();
            }
        }
    }
    return count > 0;
}

// These freezes are kept out of m_FrozenDutMask and noted in frozen instead. The caller must
// enable exactly the marked sockets again, since SetDutsState() will not do it.
void StdNand::DisableAllDutsExcept(int dut, bool* frozen) {
    for (int d = 0; d < 4; ++d) {
        frozen[d] = false;
        if (d != dut && m_flashapi_p->SktStatusGet(4 - d) == SKT_ENABLE) {
            m_flashapi_p->SktStatusSet(SKT_IN_FREEZE_MODE, 4 - d);
            frozen[d] = true;
        }
    }
}

// Callers treat 0 as the order to stop and anything else as leave to carry on with the remaining
// sockets.
int StdNand::MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t address, uint16_t data) {
    // Only DUT bits reach the records and the host.
    mask &= 0xF;
    if (!mask) return m_FrozenDutMask ? 1 : 0;
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    LM_Phapi::SocketFailStatusSet(op, mask, static_cast<uint64_t>(address));
    const int left = m_flashapi_p->SocketFail(op, mask, address, data);
    // Frozen DUTs still have work to come on other blocks or dies, so the operation goes on even
    // if the host's answer is 0.
    return m_FrozenDutMask ? 1 : left;
}

// --------------------------------------------------------------------------
// Waits, addresses, resets
// --------------------------------------------------------------------------

int StdNand::BusyWait(int polls, AlgorithmTypes::DEV_OP_E op, int address, bool report) {
    // Bits set in the mask register are ignored, so only the ready bit is compared and PortRead()
    // returns the DUTs that are still busy. The registers keep these values on return; a caller
    // that compares data must load its own afterwards.
    CompareValueSet(m_ReadyBit);
    CompareMaskSet(static_cast<uint16_t>(~m_ReadyBit));
    SendCmd(0x70);
    // With no polls allowed the status is never read and the wait counts as passed, though the
    // chip has already been switched to status output.
    if (polls <= 0) return 0;
    uint16_t busy = 0;
    for (int i = 0; i < polls; ++i) {
        busy = PortRead();
        if (!busy) return 0;
        // Some chips need the status command again before each further poll.
        if (m_devparms_p->DieOptions & 0x2) SendCmd(0x70);
        Spin(10);
    }
    // A timeout returns 1 only if it is reported and MisCompare() says to stop. With report false,
    // or with sockets left to continue, the caller sees 0.
    if (report && MisCompare(op, static_cast<uint8_t>(busy), static_cast<uint32_t>(address), 0) == 0) return 1;
    return 0;
}

int StdNand::BlkAddSet(uint8_t cmd, bool wait, uint32_t block, uint32_t* phys, uint32_t page, uint32_t polls,
                       bool rowOnly) {
    // This address serves failure reports only. It is built from the logical block, even when phys
    // sends the DUTs to other blocks.
    const int address = static_cast<int>(DeviceAddrCompute(block, page));
    const int ipolls = static_cast<int>(polls);
    if (BusyWait(ipolls, AlgorithmTypes::READ, address, true)) return 1;
    // The reset must come before the command, because 0xFF would abort a sequence already begun.
    // The chip enable pulse precedes it.
    if ((m_bResetBeforeProg && cmd == 0x80) || (m_bResetBeforeRead && (cmd == 0x00 || cmd == 0x30))) {
        CeHigh();
        CeLow();
        SendCmd(0xFF);
        if (BusyWait(static_cast<int>(m_reset_timeout), AlgorithmTypes::READ, 0, true)) return 1;
    }
    if (m_AleStyle <= 7) {
        uint32_t rows[4];
        // The row counts pages through the whole chip: block 5, page 3 with 64 pages per block
        // gives 5 * 64 + 3 = 323.
        for (int d = 0; d < 4; ++d) rows[d] = (phys ? phys[d] : block) * m_PagesPerBlock + page;
        SendCmd(cmd);
        if (m_devparms_p->Flags & 0x10000) {
            CeHigh();
            CeLow();
        }
        AddressCycles(0, rows, rowOnly);
    }
    if (wait) {
        // The wait leaves the chip sending status. Repeating cmd, 0x00 when ResetDie() calls,
        // returns it to data output.
        if (BusyWait(ipolls, AlgorithmTypes::READ, address, true)) return 1;
        SendCmd(cmd);
    }
    return 0;
}

int StdNand::ResetDevice() {
    int fail = 0;
    for (uint32_t die = 0; die < NumDies() && !fail; ++die) {
        SwitchToDie(die, nullptr);
        fail |= ResetDie();
    }
    // Die 0 is selected again even after a failure, so later code starts from a known die.
    SwitchToDie(0, nullptr);
    CeHigh();
    return fail;
}

// After the reset, a read address for block 0, page 0 is issued and waited for. Chip enable is
// high on success, so callers must lower it before their next command.
int StdNand::ResetDie() {
    CeHigh();
    CeLow();
    SendCmd(0xFF);
    if (BusyWait(static_cast<int>(m_reset_timeout), AlgorithmTypes::READ, 0, true)) return 1;
    uint32_t phys[4] = {0, 0, 0, 0};
    const int r = BlkAddSet(0x00, true, 0, phys, 0, m_read_timeout, false) ? 1 : 0;
    CeHigh();
    return r;
}

// --------------------------------------------------------------------------
// Page writes
// --------------------------------------------------------------------------

void StdNand::PageProgramGang(uint8_t* data, uint32_t words) {
    if (m_DataWidth == 8) {
        // Here interrupts stay off for the entire buffer, unlike the single-cycle masking in
        // AddressCycles().
        const bool masked = (m_devparms_p->Flags & 0x10) != 0;
        uint32_t irq = 0;
        if (masked) irq = plat::cpu().irq_disable();
        m_nandapi_p->DataWriteBuff8(data, words);
        if (masked) plat::cpu().irq_restore(irq);
        return;
    }
    // 16-bit bus: bus words are the buffer's byte pairs, first byte high.
    uint16_t chunk[256];
    for (uint32_t i = 0; i < words;) {
        // The buffer is sent in pieces of at most 256 words: 1056 words go out as four pieces of
        // 256 and one of 32.
        const uint32_t n = words - i < 256 ? words - i : 256;
        for (uint32_t k = 0; k < n; ++k)
            chunk[k] = static_cast<uint16_t>(data[2 * (i + k)] << 8 | data[2 * (i + k) + 1]);
        m_nandapi_p->DataWriteBuff16(chunk, n);
        i += n;
    }
}

// Programs one DUT while the others are frozen, for data that differs per socket. Returns 0 when
// the program was issued, 1 on a host event and 2 when the address phase failed.
int StdNand::PageProgramDut(int dut, uint32_t block, uint32_t* phys, int page, uint8_t* data, uint32_t words) {
    bool frozen[4];
    CeHigh();
    DisableAllDutsExcept(dut, frozen);
    CeHigh();
    CeLow();
    int r = 0;
    if (BlkAddSet(0x80, false, block, phys, static_cast<uint32_t>(page), m_devparms_p->ProgPollCount, false)) {
        r = 2;
    } else if (m_flashapi_p->SysEvtChk()) {
        // The confirm command 0x10 has not been sent yet, so stopping here starts no programming.
        r = 1;
    } else {
        PageProgramGang(data, words);
        SendCmd(0x10);
        Spin(10);
        // The program status is not examined here.
        BusyWait(static_cast<int>(m_devparms_p->ProgPollCount), AlgorithmTypes::PROGRAM,
                 static_cast<int>(DeviceAddrCompute(block, static_cast<uint32_t>(page))), false);
    }
    // Every outcome passes through here; an early return above would leave the other sockets
    // frozen.
    for (int d = 0; d < 4; ++d)
        if (frozen[d]) m_flashapi_p->SktStatusSet(SKT_ENABLE, 4 - d);
    CeHigh();
    CeLow();
    return r;
}

// --------------------------------------------------------------------------
// Marks in image data
// --------------------------------------------------------------------------

void StdNand::CheckImageBadBlkmark(uint32_t words, uint8_t** pages, BadBlockMgr::DATA_MODE_E mode, uint32_t block,
                                   uint32_t page, uint16_t* marks) {
    // Without spare bytes in the image there is no mark to check.
    if (m_bStdProgPassDone || words <= m_PageWords) return;
    const uint32_t bb = BusBytes();
    const uint32_t spareBytes = (words - m_PageWords) * bb;  // spare bytes the page brings
    // Outside per-socket mode only pages[3] is examined.
    const int first = mode == BadBlockMgr::DATA_MODE_PER_SOCKET ? 0 : 3;
    for (int d = first; d < 4; ++d) {
        const uint8_t* p = pages[d];
        if (!p) continue;
        const uint8_t* spare = p + m_PageWords * bb;
        if (!marks) {
            uint32_t at = m_BadBlkmarkOffset;  // byte offset into the spare
            bool good = true;
            if (m_DataWidth == 8) {
                // A mark position beyond the supplied spare bytes counts as good, because good
                // keeps its initial value.
                if (at < spareBytes) good = spare[at] == 0xFF;
            } else if (!m_bUse8BitBadBlockMarking) {
                at = 2u * m_BadBlkmarkOffset;
                if (at + 1 < spareBytes) {
                    const uint16_t w = static_cast<uint16_t>(spare[at] << 8 | spare[at + 1]);
                    // Bits set in m_BBMarkMask do not matter: with mask 0xFF00 the word 0x12FF
                    // still passes.
                    good = (w | m_BBMarkMask) == 0xFFFF;
                }
            } else {
                // The first byte of a pair is the high half of the bus word, so adding 1 selects
                // the low half.
                at = 2u * m_BadBlkmarkOffset + (m_flashapi_p->SysValueGet(8) ? 1 : 0);
                if (at < spareBytes) good = spare[at] == 0xFF;
            }
            if (!good) {
                Post("Datafile has invalid bad block mark: blk=%d, page=%d\n", (int)block, (int)page);
                Post("m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, "
                     "m_BadBlkmarkOffset = %d\n",
                     (int)m_DataWidth, (int)m_bUse8BitBadBlockMarking, (int)at, (int)m_BadBlkmarkOffset);
                Raise(553, __LINE__,
                      "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, "
                      "m_BadBlkmarkOffset = %d\n",
                      (int)m_DataWidth, (int)m_bUse8BitBadBlockMarking, (int)at, (int)m_BadBlkmarkOffset);
            }
            continue;
        }
        // Special list: one code per spare bus word.
        bool good = false, bad = false, sawAll = false;
        int i = 0;
        for (;; ++i) {
            const uint16_t code = marks[i];
            if (code == 15) break;
            const uint32_t off = static_cast<uint32_t>(i) * bb;
            if (off + bb > spareBytes) break;
            // Codes outside 1 to 6 put no demand on their word; 15 ends the list.
            if (code < 1 || code > 6) continue;
            bool erased;
            if (bb == 1) erased = spare[off] == 0xFF;
            else if (code <= 2) erased = spare[off] == 0xFF && spare[off + 1] == 0xFF;
            else if (code <= 4) erased = spare[off + 1] == 0xFF;  // low byte: the word's second address
            else erased = spare[off] == 0xFF;                     // high byte: its first address
            // An odd code accepts the page as soon as its word is erased. Even codes must all be
            // erased, and the first that is not rejects the page. With codes {0, 2, 4, 15} on a
            // 16-bit bus, word 1 must be 0xFFFF and the low byte of word 2 must be 0xFF.
            if (code & 1) {
                if (erased) {
                    good = true;
                    break;
                }
            } else {
                sawAll = true;
                if (!erased) {
                    bad = true;
                    break;
                }
            }
        }
        // Reached without a verdict, the even codes seen were all erased, so the page passes. A
        // list with odd codes only has found none erased and is rejected.
        if (!good && sawAll && !bad) good = true;
        if (!good) {
            char text[160];
            if (mode == BadBlockMgr::DATA_MODE_PER_SOCKET)
                std::snprintf(text, sizeof text,
                              "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark != NULL i =  %d\n",
                              (int)block, (int)page, d, i);
            else
                std::snprintf(text, sizeof text,
                              "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  %d\n",
                              (int)block, (int)page, i);
            m_flashapi_p->Post2EvtLog(text);
            Raise(553, __LINE__, "%s", text);
        }
    }
}
