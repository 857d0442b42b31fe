// Magellan Navigation large blocks (ID 150): the plain skip mapping, page data
// unchanged from the image; the factory mark is spare byte 5 (a special
// mark list of 64 codes: code 3 at entry 5, end code at entry 63). 8-bit bus
// only. Writes nothing of its own.
//
// Mend: a host allocation that answers null raises 553 instead of leaving
// the scheme without its list.
#include "SkipNav.h"
#include "platform.h"

namespace {
constexpr SkipNavScheme::Descriptor kNav{"..\\BBMgr_Magellan_Nav_Skip", true};
}  // namespace

class BBMgr_Magellan_Nav_Skip : public SkipNavScheme {
public:
    using SkipNavScheme::SkipNavScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Magellan_Nav_Skip>(p, 0); }
    ~BBMgr_Magellan_Nav_Skip() override { plat::dbgprintf("BBMgr_Magellan_Nav_Skip: dtor\n"); }

private:
    const Descriptor& Desc() const override { return kNav; }
};

namespace {
constexpr BBSchemeInfo kScheme{150, "Magellan Navigation large blocks", kNav.file_name,
                               &BBMgr_Magellan_Nav_Skip::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
