// Scheme 112 ("AMAX GBBM v2.2"): scheme 95's layout, settings, generated
// pages and page tables (BBMgr_GBBM22_SMDImageFormat.cpp), with the pages
// rebuilt from the current lists whenever page 0 of logical block 0 is
// asked for, at the start of every pass over the image; the rebuild's
// answer does not stop the pass, so a socket over the map limit gets the
// map-limit line and a SocketFail again at each pass. A read never rebuilds
// (reads take the image page directly).
//
// Mends: those of scheme 95.
#include "LM_Phapi.h"
#include "XsrPartitionSchemes.h"

namespace {

using namespace xsr;

constexpr const char* kFile = "..\\BBMgr_GBBM22_AMAX";
constexpr XsrSchemeParams kRow = Gbbm22Row(kFile);

class BBMgr_GBBM22_AMAX : public XsrMember<kRow, Gbbm22Scheme> {
public:
    using XsrMember::XsrMember;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_GBBM22_AMAX>(p, 0); }

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        if (blk == 0 && page == 0 && blk < NumBlocksProgGet() && page < m_pages_per_block) PCBBufferGenerate();
        XsrScheme::PageDataGet(blk, page, mode, data, info);
    }

    ~BBMgr_GBBM22_AMAX() override { plat::dbgprintf("BBMgr_GBBM22_AMAX: dtor\n"); }
};

constexpr BBSchemeInfo kScheme{112, "AMAX GBBM v2.2", kFile, &BBMgr_GBBM22_AMAX::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
