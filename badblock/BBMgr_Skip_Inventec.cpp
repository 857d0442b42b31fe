// Skip_Inventec (ID 88): the plain skip mapping; blocks 0 to 9 must be good,
// a bad block there fails its socket when it is reported. Writes nothing of
// its own; with this ID the engine's first Program marks every page of each
// factory-bad block.
#include "SkipGoodArea.h"
#include "platform.h"

namespace {
constexpr SkipGoodAreaScheme::Descriptor kArea{"..\\BBMgr_Skip_Inventec", "BBMgr_Skip_Inventec::ReportBadBlock()",
                                               false, 0, 10};
}  // namespace

class BBMgr_Skip_Inventec : public SkipGoodAreaScheme {
public:
    using SkipGoodAreaScheme::SkipGoodAreaScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Skip_Inventec>(p, 0); }
    ~BBMgr_Skip_Inventec() override { plat::dbgprintf("BBMgr_Skip_Inventec: dtor\n"); }

private:
    const Descriptor& Desc() const override { return kArea; }
};

namespace {
constexpr BBSchemeInfo kScheme{88, "Skip_Inventec", kArea.file_name, &BBMgr_Skip_Inventec::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
