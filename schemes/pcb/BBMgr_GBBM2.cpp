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
// Mend: page buffers come from the heap (new (std::nothrow)); a failed allocation
// raises 553 "No Enough memory allocated\n".
// Mend: W = 1024 on an 8-bit bus, where composed pages do not fit, is
// refused at Initialize with 552 "Not defined spare area.".
#include "XsrScheme.h"

#include "LM_Phapi.h"

namespace {

using namespace xsr;

constexpr const char* kFile = "..\\BBMgr_GBBM2";

constexpr XsrSource kUpcb = Kind(kKindUpcb), kLpcb = Kind(kKindLpcb), kUnlocked = Kind(kKindUnlockedMap),
                    kLocked = Kind(kKindLockedMap);

// W = 1024 (16-bit bus): composed 2048-byte pages.
constexpr XsrPageRow kLargePages[] = {
    ComposedPage(kLarge1024, 0, 0, 0, false, {kUpcb, kUpcb, kFF, kFF}, {kUpcb, kUpcb, kFF, kFF}),
    ComposedPage(kLarge1024, 0, 0, 1, false, {kUnlocked, kUnlocked, kHeaderOnly, kHeaderOnly},
                 {kUnlocked, kUnlocked, kUnlocked, kUnlocked}),
    ComposedPage(kLarge1024, 2, 2, 0, true, {kLpcb, kLpcb, kImage, kImage}, {kLpcb, kLpcb, kImage, kImage}),
    ComposedPage(kLarge1024, 2, 2, 1, false, {kLocked, kLocked, kHeaderOnly, kHeaderOnly},
                 {kLocked, kLocked, kLocked, kLocked}),
};

// Small pages on a 16-bit bus: spare all 0xFF; a read covers the N user blocks.
constexpr XsrSchemeParams kRow = Gbbm2Row(kFile, X16Spare::kAllFF, false, kLargePages);

class BBMgr_GBBM2 : public XsrMember<kRow> {
public:
    using XsrMember::XsrMember;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_GBBM2>(p, 0); }
    ~BBMgr_GBBM2() override { plat::dbgprintf("BBMgr_GBBM2: dtor\n"); }
};

constexpr BBSchemeInfo kScheme{33, "Samsung GBBM2", kFile, &BBMgr_GBBM2::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
