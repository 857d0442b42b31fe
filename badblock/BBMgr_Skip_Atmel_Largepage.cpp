// Skip with Atmel BBM Largepage (ID 181): the plain skip scheme under a name
// of its own; the selection builds exactly the scheme of ID 1.
#include "BBMgr_Skip.h"

namespace {

constexpr BBSchemeInfo kScheme{181, "Skip with Atmel BBM Largepage", "..\\BBMgr_Skip_Atmel_Largepage",
                               &BBMgr_Skip::Construct};

bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);

}  // namespace
