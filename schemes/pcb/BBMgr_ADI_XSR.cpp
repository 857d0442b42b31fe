// Scheme 172 ("XSR with ADI solution"): logical blocks equal physical ones.
// Blocks 0 to 7 are a boot area: the first "BootCode SizeBlock" logical
// blocks skip the listed bad blocks there (block 0 excepted) and get no
// replacement; 8 to U - 1 (locked area) and U to R - 1 (unlocked area) are
// one to one with listed bad blocks replaced from the RBA's top and bottom;
// logical R to R + 5 are UPCB1 to UPCB4 and LPCB1, LPCB2 (as scheme 95
// places them), whose pages are served as image blocks N to N + 5 (N =
// image blocks - RBA size). Kinds 0 to 5: the UPCB page (naming UPCB4), the
// partition-information page (version 0x00010000, one entry per partition
// read until the first missing setting), the LPCB page (naming LPCB2),
// one-sector maps of 127 entries and a header-only map page that fills
// sectors 2 and 3 of composed map pages. Large pages carry a 3-byte code
// of the first sector at spare bytes 8 to 10, with no kind check. The
// program list clears "BootCode SizeBlock" to 7, sets R to R + 5 and clears
// R + 6 to D - 1; the erase list is left alone. A socket with more listed
// blocks below 8 than the boot area's spare blocks fails at power-up, with
// the line's "need:" value 2 and the socket number 4 - DUT as kept from
// the target. The boot-area skip makes no device-end check.
//
// Mend: a layout where N differs from R (the control pages would be served
// where user blocks are translated) is refused at Initialize (553).
// Mend: a missing partition setting is found by asking the host, so no
// error is raised (nor recorded by the host) for it.
// Mend: "RBA area: Number of blocks" below 6 is refused (553) before the
// list size is derived from it.
// Mend: page buffers come from the heap (new (std::nothrow)); a failed
// allocation raises 553 "No Enough memory allocated\n".
// Mend: W = 1024 on an 8-bit bus and W = 2048 on a 16-bit bus, where
// composed pages do not fit, are refused at Initialize with 552 "Not
// defined spare area.".
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "XsrPartitionSchemes.h"

namespace {

using namespace xsr;
using namespace xsr::gbbm22;

constexpr const char* kFile = "..\\BBMgr_ADI_XSR";
constexpr const char* kBootBlocks = "BootCode SizeBlock";
constexpr uint32_t kBootArea = 8;  // blocks 0 to 7

constexpr XsrSource kHeaderMap = Kind(kKindFive);

// W = 1024 (16-bit bus) and 2048 (8-bit bus): composed pages, chunks as
// generated, so each carries the code of its own sector.
constexpr XsrPageRow kLargePages[] = {
    ComposedPage(kLarge, 2, 2, 0, false, {kUpcb, kUpcb, kFF, kFF}, {kUpcb, kUpcb, kFF, kFF}),
    ComposedPage(kLarge, 2, 2, 1, false, {kUnlocked, kUnlocked, kHeaderMap, kHeaderMap},
                 {kUnlocked, kUnlocked, kHeaderMap, kHeaderMap}),
    ComposedPage(kLarge, 4, 4, 0, false, {kLpcb, kLpcb, kPartInfo, kPartInfo}, {kLpcb, kLpcb, kPartInfo, kPartInfo}),
    ComposedPage(kLarge, 4, 4, 1, false, {kLocked, kLocked, kHeaderMap, kHeaderMap},
                 {kLocked, kLocked, kHeaderMap, kHeaderMap}),
};

constexpr XsrSchemeParams kRow{.file = kFile,
                               .upcb_blocks = 4,
                               .lpcb_blocks = 2,
                               .upcb_named = 3,  // UPCB4
                               .lpcb_named = 1,  // LPCB2
                               .rba_min = 6,
                               .locked_floor = kBootArea,
                               .highest_kind = kKindFive,
                               .part_info_version = kPartInfoVersion10,
                               .kind5 = XsrKind5::kHeaderOnly,
                               .map_sectors = 1,
                               .map_limit = kMapSectorEntries,
                               .x16_spare = X16Spare::kPattern,
                               .large_code = AdiLargePageCode,
                               .large_kind_check = false,
                               .chunk_ecc = false,
                               .os_settings = false,
                               .read_covers_control = true,
                               .usage = XsrUsage::kRbaStart,
                               .pages = {kSmallPages, kLargePages, {}}};

class BBMgr_ADI_XSR : public XsrMember<kRow, XsrPartitionListScheme> {
public:
    using XsrMember::XsrMember;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_ADI_XSR>(p, 0); }
    ~BBMgr_ADI_XSR() override { plat::dbgprintf("BBMgr_ADI_XSR: dtor\n"); }

    // Boot blocks skip; from block 8 on the family's translation is this
    // scheme's, since N = R (checked at Initialize): one to one with
    // replacements below R, the control blocks at R to R + 5, error 40 past
    // them.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        if (logical >= kBootArea) {
            XsrScheme::BlockNumTranslate(logical, phys);
            return;
        }
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = BootPlace(d, logical);
    }

    // The default checks, then the boot area of every DUT, then the pages.
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        bool none_left = false;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            uint32_t in_boot = 0;
            for (uint32_t i = 0; m_pBadBlkTable[d] != nullptr && i < m_numBadListed[d]; ++i)
                if (m_pBadBlkTable[d][i].bad_blk < kBootArea) ++in_boot;
            if (in_boot <= kBootArea - m_dwBootLoaderBlks) continue;
            SchemePostf(m_flashapi_p,
                        "There are too many bad blocks in BootLoader Area on the device need:%d blocks of padding on "
                        "DUT%u \n",
                        2, MAX_SOCKET_NUM - d);
            if (m_flashapi_p->SocketFail(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0)
                none_left = true;
        }
        return none_left || PCBBufferGenerate();
    }

    uint32_t m_dwBootLoaderBlks = 0;

protected:
    uint32_t PartitionNum(uint32_t c) override { return c; }

    void ReadLayoutSettings() override {
        SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, __LINE__, kFile);
        SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, __LINE__, kFile);
        SFValueGetPrivate(kBootBlocks, &m_dwBootLoaderBlks, __LINE__, kFile);
        SchemePostf(m_flashapi_p, "m_usRBAStartNo=%u, m_usRBABlkAmount=%u m_dwBootLoaderBlks = %u", m_usRBAStartNo,
                    m_usRBABlkAmount, m_dwBootLoaderBlks);
        SchemePostf(m_flashapi_p, "m_UnlockedAreaStartBlk=%u", m_UnlockedAreaStartBlk);
    }

    void CheckLayout() override {
        const uint64_t img = m_image_blocks, dev = m_dev_blocks, r = m_usRBAStartNo, rba = m_usRBABlkAmount,
                       u = m_UnlockedAreaStartBlk;
        const char* fault = nullptr;
        if (img > dev)
            fault = "Image blks exceed device blks";
        else if (r + rba > dev)
            fault = "RBA area exceeds device size.";
        else if (u < kBootArea)
            fault = "Start of second partition is below UBA start";
        else if (u >= r)
            fault = "Start of second partition overlaps with RBA area";
        else if (m_dwBootLoaderBlks >= kBootArea)
            fault = "bootloader block size overlaps with XSR area";
        if (fault != nullptr) {
            ExcErrorMsg(553, __LINE__, kFile, fault);
            return;
        }
        // The control pages are served at image blocks N to N + 5 and
        // translated at R to R + 5: they must be the same blocks.
        const int64_t n = static_cast<int64_t>(img) - static_cast<int64_t>(rba);
        if (n != static_cast<int64_t>(r)) {
            BBErrorRaise(553, __LINE__, kFile,
                         "Image blocks less \"RBA area: Number of blocks\" give %lld, which differs from \"RBA area: "
                         "Start block\" (%u): the control blocks would land on user blocks",
                         static_cast<long long>(n), m_usRBAStartNo);
            return;
        }
        m_usUBABlkAmount = static_cast<uint32_t>(n);
    }

    // Program list only: boot blocks past the boot code cleared, the
    // control blocks set, the rest of the RBA cleared.
    void SetBlockUsage() override {
        FlashProgAPI* api = m_flashapi_p;
        const uint32_t r = m_usRBAStartNo;
        for (uint32_t b = m_dwBootLoaderBlks; b < kBootArea; ++b) api->BlockUsageFlagSet(1, b, 0);
        for (uint32_t b = r; b < r + ControlBlocks(); ++b) api->BlockUsageFlagSet(1, b, 1);
        for (uint32_t b = r + ControlBlocks(); b < m_dev_blocks; ++b) api->BlockUsageFlagSet(1, b, 0);
        api->BlockUsageCommit();
    }

private:
    // Boot block `logical` on DUT d: passed over the DUT's listed blocks
    // other than 0 at or below it, until a pass adds none.
    uint32_t BootPlace(uint32_t d, uint32_t logical) const {
        const BadBlkTable* list = m_pBadBlkTable[d];
        const uint32_t n = list != nullptr ? m_numBadListed[d] : 0;
        uint64_t phys = logical, lo = 0;
        for (;;) {
            uint32_t add = 0;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t b = list[i].bad_blk;
                if (b != 0 && b >= lo && b <= phys) ++add;
            }
            if (add == 0) break;
            lo = phys + 1;
            phys += add;
        }
        return static_cast<uint32_t>(phys);
    }
};

constexpr BBSchemeInfo kScheme{172, "XSR with ADI solution", kFile, &BBMgr_ADI_XSR::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
