// Thales Navigation Skip (ID 23): the plain skip mapping, page data unchanged
// from the image, the standard bad-block mark. Writes nothing of its own.
#include "SkipNav.h"
#include "platform.h"

namespace {
constexpr SkipNavScheme::Descriptor kNav{"..\\BBMgr_Thales_Nav_Skip", false};
}  // namespace

class BBMgr_Thales_Nav_Skip : public SkipNavScheme {
public:
    using SkipNavScheme::SkipNavScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Thales_Nav_Skip>(p, 0); }
    ~BBMgr_Thales_Nav_Skip() override { plat::dbgprintf("BBMgr_Thales_Nav_Skip: dtor\n"); }

private:
    const Descriptor& Desc() const override { return kNav; }
};

namespace {
constexpr BBSchemeInfo kScheme{23, "Thales Navigation Skip", kNav.file_name, &BBMgr_Thales_Nav_Skip::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
