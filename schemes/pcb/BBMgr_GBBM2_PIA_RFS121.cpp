// Scheme 77 ("Samsung GBBM2.2 For PIA File"): scheme 95's layout (user area
// from "UBA area: Start block", UPCB1 to UPCB4 from R up, LPCB1 and LPCB2
// from the top, replacements between them, the flags of R to R + 5) with
// kinds 0 to 4 only: the UPCB page (naming UPCB4) in UPCB3, the LPCB page
// (naming LPCB1) and the partition-information page in LPCB1, one-sector
// maps of 127 entries. The partitions are read until the first missing
// setting (XsrPartitionSchemes.h); the page has 1 + the number of
// partitions read with nonzero Start and Length entries, past those read
// the all-zero entry. Large pages carry a 4-byte code of the first sector
// at spare bytes 8 to 11; composed map pages repeat the map's chunk in C2
// and C3. A read covers the six control blocks. Page buffers come from the
// module heap.
//
// Mend: a missing partition setting is found by asking the host, so no
// error is raised (nor recorded by the host) for it.
// Mend: with 31 partitions that all have nonzero Start and Length (32
// entries) the job is refused (553 "Partition info: 32 entries do not fit
// the 31-entry page").
// Mend: "RBA area: Number of blocks" below 6 is refused (553) before the
// list size is derived from it; an image of fewer than UBA + RBA size
// blocks is refused (553).
// Mend: page buffers come from the heap (new (std::nothrow)); a failed
// allocation raises 553 "No Enough memory allocated\n".
// Mend: W = 1024 on an 8-bit bus and W = 2048 on a 16-bit bus, where
// composed pages do not fit, are refused at Initialize with 552 "Not
// defined spare area.".
#include "LM_Phapi.h"
#include "XsrPartitionSchemes.h"

namespace {

using namespace xsr;
using namespace xsr::gbbm22;

constexpr const char* kFile = "..\\BBMgr_GBBM2_PIA_RFS121";

// W = 1024 (16-bit bus) and 2048 (8-bit bus): composed pages, chunks as
// generated.
constexpr XsrPageRow kLargePages[] = {
    ComposedPage(kLarge, 2, 2, 0, false, {kUpcb, kUpcb, kFF, kFF}, {kUpcb, kUpcb, kFF, kFF}),
    ComposedPage(kLarge, 2, 2, 1, false, {kUnlocked, kUnlocked, kHeaderOnly, kHeaderOnly},
                 {kUnlocked, kUnlocked, kUnlocked, kUnlocked}),
    ComposedPage(kLarge, 4, 4, 0, false, {kLpcb, kLpcb, kPartInfo, kPartInfo}, {kLpcb, kLpcb, kPartInfo, kPartInfo}),
    ComposedPage(kLarge, 4, 4, 1, false, {kLocked, kLocked, kHeaderOnly, kHeaderOnly},
                 {kLocked, kLocked, kLocked, kLocked}),
};

constexpr XsrSchemeParams kRow{.file = kFile,
                               .upcb_blocks = 4,
                               .lpcb_blocks = 2,
                               .upcb_named = 3,  // UPCB4
                               .lpcb_named = 0,  // LPCB1
                               .rba_min = 6,
                               .locked_floor = 0,
                               .highest_kind = kKindLockedMap,
                               .part_info_version = kPartInfoVersion11,
                               .kind5 = XsrKind5::kNone,
                               .map_sectors = 1,
                               .map_limit = kMapSectorEntries,
                               .x16_spare = X16Spare::kPattern,
                               .large_code = PiaLargePageCode,
                               .large_kind_check = true,
                               .chunk_ecc = false,
                               .os_settings = false,
                               .read_covers_control = true,
                               .usage = XsrUsage::kRbaStart,
                               .pages = {kSmallPages, kLargePages, {}}};

class BBMgr_GBBM2_PIA_RFS121 : public XsrMember<kRow, XsrPartitionListScheme> {
public:
    using XsrMember::XsrMember;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_GBBM2_PIA_RFS121>(p, 0); }
    ~BBMgr_GBBM2_PIA_RFS121() override { plat::dbgprintf("BBMgr_GBBM2_PIA_RFS121: dtor\n"); }

protected:
    // 1 + the partitions read whose Start and Length are both nonzero.
    uint32_t PartitionNum(uint32_t c) override {
        uint32_t n = 1;
        for (uint32_t j = 0; j < c; ++j)
            if (m_PartStart[j] != 0 && m_PartLength[j] != 0) ++n;
        return n;
    }
};

constexpr BBSchemeInfo kScheme{77, "Samsung GBBM2.2 For PIA File", kFile, &BBMgr_GBBM2_PIA_RFS121::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
