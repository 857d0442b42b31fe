// Monahans BBM (ID 108): relocation table in block 0's last page, the 6-byte
// spare code over its sectors when "Spare area" is set.
#include "MonahansRelocation.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Monahans";
constexpr MonahansRelocationScheme::Descriptor kDesc{kFile, MonahansRelocationScheme::SpareCode::Ecc6Byte};
}  // namespace

class BBMgr_Monahans : public MonahansRelocationScheme {
public:
    using MonahansRelocationScheme::MonahansRelocationScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Monahans>(p, 0); }
    ~BBMgr_Monahans() override { plat::dbgprintf("BBMgr_Monahans: dtor\n"); }

private:
    const Descriptor& Desc() const override { return kDesc; }
};

namespace {
constexpr BBSchemeInfo kScheme{108, "Monahans BBM", kFile, &BBMgr_Monahans::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
