// Scheme 95 ("GBBM v2.2 for SMD Image Format"): the user area from "UBA
// area: Start block" one to one, listed bad blocks replaced from the RBA at
// the device end, and six generated control blocks behind the N image
// blocks: UPCB1 to UPCB4 (the four lowest good RBA blocks) and LPCB1, LPCB2
// (the two highest), every page of them generated (XsrPartitionSchemes.h).
// UPCB3 carries the UPCB page (naming UPCB4) and the unlocked-area map;
// LPCB1 the LPCB page (naming LPCB2), the partition-information page and the
// locked-area map; on 2048-byte pages UPCB3 and UPCB4 also carry the EPIA
// page, UPCB4 the second UPCB page (naming UPCB3) and the map again. Maps
// take up to four sectors (254 listed blocks); composed pages carry the
// inverted EccGen3 of each sector in its chunk. Small pages on a 16-bit bus
// get the x16 spare pattern. The host's program and erase flags are set on
// block numbers R to R + 5.
//
// Mend: "NumOfPartEntry" above 31 is refused (553) before any partition
// setting is read.
// Mend: "RBA area: Number of blocks" below 6 is refused (553) before the
// list size is derived from it; an image of fewer than UBA + RBA size
// blocks is refused (553).
// Mend: a work space smaller than 28 pages, or none, is refused with 545
// "Work Space not large enough, check Database !!!".
// Mend: "EPIAInf1" and "EPIAInf2" contribute their bytes up to the string's
// end, at most 252 each; the rest, and a missing string, stay 0xFF.
// Mend: on 512-word pages only the first map sector is handed out, so the
// maps take one sector's 127 listed blocks; a socket with more fails.
// Mend: W = 1024 on an 8-bit bus and W = 2048 on a 16-bit bus, where
// composed pages do not fit, are refused at Initialize with 552 "Not
// defined spare area.".
// Mend: the composition buffers come from the heap (new (std::nothrow)); a
// failed allocation raises 553 "No Enough memory allocated\n".
#include "LM_Phapi.h"
#include "XsrPartitionSchemes.h"

namespace {

using namespace xsr;

constexpr const char* kFile = "..\\BBMgr_GBBM22_SMDImageFormat";
constexpr XsrSchemeParams kRow = Gbbm22Row(kFile);

class BBMgr_GBBM22_SMDImageFormat : public XsrMember<kRow, Gbbm22Scheme> {
public:
    using XsrMember::XsrMember;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_GBBM22_SMDImageFormat>(p, 0); }
    ~BBMgr_GBBM22_SMDImageFormat() override { plat::dbgprintf("BBMgr_GBBM22_SMDImageFormat: dtor\n"); }
};

constexpr BBSchemeInfo kScheme{95, "GBBM v2.2 for SMD Image Format", kFile, &BBMgr_GBBM22_SMDImageFormat::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
