// Skip HCC EFFS (ID 166): the plain skip mapping, and the last page of
// logical block 0 replaced on every socket by the target file system's
// bad-block table page: signature 42 23 1A BB, the CRC of bytes 8..2047
// (LE), the listed count and the listed bad blocks (16-bit LE), 0xFF filler;
// in the spare area FF FF FF FF (the chip's mark), the XOR check word of
// bytes 0..2047 (LE), signature 53 74 98 78, 0xFF (skippages::BuildHccPage).
// The pages are rebuilt at every list check, so program and verify see the
// same bytes; reading that page returns the image's page.
//
// Mend: a geometry the fixed offsets cannot hold (not 2048 data bytes, fewer
// than 12 spare bytes, more than 1019 list entries) is refused at Initialize
// with 553; a host allocation that fails raises 553; the destructor returns
// the pages.
#include "BBMgr_Skip.h"
#include "SocketPages.h"
#include "SkipSchemePages.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_HCC_EFFS";
}  // namespace

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Skip_HCC_EFFS>(p, 0); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_mainarea_sz_bytes != skippages::kHccDataBytes || m_page_bytes < skippages::kHccMinPageBytes ||
            m_blk_bad_max + 1 > skippages::kHccMaxEntries)
            BBErrorRaise(553, __LINE__, kFile,
                         "The table page needs 2048 data and at least 12 spare bytes and holds at most %u entries "
                         "(page is %u + %u bytes, %u entries)",
                         skippages::kHccMaxEntries, m_mainarea_sz_bytes, m_spare_sz_bytes, m_blk_bad_max + 1);
        m_table_page_p.Allocate(m_flashapi_p, m_page_bytes, kFile, __LINE__);
    }

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        if (blk != 0 || page != m_pages_per_block - 1) {
            BadBlockMgr::PageDataGet(blk, page, mode, data, info);
            return;
        }
        m_table_page_p.HandOut(mode, data);
    }

    bool BadBlocksReadNotify() override {
        const bool none_left = BadBlockMgr::BadBlocksReadNotify();
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            uint32_t* blocks = nullptr;
            const uint32_t n = GetBadBlockTable(d, &blocks);
            skippages::BuildHccPage(blocks, n, m_table_page_p[d], m_page_bytes);
        }
        return none_left;
    }

    ~BBMgr_Skip_HCC_EFFS() override {
        plat::dbgprintf("BBMgr_Skip_HCC_EFFS: dtor\n");
        m_table_page_p.Release(m_flashapi_p);
    }

private:
    uint32_t m_page_bytes = (m_page_size + m_spare_size) * m_dev_word_size;  // page with spare, bytes
    SocketPages m_table_page_p;                                            // per DUT, m_page_bytes bytes
};

namespace {
constexpr BBSchemeInfo kScheme{166, "Skip HCC EFFS", kFile, &BBMgr_Skip_HCC_EFFS::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
