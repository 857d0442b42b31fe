// EMP File System for SDKR2A (ID 146): the plain skip mapping; writes nothing
// of its own. Blocks 0 and 1 hold the target file system's MBBS and IFBS
// blocks and must be good on every socket; the factory mark is looked for in
// spare bytes 0, 1 and 5 (good when any of them is erased).
//
// Mend: the mark list is returned to the host by the destructor, and a host
// allocation that answers null raises 553 instead of leaving no list.
#include <cstdio>

#include "SchemeSupport.h"
#include "SkipLikeScheme.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_EMP_SDKR2A";
constexpr uint32_t kMarkEntries = 9;
constexpr uint32_t kMarkPositions[] = {0, 1, 5};
constexpr uint32_t kMarkEndFrom = 6;
}  // namespace

class BBMgr_EMP_SDKR2A : public SkipLikeScheme {
public:
    using SkipLikeScheme::SkipLikeScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_EMP_SDKR2A>(p, 0); }

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    ~BBMgr_EMP_SDKR2A() override;

    uint16_t* m_special_bb_mark_p = nullptr;

private:
    const char* FileName() const override { return kFile; }
};

namespace {
constexpr BBSchemeInfo kScheme{146, "EMP File System for SDKR2A", kFile, &BBMgr_EMP_SDKR2A::Construct};
}  // namespace

void BBMgr_EMP_SDKR2A::Initialize() {
    BadBlockMgr::Initialize();
    if (m_special_bb_mark_p) return;
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        ExcErrorMsg(553, __LINE__, kFile, "device\tdata width specified niether 16\tnor\t8!?");
    m_special_bb_mark_p =
        MarkListBuild(m_flashapi_p, kMarkEntries, kMarkEndFrom, kMarkPositions, 3, SPBM_LOW_BYTE_ANY, kFile, __LINE__);
}

bool BBMgr_EMP_SDKR2A::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool none_left = false;
    char line[64];
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        for (uint32_t i = 0; i < m_numBadListed[d]; ++i) {
            const uint32_t b = m_pBadBlkTable[d][i].bad_blk;
            if (b > 1) continue;
            std::snprintf(line, sizeof line,
                          b == 0 ? "\tMBBS block of DUT%d\tis bad\n" : "\tIFBS block of DUT%d\tis bad\n",
                          static_cast<int>(d + 1));
            m_flashapi_p->Post2EvtLog(line);
            const int answer = m_flashapi_p->SocketFail(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 0);
            if ((answer & 0xFF) == 0) none_left = true;
        }
    }
    return none_left;
}

BBMgr_EMP_SDKR2A::~BBMgr_EMP_SDKR2A() {
    plat::dbgprintf("BBMgr_EMP_SDKR2A:\tdtor\n");
    if (m_special_bb_mark_p) m_flashapi_p->HostMemoryFree(m_special_bb_mark_p);
    m_special_bb_mark_p = nullptr;
}

namespace {
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
