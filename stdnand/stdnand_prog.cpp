// StdNand: the program operation, its first-call duties and the standard
// page program path (plain bus cycles, status of page p read when page p + 1
// starts).
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "LM_Phapi.h"
#include "stdnand.h"

// Programs image blocks page by page and runs the duties that come before the first of them.
// Program does these duties, then picks the plain bus path, PV_SV or the page-list machine. The
// plain path overlaps its work: a page's result is read only when the next page is ready to start,
// so a closing status check must follow the last one. Shared helpers fetch a page's data, narrow
// the sockets to those that have some, and keep a map of all-0xFF pages that can be skipped. A
// result of 0 is success, and 6 means that programming failed or no socket is left.
uint16_t* StdNandDefaultSmallPageMarks();

namespace {
constexpr int kBlockListProgram = 1;
// The block at or above which the free-page scan runs again; lives as long as
// the loaded module.
uint32_t s_FreeScanMark = 0;
}  // namespace

// --------------------------------------------------------------------------
// Shared helpers
// --------------------------------------------------------------------------

void StdNand::WorkWindowInit(ImagePageInfo& w, uint8_t* buf, uint32_t bytes) {
    std::memset(&w, 0, sizeof w);
    w.beg_data_p = buf;
    // The end pointer is inclusive, so bytes must be at least 1. The window only borrows buf;
    // freeing it stays with the caller.
    w.end_data_p = buf + bytes - 1;
    w.num_sectors = 1;
    w.stream_pos_hi = ~0u;
    w.stream_pos_lo = ~0u;
}

// Joins byte pairs into words, high byte first: 0x12, 0x34 gives 0x1234. The buffer belongs to the
// object, grows when needed and is reused, so the result holds only until the next call.
uint16_t* StdNand::Words16(const uint8_t* data, uint32_t words) {
    if (m_Words16Size < words) {
        delete[] m_pWords16;
        m_pWords16 = new uint16_t[words];
        m_Words16Size = words;
    }
    for (uint32_t i = 0; i < words; ++i) m_pWords16[i] = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
    return m_pWords16;
}

// Tells which sockets have data for a page: 0 for none, 0xFF when no socket must be switched off,
// otherwise the mask to keep. With DUTs 0 to 2 active (0x7) and data for 0 and 2, bit 1 is cleared
// and 0x5 comes back.
uint8_t StdNand::CheckDutlife(BadBlockMgr::DATA_MODE_E mode, uint8_t** data) {
    if (mode == BadBlockMgr::DATA_MODE_COMMON) return data[0] ? 0xFF : 0;
    int present = 0;
    for (int d = 0; d < 4; ++d) present += data[d] != nullptr;
    if (present == 0) return 0;
    if (present == 4) return 0xFF;
    uint32_t mask = LM_Phapi::ActiveDUTMaskGet();
    bool cleared = false;
    for (int d = 0; d < 4; ++d) {
        if ((mask & (1u << d)) && !data[d]) {
            mask &= ~(1u << d);
            cleared = true;
        }
    }
    // When the DUTs without data were inactive anyway, nothing was cleared and the socket state
    // can stay as it is.
    return cleared ? static_cast<uint8_t>(mask) : 0xFF;
}

// Returns the socket mask cut to four bits; on 0 the caller skips the page. For a partial mask the
// sockets are narrowed right here, and the caller has to widen them with SetDutsState(0xFF) once
// the page is done.
uint8_t StdNand::PageDataFetch(ImagePageInfo& window, uint32_t b, uint32_t p, uint32_t& words,
                               BadBlockMgr::DATA_MODE_E& mode, uint8_t** data) {
    words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
    mode = BadBlockMgr::DATA_MODE_COMMON;
    for (int d = 0; d < 4; ++d) data[d] = nullptr;
    m_bb_mgr_p->PageDataGet(b, p, mode, data, window);
    const uint8_t m = CheckDutlife(mode, data) & 0xF;
    if (m && m != 0xF) SetDutsState(m);
    return m;
}

void StdNand::CheckImageMarkPage(uint32_t words, uint8_t** data, BadBlockMgr::DATA_MODE_E mode, uint32_t block,
                                 uint32_t page) {
    if (!m_bCheckBBMarkInData || m_bStdProgPassDone) return;
    const int n = GetBBMarkPages(static_cast<int>(block));
    bool markPage = false;
    for (int i = 0; i < n && !markPage; ++i)
        markPage = static_cast<uint32_t>(GetRealBBMarkPage(static_cast<int>(block), i)) == page;
    if (!markPage) return;
    uint16_t* marks = nullptr;
    // The manager's own mark list comes first. The default list applies to a 16-bit bus with fewer
    // than 1024 words per page, and in the remaining cases the check gets a null list.
    if (m_bb_mgr_p->HasSpecialBBmark()) marks = m_bb_mgr_p->GetSpecialBBmark();
    else if (m_DataWidth == 16 && words < 0x400) marks = StdNandDefaultSmallPageMarks();
    CheckImageBadBlkmark(words, data, mode, block, page, marks);
}

void StdNand::PageProgramSet(uint8_t** data, uint32_t words) {
    const bool bus8 = m_DataWidth == 8;
    for (uint32_t i = 0; i < words; ++i) {
        for (int d = 0; d < 4; ++d) {
            // A DUT without data gets all ones, which leaves NAND cells unchanged when programmed.
            uint16_t v = 0xFFFF;
            if (data[d]) v = bus8 ? data[d][i] : static_cast<uint16_t>(data[d][2 * i] << 8 | data[d][2 * i + 1]);
            m_nandapi_p->m_DutWriteReg[d].write(v);
        }
        const uint16_t sel = m_nandapi_p->m_WriteSelReg.read();
        // With the select bits set, one PortWrite sends out the four registers together, so each
        // socket gets its own word; the 0 passed to it is not page data. The earlier selection
        // must come back afterwards, because the commands that follow are common to the sockets.
        m_nandapi_p->m_WriteSelReg.write(0xFFFF);
        PortWrite(0);
        m_nandapi_p->m_WriteSelReg.write(sel);
        for (int d = 0; d < 4; ++d) m_nandapi_p->m_DutWriteReg[d].write(0);
    }
}

// --------------------------------------------------------------------------
// Status checks
// --------------------------------------------------------------------------

void StdNand::StatusCompareSet() {
    // With a ready bit of 0x40 the value is 0xC0 and the mask 0xFF3E. Bits set in the mask are
    // ignored, so bit 7 (not write-protected) and bit 6 (ready) must read 1, and bit 0 (program
    // failure) must read 0.
    CompareValueSet(static_cast<uint16_t>(m_ReadyBit | 0x80));
    CompareMaskSet(static_cast<uint16_t>(~(m_ReadyBit | 0x81)));
}

// Needs the status compare set beforehand. A read gives the mask of sockets that are not both
// ready and good, and the first 0 ends the loop. A failed socket and a slow one look alike: both
// are still in the mask after ProgPollCount reads.
uint16_t StdNand::PollProgStatus() {
    uint16_t mask = 0;
    for (uint32_t i = 0; i < m_devparms_p->ProgPollCount; ++i) {
        mask = PortRead();
        if (!mask) return 0;
        if (m_devparms_p->DieOptions & 0x2) SendCmd(0x70);
        Spin(10);
    }
    return mask;
}

// Waits for the page started earlier and settles its result, so it has to run before the next page
// starts. Block and page serve only the log and the reported address. Failing sockets go to
// MisCompare; 0 lets the remaining ones go on, 6 means none remain.
int StdNand::GetProgResult(uint32_t block, uint32_t* phys, uint32_t page) {
    (void)phys;
    const bool machine = m_nandapi_p->SpeedUpInstalled() && !(m_devparms_p->DieOptions & 0x4);
    // Mend: with interleaved verify the machine compares the page in flight
    // while this waits, under the compare mask; the status mask would hide
    // every data bit but 0, 6 and 7 from that compare. The machine's program
    // result does not use the port compare, so the data mask stays.
    if (!(machine && m_bVerifyAfterProg)) StatusCompareSet();
    uint16_t mask = 0;
    if (machine) {
        mask = m_nandapi_p->SM_ProgData_GetResult();
    } else {
        if (m_uSdelayBusyPoll) Spin(m_uSdelayBusyPoll * 10);
        SendCmd(0x70);
        mask = PollProgStatus();
    }
    if (!mask) return 0;
    plat::dbgprintf("Program fail, log_blk %d, page %d\n", (int)block, (int)page);
    // A stalled machine (0xFF) fails every DUT; only DUT bits are reported.
    if (!MisCompare(AlgorithmTypes::PROGRAM, static_cast<uint8_t>(mask & 0xF), DeviceAddrCompute(block, page),
                    m_cmp_reg_p.read()))
        return 6;
    return 0;
}

// Settles the last page started, which has no following page to collect its status. It does not
// know which page that was and reports address 0.
int StdNand::ProgStatusCheck() {
    SendCmd(0x70);
    StatusCompareSet();
    const uint16_t mask = PollProgStatus();
    if (mask && !MisCompare(AlgorithmTypes::PROGRAM, static_cast<uint8_t>(mask), 0, m_cmp_reg_p.read())) return 6;
    return 0;
}

// --------------------------------------------------------------------------
// Free pages
// --------------------------------------------------------------------------

int StdNand::CheckPageFree(uint8_t* data, uint32_t words, uint32_t block, uint16_t page) {
    // The return value is 1 in each case; the outcome is the bit set in the map. Blocks outside
    // the image have no bits there, so they must be turned away before the index is formed.
    if (!(m_bSkipFreePages || m_bSkipLastFreeSpace) || block >= m_ImageBlocks || page >= m_PagesPerBlock) return 1;
    const uint16_t bytes = static_cast<uint16_t>(words * BusBytes());
    for (uint16_t i = 0; i < bytes; ++i)
        if (data[i] != 0xFF) return 1;
    // One bit stands for one page. With 64 pages per block, page 5 of block 2 is n = 133, which is
    // bit 5 of byte 16.
    const uint32_t n = block * m_PagesPerBlock + page;
    m_pPageFreeStatus[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
    return 1;
}

int StdNand::CheckBlockFreePages(ImagePageInfo& window, uint32_t block) {
    // Keeps repeated passes from scanning again. After a pass over blocks 0 to 9 the mark is 9;
    // the next pass finds 9 > 0 and raises it to 10, then finds 10 > 1, and so stays ahead of the
    // block number throughout.
    if (s_FreeScanMark > block) {
        ++s_FreeScanMark;
        return 1;
    }
    s_FreeScanMark = block;
    // The map covers the image blocks only.
    if (!(m_bSkipFreePages || m_bSkipLastFreeSpace) || block >= m_ImageBlocks) return 1;
    for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
        const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* data[4] = {};
        m_bb_mgr_p->PageDataGet(block, p, mode, data, window);
        // Only a page with one image for all sockets can be found free; per-socket pages get no
        // bit here.
        if (mode == BadBlockMgr::DATA_MODE_COMMON && data[0])
            CheckPageFree(data[0], words, block, static_cast<uint16_t>(p));
    }
    if (m_bSkipLastFreeSpace) {
        // Walks back from the last page to find where the free tail begins. If pages 60 to 63 are
        // free and 59 is not, the entry is written with 63, 62, 61 and finally 60. If the last
        // page is in use, the entry is left alone.
        for (int p = static_cast<int>(m_PagesPerBlock) - 1; p >= 0; --p) {
            const uint32_t n = block * m_PagesPerBlock + static_cast<uint32_t>(p);
            if (!(m_pPageFreeStatus[n / 8] & (1u << (n % 8)))) break;
            m_pBlockLastFreeSpaceBgnPage[block] = static_cast<uint16_t>(p);
        }
    }
    return 1;
}

int StdNand::SkipPageAsFree(uint32_t block, uint32_t page) {
    if (block >= m_ImageBlocks) return 0;
    const uint32_t n = block * m_PagesPerBlock + page;
    // The page map wins when both options are on. Otherwise the free tail decides: with an entry
    // of 60, pages 60 and up are skipped and 59 is programmed.
    if (m_bSkipFreePages) return (m_pPageFreeStatus[n / 8] >> (n % 8)) & 1;
    if (m_bSkipLastFreeSpace) return m_pBlockLastFreeSpaceBgnPage[block] <= page ? 1 : 0;
    return 0;
}

// --------------------------------------------------------------------------
// Standard path
// --------------------------------------------------------------------------

int StdNand::ProgramBlock_Std(ImagePageInfo& window, uint32_t b, uint32_t* phys) {
    CheckBlockFreePages(window, b);
    for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
        if (SkipPageAsFree(b, p)) continue;
        uint32_t words;
        BadBlockMgr::DATA_MODE_E mode;
        uint8_t* data[4];
        const uint8_t m = PageDataFetch(window, b, p, words, mode, data);
        if (!m) continue;
        CheckImageMarkPage(words, data, mode, b, p);
        // The chips may still be busy with the page before, so its result must be in before this
        // page's command and address go out.
        if (int r = GetProgResult(b, phys, p)) return r;
        if (BlkAddSet(0x80, false, b, phys, p, m_devparms_p->ProgPollCount, false)) return 2;
        if (mode == BadBlockMgr::DATA_MODE_COMMON) PageProgramGang(data[0], words);
        else PageProgramSet(data, words);
        SendCmd(0x10);
        Spin(10);
        // This flag gives up the overlap: the page is waited for before the next one's data is
        // fetched.
        if (m_devparms_p->Flags & 0x1000) {
            if (int r = GetProgResult(b, phys, p)) return r;
        }
        if (m != 0xF) SetDutsState(0xFF);
    }
    return 0;
}

int StdNand::Program_Std(ImagePageInfo& window) {
    const uint32_t first = window.start_sector;
    plat::dbgprintf("StdNand::Program() blk %d to %d\n", (int)first, (int)(first + window.num_sectors - 1));
    uint32_t end = first + window.num_sectors;
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    if (end > n) end = n;
    int answer = 0;
    if (ResetDevice()) {
        answer = 6;
    } else {
        CeLow();
        m_bStdProgPassDone = false;
        // Whatever nonzero code the block routine gives, such as 2 for a failed address step,
        // becomes 6 here.
        answer = ForEachListedBlock(first, end, kBlockListProgram, static_cast<uint32_t>(m_BlockOffset),
                                    [&](uint32_t b, uint32_t*, uint32_t* dieBlocks, uint32_t* dies) {
                                        return ForEachDie(dies, [&] { return ProgramBlock_Std(window, b, dieBlocks); })
                                                   ? 6
                                                   : 0;
                                    });
        if (answer == 0) answer = ProgStatusCheck();
    }
    if (ResetDevice()) answer = 6;
    // After a good pass CheckImageMarkPage returns at once, until the next Program_Std clears the
    // flag.
    if (answer == 0) m_bStdProgPassDone = true;
    return answer;
}

// --------------------------------------------------------------------------
// Program and its first-call duties
// --------------------------------------------------------------------------

int StdNand::Program(ImagePageInfo& window) {
    RequireInitialized(__LINE__);
    SwitchToDie(0, nullptr);
    // Power-up sets this bit, so the duties below belong to the first call after it.
    const bool first = (m_FirstOpFlags & 1) != 0;
    // This must come before image data is written, and only result 0 asks for marks on the chips.
    if (first && m_MarkBadResult == 0) WriteNewBadBlocks();
    if (ResetDevice()) return 6;
    CeLow();
    if (first) {
        uint32_t fill = Setting("Fill bad block with zero", 0);
        if (m_bb_mgr_p->FillBadBlocksWithZeros() == 1) fill = 1;
        if (fill == 1) FillBadBlock();
        if (Setting("Bad block handling type", 0) == 88) MarkBadBlock();
        if (int r = PreProgVeriBlocks()) return r;
    }
    int answer;
    if ((m_devparms_p->DieOptions & 0x4) || !m_nandapi_p->SpeedUpInstalled()) answer = Program_Std(window);
    else if (window.data_source == 4 && IsSupported(AlgorithmTypes::ALG_SUPPORT_SV_MODE, nullptr))
        answer = PV_SV(window, AlgorithmTypes::PROGRAM);
    else answer = Program_SM(window);
    if (answer == 0 && m_pOtpInfo) answer = ProgramOTP(window);
    if (answer == 0 && ResetDevice()) answer = 6;
    // The early returns above leave the bit set, so after one of them the first-call duties run
    // again.
    m_FirstOpFlags &= static_cast<uint8_t>(~1u);
    return answer;
}

void StdNand::WriteNewBadBlocks() {
    plat::dbgprintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
    if (ResetDevice()) Raise(553, __LINE__, "Unknown error calling ResetDie");
    const uint32_t active = LM_Phapi::ActiveDUTMaskGet();
    for (int d = 0; d < 4; ++d) {
        if (!(active & (1u << d)) || !m_pNewBadList[d]) continue;
        for (int k = 0; k < m_pNewBadCount[d]; ++k) {
            const uint32_t b = m_pNewBadList[d][k];
            if (b >= m_DevBlocks) continue;  // not a block of this chip
            // The primary table already contains the new blocks, so only the saved copy shows
            // which marks the chips had before. A block marked earlier for this DUT is not written
            // again.
            if (m_PrimaryBBCopy_p && (m_PrimaryBBCopy_p[b] & (1u << d))) continue;
            plat::dbgprintf("DUT%d-%d, ", d, (int)b);
            uint32_t dieBlocks[4], dies[4];
            BlockNumTranslate(b, nullptr, dieBlocks, dies);
            ForEachDie(dies, [&] {
                for (int p = 0; p < m_MarkPageCount && static_cast<uint32_t>(p) < m_PagesPerBlock; ++p) {
                    bool frozen[4];
                    CeHigh();
                    // The mark belongs to one DUT, so the others are frozen for this page. CE is
                    // high whenever the set of enabled sockets changes.
                    DisableAllDutsExcept(d, frozen);
                    CeLow();
                    if (!BlkAddSet(0x80, false, b, dieBlocks, static_cast<uint32_t>(p), m_devparms_p->ProgPollCount,
                                   false)) {
                        PageProgramGang(m_pMarkPage, m_PageTotalWords);
                        SendCmd(0x10);
                        Spin(10);
                        // The page must finish while the other sockets are still off, since the
                        // wait and its failure report are meant for this DUT alone.
                        BusyWait(static_cast<int>(m_devparms_p->ProgPollCount), AlgorithmTypes::PROGRAM,
                                 static_cast<int>(DeviceAddrCompute(b, static_cast<uint32_t>(p))), true);
                    }
                    CeHigh();
                    // Socket numbers run against DUT numbers: DUT 0 is socket 4 and DUT 3 is
                    // socket 1. Only sockets noted in frozen are enabled again.
                    for (int o = 0; o < 4; ++o)
                        if (frozen[o] && o != d) m_flashapi_p->SktStatusSet(SKT_ENABLE, 4 - o);
                    CeLow();
                }
                return 0;
            });
        }
    }
    plat::dbgprintf("\n");
    if (ResetDevice()) Raise(553, __LINE__, "Unknown error calling ResetDie");
}

// Writes zeros to pages 0 and 1 of the factory-bad blocks. Each DUT is tested and written by
// itself, because a block that is bad in one may be good in another.
void StdNand::FillBadBlock() {
    uint8_t* zeros = static_cast<uint8_t*>(m_flashapi_p->HostMemoryAlloc(m_PageTotalBytes));
    if (!zeros) Raise(553, __LINE__, "No Enough Memory!");
    std::memset(zeros, 0, m_PageTotalBytes);
    ForEachFactoryBad([&](uint32_t b, uint32_t* dieBlocks) {
        if (m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros() == 1) {
            BlkAddSet(0x60, false, b, dieBlocks, 0, m_read_timeout, true);
            SendCmd(0xD0);
            Spin(100);
        }
        for (int d = 0; d < 4; ++d) {
            if (!IsBlockBad(static_cast<uint32_t>(d), b)) continue;
            for (int p = 0; p < 2; ++p) {
                PageProgramDut(d, b, dieBlocks, p, zeros, m_PageTotalWords);
                CeHigh();
                CeLow();
            }
        }
    });
    m_flashapi_p->HostMemoryFree(zeros);
}

void StdNand::MarkBadBlock() {
    if (m_PageWords != 2048) Raise(552, __LINE__, "MarkBadBlock() can only run with large page device!");
    uint8_t* page = static_cast<uint8_t*>(m_flashapi_p->HostMemoryAlloc(m_PageTotalBytes));
    if (!page) Raise(553, __LINE__, "No Enough Memory!");
    std::memset(page, 0xFF, m_PageTotalBytes);
    // 2053 is 2048 + 5 and the others follow in steps of 16, so byte 5 of four 16-byte groups
    // behind the first 2048 bytes becomes zero. Offsets beyond the page are left out.
    for (uint32_t at : {2053u, 2069u, 2085u, 2101u})
        if (at < m_PageTotalBytes) page[at] = 0x00;
    ForEachFactoryBad([&](uint32_t b, uint32_t* dieBlocks) {
        for (int d = 0; d < 4; ++d) {
            if (!IsBlockBad(static_cast<uint32_t>(d), b)) continue;
            for (uint32_t p = 0; p < m_PagesPerBlock; ++p)
                PageProgramDut(d, b, dieBlocks, static_cast<int>(p), page, m_PageTotalWords);
            CeLow();
        }
    });
    m_flashapi_p->HostMemoryFree(page);
    (void)ResetDevice();
    CeLow();
}

// Programs and verifies the manager's chosen blocks ahead of the normal pass, one at a time from a
// one-block buffer. It returns 1 on a system event, 6 for a program failure and 11 for a verify
// failure, and the first nonzero answer ends the loop.
int StdNand::PreProgVeriBlocks() {
    if (m_bb_mgr_p->GetNumBlocksPreProg() <= 0) return 0;
    plat::dbgprintf("STDNAND::PreProgVeriBlocks()\n");
    SwitchToDie(0, nullptr);
    FlashProgAPI* host = m_flashapi_p;
    const uint32_t blockBytes = m_PagesPerBlock * m_PageTotalBytes;
    uint8_t* buf = static_cast<uint8_t*>(host->HostMemoryAlloc(blockBytes));
    if (!buf) Raise(553, __LINE__, "No Enough Memory!");
    ImagePageInfo w;
    WorkWindowInit(w, buf, blockBytes);
    int answer = 0;
    for (int i = 0; answer == 0 && i < m_bb_mgr_p->GetNumBlocksPreProg(); ++i) {
        uint32_t phys[4] = {0, 0, 0, 0};
        uint32_t b = m_bb_mgr_p->GetPreProgBlock(static_cast<uint32_t>(i), phys);
        if (b < m_ImageBlocks) {
            // A cleared flag means that the block is not in use or was handled here before.
            if (!host->BlockUsageFlagGet(kBlockListProgram, b)) continue;
            uint32_t first = 0;
            if (!SectorFirstAddrGet(b, &first)) {
                host->HostMemoryFree(buf);
                Raise(552, __LINE__, "ImageBufGet Failed");
            }
            uint8_t* dst = buf;
            const uint32_t got = host->ImageBufGet(first * BusBytes(), &dst, blockBytes);
            if (got < blockBytes) {
                host->HostMemoryFree(buf);
                Raise(552, __LINE__, "ImageBufGet Failed");
            }
            // ImageBufGet may set dst to memory of its own. The window points at buf, so the data
            // has to be moved there.
            if (dst != buf) std::memcpy(buf, dst, blockBytes);
            // With the usage flag cleared the normal pass leaves this block out. The note in
            // m_pPreProgFlags lets PreProgVeriBlocksFlagRestore set it again.
            host->BlockUsageFlagSet(kBlockListProgram, b, 0);
            // The flag array was sized for the scheme's count at job set-up.
            if (static_cast<uint32_t>(i) < m_PreProgFlagCount) m_pPreProgFlags[i] = 1;
        } else {
            // A number outside the image has no data, so the block is written as all 0xFF. Here b
            // only has to name an existing block; the real ones come from phys below.
            b = m_DevBlocks - 1;
            std::memset(buf, 0xFF, blockBytes);
        }
        if (host->SysEvtChk()) {
            answer = 1;
            break;
        }
        w.beg_addr = b * blockBytes;
        w.start_sector = b;
        uint32_t dieBlocks[4], dies[4];
        // The physical blocks are given here, with all ones in place of a logical number.
        // WriteNewBadBlocks does the reverse and passes null for phys.
        BlockNumTranslate(0xFFFFFFFFu, phys, dieBlocks, dies);
        answer = ForEachDie(dies, [&] {
            if (ProgramBlock_Std(w, b, dieBlocks)) return 6;
            // Mend: the block's last page is still programming (its status is
            // read by the next page, and on the page-list controller not at
            // all); the verify's read would find the chips busy.
            if (ProgStatusCheck()) return 6;
            if (VerifyBlock_Std(w, b, dieBlocks)) return 11;
            return 0;
        });
    }
    host->HostMemoryFree(buf);
    if (answer == 0) {
        answer = ProgStatusCheck();
        if (answer == 0) {
            SwitchToDie(0, nullptr);
            if (ResetDevice()) answer = 6;
            CeLow();
        }
    }
    return answer;
}
