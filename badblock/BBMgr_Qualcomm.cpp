// Qualcomm MSM6100 style (ID 6): the plain skip scheme.
#include "BBMgr_Qualcomm.h"

#include "platform.h"

namespace {

constexpr BBSchemeInfo kScheme{6, "Qualcomm MSM6100 style", "..\\BBMgr_Qualcomm", &BBMgr_Qualcomm::Construct};

}  // namespace

BadBlockMgr* BBMgr_Qualcomm::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeBuild<BBMgr_Qualcomm>(params, 0); }

// Deliberately does nothing and does not call the inherited version, so an heir that needs that
// work must call it itself.
void BBMgr_Qualcomm::NewImageDataNotify() {}

BBMgr_Qualcomm::~BBMgr_Qualcomm() { plat::dbgprintf("BBMgr_Qualcomm: dtor\n"); }

namespace {
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
// Initialising this constant registers the scheme during static initialisation; nothing else reads
// its value.
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
