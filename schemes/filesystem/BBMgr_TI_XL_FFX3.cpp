// Scheme 141 ("TI X-Loader and FFX3.0"): two boot images at the device start
// and the 3.0 file-system layout (BBMgr_Datalight_v3.h) above them. Each boot
// image skips the bad blocks of its own area (from its start block, through
// the gap blocks that follow it); the gap blocks are left out of the program
// list and translate to block 0. From the file-system start F on, user blocks
// go block for block or to a replacement from the top-run builder, and the
// two block-map pages (logical U and U + 1, U = I - K) carry file-system
// relative entries: b - F with odd parity in bit 31.
//
// Kept as the target reads it: the header's reserve is R' = (N - F) * 3 / 128
// and its first field (N - F) - R', while the replacements run down to the
// reserve of K = the construction's bad-block maximum; the block-size field
// is the low half of the words per block, with parity over that half.
//
// Mend: a negative gap (a code size past the next start block) and a
// file-system start past the user area's end (F > I - K) are refused at
// Initialize with 553 stating the numbers.
// Mend: with image 1 above block 0, a socket listing a bad block below it
// (those blocks would run into image 1's area) is failed (READ).
// Mend: a socket whose map blocks or replacements would reach below block
// N - K (given-up blocks are not in the list budget) is failed (READ)
// instead of having file-system blocks overwritten.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "BBMgr_Datalight_v3.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_TI_XL_FFX3";

struct Setting {
    const char* name;
    uint32_t fallback;
};
// The misspelt first name is the one jobs carry.
constexpr Setting kImage1Start{"TI Parition: 1st Image Start Block", 0};
constexpr Setting kImage2Start{"TI Partition: 2nd Image Start Block", 53};
constexpr Setting kFSStart{"TI Partition: FS Image Start Block", 165};
constexpr Setting kImage1Blocks{"TI Partition: 1st Image Code Size (blocks)", 52};
constexpr Setting kImage2Blocks{"TI Partition: 2nd Image Code Size (blocks)", 56};

uint32_t FsRelativeEntry(uint32_t block, uint32_t fs_start) {
    return dlbmp::WithParityBit(block - fs_start, true, 31, 32);
}

class BBMgr_TI_XL_FFX3 : public BBMgrDatalight_v3 {
public:
    using BBMgrDatalight_v3::BBMgrDatalight_v3;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_TI_XL_FFX3>(p, 0); }

    ~BBMgr_TI_XL_FFX3() override {
        for (uint32_t*& map : m_pBlockMap)
            if (map != nullptr) m_flashapi_p->HostMemoryFree(map);
    }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    bool BadBlocksReadNotify() override;
    bool BMPBufferGenerate() override;
    // No special mark: the list of the 16-bit 3.0 layout is never made here.
    int HasSpecialBBmark() override { return 0; }

    // Fills logical blocks 0 to F - 1 of every DUT's block map.
    void MapBlocks();

    uint32_t m_Image1StartBlock = 0;
    uint32_t m_Image2StartBlock = 0;
    uint32_t m_FSStartBlock = 0;
    uint32_t m_Image1Blocks = 0;
    uint32_t m_Image2Blocks = 0;
    uint32_t m_Image1Gap = 0;
    uint32_t m_Image2Gap = 0;
    uint32_t* m_pBlockMap[MAX_SOCKET_NUM] = {};  // host memory, N entries each

protected:
    const char* FileName() const override { return kFile; }
    dlbmp::HeaderFields MapHeader() const override {
        const uint32_t fs_blocks = m_dev_blocks - m_FSStartBlock;
        const uint32_t r = fs_blocks * 3 >> 7;
        return {fs_blocks - r, (m_page_size * m_pages_per_block) & 0xFFFFu, r};
    }

private:
    uint32_t Read(const Setting& s) {
        uint32_t v = s.fallback;
        m_flashapi_p->SFValueGet(s.name, &v);
        return v;
    }
};

void BBMgr_TI_XL_FFX3::Initialize() {
    BadBlockMgr::Initialize();
    const uint32_t s1 = m_Image1StartBlock = Read(kImage1Start);
    const uint32_t s2 = m_Image2StartBlock = Read(kImage2Start);
    const uint32_t f = m_FSStartBlock = Read(kFSStart);
    const uint32_t len1 = m_Image1Blocks = Read(kImage1Blocks);
    const uint32_t len2 = m_Image2Blocks = Read(kImage2Blocks);
    SchemePostf(m_flashapi_p, "1st ptn, start at blk #%u, total #%u blks\n", s1, len1);
    SchemePostf(m_flashapi_p, "2nd ptn, start at blk #%u, total #%u blks\n", s2, len2);
    SchemePostf(m_flashapi_p, "FFX ptn, start at blk #%u\n", f);
    if (!(s1 < s2 && s2 < f)) ExcErrorMsg(553, __LINE__, kFile, "Image 1 followed by 2 then File System");
    if (len1 > s2 - s1)
        BBErrorRaise(553, __LINE__, kFile, "%s %u does not fit the %u blocks from block %u to image 2 at block %u",
                     kImage1Blocks.name, len1, s2 - s1, s1, s2);
    if (len2 > f - s2)
        BBErrorRaise(553, __LINE__, kFile,
                     "%s %u does not fit the %u blocks from block %u to the file system at block %u",
                     kImage2Blocks.name, len2, f - s2, s2, f);
    m_Image1Gap = s2 - s1 - len1;
    m_Image2Gap = f - s2 - len2;

    const uint32_t n = m_dev_blocks, k = m_blk_bad_max;
    if (m_image_blocks > n) ExcErrorMsg(553, __LINE__, kFile, "Image blks exceed device blks");
    if (int64_t{f} > int64_t{m_image_blocks} - k)
        BBErrorRaise(553, __LINE__, kFile,
                     "%s %u is past the file-system user blocks, which end at the image's %u blocks less the %u "
                     "reserve blocks",
                     kFSStart.name, f, m_image_blocks, k);

    for (uint32_t*& map : m_pBlockMap)
        if (map == nullptr) {
            map = static_cast<uint32_t*>(SchemeHostAlloc(m_flashapi_p, n * 4, kFile, __LINE__));
            std::fill_n(map, n, 0u);
        }
    for (uint32_t b = s1 + len1; b < s2; ++b) m_flashapi_p->BlockUsageFlagSet(1, b, 0);
    for (uint32_t b = s2 + len2; b < f; ++b) m_flashapi_p->BlockUsageFlagSet(1, b, 0);

    for (uint32_t& c : m_numBadListed) c = 0;
    PageBuffersMake();

    m_usRBAStartNo = n - k;
    m_usRBABlkAmount = k;
    m_usUBAStartNo = 0;
    m_usUBABlkAmount = m_image_blocks - k;
    m_flashapi_p->BlockUsageFlagSet(1, m_usUBABlkAmount, 1);
    m_flashapi_p->BlockUsageFlagSet(1, m_usUBABlkAmount + 1, 1);
    m_flashapi_p->BlockUsageCommit();
}

void BBMgr_TI_XL_FFX3::MapBlocks() {
    const uint32_t s1 = m_Image1StartBlock, s2 = m_Image2StartBlock;
    const uint32_t end1 = s1 + m_Image1Blocks, end2 = s2 + m_Image2Blocks;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
        for (uint32_t l = 0; l < m_FSStartBlock; ++l) {
            uint32_t p = 0;  // gap blocks
            if (l < s1)
                p = SkipPlaceOnDut(*this, d, l, 0);
            else if (l < end1)
                p = SkipPlaceOnDut(*this, d, l, s1);
            else if (l >= s2 && l < end2)
                p = SkipPlaceOnDut(*this, d, l, s2);
            m_pBlockMap[d][l] = p;
        }
}

void BBMgr_TI_XL_FFX3::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical >= m_FSStartBlock) {
        BBMgrDatalight_v3::BlockNumTranslate(logical, phys);
        return;
    }
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_pBlockMap[d][logical];
}

bool BBMgr_TI_XL_FFX3::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const uint32_t s1 = m_Image1StartBlock, s2 = m_Image2StartBlock, f = m_FSStartBlock;
    bool none_left = false;
    char line[140];
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        const BadBlkTable* list = m_pBadBlkTable[d];
        const uint32_t n = m_numBadListed[d];
        uint32_t c0 = 0, c1 = 0, c2 = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t b = list[i].bad_blk;
            c0 += b < s1;
            c1 += b < s2;
            c2 += b >= s2 && b < f;
        }
        const uint32_t socket = SocketNumChange(d + 1);
        // Image 2 is checked only when image 1 passes.
        const uint32_t image = c1 > m_Image1Gap ? 1 : c2 > m_Image2Gap ? 2 : 0;
        m_dut_failed[d] = c0 > 0 || image != 0;
        if (c0 > 0) {
            std::snprintf(line, sizeof line, "There are too many bad blocks below Image 1 on the device on DUT%u \n",
                          socket);
            none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
        } else if (image != 0) {
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks in Image %u on the device need:%u blocks of padding on DUT%u "
                          "\n",
                          image, image == 1 ? c1 : c2, socket);
            none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 0);
        }
    }
    if (none_left) return true;
    MapBlocks();
    return BMPBufferGenerate();
}

bool BBMgr_TI_XL_FFX3::BMPBufferGenerate() {
    const uint32_t entries = dlbmp::EntryCount(m_mainarea_sz_bytes);
    std::unique_ptr<uint32_t[]> table(new uint32_t[entries]);
    const uint32_t bound = m_dev_blocks - m_blk_bad_max;
    m_none_left = false;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        std::fill_n(table.get(), entries, dlbmp::kEntryFree);
        const dlbmp::SocketList list{m_pBadBlkTable[d], m_numBadListed[d]};
        const dlbmp::TopRunResult r =
            dlbmp::TopRunBuild(list, m_dev_blocks, bound, m_FSStartBlock, &FsRelativeEntry, table.get(), entries);
        m_BMPPhyBlock[d] = r.lower;
        bool failed = false;
        m_none_left |= BudgetCheck(d, failed);
        if (!failed && !m_dut_failed[d] && dlbmp::TopRunBelowBound(list, r, m_dev_blocks, bound, m_FSStartBlock)) {
            char line[100];
            std::snprintf(line, sizeof line, "Replacement blocks reach below the reserve on DUT%u \n", d + 1);
            failed = true;
            m_none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
        }
        m_dut_failed[d] |= failed;
        WriteCopies(d, table.get());
    }
    return m_none_left;
}

constexpr BBSchemeInfo kScheme{141, "TI X-Loader and FFX3.0", kFile, &BBMgr_TI_XL_FFX3::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);

}  // namespace
