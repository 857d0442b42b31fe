// Palm MultiPartition (ID 93): required settings and their checks, the
// reserve stretches, skipping per region, and the region budgets; one job
// end to end.
#include "scheme_job_rig.h"
#include "scheme_skip_rig.h"
#include "support/skip_oracle.h"

namespace {

using skiprig::RaisedBy;

// Fixture for the three-region layout: boot code from block 0, tokens and OS image from their
// configured starts. It collects the blocks a scheme takes off the usage list during Build.
class PalmMP : public skiprig::SchemeTest {
protected:
    // The hook is installed in the constructor so that it is in place before a test's first Build.
    // The list is not emptied between builds, so check it before building again.
    PalmMP() {
        using ::testing::_;
        ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault([this](int list, uint32_t b, int on) {
            EXPECT_EQ(list, 1);
            EXPECT_EQ(on, 0);
            cleared.push_back(b);
        });
    }
    // All four arguments have the same type, so a swap compiles silently: the order is boot
    // budget, the two region starts, then the tokens budget. The keys must match the scheme's
    // spelling exactly.
    void Layout(uint32_t boot_max, uint32_t tokens_start, uint32_t os_start, uint32_t tokens_max) {
        rig.state.settings["PMP: BootCode Parition MaxBB"] = boot_max;
        rig.state.settings["PMP: Tokens Parition MaxBB"] = tokens_max;
        rig.state.settings["PMP: Tokens Parition Physical Block starts"] = tokens_start;
        rig.state.settings["PMP: OS Image Parition Physical Block starts"] = os_start;
    }
    std::vector<uint32_t> cleared;
};

TEST_F(PalmMP, SettingsAndChecks) {
    skiprig::ExpectIdentity(93, "Palm MultiPartition", "..\\BBMgr_Palm_MultiPartition");
    const std::pair<const char*, const char*> missing[] = {
        {"PMP: BootCode Parition MaxBB", "Missed Special Feature 'PMP: BootCode Parition MaxBB'"},
        {"PMP: Tokens Parition MaxBB", "Missed Special Feature 'PMP: Tokens Parition MaxBB'"},
        {"PMP: Tokens Parition Physical Block starts", "Missed PMP: Tokens Parition Physical Block starts'"},
        {"PMP: OS Image Parition Physical Block starts", "Missed PMP: OS Image Parition Physical Block starts'"},
    };
    for (const auto& [name, message] : missing) {
        // Restores all four settings first, so each round lacks exactly one.
        Layout(2, 10, 30, 3);
        rig.state.settings.erase(name);
        const auto r = RaisedBy([&] { Build(93); });
        EXPECT_EQ(r.code, 553) << name;
        EXPECT_EQ(r.message, message);
    }
    // Pairs around each limit. A boot budget of 10 may equal the tokens start of 10, but 11 may
    // not. The tokens budget must stay below 30 - 10 = 20, so 19 passes and 20 fails. With the
    // starts reversed the difference is negative and must be refused too, not wrap to a huge
    // unsigned number.
    struct Case {
        uint32_t boot_max, tokens_start, os_start, tokens_max;
        const char* message;  // null: accepted
    } const cases[] = {
        {10, 10, 30, 3, nullptr},
        {11, 10, 30, 3, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock"},
        {2, 10, 30, 19, nullptr},
        {2, 10, 30, 20, "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
        {2, 30, 10, 3, "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
        {2, 10, 2049, 3, "ERROR: OS Image Parition Physical Block starts 2049 beyond the 2048 device blocks"},
    };
    for (const Case& c : cases) {
        Layout(c.boot_max, c.tokens_start, c.os_start, c.tokens_max);
        const auto r = RaisedBy([&] { Build(93); });
        EXPECT_EQ(r.code, c.message ? 553 : -1) << c.boot_max << " " << c.tokens_max;
        if (c.message) {
            EXPECT_EQ(r.message, c.message);
        }
    }
}

TEST_F(PalmMP, RegionsAndReserves) {
    Layout(2, 10, 30, 3);
    BadBlockMgr& m = Build(93);
    // Each reserve is the last blocks of its region, as many as its budget: 2 below block 10 and 3
    // below block 30.
    EXPECT_EQ(cleared, (std::vector<uint32_t>{8, 9, 27, 28, 29}));
    // With these settings the count is 2013, so logical blocks run from 0 to 2012.
    EXPECT_EQ(m.NumBlocksProgGet(), 2048u - 40 + 3 + 2);
    EXPECT_EQ(m.NumBlocksReadGet(), m.NumBlocksProgGet());
    EXPECT_FALSE(PowerUp({{2047}, {5}, {12, 31}, {2046}}));
    // Skipping starts afresh in each region. On DUT 1 bad block 5 moves 7 to 8 but leaves 10
    // alone; on DUT 2 bad block 12 moves 26 into the reserve at 27, yet 30 stays. Reserve blocks 8
    // and 28 go to 2045, the highest block good on every socket, since 2047 is bad on DUT 0 and
    // 2046 on DUT 3.
    struct Case {
        uint32_t logical;
        std::array<uint32_t, 4> phys;
    } const cases[] = {
        {4, {4, 4, 4, 4}},     {5, {5, 6, 5, 5}},         {7, {7, 8, 7, 7}},     {10, {10, 10, 10, 10}},
        {12, {12, 12, 13, 12}}, {26, {26, 26, 27, 26}},   {30, {30, 30, 30, 30}}, {31, {31, 31, 32, 31}},
        {8, {2045, 2045, 2045, 2045}}, {28, {2045, 2045, 2045, 2045}},
    };
    for (const Case& c : cases) EXPECT_EQ(Map(c.logical), c.phys) << c.logical;
    // Skipping off the device: error 40, on an inactive socket too.
    SetActive(0xE);
    // On DUT 2 bad block 31 pushes logical 2047 to 2048, one past the last block.
    EXPECT_EQ(RaisedBy([&] { Map(2047); }).code, 40);
    // No block above the logical range good on every socket.
    Build(93);
    // One socket without a good block up there is enough, because a reserve block needs a target
    // shared by all sockets.
    EXPECT_FALSE(PowerUp({skiprig::Blocks(2013, 35), {}, {}, {}}));
    const auto r = RaisedBy([&] { Map(9); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "Too many BadBlocks ERROR: Please use another chip to load!");
}

TEST_F(PalmMP, RegionBudgets) {
    Layout(2, 10, 30, 3);
    Build(93);
    // DUT 0 over both budgets: only the boot code line; DUT 2 over the tokens budget.
    EXPECT_FALSE(PowerUp({{1, 2, 3, 11, 12, 13, 14}, {1, 2, 11, 12, 13, 40, 41}, {11, 12, 13, 14}, {}}));
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{
                                    "There are too many bad blocks#3 in bootcode partition on DUT0 \n",
                                    "There are too many bad blocks#4 in tokens partition on DUT2 \n"}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1, 0x4}));
    // The last socket failed: the check answers that none is left.
    Build(93);
    SetActive(0x8);
    EXPECT_TRUE(PowerUp({{}, {}, {}, {1, 2, 3}}));
}

}  // namespace

TEST(Scheme93Job, RegionsOnFourChips) {
    using namespace skip2job;
    SchemeJob job;
    job.Image(12);
    // Chips 1, 3 and 4 have one bad block each, in the boot, tokens and OS region in turn; chip 2
    // has none.
    const std::map<int, std::vector<uint32_t>> bad = {{1, {2}}, {2, {}}, {3, {7}}, {4, {11}}};
    const std::map<std::string, uint32_t> settings = {
        {"Bad block handling type", 93},
        {"PMP: BootCode Parition MaxBB", 2},
        {"PMP: Tokens Parition MaxBB", 1},
        {"PMP: Tokens Parition Physical Block starts", 6},
        {"PMP: OS Image Parition Physical Block starts", 10},
    };
    JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, bad));
    ASSERT_EQ(r.status, 0) << r.output << r.report.dump(1);
    for (const auto& [s, list] : bad) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>());
        const auto facts = job.ChipFacts(s);
        for (uint32_t l = 0; l < 12; ++l) {
            // Reserves under these settings: two blocks below 6 and one below 10. They have no
            // place of their own on the chip, so their pages are not compared.
            const bool reserve = l == 4 || l == 5 || l == 9;
            if (reserve) continue;
            const uint32_t start = l < 6 ? 0 : l < 10 ? 6 : 10;
            // Only bad blocks from the region's start onward count. On chip 3 bad block 7 moves
            // logical 8 to 9, while logical 10 stays at 10.
            const uint32_t phys = skiporacle::Place(list, l, start);
            EXPECT_EQ(job.ChipPage(s, phys, 0), ImagePage(l, 0)) << l;
            EXPECT_EQ(job.ChipPage(s, phys, 63), ImagePage(l, 63)) << l;
        }
        // The reserve blocks' image is not written anywhere: the top block stays erased.
        EXPECT_EQ(facts.programs.count({2047, 0}), 0u);
    }
}
