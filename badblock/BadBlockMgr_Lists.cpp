// BadBlockMgr: the per-DUT bad-block lists, their checks, the event-log
// report and the copy handed to the result records.
//
// listed(d) = m_numBadListed[d] may reach m_blk_bad_max + 1, which marks an
// overflow; found(d) = m_numBadFound[d] counts every reported block.
#include <cstdio>
#include <cstring>
#include <string>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"

namespace {

constexpr const char* kFile = "..\\BadBlockMgr";

constexpr uint32_t kErrAssert = 32;
constexpr size_t kLogLine = 85;

std::string Format(const char* fmt, unsigned a) {
    char b[48];
    snprintf(b, sizeof b, fmt, a);
    return b;
}

}  // namespace

void BadBlockMgr::NewDevicesNotify() {
    if (m_initialized == 0) {
        ExcErrorMsg(kErrAssert, __LINE__, kFile, "not intialized");
        return;
    }
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        memset(m_pBadBlkTable[d], 0, (size_t{m_blk_bad_max} + 1) * sizeof(BadBlkTable));
        m_numBadListed[d] = 0;
        m_numBadFound[d] = 0;
    }
}

int BadBlockMgr::ReportBadBlock(uint16_t dut_mask, uint32_t block) {
    if (m_initialized == 0) {
        ExcErrorMsg(kErrAssert, __LINE__, kFile, "not intialized");
        return 0;
    }
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (((dut_mask >> d) & 1) == 0) continue;
        // Room for max + 1 entries, so an overflow can be seen.
        if (m_numBadListed[d] <= m_blk_bad_max) m_pBadBlkTable[d][m_numBadListed[d]++].bad_blk = block;
        ++m_numBadFound[d];
    }
    return 0;
}

bool BadBlockMgr::BadBlocksReadNotify() {
    bool none_left = false;
    const uint64_t area_start = m_needed_good_blk_start;
    const uint64_t area_end = area_start + m_needed_good_blk_size;  // 64 bits: cannot wrap
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        const unsigned skt = SocketNumChange(static_cast<uint32_t>(d) + 1);
        std::string msg;
        if (m_numBadListed[d] > m_blk_bad_max) {
            // "need:" prints listed + 1, as the operator has always seen it.
            char b[80];
            snprintf(b, sizeof b, "To many bad blocks on Skt%u, need:%u blocks", skt, m_numBadListed[d] + 1);
            msg = b;
            m_numBadListed[d] = m_blk_bad_max;
        } else {
            for (uint32_t i = 0; i < m_numBadListed[d]; ++i) {
                const uint32_t b = m_pBadBlkTable[d][i].bad_blk;
                if (b == 0) {
                    msg = Format("Block 0 is bad on Skt%u", skt);
                    break;
                }
                if (b >= area_start && b < area_end) {
                    msg = Format("Bad block in Required good block area on Skt%u", skt);
                    break;
                }
            }
        }
        if (msg.empty()) continue;
        m_flashapi_p->Post2EvtLog(msg.c_str());
        if (m_flashapi_p->SocketFail(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0)
            none_left = true;
    }
    return none_left;
}

void BadBlockMgr::PostBadBlockInfo() {
    ++m_PostInfoCount;
    uint32_t n = 0;
    for (uint32_t listed : m_numBadListed) n = listed > n ? listed : n;
    const size_t buf_len = size_t{n} * 8 + 60;
    const uint16_t active = LM_Phapi::ActiveDUTMaskGet();

    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        std::string msg = Format("Skt%u bad blocks= ", SocketNumChange(static_cast<uint32_t>(d) + 1));
        if (((active >> d) & 1) == 0) {
            msg += "<disabled> ";
        } else {
            msg += Format("<%2u>", m_numBadFound[d]);
            if (m_numBadFound[d] > m_numBadListed[d]) msg += Format(" found(only %2u listed)", m_numBadListed[d]);
        }
        // The list is shown as reported, not yet clamped by the check.
        const uint32_t listed = m_numBadListed[d] <= m_blk_bad_max + 1 ? m_numBadListed[d] : m_blk_bad_max + 1;
        for (uint32_t i = 0; i < listed; ++i) {
            const std::string piece = Format(" %u,", m_pBadBlkTable[d][i].bad_blk);
            // The text must stay inside its buffer: the usual six characters
            // of room, or the piece's own length when it is longer.
            const size_t need = piece.size() > 6 ? piece.size() : 6;
            if (msg.size() + need >= buf_len) {
                ExcErrorMsg(kErrAssert, __LINE__, kFile, "assert failed: strlen(msg)+6 < buf_len");
                return;
            }
            msg += piece;
        }
        if (buf_len <= kLogLine)
            m_flashapi_p->Post2EvtLog(msg.c_str());
        else
            MgrLogMsg(msg.c_str(), static_cast<int>(buf_len));
    }
}

void BadBlockMgr::MgrLogMsg(const char* text, int limit) {
    const size_t count = limit <= 0 ? 0 : strnlen(text, static_cast<size_t>(limit));
    if (count == 0) return;
    size_t start = 0;
    while (count - start > kLogLine) {
        // The last comma among start + 84 back to start + 1; with none the
        // stretch is cut at 85 characters so nothing is lost and the loop ends.
        size_t len = kLogLine;
        for (size_t i = start + kLogLine - 1; i > start; --i) {
            if (text[i] == ',') {
                len = i - start + 1;
                break;
            }
        }
        const std::string line(text + start, len);
        m_flashapi_p->Post2EvtLog(line.c_str());
        start += len;
    }
    const std::string last(text + start, count - start);
    m_flashapi_p->Post2EvtLog(last.c_str());
}

uint32_t BadBlockMgr::GetBadBlockTable(uint32_t dut, uint32_t** table) {
    if (table == nullptr) {
        ExcErrorMsg(kErrAssert, __LINE__, kFile, "assert failed: pBBTable != NULL");
        return 0;
    }
    if (dut >= MAX_SOCKET_NUM) {
        ExcErrorMsg(kErrAssert, __LINE__, kFile, "assert failed: nDUT < MAX_SOCKET_NUM");
        return 0;
    }
    if (m_initialized == 0) {
        ExcErrorMsg(kErrAssert, __LINE__, kFile, "not intialized");
        return 0;
    }
    const size_t words = size_t{m_blk_bad_max} + 1;
    memset(m_pBBTableWords, 0, words * sizeof(uint32_t));
    const uint32_t listed = m_numBadListed[dut] <= words ? m_numBadListed[dut] : static_cast<uint32_t>(words);
    for (uint32_t i = 0; i < listed; ++i) m_pBBTableWords[i] = m_pBadBlkTable[dut][i].bad_blk;
    *table = m_pBBTableWords;
    return listed;
}
