// Skip PalmOne (ID 39): the plain skip mapping, and page 15 of logical block
// 0 replaced on every socket by a bad-block table page: magic CE FA AD BA,
// the entry count and the socket's listed bad blocks (low 16 bits) as 32-bit
// LE words, magic AF DE FE CA, 0xFF filler; in the spare area the CRC-32 of
// the data area (LE) at spare bytes 1-4 on 2048-byte pages, else at the four
// bytes from the spare start rounded down to a multiple of 4. The pages are
// rebuilt at every list check. Reading page 15 returns the image's page.
// A socket with three or more bad blocks among blocks 0 to 3 is failed, once
// for the third and once more for a fourth (kept: the target's rule; the
// answer of those failures does not decide the check's result).
//
// Mend: a geometry the page cannot hold (a 16-bit bus, a maximum above
// (page bytes - 16) / 4, fewer than 5 spare bytes) is refused at Initialize
// with 553; a host allocation that fails raises 553.
#include <cstdio>

#include "SchemeSupport.h"
#include "SocketPages.h"
#include "SkipLikeScheme.h"
#include "SkipSchemePages.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_PalmOne";
constexpr uint32_t kTablePage = 15;
constexpr uint32_t kEarlyBlocks = 4;  // blocks 0 to 3
constexpr uint32_t kEarlyBadLimit = 3;
}  // namespace

class BBMgr_Skip_PalmOne : public SkipLikeScheme {
public:
    using SkipLikeScheme::SkipLikeScheme;
    const char* FileName() const override { return kFile; }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Skip_PalmOne>(p, 0); }

    void Initialize() override {
        if (m_data_width != 8)
            BBErrorRaise(553, __LINE__, kFile, "The table page needs an 8-bit bus (bus is %u bits)", m_data_width);
        const uint32_t max_fit = m_page_size >= 16 ? (m_page_size - 16) / 4 : 0;
        if (m_page_size < 16 || m_blk_bad_max > max_fit || m_spare_size < 5)
            BBErrorRaise(553, __LINE__, kFile,
                         "The table page of %u bad blocks does not fit a page of %u + %u bytes "
                         "(at most %u bad blocks, at least 5 spare bytes)",
                         m_blk_bad_max, m_page_size, m_spare_size, max_fit);
        m_table_page_p.Allocate(m_flashapi_p, m_page_size + m_spare_size, kFile, __LINE__);
        // Decides only where the CRC goes: the engine asked for the mark
        // offset before Initialize and keeps the chip's own.
        m_BBMarkOffset = m_page_size == 2048 ? 0 : 5;
        BadBlockMgr::Initialize();
    }

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        if (blk != 0 || page != kTablePage) {
            BadBlockMgr::PageDataGet(blk, page, mode, data, info);
            return;
        }
        m_table_page_p.HandOut(mode, data);
    }

    bool BadBlocksReadNotify() override {
        const bool none_left = BadBlockMgr::BadBlocksReadNotify();
        const uint32_t crc_at = m_BBMarkOffset == 0 ? m_page_size + 1 : m_page_size & ~3u;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            uint32_t* blocks = nullptr;
            const uint32_t n = GetBadBlockTable(d, &blocks);
            uint32_t early = 0;
            for (uint32_t i = 0; i < n; ++i) {
                if (blocks[i] >= kEarlyBlocks || ++early < kEarlyBadLimit) continue;
                char line[64];
                std::snprintf(line, sizeof line, "Too many early bad blocks on Skt%u", SocketNumChange(d + 1));
                SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
            }
            skippages::BuildPalmOnePage(blocks, n, m_table_page_p[d], m_page_size, m_spare_size, crc_at);
        }
        return none_left;
    }

    ~BBMgr_Skip_PalmOne() override {
        plat::dbgprintf("BBMgr_Skip_PalmOne: dtor\n");
        m_table_page_p.Release(m_flashapi_p);
    }

private:
    SocketPages m_table_page_p;  // per DUT, m_page_size + m_spare_size bytes
};

namespace {
constexpr BBSchemeInfo kScheme{39, "Skip PalmOne", kFile, &BBMgr_Skip_PalmOne::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
