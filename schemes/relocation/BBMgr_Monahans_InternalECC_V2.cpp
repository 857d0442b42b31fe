// Monahans with InternalECC V2 (ID 233): the relocation table, software
// 6-byte code below "OMAP ECC Block Cnt" (default 1) and the chip's own ECC
// from that block on.
#include "MonahansRelocation.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Monahans_InternalECC_V2";
constexpr MonahansRelocationScheme::Descriptor kDesc{kFile, MonahansRelocationScheme::SpareCode::OnChipAfter};
}  // namespace

class BBMgr_Monahans_InternalECC_V2 : public MonahansRelocationScheme {
public:
    using MonahansRelocationScheme::MonahansRelocationScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Monahans_InternalECC_V2>(p, 0); }
    ~BBMgr_Monahans_InternalECC_V2() override { plat::dbgprintf("BBMgr_Monahans_InternalECC_V2: dtor\n"); }

private:
    const Descriptor& Desc() const override { return kDesc; }
};

namespace {
constexpr BBSchemeInfo kScheme{233, "Monahans with InternalECC V2", kFile, &BBMgr_Monahans_InternalECC_V2::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
