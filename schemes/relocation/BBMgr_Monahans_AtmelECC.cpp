// Monahans with AtmelECC (ID 201): the relocation table with two 3-byte
// Hamming codes per sector; "ECC Byte Swap Enable" keeps their byte order on a
// 16-bit bus.
#include "MonahansRelocation.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Monahans_AtmelECC";
constexpr MonahansRelocationScheme::Descriptor kDesc{kFile, MonahansRelocationScheme::SpareCode::Ecc2x3Byte};
}  // namespace

class BBMgr_Monahans_AtmelECC : public MonahansRelocationScheme {
public:
    using MonahansRelocationScheme::MonahansRelocationScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Monahans_AtmelECC>(p, 0); }
    ~BBMgr_Monahans_AtmelECC() override { plat::dbgprintf("BBMgr_Monahans_AtmelECC: dtor\n"); }

private:
    const Descriptor& Desc() const override { return kDesc; }
};

namespace {
constexpr BBSchemeInfo kScheme{201, "Monahans with AtmelECC", kFile, &BBMgr_Monahans_AtmelECC::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
