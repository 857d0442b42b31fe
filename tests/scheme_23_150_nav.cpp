// Navigation skip schemes: Thales (23) and Magellan (150, mark at spare byte 5).
#include "scheme_variant_rig.h"

using namespace skip2test;
using ::testing::_;

namespace {
class Nav : public SchemeTest {};
}  // namespace

// Logical 3 with {3, 4} bad moves to 5, while logical 4 with {3, 5} moves past both to 6. The list
// {5, 3} gives the same 6, so the order of the entries does not matter.
TEST_F(Nav, SkipPlacement) {
    struct Case {
        std::vector<uint32_t> bad;
        uint32_t logical, phys;
    } cases[] = {{{3, 4}, 3, 5}, {{3, 4}, 2, 2}, {{3, 4}, 4, 6}, {{3, 5}, 3, 4}, {{3, 5}, 4, 6}, {{5, 3}, 4, 6}};
    for (int id : {23, 150}) {
        Build(id);
        EXPECT_EQ(mgr->NumBlocksReadGet(), 2008u);
        for (const auto& c : cases) {
            bbrig::BBMgrRig::ReportLists(*mgr.get(), {{}, c.bad, {}, {}});
            EXPECT_EQ(Map(c.logical)[1], c.phys) << id;
            // DUT 0 has an empty list and must stay at identity, whatever was reported for DUT 1.
            EXPECT_EQ(Map(c.logical)[0], c.logical) << id;
        }
    }
}

TEST_F(Nav, MagellanMarkListBuiltOnce) {
    // 128 bytes are 64 entries of 16 bits. Times(1) covers both Build and the second Initialize,
    // which must reuse the list.
    EXPECT_CALL(rig.host, HostMemoryAlloc(128)).Times(1);
    Build(150);
    mgr->Initialize();
    EXPECT_EQ(mgr->HasSpecialBBmark(), 1);
    std::vector<uint16_t> want(64, 0);
    // Code 3 goes at the marked spare byte, 15 closes the list in its last entry, and the rest
    // stay 0.
    want[5] = 3;
    want[63] = 15;
    ASSERT_NE(mgr->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(std::vector<uint16_t>(mgr->GetSpecialBBmark(), mgr->GetSpecialBBmark() + 64), want);
    EXPECT_CALL(rig.host, HostMemoryFree(mgr->GetSpecialBBmark())).Times(1);
    mgr.reset(nullptr);
}

TEST_F(Nav, ThalesKeepsTheStandardMark) {
    Build(23);
    EXPECT_EQ(mgr->HasSpecialBBmark(), 0);
    EXPECT_EQ(mgr->GetSpecialBBmark(), nullptr);
}

// The bus width is refused with its own message, then the default width gets as far as the
// allocation and fails there.
TEST_F(Nav, MagellanRefusesWideBusAndNullMemory) {
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.data_width = 16;
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(150, p); }, &msg), 553);
    EXPECT_EQ(msg, "device data width specified niether 16 nor 8!?");
    ON_CALL(rig.host, HostMemoryAlloc(_)).WillByDefault(::testing::Return(nullptr));
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(150); }, &msg), 553);
    EXPECT_EQ(msg, "HostMemoryAlloc of 128 bytes failed");
}
