// Engine construction and job initialisation: settings, defaults, messages,
// construction checks, the accelerated-mode switch.
#include <gtest/gtest.h>

#include <cstring>

#include "chip_adapters.h"
#include "engine_rig.h"

namespace {

using enginetest::Rig;
using enginetest::Variant;

// These tests build an engine on simulated chips, run its init and compare the resulting fields,
// log text and errors. Chips are fitted and host settings stored before init(), because init reads
// the settings. An error that the engine raises comes back in the result as a flag, a code and a
// message. The last two tests skip init and call StdNand::CreateObj directly with altered
// parameters; they destroy the objects they get themselves.
TEST(EngineInit, DefaultsOfThisChip) {
    Rig rig;
    rig.fit_all();
    ASSERT_FALSE(rig.init().raised);
    const StdNand& e = *rig.eng;
    EXPECT_EQ(rig.eng->AlgoTypeGet(), 5u);
    EXPECT_EQ(const_cast<StdNand&>(e).GetNumSectors(), 2049u);
    EXPECT_EQ(e.m_BlkBadMax, 40u);
    EXPECT_EQ(e.m_BadBlkmarkOffset, 0);
    EXPECT_EQ(e.m_BBMarkCompMask, 0xFF00);
    EXPECT_EQ(e.m_BBMarkMask, 0xFF00);
    EXPECT_EQ(e.m_ReadyBit, 0x40);
    EXPECT_EQ(e.m_VerifyLevelDiv, 1);
    EXPECT_EQ(e.m_PageTotalBytes, 2112u);
    EXPECT_TRUE(e.m_bLegacyPins);
    EXPECT_TRUE(e.m_bCheckBBMarkInData);
    EXPECT_EQ(e.m_BBHandlingType, 1);
    EXPECT_EQ(e.m_ExtraIdCount, 0);
    EXPECT_EQ(e.m_uSdelayBusyPoll, 0u);
    EXPECT_EQ(e.m_bb_mgr_p->m_blk_bad_max, 40u);
    EXPECT_TRUE(enginetest::contains(rig.log(), "BITS[31~12] == block index, BITS[11 ~ 0] == page index"));
    uint32_t first = 0;
    EXPECT_TRUE(e.SectorFirstAddrGet(2047, &first));
    // A sector is 64 pages of 2112 bytes, 0x21000 in total. Index 2047 is the highest one accepted
    // although GetNumSectors answers 2049, so that count is not a bound for this call.
    EXPECT_EQ(first, 2047u * 0x21000u);
    EXPECT_FALSE(e.SectorFirstAddrGet(2048, &first));
}

TEST(EngineInit, SettingsTakeTheirValues) {
    struct Case {
        const char* name;
        uint32_t value;
        std::function<bool(const StdNand&)> check;
    };
    // Unusable values in this table are dropped and the default stays: 2048 for the maximum leaves
    // 40, 64 for the mark position leaves 0, 11 extra IDs leave 0, and 2 leaves the ECC switch
    // off. A verify level becomes a divisor: 25 gives 100 / 25 = 4 and 10 gives 10.
    const Case cases[] = {
        {"BB: max allowed", 12, [](const StdNand& e) { return e.m_BlkBadMax == 12 && e.m_bb_mgr_p->m_blk_bad_max == 12; }},
        {"BB: max allowed", 2048, [](const StdNand& e) { return e.m_BlkBadMax == 40; }},
        {"BB: mark position", 5, [](const StdNand& e) { return e.m_BadBlkmarkOffset == 5; }},
        {"BB: mark position", 64, [](const StdNand& e) { return e.m_BadBlkmarkOffset == 0; }},
        {"Error bits allowed in one page", 16, [](const StdNand& e) { return e.m_ErrorBitsPerPage == 16; }},
        {"Verify Level", 25, [](const StdNand& e) { return e.m_VerifyLevelDiv == 4; }},
        {"Verify Level", 10, [](const StdNand& e) { return e.m_VerifyLevelDiv == 10; }},
        {"Verify After Programming", 1, [](const StdNand& e) { return e.m_bVerifyAfterProg; }},
        {"Check BB Marker In DataFile", 0, [](const StdNand& e) { return !e.m_bCheckBBMarkInData; }},
        {"extra ID: check extra IDs", 11, [](const StdNand& e) { return e.m_ExtraIdCount == 0; }},
        {"Hardware ECC", 1, [](const StdNand& e) { return e.m_bHardwareEcc; }},
        {"Hardware ECC", 2, [](const StdNand& e) { return !e.m_bHardwareEcc; }},
        {"forcely close safety ID check", 1, [](const StdNand& e) { return e.m_bNoSafetyIdCheck; }},
    };
    // A new rig per row is needed because some engine state outlasts a repeated init.
    for (const Case& c : cases) {
        Rig rig;
        rig.fit_all();
        rig.host().set_setting(c.name, c.value);
        const auto r = rig.init();
        ASSERT_FALSE(r.raised) << c.name << " " << r.error.message;
        EXPECT_TRUE(c.check(*rig.eng)) << c.name << " = " << c.value;
    }
}

TEST(EngineInit, SettingsOutsideTheirRangeRaise553) {
    struct Case {
        const char* name;
        uint32_t value;
        const char* message;
    };
    // These values stop the job instead of falling back to a default. The limit of 16 error bits
    // is itself accepted, and 30 is refused where 25 and 10, divisors of 100, are taken.
    const Case cases[] = {
        {"Error bits allowed in one page", 17, "Error bits allowed in one page exceeds maximum of 16"},
        {"Verify Level", 30, "Unexpected setting for Verify Level"},
        {"Verify After Programming", 2, "Unexpected setting for Verify After Programming"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.fit_all();
        rig.host().set_setting(c.name, c.value);
        const auto r = rig.init();
        ASSERT_TRUE(r.raised) << c.name;
        EXPECT_EQ(r.error.code, 553u) << c.name;
        EXPECT_EQ(r.error.message, c.message);
    }
}

TEST(EngineInit, ExtraIdsDefaultToAllOnes) {
    Rig rig;
    rig.fit_all();
    rig.host().set_setting("extra ID: check extra IDs", 2);
    // The setting names count from 1 and the array from 0, so this value fills m_ExtraId[0]. The
    // second ID is left unset on purpose.
    rig.host().set_setting("extra ID: 1th ID value", 0x90);
    ASSERT_FALSE(rig.init().raised);
    EXPECT_EQ(rig.eng->m_ExtraIdCount, 2);
    EXPECT_EQ(rig.eng->m_ExtraId[0], 0x90);
    EXPECT_EQ(rig.eng->m_ExtraId[1], 0xFFFF);
    EXPECT_TRUE(enginetest::contains(rig.log(), "check #2 extra IDs: _0x90_0xFFFF")) << rig.log();
}

TEST(EngineInit, ASecondInitializeKeepsTheSchemeAndTheController) {
    Rig rig;
    rig.fit_all();
    ASSERT_FALSE(rig.init().raised);
    BadBlockMgr* scheme = rig.eng->m_bb_mgr_p;
    NANDHardwareAPI* api = rig.eng->m_nandapi_p;
    // The type changes from 1 to 0 between the inits. The m_BBHandlingType field follows, but the
    // scheme object of the first init stays in use, so the two can differ.
    rig.host().set_setting("Bad block handling type", 0);
    ASSERT_FALSE(rig.init().raised);
    EXPECT_EQ(rig.eng->m_bb_mgr_p, scheme);
    EXPECT_EQ(rig.eng->m_nandapi_p, api);
    EXPECT_EQ(rig.eng->m_BBHandlingType, 0);
}

TEST(EngineInit, HostMemoryRefusedForTheBadBlockArraysRaises553) {
    for (int n = 1; n <= 2; ++n) {
        Rig rig;
        rig.fit_all();
        // The engine is created before the failure is armed, so that the refused request is one of
        // init's own: the primary array is the first, the secondary array the second.
        rig.create();
        rig.host().fail_alloc_at(static_cast<uint64_t>(n));
        const auto r = rig.init();
        ASSERT_TRUE(r.raised) << n;
        EXPECT_EQ(r.error.code, 553u);
        EXPECT_EQ(r.error.message, n == 1 ? "No enough memory m_PrimaryBadBlockInfo_p"
                                          : "No enough memory m_SecondaryBadBlockInfo_p");
    }
}

TEST(EngineInit, AcceleratedModeFollowsTheControllerAndStaysOffOnceSwitchedOff) {
    {
        Rig rig(Variant::Standard);
        rig.fit_all();
        ASSERT_FALSE(rig.init().raised);
        EXPECT_TRUE(rig.eng->IsSupported(AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING, nullptr));
        EXPECT_FALSE(rig.eng->IsSupported(AlgorithmTypes::ALG_SUPPORT_SV_MODE, nullptr));
    }
    Rig rig(Variant::Streaming);
    rig.fit_all();
    ASSERT_FALSE(rig.init().raised);
    // The start value is non-null so that a null afterwards proves that IsSupported wrote the
    // output.
    void* out = &rig;
    EXPECT_TRUE(rig.eng->IsSupported(AlgorithmTypes::ALG_SUPPORT_SV_MODE, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(enginetest::contains(rig.log(), "WARNNING: Skyvane can't fully support checking BB mark"));
    // The rest must run on the same engine. The setting switches the mode off at the second init,
    // and removing it before the third does not bring the mode back, so the engine itself
    // remembers the switch-off.
    rig.host().set_setting("Skip Free Pages", 1);
    ASSERT_FALSE(rig.init().raised);
    EXPECT_TRUE(enginetest::contains(rig.log(), "Disable SV as Skip Free Pages enabled."));
    rig.host().remove_setting("Skip Free Pages");
    ASSERT_FALSE(rig.init().raised);
    EXPECT_FALSE(rig.eng->IsSupported(AlgorithmTypes::ALG_SUPPORT_SV_MODE, nullptr));
}

TEST(EngineInit, MarkPositionFollowsTheChipsMarkSetUp) {
    struct Case {
        uint8_t width;
        uint32_t cfg;
        bool use8bit;
        uint8_t offset;
        uint16_t mask;
    };
    // With 0x8000 set in BBMarkCfg the low bits give the position: 0x8000 gives 0 and 0x8003 gives
    // 3. With it clear, width 8 gives 5, width 16 gives 2 with the 8-bit flag and 0 without it.
    // The mask follows the width in these rows.
    const Case cases[] = {{8, 0x8000, false, 0, 0xFF00}, {8, 0x0000, false, 5, 0xFF00},
                          {16, 0x8003, false, 3, 0x0000}, {16, 0x0000, true, 2, 0x0000},
                          {16, 0x0000, false, 0, 0x0000}};
    for (const Case& c : cases) {
        DEVPARMS parms = g_MT29F2G08_DevParms;
        parms.DataWidth = c.width;
        parms.BBMarkCfg = c.cfg;
        StdNandParamsPins params = g_MT29F2G08_Params;
        Rig rig;  // binds a platform for the debug console
        StdNand* e = StdNand::CreateObj(&parms, g_MT29F2G08_DevPins, MT29F2G08_DevSectors(), &params, 0, 0, 0, 0, 0,
                                        c.use8bit);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->m_BadBlkmarkOffset, c.offset) << int(c.width) << " " << c.cfg;
        EXPECT_EQ(e->m_BBMarkCompMask, c.mask) << int(c.width) << " " << c.cfg;
        EXPECT_EQ(e->m_PageTotalBytes, 2112u * c.width / 8);
        PTAlgorithm::AlgorithmDestruct(e);
    }
}

TEST(EngineInit, ConstructionChecksOfThePinsAnswerNull) {
    Rig rig;
    {
        StdNandParamsPins params = g_MT29F2G08_Params;
        // A failed construction check answers null and writes its reason to the debug console, so
        // a caller must test the pointer.
        params.PinSE = 0xA8;
        EXPECT_EQ(StdNand::CreateObj(&g_MT29F2G08_DevParms, g_MT29F2G08_DevPins, MT29F2G08_DevSectors(), &params, 0,
                                     0, 0, 0, 0, false),
                  nullptr);
        EXPECT_TRUE(enginetest::contains(rig.prog.os().debug_output(), "m_pinSE must be A9 on adapter W317"));
    }
    // This parameter set carries no pins, so construction fills in 0xA6, 0xA9 and 8 itself. That
    // works for the adapter in the chip's table, but the same set is refused for adapter 500.
    StdNandParams old{2048, 2048, 64, 40, 2048, 64, 3, 30, 500};
    StdNand* legacy = StdNand::CreateObj(&g_MT29F2G08_DevParms, g_MT29F2G08_DevPins, MT29F2G08_DevSectors(), &old,
                                         false);
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->m_pinWE, 0xA6u);
    EXPECT_EQ(legacy->m_pinSE, 0xA9u);
    EXPECT_EQ(legacy->m_pinCE, 8u);
    PTAlgorithm::AlgorithmDestruct(legacy);

    DEVPARMS other = g_MT29F2G08_DevParms;
    other.AdapterNo = 500;
    EXPECT_EQ(StdNand::CreateObj(&other, g_MT29F2G08_DevPins, MT29F2G08_DevSectors(), &old, false), nullptr);
    EXPECT_TRUE(enginetest::contains(rig.prog.os().debug_output(),
                                     "Obsolete ctor used; please use Parameterset with Pins"));
}

}  // namespace
