// Skip Bad Blocks for MLC (ID 98): the plain skip mapping; pages 2 to 5, 126 and 127 of image
// block 0 are served without data (this chip never asks for 126 and 127).
// Writes nothing of its own.
#include "SkipMlcPages.h"
#include "platform.h"

namespace {
constexpr SkipMlcPagesScheme::Descriptor kPages{"..\\BBMgr_Skip_MLC", skiprules::kMlcSet, false};
}  // namespace

class BBMgr_Skip_MLC : public SkipMlcPagesScheme {
public:
    using SkipMlcPagesScheme::SkipMlcPagesScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Skip_MLC>(p, 0); }
    ~BBMgr_Skip_MLC() override { plat::dbgprintf("BBMgr_Skip_MLC: dtor\n"); }

private:
    const Descriptor& Desc() const override { return kPages; }
};

namespace {
constexpr BBSchemeInfo kScheme{98, "Skip Bad Blocks for MLC", kPages.file_name, &BBMgr_Skip_MLC::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
