// BBM ICERA (ID 152): header copies in blocks 0 to H - 1, page 0 each
// socket's header page (boot-copy blocks, checksum), page 1 its bad-block
// bitmap, both with the 16-bit code per 528-byte sector; the boot copies and
// up to five file-system partitions skip-mapped behind them. At power-up,
// with "bad block detection" set, the bitmaps are read back.
// Mend: "ICERA: Header Copies" 0 is refused at Initialize.
// Mend: a page buffer the host cannot supply raises 553 "No Enough memory
// allocated\n".
// (Layout, settings and the other decisions: IceraHeaderCopies.h.)
#include "IceraHeaderCopies.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_ICERA";
constexpr IceraHeaderScheme::Descriptor kDesc{kFile, IceraHeaderScheme::SectorCode::Ecc16, false};
}  // namespace

class BBMgr_ICERA : public IceraHeaderScheme {
public:
    using IceraHeaderScheme::IceraHeaderScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_ICERA>(p, 0); }
    ~BBMgr_ICERA() override { plat::dbgprintf("BBMgr_ICERA: dtor\n"); }

private:
    const Descriptor& Desc() const override { return kDesc; }
};

namespace {
constexpr BBSchemeInfo kScheme{152, "BBM ICERA", kFile, &BBMgr_ICERA::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
