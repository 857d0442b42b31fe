// Skip bad blocks MLC4 (ID 176): the plain skip mapping; the pages of MLC2: 4 to 9, 126 and
// 127 of image block 0 are served without data (this chip never asks for 126 and 127).
// Writes nothing of its own.
#include "SkipMlcPages.h"
#include "platform.h"

namespace {
constexpr SkipMlcPagesScheme::Descriptor kPages{"..\\BBMgr_Skip_MLC4", skiprules::kMlc2Set, false};
}  // namespace

class BBMgr_Skip_MLC4 : public SkipMlcPagesScheme {
public:
    using SkipMlcPagesScheme::SkipMlcPagesScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Skip_MLC4>(p, 0); }
    ~BBMgr_Skip_MLC4() override { plat::dbgprintf("BBMgr_Skip_MLC4: dtor\n"); }

private:
    const Descriptor& Desc() const override { return kPages; }
};

namespace {
constexpr BBSchemeInfo kScheme{176, "Skip bad blocks MLC4", kPages.file_name, &BBMgr_Skip_MLC4::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
