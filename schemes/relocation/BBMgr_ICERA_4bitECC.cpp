// BBM ICERA 4bit ECC (ID 240): the layout of ID 152, with header bytes 56
// to 59 naming the last block of boot copy 3, and the header-block pages
// protected by the 52-bit BCH parity per sector (8 bytes at spare 8 + 16s,
// the last sector 520 bytes), checked at read-back by recomputing every
// parity and comparing the whole spare area.
// Mend: "ICERA: Header Copies" 0 is refused at Initialize.
// Mend: a page buffer or the read-back work buffer the host cannot supply
// raises 553 "No Enough memory allocated\n".
// (Layout, settings and the other decisions: IceraHeaderCopies.h.)
#include "IceraHeaderCopies.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_ICERA_4bitECC";
constexpr IceraHeaderScheme::Descriptor kDesc{kFile, IceraHeaderScheme::SectorCode::Bch4, true};
}  // namespace

class BBMgr_ICERA_4bitECC : public IceraHeaderScheme {
public:
    using IceraHeaderScheme::IceraHeaderScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_ICERA_4bitECC>(p, 0); }
    ~BBMgr_ICERA_4bitECC() override { plat::dbgprintf("BBMgr_ICERA_4bitECC: dtor\n"); }

private:
    const Descriptor& Desc() const override { return kDesc; }
};

namespace {
constexpr BBSchemeInfo kScheme{240, "BBM ICERA 4bit ECC", kFile, &BBMgr_ICERA_4bitECC::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
