// Monahans with InternalECC (ID 230): the relocation table with the chip's
// own ECC on every block; the table page's ECC spare bytes are left 0xFF.
#include "MonahansRelocation.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Monahans_InternalECC";
constexpr MonahansRelocationScheme::Descriptor kDesc{kFile, MonahansRelocationScheme::SpareCode::OnChip};
}  // namespace

class BBMgr_Monahans_InternalECC : public MonahansRelocationScheme {
public:
    using MonahansRelocationScheme::MonahansRelocationScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Monahans_InternalECC>(p, 0); }
    ~BBMgr_Monahans_InternalECC() override { plat::dbgprintf("BBMgr_Monahans_InternalECC: dtor\n"); }

private:
    const Descriptor& Desc() const override { return kDesc; }
};

namespace {
constexpr BBSchemeInfo kScheme{230, "Monahans with InternalECC", kFile, &BBMgr_Monahans_InternalECC::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
