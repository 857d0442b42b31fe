// Skip With Monahans ECC (ID 192): the plain skip scheme as a class of its
// own. Despite its name it computes no ECC; page data come unchanged from
// the image.
#include "SkipLikeScheme.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_Monahans_ECC";
}  // namespace

class BBMgr_Skip_Monahans_ECC : public SkipLikeScheme {
public:
    using SkipLikeScheme::SkipLikeScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Skip_Monahans_ECC>(p, 0); }
    ~BBMgr_Skip_Monahans_ECC() override { plat::dbgprintf("BBMgr_Skip_Monahans_ECC: dtor\n"); }

private:
    const char* FileName() const override { return kFile; }
};

namespace {
constexpr BBSchemeInfo kScheme{192, "Skip With Monahans ECC", kFile, &BBMgr_Skip_Monahans_ECC::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
