// Skip with DPS (ID 84): the image's last four blocks are boot blocks.
// Ordinary image blocks are skip-mapped from block 0; boot block j (the j-th
// last image block) goes to the j-th good block from the device end. Page 0
// of each boot block holds a boot record in sector form (4 x (512 + 16)
// bytes), which is rewritten per socket (skippages::PatchDpsBootPage): the
// block number at 52 and the table t[0..n-1] forward past the socket's bad
// blocks, t[15] backward, the listed count at 68 (32-bit LE each), and the
// Hamming code of each sector in its spare bytes 6-8. Reads leave the boot
// blocks out. Bad blocks are found through spare bytes 0 and 53 (special mark
// list): a block is good when either is erased.
//
// Mend: only the 2048 + 64-byte page the boot record is laid out for, and an
// image of at least the four boot blocks, are accepted (553 at Initialize);
// a host allocation of the mark list that fails raises 553 like that of the
// pages; the destructor returns the list.
#include <cstring>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "SocketPages.h"
#include "SkipMarkListScheme.h"
#include "SkipSchemeMaps.h"
#include "SkipSchemePages.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_DPS";
constexpr uint32_t kBootBlocks = 4;
constexpr uint32_t kMarkEntries = 56;
constexpr uint32_t kMarkEndAt = 54;  // entry 54 is the end code, 55 stays 0
}  // namespace

class BBMgr_Skip_DPS : public SkipMarkListScheme {
public:
    using SkipMarkListScheme::SkipMarkListScheme;
    const char* FileName() const override { return kFile; }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Skip_DPS>(p, 0); }

    using SkipLikeScheme::BlockNumTranslate;

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (!m_special_bb_mark_p) {
            if (m_dev_word_size != 1)
                ExcErrorMsg(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
            const uint32_t positions[2] = {0, 53};
            m_special_bb_mark_p = MarkListBuild(m_flashapi_p, kMarkEntries, kMarkEndAt, positions, 2,
                                                SPBM_LOW_BYTE_ANY, kFile, __LINE__);
            m_special_bb_mark_p[kMarkEndAt + 1] = SPBM_SKIP;
        }
        if (m_mainarea_sz_bytes != 2048 || m_page_sz_bytes != skippages::kDpsPageBytes)
            BBErrorRaise(553, __LINE__, kFile, "The boot record needs pages of 2048 + 64 bytes (page is %u + %u bytes)",
                         m_mainarea_sz_bytes, m_spare_sz_bytes);
        if (NumBlocksProgGet() < kBootBlocks)
            BBErrorRaise(553, __LINE__, kFile, "An image of %u blocks cannot hold the %u boot blocks",
                         NumBlocksProgGet(), kBootBlocks);
        m_dps_page_p.Allocate(m_flashapi_p, m_page_sz_bytes, kFile, __LINE__, "Allocation of DPS Failed.");
    }

    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet() - kBootBlocks; }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) override {
        const uint32_t n = NumBlocksProgGet();
        if (logical < n - kBootBlocks) {
            SkipLikeScheme::BlockNumTranslate(logical, phys, start);
            return;
        }
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            uint32_t* blocks = nullptr;
            const uint32_t listed = GetBadBlockTable(d, &blocks);
            phys[d] = skipmaps::EndBlockPlace(blocks, listed, m_dev_blocks, n - logical);
        }
    }

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        if (blk < NumBlocksProgGet() - kBootBlocks || page != 0) {
            mode = DATA_MODE_COMMON;
            return;
        }
        const uint8_t* image = data[0];
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            uint32_t* blocks = nullptr;
            const uint32_t n = GetBadBlockTable(d, &blocks);
            std::memcpy(m_dps_page_p[d], image, m_page_sz_bytes);
            skippages::PatchDpsBootPage(m_dps_page_p[d], blocks, n);
        }
        m_dps_page_p.HandOut(mode, data);
    }

    ~BBMgr_Skip_DPS() override {
        plat::dbgprintf("BBMgr_Skip_DPS: dtor\n");
        m_dps_page_p.Release(m_flashapi_p);
    }

private:
    SocketPages m_dps_page_p;  // per DUT: the rewritten boot record, m_page_sz_bytes
};

namespace {
constexpr BBSchemeInfo kScheme{84, "Skip with DPS", kFile, &BBMgr_Skip_DPS::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
