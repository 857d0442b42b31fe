// Skip with Required Good Blocks (ID 94): the plain skip mapping; the area
// named by the required settings "Required good block area: Start block" and
// "Required good block area: Number of blocks" must be good, a bad block
// there fails its socket when it is reported. Writes nothing of its own.
#include "SkipGoodArea.h"
#include "platform.h"

namespace {
constexpr SkipGoodAreaScheme::Descriptor kArea{"..\\BBMgr_Skip_RGB", "BBMgr_Skip_RGB::ReportBadBlock()", true, 0, 0};
}  // namespace

class BBMgr_Skip_RGB : public SkipGoodAreaScheme {
public:
    using SkipGoodAreaScheme::SkipGoodAreaScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Skip_RGB>(p, 0); }
    ~BBMgr_Skip_RGB() override { plat::dbgprintf("BBMgr_Skip_RGB: dtor\n"); }

private:
    const Descriptor& Desc() const override { return kArea; }
};

namespace {
constexpr BBSchemeInfo kScheme{94, "Skip with Required Good Blocks", kArea.file_name, &BBMgr_Skip_RGB::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
