// Skip bad blocks MLC3 (ID 139): the plain skip mapping; while the host's current operation is
// PROGRAM, a page whose data and spare bytes are all 0xFF is served without
// data; under every other operation (a verify included) it is served as the
// image holds it.
// Writes nothing of its own.
#include "SkipMlcPages.h"
#include "platform.h"

namespace {
constexpr SkipMlcPagesScheme::Descriptor kPages{"..\\BBMgr_Skip_MLC3", {}, true};
}  // namespace

class BBMgr_Skip_MLC3 : public SkipMlcPagesScheme {
public:
    using SkipMlcPagesScheme::SkipMlcPagesScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Skip_MLC3>(p, 0); }
    ~BBMgr_Skip_MLC3() override { plat::dbgprintf("BBMgr_Skip_MLC3: dtor\n"); }

private:
    const Descriptor& Desc() const override { return kPages; }
};

namespace {
constexpr BBSchemeInfo kScheme{139, "Skip bad blocks MLC3", kPages.file_name, &BBMgr_Skip_MLC3::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
