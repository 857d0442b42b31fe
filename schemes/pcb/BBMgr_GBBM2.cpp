// Scheme 33 ("Samsung GBBM2"): the user area from "UBA area: Start block"
// one to one, listed bad blocks replaced from the RBA at the device end, and
// three generated control blocks behind the N image blocks: UPCB1 and UPCB2
// (the two lowest good RBA blocks) and the LPCB (the highest), with the
// UPCB page (naming UPCB2), the LPCB page (naming the LPCB) and one-sector
// maps of the unlocked and locked areas (XsrScheme.h, XsrControlPages.h).
// Pages 2 and 3 of the LPCB block come from the image. Small pages on a
// 16-bit bus get an all-0xFF spare; large pages FF FF FF FF FF FE FF FF.
// Composed pages exist for W = 1024 only: with W = 2048 the image blocks
// are served and the first control page raises 552 "Under development.".
// "OS: Start block" and "OS: Number of blocks" are required, their values
// unused.
//
// Mend: "RBA area: Number of blocks" below 3 is refused (553) before the
// list size is derived from it.
// Mend: an image of fewer than UBA + RBA size blocks is refused (553).
// Mend: page buffers come from the heap unthrown; a failed allocation
// raises 553 "No Enough memory allocated\n".
// Mend: W = 1024 on an 8-bit bus, where composed pages do not fit, is
// refused at Initialize with 552 "Not defined spare area.".
#include "XsrScheme.h"

#include "LM_Phapi.h"

namespace {

using namespace xsr;

constexpr const char* kFile = "..\\BBMgr_GBBM2";

// W = 1024 (16-bit bus): composed 2048-byte pages.
constexpr XsrPageRow kLargePages[] = {
    ComposedPage(kLarge1024, 0, 0, 0, false, {Kind(kKindUpcb), Kind(kKindUpcb), kFF, kFF},
                 {Kind(kKindUpcb), Kind(kKindUpcb), kFF, kFF}),
    ComposedPage(kLarge1024, 0, 0, 1, false, {Kind(kKindUnlockedMap), Kind(kKindUnlockedMap), kHeaderOnly, kHeaderOnly},
                 {Kind(kKindUnlockedMap), Kind(kKindUnlockedMap), Kind(kKindUnlockedMap), Kind(kKindUnlockedMap)}),
    ComposedPage(kLarge1024, 2, 2, 0, true, {Kind(kKindLpcb), Kind(kKindLpcb), kImage, kImage},
                 {Kind(kKindLpcb), Kind(kKindLpcb), kImage, kImage}),
    ComposedPage(kLarge1024, 2, 2, 1, false, {Kind(kKindLockedMap), Kind(kKindLockedMap), kHeaderOnly, kHeaderOnly},
                 {Kind(kKindLockedMap), Kind(kKindLockedMap), Kind(kKindLockedMap), Kind(kKindLockedMap)}),
};

constexpr XsrSchemeParams kRow{
    .file = kFile,
    .upcb_blocks = 2,
    .lpcb_blocks = 1,
    .upcb_named = 1,  // UPCB2
    .lpcb_named = 0,
    .rba_min = 3,
    .locked_floor = 0,
    .highest_kind = kKindLockedMap,
    .part_info_version = 0,
    .kind5 = XsrKind5::kNone,
    .map_sectors = 1,
    .map_limit = kMapSectorEntries,
    .x16_spare = X16Spare::kAllFF,
    .large_code = nullptr,
    .large_kind_check = true,
    .chunk_ecc = false,
    .os_settings = true,
    .read_covers_control = false,
    .usage = XsrUsage::kReadToProg,
    .pages = {kGbbm2SmallPages, kLargePages, {}},
};

}  // namespace

class BBMgr_GBBM2 : public XsrScheme {
public:
    BBMgr_GBBM2(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                uint32_t mark_offset)
        : XsrScheme(kRow, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                    die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_GBBM2>(p, 0); }
    ~BBMgr_GBBM2() override { plat::dbgprintf("BBMgr_GBBM2: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{33, "Samsung GBBM2", kFile, &BBMgr_GBBM2::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
