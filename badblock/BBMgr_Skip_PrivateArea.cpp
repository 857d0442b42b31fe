// Skip Bad Blocks within PrivateArea (ID 107): the plain skip mapping, the
// image limited to the first "Blocks of Private Area" logical blocks (which
// may still land on device blocks above that count). Large-page chips only.
// Writes nothing of its own.
#include <algorithm>

#include "SchemeSupport.h"
#include "SkipLikeScheme.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_PrivateArea";
constexpr const char* kPrivateAreaSetting = "Blocks of Private Area";
constexpr uint32_t kPrivateAreaInitial = 33;
}  // namespace

class BBMgr_Skip_PRA : public SkipLikeScheme {
public:
    using SkipLikeScheme::SkipLikeScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Skip_PRA>(p, 0); }

    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return std::min(m_image_blocks, m_private_area_blocks); }
    ~BBMgr_Skip_PRA() override { plat::dbgprintf("BBMgr_Skip_PRA: dtor\n"); }

    uint32_t m_private_area_blocks = kPrivateAreaInitial;

private:
    const char* FileName() const override { return kFile; }
};

namespace {
constexpr BBSchemeInfo kScheme{107, "Skip Bad Blocks within PrivateArea", kFile, &BBMgr_Skip_PRA::Construct};
}  // namespace

void BBMgr_Skip_PRA::Initialize() {
    plat::dbgprintf("BBMgr_Skip_PRA::Initialize ()\n");
    BadBlockMgr::Initialize();
    LargePageOnlyCheck(*this, kFile);
    m_private_area_blocks = kPrivateAreaInitial;
    m_private_area_blocks = RequiredSetting(m_flashapi_p, kPrivateAreaSetting,
                                            "Missed Special Feature 'Blocks of Private Area'", kFile, __LINE__);
    if (m_private_area_blocks > m_dev_blocks - m_blk_bad_max)
        ExcErrorMsg(553, __LINE__, kFile, "the value of 'Blocks of Private Area' is over range!");
    plat::dbgprintf("Blocks of Private Area=#%d\n", static_cast<int>(m_private_area_blocks));
}

namespace {
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
