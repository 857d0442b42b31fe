// Skip bad blocks MLC2 (ID 138): the plain skip mapping; pages 4 to 9, 126 and 127 of image
// block 0 are served without data (this chip never asks for 126 and 127).
// Writes nothing of its own.
#include "SkipMlcPages.h"
#include "platform.h"

namespace {
constexpr SkipMlcPagesScheme::Descriptor kPages{"..\\BBMgr_Skip_MLC2", skiprules::kMlc2Set, false};
}  // namespace

class BBMgr_Skip_MLC2 : public SkipMlcPagesScheme {
public:
    using SkipMlcPagesScheme::SkipMlcPagesScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Skip_MLC2>(p, 0); }
    ~BBMgr_Skip_MLC2() override { plat::dbgprintf("BBMgr_Skip_MLC2: dtor\n"); }

private:
    const Descriptor& Desc() const override { return kPages; }
};

namespace {
constexpr BBSchemeInfo kScheme{138, "Skip bad blocks MLC2", kPages.file_name, &BBMgr_Skip_MLC2::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
