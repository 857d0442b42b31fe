// Qualcomm MSM6100 EFS style (ID 9): boot region from device block 0, EFS
// region from the EFS device start, the gap between them unprogrammed (see
// QualcommEFSModel.h for the layout and its mends).
#include "BBMgr_QualcommEFS.h"

#include "platform.h"

BadBlockMgr* BBMgr_QualcommEFS::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeBuild<BBMgr_QualcommEFS>(params, 0);
}

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() { plat::dbgprintf("BBMgr_QualcommEFS: dtor\n"); }

namespace {
constexpr BBSchemeInfo kScheme{9, "Qualcomm MSM6100 EFS style", BBMgr_QualcommEFS::kMsm6100Descriptor.file_name,
                               &BBMgr_QualcommEFS::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
