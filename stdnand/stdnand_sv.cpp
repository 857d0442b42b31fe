// StdNand: the streaming path. The host's mass-storage stream fills the
// controller's ring 512 bytes at a time and the page-list machine programs or
// compares each page straight out of the ring; the module keeps the stream
// one page ahead, addresses each page and collects its result one page later.
//
// Ring bookkeeping is in bytes and absolute (the controller takes addresses
// modulo the ring size): `fill` is how far the stream has been loaded,
// `required` how far the pages started so far need it, `offset` where the
// next page starts. A page is one stream page of data and spare bytes.
//
// Mend: failures reported here also go into the per-socket fail records
// (failing operation, DUT bits 0-3, block << 12 | page), so the result
// records name them; the host's SocketFail call is unchanged.
// Decision: after a new seek, "no socket left" stops the device work but the
// rest of the window is still streamed through (the host's stream must end
// where the window ends); the call then answers the operation's failure code.
// Mend: streaming a window through loads only what the ring lacks, as the
// main loop does; asking for a load while the seek's preload still covers
// the page would fail every stop before the first block with an internal
// error.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "stdnand.h"

namespace {

// MassStorageCtrl commands.
constexpr int MS_CMD_QUERY = 1;
constexpr int MS_CMD_ADVANCE = 2;
constexpr int MS_CMD_SEEK = 3;

constexpr uint32_t kUnit = 512;
constexpr int kHalf = 0x2000;  // bytes the stream preloads at a seek
constexpr uint8_t kPseudoFill = 0xDE;

uint64_t StreamPosOf(const ImagePageInfo& w) {
    if (w.stream_pos_hi == ~0u && w.stream_pos_lo == ~0u)
        return static_cast<uint64_t>(w.beg_addr_hi) << 32 | w.beg_addr;
    return static_cast<uint64_t>(w.stream_pos_hi) << 32 | w.stream_pos_lo;
}

}  // namespace

int StdNand::SV_Seek(uint64_t pos, int& fill, int& required, int& spare, uint32_t& offset) {
    (void)spare;
    m_nandapi_p->SD_MassStorageWaitDone();
    uint32_t valid = 0;
    uint64_t current = 0;
    uint32_t unused = 0;
    m_flashapi_p->MassStorageCtrl(MS_CMD_QUERY, &valid, &current, &unused);
    if (valid != 1) Raise(552, __LINE__, nullptr);
    if (current != pos) {
        plat::dbgprintf("StdNand::PV_SV: runnning Seek\n");
        uint32_t a = 1, c = 0;
        uint64_t b = pos;
        if (m_flashapi_p->MassStorageCtrl(MS_CMD_SEEK, &a, &b, &c) == 0) Raise(689, __LINE__, nullptr);
    }
    fill = kHalf;
    required = 0;
    offset = 0;
    if (m_nandapi_p->SV_MassStorageGetCurrentBRAMBuffer()) {
        fill += kHalf;
        required += kHalf;
        offset += kHalf;
    }
    m_nandapi_p->SD_MassStorageWaitDone();
    m_nandapi_p->SV_MassStorageSetAddrWrapMode(1);
    m_nandapi_p->SV_MassStorageSetBRAMAddr(static_cast<uint32_t>(fill));
    return 1;
}

int StdNand::CreatePseudoImagePageInfo(ImagePageInfo& impi, uint32_t b, uint32_t p) {
    const uint32_t bytes = m_PageTotalBytes;
    std::memset(&impi, 0, sizeof impi);
    auto* buf = static_cast<uint8_t*>(m_flashapi_p->HostMemoryAlloc(bytes));
    if (!buf) Raise(32, __LINE__, "assert failed: impi.beg_data_p != NULL");
    std::memset(buf, kPseudoFill, bytes);
    const uint64_t addr = (static_cast<uint64_t>(b) * m_PagesPerBlock + p) * bytes;
    impi.beg_data_p = buf;
    impi.end_data_p = buf + bytes - 1;
    impi.beg_addr = static_cast<uint32_t>(addr);
    impi.beg_addr_hi = static_cast<uint32_t>(addr >> 32);
    impi.start_sector = b;
    impi.num_sectors = 1;
    // The host's seven bytes: 0, 1, then the 16-bit values 1 and 1 (target
    // byte order), then 0.
    const uint8_t host[7] = {0, 1, 0, 1, 0, 1, 0};
    std::memcpy(impi.host_bytes, host, sizeof host);
    impi.data_source = 1;
    impi.stream_pos_hi = impi.beg_addr_hi;
    impi.stream_pos_lo = impi.beg_addr;
    plat::dbgprintf("blk_idx = #%d page_idx = #%d i = 0x%X\n", (int)b, (int)p, (unsigned)impi.beg_addr);
    return 1;
}

void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo& impi) {
    const uint32_t bytes = m_PageTotalBytes;
    auto untouched = [&](const uint8_t* at) {
        for (int i = 0; i < 8; ++i)
            if (at[i] != kPseudoFill) return false;
        return true;
    };
    uint8_t* buf = impi.beg_data_p;
    if (buf && bytes >= 8 && (untouched(buf) || untouched(buf + bytes - 8))) {
        m_flashapi_p->HostMemoryFree(buf);
        impi.beg_data_p = nullptr;
        impi.end_data_p = nullptr;
        Raise(552, __LINE__, "SV not compatible with this BBM\n");
    }
    if (buf) m_flashapi_p->HostMemoryFree(buf);
    impi.beg_data_p = nullptr;
    impi.end_data_p = nullptr;
}

int StdNand::PV_SV(ImagePageInfo& window, AlgorithmTypes::DEV_OP_E op) {
    const char* name;
    int failCode;
    if (op == AlgorithmTypes::PROGRAM) {
        name = "Program";
        failCode = 6;
    } else if (op == AlgorithmTypes::VERIFY) {
        name = "Verify ";
        failCode = 11;
    } else {
        Raise(32, __LINE__, nullptr);
    }
    const bool verify = op == AlgorithmTypes::VERIFY;
    FlashProgAPI* host = m_flashapi_p;
    NANDHardwareAPI* api = m_nandapi_p;

    // 1. Block range.
    const uint32_t first = window.start_sector;
    const uint32_t reqEnd = first + window.num_sectors;
    AlgorithmTypes::DEV_OP_E current = AlgorithmTypes::DEV_OP_NONE;
    host->CurrentOperationGet(&current);
    const uint32_t schemeEnd =
        current == AlgorithmTypes::READ_VERIFY ? m_bb_mgr_p->NumBlocksReadGet() : m_bb_mgr_p->NumBlocksProgGet();
    const uint32_t end = reqEnd < schemeEnd ? reqEnd : schemeEnd;
    plat::dbgprintf("StdNand::PV_SV runs blk %d to %d\n", (int)first, (int)end - 1);

    // 2. Stream position and seek.
    const uint64_t pos = StreamPosOf(window);
    const bool newSeek = pos != m_SVStreamPos;
    int fill = 0, required = 0, spare = 0;
    uint32_t offset = 0;
    uint32_t loaded = 0;
    SV_Seek(pos, fill, required, spare, offset);

    const uint32_t pageBytes = m_PageTotalBytes;
    const uint32_t ppb = m_PagesPerBlock;
    // Pages of the window accounted in `required`, and pages the ring offset
    // has passed, counted from the window's first page.
    uint64_t reqPages = 0, donePages = 0;
    // Keeps the ring one page ahead. While the seek's preload still covers
    // the next page nothing is loaded, in the main loop and when streaming
    // the rest of a window through alike.
    auto loadAhead = [&]() {
        required += static_cast<int>(pageBytes);
        ++reqPages;
        const int missing = required - fill;
        if (missing <= 0) return;
        const int n = (missing + static_cast<int>(kUnit) - 1) / static_cast<int>(kUnit);
        api->SD_MassStorageWaitDone();
        api->SD_MassStorageLoad(n);
        fill += static_cast<int>(kUnit) * n;
        loaded += static_cast<uint32_t>(n);
    };
    // A failing page: per-socket fail records, then the host. Answers the
    // call's answer from now on (0 while sockets are left or after a new
    // seek, whose window is streamed through first).
    bool noneLeft = false;
    auto report = [&](uint32_t b, uint32_t page, uint16_t r, const char* fmt) {
        plat::dbgprintf(fmt, (int)b, (int)page);
        const uint32_t addr = DeviceAddrCompute(b, page);
        LM_Phapi::SocketFailStatusSet(op, static_cast<unsigned char>(r & 0xF), addr);
        if (host->SocketFail(op, static_cast<uint8_t>(r & 0xFF), addr, 0) == 0) noneLeft = true;
    };

    // 3. Chips ready.
    int answer = 0;
    if (ResetDevice()) answer = 6;
    if (answer == 0) {
        CeLow();
        if (host->SysEvtChk()) answer = 1;
    }
    if (answer == 0 && first < end) plat::dbgprintf("StdNand::%s_SV() blk %d to %d\n", name, (int)first, (int)end - 1);
    if (answer == 0) api->SM_Clear();

    // 4. Every block of the range (the program list is not consulted).
    uint32_t b = first;
    for (; answer == 0 && !noneLeft && b < end; ++b) {
        if (host->SysEvtChk()) {
            answer = 1;
            break;
        }
        uint32_t skip = 0;
        if (verify) {
            SetBlockAllowance(b);
            if (QueryExpOnChipECCState(static_cast<int>(b))) skip = m_SpareWords;
        }
        uint32_t phys[4], dieBlocks[4], dies[4];
        BlockNumTranslate(b, phys, dieBlocks, dies);
        for (uint32_t die = 0; die < NumDies() && answer == 0 && !noneLeft; ++die) {
            if (!CheckDieExist(die, dies) || !SwitchToDie(die, dies)) continue;
            (void)api->m_DataPort.read();
            api->SM_SetSwitchMask(2, 0);
            CompareMaskSet(m_BBMarkCompMask);
            loadAhead();
            bool bank = false;
            int inFlight = -1;  // page the machine works on
            // The result of the page in flight; only a started page has one.
            auto collect = [&](const char* fmt) {
                if (inFlight < 0) return;
                const uint32_t page = static_cast<uint32_t>(inFlight);
                inFlight = -1;
                uint16_t r = api->SM_VerData_GetResult();
                if (r && verify) r = ProcessVerifyBitFail(b, page, r, nullptr);
                if (r) report(b, page, r, fmt);
            };
            uint32_t p = 0;
            for (; p < ppb && answer == 0 && !noneLeft; ++p) {
                if (p + 1 < ppb) loadAhead();
                const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
                if (words != m_PageWords + m_SpareWords) Raise(553, __LINE__, "SV des not support  partial page yet\n");
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
                uint8_t* data[4] = {};
                m_bb_mgr_p->PageDataGet(b, p, mode, data, window);
                if (mode == BadBlockMgr::DATA_MODE_COMMON) {
                    // The window's own copy of the page, nothing the scheme built.
                    const int64_t own = static_cast<int64_t>((static_cast<uint64_t>(b) * ppb + p) * pageBytes) -
                                        static_cast<int64_t>(static_cast<uint64_t>(window.beg_addr_hi) << 32 |
                                                             window.beg_addr);
                    const int64_t got = static_cast<int64_t>(reinterpret_cast<uintptr_t>(data[0]) -
                                                             reinterpret_cast<uintptr_t>(window.beg_data_p));
                    if (!data[0] || got != own) {
                        plat::dbgprintf("This special BBM might can't run with SV\n");
                        Raise(553, __LINE__, "buf_p != data_pp[0]");
                    }
                } else if (mode == BadBlockMgr::DATA_MODE_PER_SOCKET) {
                    ImagePageInfo pseudo;
                    CreatePseudoImagePageInfo(pseudo, b, p);
                    BadBlockMgr::DATA_MODE_E m2 = BadBlockMgr::DATA_MODE_PER_SOCKET;
                    uint8_t* d2[4] = {};
                    m_bb_mgr_p->PageDataGet(b, p, m2, d2, pseudo);
                    DestroyPseudoImagePageInfo(pseudo);
                } else {
                    Raise(553, __LINE__, nullptr);
                }
                uint32_t a[5];
                GenerateDevAddr(dieBlocks, p, a);
                api->SM_SetNandAddr(a, bank);
                collect("Prog/Verify fail @ blk %d, page %d\n");
                if (noneLeft) break;
                if (mode == BadBlockMgr::DATA_MODE_COMMON) {
                    api->SV_StartOp(op, words - skip, offset, true, newSeek, bank);
                    inFlight = static_cast<int>(p);
                } else {
                    api->SM_ResetSwitchMask();
                    if (!verify) {
                        if (!BlkAddSet(0x80, false, b, dieBlocks, p, m_devparms_p->ProgPollCount, false)) {
                            PageProgramSet(data, words);
                            SendCmd(0x10);
                            Spin(10);
                            BusyWait(static_cast<int>(m_devparms_p->ProgPollCount), AlgorithmTypes::PROGRAM,
                                     static_cast<int>(DeviceAddrCompute(b, p)), true);
                        }
                    } else {
                        // The bus stays with the module on a failed read.
                        if (ReadPageForCompare(b, dieBlocks, p, false, true)) {
                            answer = 2;
                            break;
                        }
                        answer = PageVerifySet(b, p, data, words - skip);
                    }
                    api->SM_SetSwitchMask(2, 0);
                }
                offset += pageBytes;
                ++donePages;
                bank = !bank;
            }
            if (answer == 0 && !noneLeft) collect("Final Prog/Verify fail @ blk %d, page %d\n");
            api->SM_ResetSwitchMask();
        }
        if (answer != 0 || noneLeft) break;
    }

    // 5. After a new seek the rest of the window goes through the ring, so
    // the host's stream ends where the window ends.
    const uint64_t totalPages = static_cast<uint64_t>(reqEnd > first ? reqEnd - first : 0) * ppb;
    if (newSeek && donePages < totalPages) {
        // Each page goes to the window's first bytes: the window must hold one.
        if (!window.beg_data_p || window.end_data_p < window.beg_data_p ||
            static_cast<uint64_t>(window.end_data_p - window.beg_data_p) + 1 < pageBytes)
            Raise(40, __LINE__, "Image window smaller than a page");
        const uint32_t next = first + static_cast<uint32_t>(donePages / ppb);
        plat::dbgprintf("StdNand::%s_SV() blk %d to %d - Calc CRC\n", name, (int)next, (int)reqEnd - 1);
        while (donePages < totalPages) {
            const uint32_t p = static_cast<uint32_t>(donePages % ppb);
            if (p == 0 && reqPages == donePages) loadAhead();
            if (p + 1 < ppb && reqPages == donePages + 1) loadAhead();
            api->SV_CopyBRAMBuffer(window.beg_data_p, pageBytes, offset, true);
            offset += pageBytes;
            ++donePages;
            if (donePages % ppb == 0 && fill != required)
                Raise(32, __LINE__, "assert failed: nFillLevel_MassStorage == nRequiredFillLevel_MS");
        }
    }

    // 6., 7. Stream idle again; the host learns where it stands.
    api->SD_MassStorageWaitDone();
    api->SV_MassStorageSetAddrWrapMode(0);
    api->SD_MassStorageSetNumPages(16);
    api->SM_ResetSwitchMask();
    m_SVStreamPos = pos;
    if (loaded) {
        uint32_t a = 1, c = 0;
        uint64_t at = pos + static_cast<uint64_t>(kUnit) * loaded;
        host->MassStorageCtrl(MS_CMD_ADVANCE, &a, &at, &c);
    }

    // 8.
    if (noneLeft && answer == 0) answer = failCode;
    if (answer == 0) answer = ProgStatusCheck();
    if (ResetDevice()) answer = 6;
    return answer;
}
