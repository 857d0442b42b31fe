// StdNand: bad-block detection on the chips.
//
// A read of the broadcast port answers one bit per DUT: set when that DUT's
// bus word differs from the compare value in the bits the compare mask does
// not ignore; each read moves the chips' data pointer one bus word on.
// Bad-block information: one byte per device block, bit d = bad on DUT d.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "stdnand.h"

// Finds the bad blocks of up to four DUTs at once and keeps the result as one byte per block with
// a bit per DUT. BadBlockMemUpdate drives the scan: it resets the device, runs the table scan or
// the page-check scan that the mark style selects, and takes the answer from the mark manager or
// falls back to ScanDefault, which reads the mark pages itself. The scans recheck the chip ID
// before a block is read, so a socket that loses contact is reported rather than scanned. They
// share the compare mask and compare value of the port, which must be set before a read, and
// m_MarksFound, which can suppress one ID recheck.
uint16_t* StdNandDefaultSmallPageMarks();

namespace {
// Codes 1 to 6 ask for a comparison; other values are not check codes, and 15 ends a list.
constexpr bool IsCheckCode(uint16_t c) { return c >= 1 && c <= 6; }
// Set bits are ignored by the compare, so 1 and 2 check the whole word, 3 and 4 the low byte, 5
// and 6 the high byte. The odd code of a pair combines by AND, the even one by OR.
constexpr uint16_t CheckCodeMask(uint16_t c) { return c <= 2 ? 0 : (c <= 4 ? 0xFF00 : 0x00FF); }
}  // namespace

// --------------------------------------------------------------------------
// ID bytes
// --------------------------------------------------------------------------

void StdNand::ReadIdSequence() {
    // Devices with this option bit get the whole 0x90 plus address 0x00 sequence twice before the
    // ID is read.
    const int times = (m_devparms_p->DieOptions & 0x2) ? 2 : 1;
    for (int t = 0; t < times; ++t) {
        SendCmd(0x90);
        m_nandapi_p->SetALE(true);
        PortWrite(0x00);
        m_nandapi_p->SetALE(false);
    }
}

// Needs ReadIdSequence sent and the compare mask set beforehand. The device byte is read only if
// the maker byte matched on all DUTs, so the answer covers one byte: with DUT 0 failing on the
// maker, a DUT 1 that would fail on the device byte is not reported. The expected value of the
// byte last read goes back through value, for the mismatch report.
uint8_t StdNand::ReadIdBytes(uint16_t* value) {
    *value = m_devparms_p->MakerId;
    CompareValueSet(*value);
    uint8_t m = static_cast<uint8_t>(PortRead());
    if (!m) {
        *value = m_devparms_p->DeviceId;
        CompareValueSet(*value);
        m = static_cast<uint8_t>(PortRead());
    }
    return m;
}

// "<head>" followed by the host socket of every DUT in the mask, socket 1
// (DUT 3) first.
void StdNand::PostSocketList(const char* head, uint8_t mask) {
    char text[160];
    // snprintf returns the length wanted, not the length written, and the next offset builds on
    // it. Four sockets add 12 characters, so head may have at most 147.
    int len = std::snprintf(text, sizeof text, "%s", head);
    // Bit d belongs to socket 4 - d: mask 0x09 (DUTs 3 and 0) appends "1, 4, ".
    for (int d = 3; d >= 0; --d)
        if (mask & (1u << d)) len += std::snprintf(text + len, sizeof text - len, "%d, ", 4 - d);
    m_flashapi_p->Post2EvtLog(text);
}

// Answers 0 when no socket is left.
int StdNand::BlockIdRecheck(uint32_t block, bool pageCheck) {
    if (m_bNoSafetyIdCheck) return 1;
    // On these devices a mark found since the last check skips one recheck. Clearing the counter
    // makes the next call check again unless new marks turn up in between.
    if ((m_devparms_p->DieOptions & 0x2) && m_MarksFound) {
        m_MarksFound = 0;
        return 1;
    }
    if (pageCheck && (m_devparms_p->Flags & 0x20000)) {
        CeHigh();
        CeLow();
    }
    ReadIdSequence();
    CompareMaskSet(m_BBMarkCompMask);
    uint16_t value;
    const uint8_t bad = ReadIdBytes(&value);
    if (!bad) return 1;
    char head[96];
    std::snprintf(head, sizeof head, "StdNand::BadBlockMemUpdate(): ID read failed at blk=%d on socket(s): ",
                  (int)block);
    PostSocketList(head, bad);
    // A failed ID alone does not end the scan; MisCompare's answer decides whether the caller goes
    // on with the remaining sockets.
    return MisCompare(AlgorithmTypes::IDCHECK, bad, 0, value) ? 1 : 0;
}

int StdNand::IDCheckLoop(int count) {
    Post("StdNand::IDCheckLoop: count = %d", count);
    SwitchToDie(0, nullptr);
    CompareMaskSet(m_BBMarkCompMask);
    int result = 1;
    for (uint32_t die = 0; die < NumDies() && result == 1; ++die) {
        SwitchToDie(die, nullptr);
        for (int r = 0; r < count; ++r) {
            CeLow();
            ReadIdSequence();
            // Even rounds preset the pins to all ones, odd rounds to zeros, so with a count of 2
            // or more the ID is read after both levels.
            m_nandapi_p->SetDataPins((r % 2) ? 0x0000 : 0xFFFF, true);
            uint16_t value;
            const uint8_t bad = ReadIdBytes(&value);
            if (bad) {
                if (!MisCompare(AlgorithmTypes::IDCHECK, bad, 0, value)) result = 0;
                PostSocketList("StdNand::IDCheckLoop(): failed on socket(s): ", bad);
            }
            if ((m_devparms_p->Flags2 & 0x2) && ResetDie()) result = 0;
            // Leaves before CeHigh; the CeHigh after the loops covers this path.
            if (!result) break;
            CeHigh();
        }
    }
    CeHigh();
    if (ResetDevice()) result = 0;
    return result;
}

// --------------------------------------------------------------------------
// Mark pages
// --------------------------------------------------------------------------

int StdNand::GetBBMarkPages(int) {
    // One option bit per mark page: 0x40 the first page, 0x20 the last but one, 0x10 the last.
    // With none set, pages 0 and 1 are used.
    const uint32_t o = m_devparms_p->DieOptions & 0x70;
    if (!o) return 2;
    // A negative count means not yet computed. Once cached, a change of DieOptions has no effect
    // here until the count is made negative again.
    if (m_BBMarkPagesCount < 0) m_BBMarkPagesCount = !!(o & 0x10) + !!(o & 0x20) + !!(o & 0x40);
    return m_BBMarkPagesCount;
}

// Turns a mark index into a page, first page before last. With bits 0x70 and 64 pages per block,
// indexes 0, 1, 2 give pages 0, 62, 63; with 0x30, indexes 0 and 1 give 62 and 63.
int StdNand::GetRealBBMarkPage(int block, int index) {
    const uint32_t o = m_devparms_p->DieOptions & 0x70;
    if (!o) return index;
    if (index == 0 && (o & 0x40)) return 0;
    if (index == GetBBMarkPages(block) - 1 && (o & 0x10)) return static_cast<int>(m_PagesPerBlock) - 1;
    return static_cast<int>(m_PagesPerBlock) - 2;
}

// --------------------------------------------------------------------------
// Special mark lists
// --------------------------------------------------------------------------

uint16_t StdNand::SpecialBBmarkCompare(const uint16_t* codes) {
    // The mask is changed per code below, so it is saved here and put back on both ways out.
    const uint16_t kept = CompareMaskGet();
    bool inverted = false;
    if (Setting("Bad Block Flag Type", 0) != 0) {
        bool have = false;
        const uint32_t flag = Setting("Special BB flag", 0, &have);
        if (!have) Raise(552, __LINE__, "Cannot find Special BB mark");
        CompareValueSet(static_cast<uint16_t>(flag));
        // With this setting the flag value itself marks a bad block, so a match means bad. The
        // port reports differences, hence the inversion of its four bits.
        inverted = true;
    }
    auto readMismatch = [&]() -> uint16_t {
        const uint16_t m = PortRead();
        return inverted ? static_cast<uint16_t>(~m & 0xF) : m;
    };
    // One code per spare word, the end code at the latest right after them.
    const uint32_t limit = m_SpareWords + 1;
    uint32_t i = 0;
    // Words before the first check code are still read, because each read moves the chips on by
    // one word and keeps codes[i] in step with the data. A list without a check code yields 0.
    while (i < limit && codes[i] != 15 && !IsCheckCode(codes[i])) {
        (void)PortRead();
        ++i;
    }
    uint16_t result = 0;
    if (i < limit && IsCheckCode(codes[i])) {
        const uint16_t first = codes[i];
        CompareMaskSet(CheckCodeMask(first));
        result = readMismatch();
        // An odd code combines by AND, so a first result of 0 settles the answer without reading
        // further.
        if ((first & 1) && result == 0) {
            CompareMaskSet(kept);
            return 0;
        }
        for (++i; i < limit; ++i) {
            const uint16_t c = codes[i];
            if (IsCheckCode(c)) CompareMaskSet(CheckCodeMask(c));
            // Read even for a code that checks nothing, and for the end code, to stay in step with
            // the spare words; such a result is dropped. Example: codes 1, 2 with results 0x3 and
            // 0x4 give 0x7, while codes 1, 3 with 0x3 and 0x1 give 0x1.
            const uint16_t m = readMismatch();
            if (c == 1 || c == 3 || c == 5) result &= m;
            else if (c == 2 || c == 4 || c == 6) result |= m;
            if (inverted) {
                uint16_t enabled = 0;
                for (int d = 0; d < 4; ++d)
                    if (m_flashapi_p->SktStatusGet(4 - d) == SKT_ENABLE) enabled |= 1u << d;
                // Inversion turns the 0 bit of a socket that reports no difference into a 1, so
                // bits of sockets not enabled are removed here.
                result &= enabled;
            }
            // Zero after an odd code ends the walk at once, even if a later even code could have
            // added bits.
            if ((c & 1) && result == 0) break;  // the end code counts as odd
            if (c == 15) break;
        }
    }
    CompareMaskSet(kept);
    CompareValueSet(0xFFFF);
    return result;
}

// --------------------------------------------------------------------------
// Scans
// --------------------------------------------------------------------------

// Page read set-up of the scheme styles; answers nonzero on failure.
int StdNand::ReadPageSetup(uint32_t block, uint32_t* phys, uint32_t page) {
    // Small-page devices need only the address set-up. Large-page ones also need the confirm
    // command 0x30, a wait for the array read, and 0x00 to return to data output before the words
    // are clocked out.
    if (!LargePage()) return BlkAddSet(0x00, true, block, phys, page, m_read_timeout, false);
    if (BlkAddSet(0x00, false, block, phys, page, m_read_timeout, false)) return 1;
    SendCmd(0x30);
    if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::READ,
                 static_cast<int>(DeviceAddrCompute(block, page)), true))
        return 1;
    SendCmd(0x00);
    Spin(10);
    return 0;
}

void StdNand::ScanTable() {
    FlashProgAPI* host = m_flashapi_p;
    uint16_t* buf[4] = {};
    for (int d = 0; d < 4; ++d) {
        buf[d] = static_cast<uint16_t*>(host->HostMemoryAlloc(m_PageTotalWords * 2));
        if (!buf[d]) {
            // Frees the buffers already taken before raising. The code below uses all four
            // unchecked and so relies on Raise not returning.
            for (int k = 0; k < d; ++k) host->HostMemoryFree(buf[k]);
            Raise(553, __LINE__, "No enough memory allocated\n");
        }
    }
    plat::Reg16 regs[4];
    for (int d = 0; d < 4; ++d) regs[d] = plat::Reg16(host->RegisterAddrGet(13 + d));
    // Widened to 64 bits before multiplying, so that pages times blocks cannot overflow.
    const uint64_t limit = static_cast<uint64_t>(m_PagesPerBlock) * m_DevBlocks;
    // The page count is asked again on each pass, so the manager may change it while it analyzes.
    // The breaks end the table read early without an error code; BadBlockMemUpdate learns the
    // outcome from BB_GetBadBlockInfo.
    for (int i = 0; static_cast<uint64_t>(i) < limit && i < m_bb_mgr_p->BB_TableGetNumPages(); ++i) {
        int block = 0, page = 0;
        m_bb_mgr_p->BB_TableQueryPage(i, block, page);
        // A table page the scheme places outside the device ends the read.
        if (block < 0 || static_cast<uint32_t>(block) >= m_DevBlocks || page < 0 ||
            static_cast<uint32_t>(page) >= m_PagesPerBlock)
            break;
        uint32_t dieBlocks[4], dies[4];
        BlockNumTranslate(static_cast<uint32_t>(block), nullptr, dieBlocks, dies);
        SwitchToDie(dies[0], nullptr);
        if (!BlockIdRecheck(static_cast<uint32_t>(block), false)) break;
        SwitchToDie(dies[0], nullptr);
        if (ReadPageSetup(static_cast<uint32_t>(block), dieBlocks, static_cast<uint32_t>(page))) break;
        // One chip read per word: strobe through the port, then take each
        // DUT's word from its read-back register.
        for (uint32_t w = 0; w < m_PageTotalWords; ++w) {
            // The port answers only match bits, but the table needs the data itself. Its read is
            // therefore used just to clock one word out of the chips, and the result is discarded.
            m_nandapi_p->SetDataPins(0xFFFF, true);
            (void)PortRead();
            for (int d = 0; d < 4; ++d) buf[d][w] = regs[d].read();
        }
        if (!m_bb_mgr_p->BB_TableAnalyzeResult(i, buf)) break;
    }
    for (int d = 0; d < 4; ++d) host->HostMemoryFree(buf[d]);
}

void StdNand::ScanPageCheck() {
    FlashProgAPI* host = m_flashapi_p;
    const uint32_t bytes = m_PageTotalWords * 2;
    uint16_t* data = static_cast<uint16_t*>(host->HostMemoryAlloc(bytes));
    if (!data) Raise(553, __LINE__, "NO enough memory for pcompdata\n");
    uint16_t* mask = static_cast<uint16_t*>(host->HostMemoryAlloc(bytes));
    if (!mask) {
        host->HostMemoryFree(data);
        Raise(553, __LINE__, "NO enough memory for pcompmask\n");
    }
    uint16_t* result = static_cast<uint16_t*>(host->HostMemoryAlloc(bytes));
    if (!result) {
        host->HostMemoryFree(mask);
        host->HostMemoryFree(data);
        Raise(553, __LINE__, "NO enough memory for pcompresult\n");
    }
    bool stop = false;
    for (uint32_t die = 0; die < NumDies() && !stop; ++die) {
        SwitchToDie(die, nullptr);
        for (uint32_t b = m_pDieInfo[die].FirstBlock; b <= m_pDieInfo[die].LastBlock && !stop; ++b) {
            if (!BlockIdRecheck(b, true)) {
                stop = true;
                break;
            }
            uint32_t dieBlocks[4];
            BlockNumTranslate(b, nullptr, dieBlocks, nullptr);
            // An invalid page or a failed page set-up leaves this loop only, and the scan
            // continues with the next block. A failed ID recheck or a stopping verdict sets stop
            // and ends the scan on all dies.
            for (int i = 0; static_cast<uint32_t>(i) < m_PagesPerBlock &&
                            i < m_bb_mgr_p->BB_MarkGetNumPages(static_cast<int>(b));
                 ++i) {
                int page = 0;
                m_bb_mgr_p->BB_MarkQueryPage(i, static_cast<int>(b), page, data, mask);
                if (page < 0 || static_cast<uint32_t>(page) >= m_PagesPerBlock) break;
                if (ReadPageSetup(b, dieBlocks, static_cast<uint32_t>(page))) break;
                for (uint32_t w = 0; w < m_PageTotalWords; ++w) {
                    // Mask and value come from the manager per word, so both must be set before
                    // each read. result[w] then holds the DUT bits that differed at word w.
                    CompareMaskSet(mask[w]);
                    CompareValueSet(data[w]);
                    m_nandapi_p->SetDataPins(0xFFFF, true);
                    result[w] = PortRead();
                }
                const uint16_t verdict = m_bb_mgr_p->BB_MarkAnalyzePageResult(i, static_cast<int>(b), result);
                // The low byte of the verdict tells of marks found, the high byte of DUTs that
                // want the scan stopped. A verdict of 0x0201 counts a mark and stops only if DUT 1
                // is active.
                if (verdict & 0xFF) ++m_MarksFound;
                if ((verdict >> 8) & LM_Phapi::ActiveDUTMaskGet()) {
                    stop = true;
                    break;
                }
            }
        }
    }
    host->HostMemoryFree(result);
    host->HostMemoryFree(mask);
    host->HostMemoryFree(data);
}

// Answers 0, 1 (a mark read stayed busy; the scan went on), or 2 (no socket
// left: the scan ended early).
int StdNand::ScanDefault(uint8_t* info) {
    int answer = 0;
    const bool special = m_bb_mgr_p->HasSpecialBBmark() != 0;
    const uint16_t* list = special ? m_bb_mgr_p->GetSpecialBBmark() : nullptr;
    const bool smallPage16 = m_DataWidth == 16 && m_PageWords < 1024;
    const bool large = LargePage();
    CeLow();
    for (uint32_t die = 0; die < NumDies(); ++die) {
        SwitchToDie(die, nullptr);
        for (uint32_t b = m_pDieInfo[die].FirstBlock; b <= m_pDieInfo[die].LastBlock; ++b) {
            // Returning 2 leaves info unwritten from this block on, so the caller must treat the
            // scan as failed.
            if (!BlockIdRecheck(b, false)) return 2;
            uint8_t bad = 0;
            uint32_t dieBlocks[4];
            BlockNumTranslate(b, nullptr, dieBlocks, nullptr);
            const int pages = GetBBMarkPages(static_cast<int>(b));
            for (int i = 0; i < pages; ++i) {
                const uint32_t page = static_cast<uint32_t>(GetRealBBMarkPage(static_cast<int>(b), i));
                // A special list starts at the first spare word, otherwise the configured offset
                // is used. Large pages reach the spare area by column, so m_PageWords is added:
                // 1024 words and offset 0 give column 1024. Small pages select it with command
                // 0x50 and count from 0.
                uint32_t column = special ? 0 : m_BadBlkmarkOffset;
                if (large) column += m_PageWords;
                uint32_t rows[4];
                // The same block number may translate to a different block on each DUT, hence a
                // row per DUT: block 10 with 64 pages, page 1, is row 641. The reported address
                // uses DUT 0's block alone.
                for (int d = 0; d < 4; ++d) rows[d] = dieBlocks[d] * m_PagesPerBlock + page;
                const int reportAddr = static_cast<int>(DeviceAddrCompute(dieBlocks[0], page) + column);
                if (m_devparms_p->Flags2 & 0x40) {
                    CeHigh();
                    CeLow();
                    SendCmd(0xFF);
                    if (BusyWait(static_cast<int>(m_reset_timeout), AlgorithmTypes::READ, 0, true)) return 2;
                }
                if (m_AleStyle <= 7) {
                    SendCmd(large ? 0x00 : 0x50);
                    AddressCycles(column, rows, false);
                }
                if (large) SendCmd(0x30);
                if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::READ, reportAddr, true)) {
                    // The remaining mark pages of this block are skipped, but marks already
                    // collected in bad are still stored and the scan moves to the next block.
                    answer = 1;
                    break;
                }
                Spin(10);
                if (!large) {
                    SendCmd(0x50);
                } else {
                    SendCmd(0x00);
                    if (m_devparms_p->Flags & 0x10) SendCmd(0x30);
                }
                CompareMaskSet(m_BBMarkCompMask);
                const uint16_t kept = CompareMaskGet();
                uint16_t mask = m_BBMarkMask;
                // Only one byte carries the mark here. Set bits are ignored, so 0x00FF checks the
                // high byte and 0xFF00 the low byte.
                if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking) mask = m_SysValue8 == 0 ? 0x00FF : 0xFF00;
                CompareMaskSet(mask);
                CompareValueSet(0xFFFF);
                m_nandapi_p->SetDataPins(0xFFFF, true);
                uint16_t r;
                if (list) r = SpecialBBmarkCompare(list);
                else if (smallPage16) r = SpecialBBmarkCompare(StdNandDefaultSmallPageMarks());
                else r = PortRead();
                // One marked page is enough: a DUT's bit stays set whatever the block's other mark
                // pages show.
                bad |= static_cast<uint8_t>(r);
                CompareMaskSet(kept);
                if (r) {
                    ++m_MarksFound;
                    // Logs the word each failing DUT returned, unless it is zero. The DUT number
                    // printed is bit plus one, unlike the socket number 4 - d in PostSocketList:
                    // bit 3 shows as DUT4 here and as 1 there.
                    for (int d = 0; d < 4; ++d) {
                        if (!(r & (1u << d))) continue;
                        uint16_t v = m_pDutReadReg[d].read();
                        if (m_DataWidth == 8) v &= 0xFF;
                        if (v)
                            plat::dbgprintf("StdNand::BadBlockMemUpdate(): read 0x%X on blk %d, page %d on DUT%d\n",
                                            (unsigned)v, (int)b, (int)page, d + 1);
                    }
                }
            }
            // Programs zeros over the mark pages, and only on DUTs found bad, since the same block
            // may be good on the others.
            if (m_bFill00InitialBB && bad) {
                uint8_t* zeros = static_cast<uint8_t*>(m_flashapi_p->HostMemoryAlloc(m_PageTotalBytes));
                if (!zeros) Raise(553, __LINE__, "No enough memory for the zero fill page");
                std::memset(zeros, 0, m_PageTotalBytes);
                uint32_t same[4] = {b, b, b, b};
                for (int d = 0; d < 4; ++d) {
                    if (!(bad & (1u << d))) continue;
                    for (int i = 0; i < pages; ++i)
                        PageProgramDut(d, b, same, GetRealBBMarkPage(static_cast<int>(b), i), zeros,
                                       m_PageTotalWords);
                }
                m_flashapi_p->HostMemoryFree(zeros);
            }
            info[b] = bad;
        }
        SetDutsState(0xFF);
    }
    return answer;
}

// Answers 0 on success. Exits go through end, which restores the compare mask and the host's scan
// state. New locals with initializers belong inside inner blocks, because C++ forbids a goto that
// jumps past an initialization in its own scope.
int StdNand::BadBlockMemUpdate(uint8_t* info) {
    FlashProgAPI* host = m_flashapi_p;
    m_SysValue8 = host->SysValueGet(8);
    host->BBScanStateSet(0);
    Spin(5000);
    m_MarksFound = 0;
    int result = 0;
    bool defaultScan = true;
    if (ResetDevice()) {
        result = 1;
        goto end;
    }
    m_bb_mgr_p->BB_InitialHandleBBMark();

    if (m_BBDetection != 0) {
        CeLow();
        if (m_BBMarkStyle == 2) ScanTable();
        else if (m_BBMarkStyle == 1) ScanPageCheck();
        if (m_BBMarkStyle != 0) {
            const uint32_t active = LM_Phapi::ActiveDUTMaskGet();
            if (!active) {
                plat::dbgprintf("No active sockets left!\n");
                result = 1;
                goto end;
            }
            // Success here means the manager has filled info, so the default scan is left out. On
            // failure, detection mode 1 reports all active sockets and gives up; other nonzero
            // modes reset the device and use the default scan.
            if (m_bb_mgr_p->BB_GetBadBlockInfo(info)) {
                defaultScan = false;
            } else if (m_BBDetection == 1) {
                Post("BB mark style As error met\n");
                MisCompare(AlgorithmTypes::POWERUP, static_cast<uint8_t>(active), 0, 0);
                result = 1;
                goto end;
            } else {
                Post("Use BBMARK_DEFAULT BB mark style As error met\n");
                if (ResetDevice()) {
                    result = 1;
                    goto end;
                }
            }
        }
    }
    if (defaultScan) {
        const int scan = ScanDefault(info);
        if (scan == 2) {
            result = 1;
            goto end;
        }
        // A 1 from the scan is kept as failure even though info was written for every block.
        result = scan;
    }
    if (ResetDevice()) result = 1;
end:
    CompareMaskSet(m_BBMarkCompMask);
    host->BBScanStateSet(1);
    return result;
}

// --------------------------------------------------------------------------
// Per-block answers
// --------------------------------------------------------------------------

void StdNand::AddNewBadBlocksToTable(uint8_t* info) {
    const uint32_t active = LM_Phapi::ActiveDUTMaskGet();
    for (int d = 0; d < 4; ++d) {
        // Inactive DUTs and those without a list are skipped.
        if (!(active & (1u << d)) || !m_pNewBadList[d]) continue;
        for (int k = 0; k < m_pNewBadCount[d]; ++k) {
            // Bits are ORed in, so earlier findings stay and duplicates do no harm: block 100 on
            // DUT 2 adds 0x04 to info[100].
            const uint32_t b = m_pNewBadList[d][k];
            // A scheme's block past the device is not a block of this chip.
            if (b < m_DevBlocks) info[b] |= static_cast<uint8_t>(1u << d);
        }
    }
}

bool StdNand::IsBlockBad(uint32_t dut, uint32_t block) {
    if (block >= m_DevBlocks) Raise(32, __LINE__, "assert failed: nBlockNum<m_DevBlocks");
    // An entry of 0x05 means bad on DUTs 0 and 2, so dut 2 answers true and dut 1 false.
    return (m_PrimaryBadBlockInfo_p[block] >> dut) & 1;
}
