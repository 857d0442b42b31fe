// Skip_SG_BBT (ID 227): the image skip-mapped over bad blocks from block 0,
// and each socket's SG bad-block table (SgBbtScheme.h) in its two highest
// good blocks. With N device blocks and K the maximum listed bad blocks,
// logical blocks below N - K follow the skip rule; N - 1 (BBT0) and N - 2
// (BBT1) go top-down on the highest good blocks; N - K to N - 3 have no map
// entry and are addressed at their own numbers. The program list gets N - 2
// and N - 1; every other flag stays as the host has it.
//
// Mend: a program-listed block from N - K to N - 3 lands at its own number,
// where a moved table may lie: an erased page there is not programmed, a
// page with data raises 553 "image data in block %d, which must be empty".
// Mend: a socket whose program-listed data block lands on one of its table
// blocks (K - 1 or more bad blocks) fails at power-up ("Data block %d
// reaches the SG bad-block table on DUT%d \n").
// Mend: the maps' host allocations are checked (553 "No Enough memory
// allocated\n"), and the maps are returned at destruction.
// Mend: spare areas without room for the codes, devices the bitmap cannot
// hold and devices without room for K blocks and the two tables are refused
// at Initialize (553).
#include "SgBbtScheme.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_SG_BBT";
}  // namespace

class BBMgr_SG_BBT : public SgBbtScheme {
public:
    using SgBbtScheme::SgBbtScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_SG_BBT>(p, kFile); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        LayoutCheck();
        MapsAllocate();
        m_flashapi_p->BlockUsageFlagSet(1, m_dev_blocks - 1, 1);
        m_flashapi_p->BlockUsageFlagSet(1, m_dev_blocks - 2, 1);
        m_flashapi_p->BlockUsageCommit();
        WorkspaceGet();
    }
    ~BBMgr_SG_BBT() override { plat::dbgprintf("BBMgr_SG_BBT: dtor\n"); }

private:
    const Descriptor& Desc() const override {
        static constexpr Descriptor kDesc{kFile, true};
        return kDesc;
    }
    bool DataMapsBuild() override {
        MapsBuild(0);
        return false;
    }
};

namespace {
constexpr BBSchemeInfo kScheme{227, "Skip_SG_BBT", kFile, &BBMgr_SG_BBT::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
