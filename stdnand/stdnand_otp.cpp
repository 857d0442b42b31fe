// StdNand: one-time-programmable sectors. Each item of the chip definition's
// NAND_OTP_Info is an image sector that lives in the chip's OTP area; the
// device operations run the matching routine here after their own work
// succeeded. The area is entered by the item's command sequence and left by
// the chip reset the calling operation performs afterwards.
//
// Items' data lies in the window at (sector's first address - window's first
// sector's first address) x bytes per bus word. Every qualifying item is
// checked against the window before the first bus access (error 40), so a
// window the host gets wrong never causes a read or write outside it.
#include <cstdio>
#include <vector>

#include "LM_Phapi.h"
#include "stdnand.h"
#include "stdnand_otp.h"

namespace {
constexpr int kBlockListProgram = 1;
}

bool StdNand::OtpSectorWords(uint32_t sector, uint32_t* first, uint32_t* words) const {
    // A chip definition with an OTP area lists every announced sector.
    if (!m_devsectors_p || sector >= m_devparms_p->NumSectors) return false;
    const DEVSECTORS& s = m_devsectors_p[sector];
    if (s.LastAddr < s.FirstAddr) return false;
    *first = s.FirstAddr;
    *words = s.LastAddr - s.FirstAddr + 1;
    return true;
}

int StdNand::OtpItemsRun(AlgorithmTypes::DEV_OP_E op, ImagePageInfo* window) {
    const NAND_OTP_Info& otp = *m_pOtpInfo;
    const bool program = op == AlgorithmTypes::PROGRAM;
    const bool blank = op == AlgorithmTypes::BLANKCHECK;
    const bool read = op == AlgorithmTypes::READ;
    const int failCode = program ? 6 : op == AlgorithmTypes::VERIFY ? 11 : blank ? 3 : 12;
    const char* line = program ? "StdNand::ProgramOTP() sector #%d\n"
                       : read  ? "StdNand::ReadOTP() sector #%d\n"
                       : blank ? nullptr
                               : "StdNand_MT29FOTP::VerifyOTP() sector #%d\n";
    if (otp.EnterCmdLen > NAND_OTP_Info::kMaxEnterCmds)
        Raise(552, __LINE__, "OTP entry sequence of %d bytes (at most %d)", otp.EnterCmdLen,
              NAND_OTP_Info::kMaxEnterCmds);
    if (otp.OtpSectorCount && !otp.Items) Raise(552, __LINE__, "OTP sector list missing");
    const uint32_t bb = BusBytes();
    FlashProgAPI* host = m_flashapi_p;

    // Which items take part, and where each one's data lies in the window.
    const uint32_t n = otp.OtpSectorCount;
    std::vector<int64_t> at(n, -1);  // byte offset in the window; -1: not taking part
    std::vector<uint32_t> len(n, 0);  // bus words
    uint32_t winFirst = 0, winWords = 0;
    const bool windowKnown = window && OtpSectorWords(window->start_sector, &winFirst, &winWords);
    for (uint32_t i = 0; i < n; ++i) {
        const NandOtpItem& it = otp.Items[i];
        bool takes;
        if (blank) {
            takes = host->BlockUsageFlagGet(kBlockListProgram, it.Sector) != 0 || m_bForceOtpBlankCheck;
        } else {
            takes = it.Sector >= window->start_sector && it.Sector - window->start_sector < window->num_sectors &&
                    host->BlockUsageFlagGet(kBlockListProgram, it.Sector) != 0;
        }
        if (!takes) continue;
        uint32_t first = 0, words = 0;
        if (!OtpSectorWords(it.Sector, &first, &words))
            Raise(40, __LINE__, "OTP sector %d not in the sector table", (int)it.Sector);
        len[i] = words;
        at[i] = 0;
        if (blank) continue;
        const uint64_t size = static_cast<uint64_t>(window->end_data_p - window->beg_data_p) + 1;
        if (!windowKnown || !window->beg_data_p || window->end_data_p < window->beg_data_p || first < winFirst ||
            (static_cast<uint64_t>(first - winFirst) + words) * bb > size)
            Raise(40, __LINE__, "OTP sector %d outside the image window", (int)it.Sector);
        at[i] = static_cast<int64_t>(first - winFirst) * bb;
    }

    int answer = 0;
    bool waited = false;
    for (uint32_t i = 0; i < n && answer == 0; ++i) {
        if (at[i] < 0) continue;
        const NandOtpItem& it = otp.Items[i];
        if (line) plat::dbgprintf(line, (int)i);
        uint8_t* data = window ? window->beg_data_p + at[i] : nullptr;
        const uint32_t words = len[i];
        const uint32_t base = DeviceAddrCompute(it.Block, it.Page);
        uint32_t dieBlocks[4], dies[4];
        BlockNumTranslate(it.Block, nullptr, dieBlocks, dies);
        for (uint32_t die = 0; die < NumDies() && answer == 0; ++die) {
            if (!CheckDieExist(die, dies) || !SwitchToDie(die, dies)) continue;
            CeLow();
            if (ResetDie()) return failCode;
            if (read && !waited) {
                host->DelayLong(50000);
                waited = true;
            }
            CeLow();
            for (int k = 0; k < otp.EnterCmdLen; ++k) SendCmd(otp.EnterCmds[k]);
            SendCmd(program ? 0x80 : 0x00);
            if (m_devparms_p->Flags & 0x10000) {
                CeHigh();
                CeLow();
            }
            uint32_t rows[4];
            for (int d = 0; d < 4; ++d) rows[d] = dieBlocks[d] * m_PagesPerBlock + it.Page;
            AddressCycles(it.Column, rows, false);
            if (!program) {
                if (otp.Flags & NAND_OTP_Info::kReadConfirm) SendCmd(otp.ReadConfirmCmd);
                CeLow();
                host->DelayShort(5);
            }
            auto expected = [&](uint32_t j) -> uint16_t {
                return bb == 1 ? data[j] : static_cast<uint16_t>(data[2 * j] << 8 | data[2 * j + 1]);
            };
            if (program) {
                CeLow();
                PageProgramGang(data, words);
                if (otp.Flags & NAND_OTP_Info::kProgConfirm) SendCmd(otp.ProgConfirmCmd);
                CeLow();
                host->DelayShort(5);
            } else if (read) {
                for (uint32_t j = 0; j < words; ++j) {
                    const uint16_t v = m_nandapi_p->m_SingleSktPort.read();
                    if (bb == 1) {
                        data[j] = static_cast<uint8_t>(v);
                    } else {
                        data[2 * j] = static_cast<uint8_t>(v >> 8);
                        data[2 * j + 1] = static_cast<uint8_t>(v);
                    }
                }
            } else {
                CompareMaskSet(m_BBMarkCompMask);
                if (blank) CompareValueSet(0xFFFF);
                for (uint32_t j = 0; j < words; ++j) {
                    const uint16_t want = blank ? 0xFFFF : expected(j);
                    if (!blank) CompareValueSet(want);
                    const uint16_t bits = PortRead();
                    if (bits && !MisCompare(op, static_cast<uint8_t>(bits & 0xFF), base + j, want)) {
                        answer = failCode;
                        break;
                    }
                }
            }
        }
    }
    if (blank && answer == 0) plat::dbgprintf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
    return answer;
}

int StdNand::ProgramOTP(ImagePageInfo& window) { return OtpItemsRun(AlgorithmTypes::PROGRAM, &window); }

int StdNand::VerifyOTP(ImagePageInfo& window) { return OtpItemsRun(AlgorithmTypes::VERIFY, &window); }

int StdNand::BlankCheckOTP() {
    plat::dbgprintf("StdNand::BlankCheckOTP()\n");
    return OtpItemsRun(AlgorithmTypes::BLANKCHECK, nullptr);
}

int StdNand::ReadOTP(ImagePageInfo& window) { return OtpItemsRun(AlgorithmTypes::READ, &window); }
