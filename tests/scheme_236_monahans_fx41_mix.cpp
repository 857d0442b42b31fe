// ID 236 (Monahans_FX41_MIX) through the registry: the two sub-schemes it
// builds, the routing of blocks, bad blocks and pages at the borders of
// their areas, checked against a separately built ID 210 of the same
// geometry, and the refusals.
#include <cstring>
#include <string>
#include <vector>

#include "scheme_variant_rig.h"
#include "schemes/relocation/BBMgr_Monahans_FX41_MIX.h"

namespace {

using namespace skip2test;
using ::testing::_;

// Defaults on a 2048-block device: m = 6, r = 5; B sees 2037 blocks, its
// 47-block reserve leaves 1990 user blocks, so X = 1996.
constexpr uint32_t kM = 6, kR = 5, kX = 1996;

class MixTest : public SchemeTest {
protected:
    MixTest() { rig.state.settings["MON: Number of Reserved blocks"] = kR; }

    // ID 210 alone on B's geometry with B's lists, power-up done.
    void BuildOracle(const Lists& composite) {
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(2048 - kM - kR, 2048 - kM - kR);
        p.flashapi_p = &rig.host;
        BBSchemeCallBack q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(210, &q));
        BadBlockMgr* b = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &b));
        oracle.reset(b);
        b->Initialize();
        Lists shifted;
        for (int d = 0; d < 4; ++d)
            for (uint32_t blk : composite[d])
                if (blk >= kM && blk < 2048 - kR) shifted[d].push_back(blk - kM);
        bbrig::BBMgrRig::ReportLists(*b, shifted);
        ASSERT_FALSE(b->BadBlocksReadNotify());
    }
    Phys OracleMap(uint32_t b) {
        Phys p{};
        oracle->BlockNumTranslate(b, p.data());
        for (uint32_t& v : p) v += kM;
        return p;
    }

    bbrig::SchemeHolder oracle;  // destroyed before mgr: the pool is last in, first out
};

TEST_F(MixTest, BuildsBothSubSchemesInOrder) {
    EXPECT_CALL(rig.host, BlockUsageFlagSet(_, _, _)).Times(::testing::AnyNumber());
    // B's own flags stay in its block numbers.
    EXPECT_CALL(rig.host, BlockUsageFlagSet(1, kX - kM, 1));
    EXPECT_CALL(rig.host, BlockUsageFlagSet(1, kX - kM + 1, 1));
    EXPECT_CALL(rig.host, BlockUsageFlagSet(1, kX, 1));
    EXPECT_CALL(rig.host, BlockUsageFlagSet(1, kX + 1, 1));
    EXPECT_CALL(rig.host, BlockUsageFlagSet(1, 2043, 0));  // A's reserve
    EXPECT_CALL(rig.host, BlockUsageCommit()).Times(::testing::AtLeast(1));
    Build(236);
    ::testing::Mock::VerifyAndClearExpectations(&rig.host);
    std::vector<std::string> log;
    for (const std::string& l : LogAfterSelection())
        if (l.rfind("Monahans Managed", 0) == 0 || l.rfind("Bad blocking scheme = ", 0) == 0) log.push_back(l);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Monahans Managed Area takes #6 blocks(in the front of the chip) and reserved #5 blocks for "
                       "BB(at the end of the chip)\n",
                       "Bad blocking scheme = Monahans BBM", "Bad blocking scheme = Datalight FlashFX Pro 4.1"}));
    EXPECT_EQ(mgr->NumBlocksProgGet(), kX + 2);
    EXPECT_EQ(mgr->NumBlocksReadGet(), kX + 2);
    // A shorter image shortens B's image: 989 blocks, 942 user blocks.
    Build(236, rig.Params(2048, 1000));
    EXPECT_EQ(mgr->NumBlocksProgGet(), kM + 942 + 2);

    EXPECT_EQ(mgr->QueryExpOnChipECCState(kM - 1), 0);
    EXPECT_EQ(mgr->QueryExpOnChipECCState(kM), 15);
    EXPECT_EQ(mgr->QueryExpOnChipECCState(-1), 15);  // compared unsigned
}

TEST_F(MixTest, RoutingAtTheBorders) {
    // DUT 0: 3 (A only), 100 (both), 2045 (A's reserve, A only); DUT 2: a
    // bad block on each side of m.
    const Lists lists = {{3, 100, 2045}, {}, {5, 6}, {}};
    Build(236);
    ASSERT_FALSE(PowerUp(lists));
    BuildOracle(lists);

    // A: its own table and replacements from the device end.
    EXPECT_EQ(Map(3), (Phys{2047, 3, 3, 3}));
    EXPECT_EQ(Map(kM - 1), (Phys{5, 5, 2047, 5}));
    ImageWindow w0(0, 1);
    const PageAnswer t = Page(0, 63, w0);
    ASSERT_EQ(t.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    const std::vector<uint8_t> t0 = {0x4E, 0x52, 3, 0, 3, 0, 0xFF, 0x07, 100, 0, 0xFE, 0x07, 0xFD, 0x07, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(t.data[0], t.data[0] + t0.size()), t0);
    EXPECT_EQ(Page(0, 0, w0).data[0], w0.Page(0, 0));

    // B: its answers offset by m.
    for (uint32_t b : {kM, 100u, kX - 1, kX, kX + 1, 2048 - kR - 1})
        EXPECT_EQ(Map(b), OracleMap(b - kM)) << b;
    EXPECT_NE(Map(100)[0], 100u);  // replaced in B's reserve
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Map(2048 - kR); }, &msg), 553);
    EXPECT_EQ(msg, "BlockNumTranslate() blk over range!");

    // Pages: B's map page with the fixed spare bytes on page 0 of X and
    // X + 1, the image everywhere else.
    ImageWindow w(kX - 1, 3);
    const std::vector<uint8_t> fixed = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
    for (uint32_t copy = 0; copy < 2; ++copy) {
        const PageAnswer a = Page(kX + copy, 0, w);
        PageAnswer o{BadBlockMgr::DATA_MODE_COMMON, {}};
        oracle->PageDataGet(kX - kM + copy, 0, o.mode, o.data.data(), w.info);
        ASSERT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        for (int d = 0; d < 4; ++d) {
            ASSERT_NE(a.data[d], nullptr);
            EXPECT_EQ(std::memcmp(a.data[d], o.data[d], 2048), 0) << copy << " " << d;
            EXPECT_EQ(std::vector<uint8_t>(a.data[d] + 2048, a.data[d] + 2056), fixed) << copy << " " << d;
            EXPECT_EQ(std::memcmp(a.data[d] + 2056, o.data[d] + 2056, 56), 0) << copy << " " << d;
        }
        EXPECT_EQ(Page(kX + copy, 1, w).data[0], w.Page(kX + copy, 1));
    }
    EXPECT_EQ(Page(kX - 1, 0, w).data[0], w.Page(kX - 1, 0));
    EXPECT_EQ(bbrig::RaisedCode([&] { Page(kX + 2, 0, w); }), 40);
    EXPECT_EQ(bbrig::RaisedCode([&] { Page(kX, 64, w); }), 40);
}

TEST_F(MixTest, PowerUpChecksInOrder) {
    // Six bad blocks are within the composite's own maximum but over A's
    // reserve of five: A fails the socket; with no socket left B is not asked.
    Build(236);
    const Lists lists = {{7, 8, 9, 10, 11, 12}, {}, {}, {}};
    EXPECT_FALSE(PowerUp(lists));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1}));
    EXPECT_THAT(rig.state.evtlog, ::testing::Contains("Found too many bad blocks: 6, on DUT4, max allowed is 5 \n"));
    rig.state.socket_fail_answer = 0;
    rig.state.failed_masks.clear();
    EXPECT_TRUE(PowerUp(lists));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1}));

    // A new set of chips clears all three lists.
    rig.state.socket_fail_answer = 1;
    rig.state.failed_masks.clear();
    mgr->NewDevicesNotify();
    ASSERT_FALSE(mgr->BadBlocksReadNotify());
    EXPECT_TRUE(rig.state.failed_masks.empty());
    EXPECT_EQ(Map(7), (Phys{7, 7, 7, 7}));
}

TEST_F(MixTest, ConstructionFailures) {
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.flashapi_p = &rig.host;
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { BBMgr_Monahans_FX41_MIX::Construct(&p, 0x7E); }, &msg), 553);
    EXPECT_EQ(msg, "Unsupported  ID=0x7E");
    EXPECT_EQ(bbrig::RaisedCode([&] { BBMgr_Monahans_FX41_MIX::Construct(&p, 2); }, &msg), 553);
    EXPECT_EQ(msg, "Unsupported  ID=0x 2");
    // A registered ID builds that scheme after its selection line.
    {
        rig.state.evtlog.clear();
        bbrig::SchemeHolder built(BBMgr_Monahans_FX41_MIX::Construct(&p, 1));
        EXPECT_NE(built.get(), nullptr);
        EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Bad blocking scheme = Skip Bad Blocks"}));
    }

    struct Case {
        const char* name;
        int64_t monahans_blocks;  // -1: absent
        bool reserved;            // "MON: Number of Reserved blocks" 5 given
        uint32_t image_blocks, page_words, spare_words;
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"A's required setting", -1, false, 2048, 2048, 64, "..\\BBMgr_Monahans",
         "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {"r + m reaches the device end", 2043, true, 2048, 2048, 64, "..\\BBMgr_Monahans_FX41_MIX",
         "2043 Monahans blocks and 5 reserved blocks leave no room for FlashFX (2048 device blocks, 2048 image blocks)"},
        {"m 0 without r: r = m - 1 wraps", 0, false, 2048, 2048, 64, "..\\BBMgr_Monahans_FX41_MIX",
         "0 Monahans blocks and 4294967295 reserved blocks leave no room for FlashFX (2048 device blocks, 2048 image "
         "blocks)"},
        {"image shorter than r + m", -1, true, 10, 2048, 64, "..\\BBMgr_Monahans_FX41_MIX",
         "6 Monahans blocks and 5 reserved blocks leave no room for FlashFX (2048 device blocks, 10 image blocks)"},
        {"small page", -1, true, 2048, 512, 16, "..\\BBMgr_Monahans_FX41_MIX",
         "Only 2048 page devices supportted by this BBM now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state.settings.erase("MONFX41_MIX: Monahans blocks");
        rig.state.settings.erase("MON: Number of Reserved blocks");
        if (c.monahans_blocks >= 0)
            rig.state.settings["MONFX41_MIX: Monahans blocks"] = static_cast<uint32_t>(c.monahans_blocks);
        if (c.reserved) rig.state.settings["MON: Number of Reserved blocks"] = kR;
        BadBlockMgr::BB_SCHEME_PARAMS q = rig.Params(2048, c.image_blocks);
        q.page_words = c.page_words;
        q.spare_words = c.spare_words;
        std::string text, file;
        int code = -1;
        try {
            Build(236, q);
        } catch (const HostError& e) {
            code = static_cast<int>(e.code);
            text = e.message ? e.message : "";
            file = e.file ? e.file : "";
        }
        EXPECT_EQ(code, 553);
        EXPECT_EQ(file, c.file);
        EXPECT_EQ(text, c.message);
    }
}

TEST_F(MixTest, DestructorRemovesAFirstAndReturnsMemory) {
    int live = 0;
    ON_CALL(rig.host, HostMemoryAlloc(_)).WillByDefault(::testing::Invoke([&](uint32_t n) {
        ++live;
        return std::calloc(n, 1);
    }));
    ON_CALL(rig.host, HostMemoryFree(_)).WillByDefault(::testing::Invoke([&](void* p) {
        --live;
        std::free(p);
    }));
    Build(236);
    EXPECT_GT(live, 0);
    mgr.reset(nullptr);
    EXPECT_EQ(live, 0);
    const std::string& dbg = rig.Debug();
    const size_t a = dbg.find("BBMgr_Monahans: dtor\n");
    const size_t self = dbg.find("BBMgr_Monahans_FX41_MIX: dtor\n");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(self, std::string::npos);
    EXPECT_LT(a, self);
}

}  // namespace
