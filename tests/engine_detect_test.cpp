// Bad-block detection paths that no registered scheme takes (table and page
// check styles, special mark lists, the scheme's own new bad blocks), the
// translation of scheme answers, and the per-socket failure routine; driven
// by the test scheme.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_rig.h"

namespace {

using enginetest::g_scheme;
using enginetest::Rig;
using enginetest::TestScheme;
using enginetest::Variant;
using Op = AlgorithmTypes::DEV_OP_E;

// A rig whose job selects the test scheme.
struct SchemeRig : Rig {
    // The base builds the rig first, then the scheme is registered and chosen by its ID in the
    // host settings. This has to be done before a test calls init(); the tests fill in g_scheme
    // between the two.
    explicit SchemeRig(Variant v = Variant::Standard) : Rig(v) {
        enginetest::RegisterTestScheme();
        host().set_setting("Bad block handling type", TestScheme::kId);
    }
};

// The scheme's answer is checked per DUT. For logical block 3, DUTs 0 and 1 get 13 and 14, while
// 0xFFFFFFFF and 2048 lie outside the 2048 blocks, so DUTs 2 and 3 fall back to block 3 itself.
TEST(EngineTranslate, SchemeAnswerOutsideTheDeviceAddressesTheLogicalBlock) {
    SchemeRig rig;
    rig.fit_all();
    g_scheme.translate = [](uint32_t l, uint32_t* p) {
        p[0] = l + 10;
        p[1] = l + 11;
        p[2] = 0xFFFFFFFFu;
        p[3] = 2048;  // one past the last block
    };
    ASSERT_FALSE(rig.init().raised);
    uint32_t phys[4] = {0, 0, 0, 0}, die_blocks[4], dies[4];
    EXPECT_EQ(rig.eng->BlockNumTranslate(3, phys, die_blocks, dies), 1);
    EXPECT_EQ(std::vector<uint32_t>(phys, phys + 4), (std::vector<uint32_t>{13, 14, 3, 3}));
    EXPECT_EQ(std::vector<uint32_t>(die_blocks, die_blocks + 4), (std::vector<uint32_t>{13, 14, 3, 3}));
    // All the blocks are on die 0, so the block number within the die equals the physical number
    // above.
    EXPECT_EQ(std::vector<uint32_t>(dies, dies + 4), (std::vector<uint32_t>{0, 0, 0, 0}));

    // Physical blocks a caller passes with a block past the scheme's range
    // are kept; without them every DUT gets the block itself.
    uint32_t given[4] = {7, 8, 9, 10};
    rig.eng->BlockNumTranslate(0xFFFFFFFFu, given, die_blocks, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(given, given + 4), (std::vector<uint32_t>{7, 8, 9, 10}));
    // Both the physical array and the die array may be null; the blocks within the die are still
    // filled in.
    rig.eng->BlockNumTranslate(5, nullptr, die_blocks, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(die_blocks, die_blocks + 4), (std::vector<uint32_t>{5, 5, 5, 5}));
}

// The scheme reports block 50 for DUT 1 and the chip itself carries a factory mark in block 60, so
// both must end up as 0x2 (bit 1) in the same table.
TEST(EngineNewBadBlocks, AreMergedOnceBeforeTheListsAreBuilt) {
    SchemeRig rig;
    rig.fit_all();
    rig.fit(1, {60});
    g_scheme.mark_result = 1;
    g_scheme.mark_list[1] = {50, 5000};  // a block past the device is ignored
    ASSERT_FALSE(rig.init().raised);
    ASSERT_FALSE(rig.power_up().raised);
    const StdNand& e = *rig.eng;
    EXPECT_EQ(e.m_PrimaryBadBlockInfo_p[50], 0x2);
    EXPECT_EQ(e.m_PrimaryBadBlockInfo_p[60], 0x2);
    ASSERT_NE(e.m_PrimaryBBCopy_p, nullptr);
    // The copy has no entry for block 50 although the live table has one, so the two must not be
    // taken as equal after power-up.
    EXPECT_EQ(e.m_PrimaryBBCopy_p[50], 0);
    EXPECT_EQ(g_scheme.new_devices_notify, 1);
    using R = std::pair<uint16_t, uint32_t>;
    // Each pair is a DUT mask and a block number, in rising block order. Block 5000 is absent, and
    // neither of the others comes twice.
    EXPECT_EQ(g_scheme.reported, (std::vector<R>{{0x2, 50}, {0x2, 60}}));
    EXPECT_TRUE(enginetest::contains(rig.log(), "Skt3 bad blocks= < 2> 50, 60,")) << rig.log();

    // Answer 1: power-down merges them too, so nothing looks changed.
    ASSERT_FALSE(rig.power_down().raised);
    EXPECT_FALSE(enginetest::contains(rig.log(), "Inconsistent Bad Block Info"));
    EXPECT_TRUE(rig.fails().empty());
    // Power-down releases the copy and clears the pointer, which is what lets a later power-up
    // start without an error.
    EXPECT_EQ(rig.eng->m_PrimaryBBCopy_p, nullptr);
}

// With answer 0 the block is in the table after power-up but has no mark on the chip. Power-down
// compares again, finds 0x4 turned into 0x0 for block 70, and fails DUT 2 alone.
TEST(EngineNewBadBlocks, UnmarkedBlocksOfAnswer0ShowAsChangedAtPowerDown) {
    SchemeRig rig;
    rig.fit_all();
    g_scheme.mark_result = 0;
    g_scheme.mark_list[2] = {70};
    ASSERT_FALSE(rig.init().raised);
    ASSERT_FALSE(rig.power_up().raised);
    ASSERT_FALSE(rig.power_down().raised);
    EXPECT_TRUE(enginetest::contains(rig.log(), "Inconsistent Bad Block Info: Block 70 was 0x4, now it's 0x0"));
    ASSERT_EQ(rig.fails().size(), 1u);
    EXPECT_EQ(rig.fails()[0].mask, 0x4);
}

// The copy made by the first power-up is still held when the second one starts, and the engine
// raises error 553 instead of overwriting the pointer. Each power-up therefore needs its
// power-down.
TEST(EngineNewBadBlocks, TwoPowerUpsWithoutPowerDownRaiseMemoryLeakDetected) {
    SchemeRig rig;
    rig.fit_all();
    g_scheme.mark_result = 1;
    ASSERT_FALSE(rig.init().raised);
    ASSERT_FALSE(rig.power_up().raised);
    const auto r = rig.power_up();
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.error.code, 553u);
    EXPECT_EQ(r.error.message, "Memory Leak Detected");
    delete[] rig.eng->m_PrimaryBBCopy_p;  // what the raise left behind
    // The pointer is cleared so that nothing that runs later, such as the teardown of the rig, can
    // meet freed memory through it.
    rig.eng->m_PrimaryBBCopy_p = nullptr;
}

// The table style reads whole pages on every DUT, one chip read per bus word,
// in both pin modes.
class TableStyle : public ::testing::TestWithParam<bool> {};
// The parameter is the expected value of m_bLegacyPins: true keeps the chip definition's own
// adapter, false switches to another one below.
INSTANTIATE_TEST_SUITE_P(PinModes, TableStyle, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Legacy" : "Standard"; });

// The scheme asks for block 4, page 2 and must receive all 2112 words of it from each DUT, data
// and spare, in order.
TEST_P(TableStyle, HandsEveryWordOfThePageToTheScheme) {
    SchemeRig rig;
    rig.fit_all();
    // Block 20 is factory bad, but the scheme's information leaves it out. A default scan would
    // find it, so its zero entry at the end tells which of the two sources was used.
    rig.fit(0, {20});
    for (int d = 0; d < 4; ++d) {
        // Neighbouring bytes differ by 7 and neighbouring DUTs by 61: byte 0 is 1 on DUT 0 and 62
        // on DUT 1. A read shifted by one column or taken from the wrong DUT thus gives wrong
        // values.
        uint8_t* p = rig.chip(d).store().page_w(4, 2);
        for (uint32_t i = 0; i < 2112; ++i) p[i] = static_cast<uint8_t>(i * 7 + d * 61 + 1);
    }
    rig.host().set_setting("bad block detection", 1);
    g_scheme.style = BadBlockMgr::BBMARK_TABLE;
    g_scheme.table_pages = {{4, 2}};
    g_scheme.info_answer = 1;
    g_scheme.info.assign(2048, 0);
    g_scheme.info[9] = 0x3;

    // The parameters are changed in local copies, because the global definitions are shared with
    // the other tests of the program.
    DEVPARMS parms = g_MT29F2G08_DevParms;
    StdNandParamsPins params = g_MT29F2G08_Params;
    if (!GetParam()) {
        parms.AdapterNo = 500;  // not a legacy adapter
        params.PinWE = 6;
        params.PinRE = 5;
    }
    rig.create_with(&parms, &params);
    // Clearing the trace here leaves only the cycles of init and power-up for the check at the
    // end.
    rig.chip(0).clear_trace();
    ASSERT_FALSE(rig.init().raised);
    EXPECT_EQ(rig.eng->m_bLegacyPins, GetParam());
    const auto r = rig.power_up();
    ASSERT_FALSE(r.raised) << r.error.message;
    EXPECT_TRUE(enginetest::contains(rig.log(), "BBM Use BBMARK_TABLE BB mark style"));

    for (int d = 0; d < 4; ++d) {
        ASSERT_EQ(g_scheme.table_seen[d].size(), 1u) << d;
        const auto& w = g_scheme.table_seen[d][0];
        ASSERT_EQ(w.size(), 2112u);
        int wrong = 0;
        // Only the low byte is compared, since the chips are 8 bits wide and do not drive the
        // upper half of the bus word.
        for (uint32_t i = 0; i < 2112; ++i) wrong += (w[i] & 0xFF) != static_cast<uint8_t>(i * 7 + d * 61 + 1);
        EXPECT_EQ(wrong, 0) << "DUT " << d;
    }
    // The scheme's information stands; the default scan did not run.
    EXPECT_EQ(rig.eng->m_PrimaryBadBlockInfo_p[9], 0x3);
    EXPECT_EQ(rig.eng->m_PrimaryBadBlockInfo_p[20], 0);
    const auto t = rig.chip(0).trace_text();
    // The trace shows the page as a single run of 2112 reads: one read pulse per word, with none
    // repeated or lost.
    EXPECT_NE(std::find(t.begin(), t.end(), "read x2112"), t.end());
}

// In this style the engine compares the page itself and hands the scheme one result word per
// column, with one bit per DUT. The scheme's verdict then decides whether the scan goes on.
TEST(PageCheckStyle, HandsPerWordMismatchesToTheSchemeAndStopsAtARejectedDut) {
    SchemeRig rig;
    rig.fit_all();
    // Only DUT 1 differs from blank, and only in column 10, so result word 10 of block 6 must be
    // 0x2 and the other 2111 words zero.
    rig.chip(1).store().page_w(6, 0)[10] = 0x00;
    rig.host().set_setting("bad block detection", 1);
    g_scheme.style = BadBlockMgr::BBMARK_PAGECHECK;
    g_scheme.check_pages = 1;
    g_scheme.check_page = 0;
    std::vector<int> analysed;
    std::vector<uint16_t> seen6;
    g_scheme.verdict = [&](int block, const uint16_t* result) -> uint16_t {
        analysed.push_back(block);
        if (block == 6) seen6.assign(result, result + 2112);
        // The rejection is given in the high byte of the verdict: 0x0100 is bit 0 there, which is
        // DUT 0.
        return block == 8 ? 0x0100 : 0;  // DUT 0 rejected at block 8
    };
    g_scheme.info_answer = 1;
    // The scheme's own all-clear table is the final answer, so the stuck column in block 6 needs
    // no entry.
    g_scheme.info.assign(2048, 0);
    ASSERT_FALSE(rig.init().raised);
    ASSERT_FALSE(rig.power_up().raised);
    // Block 8 is the last one analysed: a single rejected DUT ends the scan for all four.
    EXPECT_EQ(analysed, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(seen6.size(), 2112u);
    EXPECT_EQ(seen6[10], 0x2);
    EXPECT_EQ(std::count(seen6.begin(), seen6.end(), 0), 2111);
}

// The detection setting decides what happens when the scheme has no information. With 1 the
// power-up raises and all four sockets fail; with 2 the engine falls back to the default scan,
// which finds block 33 of DUT 2 as 0x4.
TEST(SchemeStyle, NoInformationFromTheSchemeFailsOrFallsBack) {
    for (uint32_t detection : {1u, 2u}) {
        SchemeRig rig;
        rig.fit_all();
        rig.fit(2, {33});
        rig.host().set_setting("bad block detection", detection);
        g_scheme.style = BadBlockMgr::BBMARK_TABLE;
        g_scheme.info_answer = 0;
        ASSERT_FALSE(rig.init().raised);
        const auto r = rig.power_up();
        if (detection == 1) {
            ASSERT_TRUE(r.raised);
            EXPECT_EQ(r.error.message, "Unknown error calling BadBlockMemUpdate");
            EXPECT_TRUE(enginetest::contains(rig.log(), "BB mark style As error met"));
            ASSERT_FALSE(rig.fails().empty());
            EXPECT_EQ(rig.fails()[0].op, Op::POWERUP);
            EXPECT_EQ(rig.fails()[0].mask, 0xF);
        } else {
            ASSERT_FALSE(r.raised);
            EXPECT_TRUE(enginetest::contains(rig.log(), "Use BBMARK_DEFAULT BB mark style As error met"));
            EXPECT_EQ(rig.eng->m_PrimaryBadBlockInfo_p[33], 0x4);
        }
    }
}

// Special mark lists over spare words of block 8, page 0 (low-byte codes:
// the chips drive only the low byte of the 16-bit bus).
TEST(SpecialMarks, ListsFoldAnyAndAllPositionsPerDut) {
    // The position in the list is the spare word it applies to, and 15 ends the list. Words 0 and
    // 2 have a code in both cases here, while the 0 for word 1 leaves it out.
    struct Case {
        std::vector<uint16_t> list;
        uint8_t spare[4][3];  // spare bytes 0-2 per DUT
        uint8_t bad;
    };
    const Case cases[] = {
        {{3, 0, 3, 15}, {{0x00, 0xFF, 0x00}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF}}, 0x1},
        {{4, 0, 4, 15}, {{0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0xFF}}, 0x3},
    };
    for (const Case& c : cases) {
        SchemeRig rig;
        rig.fit_all();
        for (int d = 0; d < 4; ++d)
            for (int k = 0; k < 3; ++k) rig.chip(d).store().page_w(8, 0)[2048 + k] = c.spare[d][k];
        g_scheme.special = c.list;
        ASSERT_FALSE(rig.init().raised);
        const auto r = rig.power_up();
        ASSERT_FALSE(r.raised) << r.error.message << rig.log();
        EXPECT_EQ(rig.eng->m_PrimaryBadBlockInfo_p[8], c.bad) << c.list.size() << " " << c.list[0];
        // Exactly one entry of the whole table may be nonzero, so a list that wrongly matched
        // blank blocks would fail here.
        EXPECT_EQ(std::count_if(rig.eng->m_PrimaryBadBlockInfo_p, rig.eng->m_PrimaryBadBlockInfo_p + 2048,
                                [](uint8_t b) { return b != 0; }),
                  1);
    }
}

// With flag type 1 a block is bad only if the byte equals the flag. DUT 0 holds 0x00 and matches;
// DUT 1 holds 0x01, which is not blank but is not the flag either, so the result is 0x1.
TEST(SpecialMarks, FlagTypeChecksForTheFlagValueOnEnabledSockets) {
    SchemeRig rig;
    rig.fit_all();
    rig.chip(0).store().page_w(8, 0)[2048] = 0x00;
    rig.chip(1).store().page_w(8, 0)[2048] = 0x01;
    g_scheme.special = {1, 15};
    rig.host().set_setting("Bad Block Flag Type", 1);
    rig.host().set_setting("Special BB flag", 0x00);
    ASSERT_FALSE(rig.init().raised);
    ASSERT_FALSE(rig.power_up().raised);
    EXPECT_EQ(rig.eng->m_PrimaryBadBlockInfo_p[8], 0x1);
    EXPECT_EQ(rig.eng->m_PrimaryBadBlockInfo_p[9], 0x0);
}

// The missing flag setting is not noticed at init, which succeeds; error 552 comes at power-up,
// when the marks are scanned.
TEST(SpecialMarks, FlagTypeWithoutTheFlagRaises552) {
    SchemeRig rig;
    rig.fit_all();
    g_scheme.special = {1, 15};
    rig.host().set_setting("Bad Block Flag Type", 1);
    ASSERT_FALSE(rig.init().raised);
    const auto r = rig.power_up();
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.error.code, 552u);
    EXPECT_EQ(r.error.message, "Cannot find Special BB mark");
}

TEST(EngineMarkPages, DieOptionsChooseThePagesThatCarryTheMark) {
    struct Case {
        uint32_t options;
        std::vector<int> pages;
    };
    // The options work as bits in these cases: 0x40 adds page 0, 0x20 page 62 and 0x10 page 63, so
    // 0x50 gives pages 0 and 63. With none of them set, pages 0 and 1 are used.
    const Case cases[] = {{0x00, {0, 1}}, {0x50, {0, 63}}, {0x20, {62}}, {0x70, {0, 62, 63}}, {0x30, {62, 63}}};
    for (const Case& c : cases) {
        Rig rig;
        DEVPARMS parms = g_MT29F2G08_DevParms;
        parms.DieOptions = c.options;
        StdNandParamsPins params = g_MT29F2G08_Params;
        rig.create_with(&parms, &params);
        std::vector<int> pages;
        // The first call gives the number of mark pages and the second turns an index into a page
        // number. Neither needs a chip or init, as the answer comes from the parameters alone.
        for (int i = 0; i < rig.eng->GetBBMarkPages(0); ++i) pages.push_back(rig.eng->GetRealBBMarkPage(0, i));
        EXPECT_EQ(pages, c.pages) << c.options;
    }
}

// The return value and the failure record are separate: a frozen DUT makes the call return 1
// without any mismatch, but nothing is recorded for it.
TEST(EngineMisCompare, ReportsOnlyDutBitsAndRecordsTheFailure) {
    Rig rig;
    rig.fit_all();
    ASSERT_FALSE(rig.init().raised);
    StdNand& e = *rig.eng;
    EXPECT_EQ(e.MisCompare(Op::READ, 0, 0, 0), 0);
    // 0xF0 has no bit of the four DUTs, so it counts as no mismatch.
    EXPECT_EQ(e.MisCompare(Op::READ, 0xF0, 0, 0), 0);
    e.m_FrozenDutMask = 0x1;
    EXPECT_EQ(e.MisCompare(Op::READ, 0, 0, 0), 1);
    e.m_FrozenDutMask = 0;
    EXPECT_TRUE(rig.fails().empty());
    // Of 0x12 only bit 1 belongs to a DUT, so the failure is recorded with mask 0x2 and DUT 0
    // keeps its empty status.
    EXPECT_EQ(e.MisCompare(Op::PROGRAM, 0x12, 0x5003, 7), 1);
    ASSERT_EQ(rig.fails().size(), 1u);
    EXPECT_EQ(rig.fails()[0].mask, 0x2);
    EXPECT_EQ(rig.fails()[0].address, 0x5003u);
    AlgorithmTypes::DEV_OP_E op;
    unsigned long long addr = 0;
    LM_Phapi::SocketFailStatusGet(1, op, addr);
    EXPECT_EQ(op, Op::PROGRAM);
    EXPECT_EQ(addr, 0x5003u);
    LM_Phapi::SocketFailStatusGet(0, op, addr);
    EXPECT_EQ(op, Op::DEV_OP_NONE);
}

TEST(EngineImageMarks, MarkedImagePagesAreRefusedUntilTheStandardPassIsDone) {
    Rig rig;
    rig.fit_all();
    ASSERT_FALSE(rig.init().raised);
    std::vector<uint8_t> page(2112, 0xFF);
    // The first spare byte is where the standard mark sits; any program data there would make a
    // good block look bad later.
    page[2048] = 0x00;
    uint8_t* ptrs[4] = {page.data(), page.data(), page.data(), page.data()};
    // The call goes through the host so that a raise comes back as a result with its code and
    // message.
    auto check = [&](uint16_t* marks) {
        return rig.host().call("check", Op::PROGRAM, [&] {
            rig.eng->CheckImageBadBlkmark(2112, ptrs, BadBlockMgr::DATA_MODE_COMMON, 3, 1, marks);
        });
    };
    auto r = check(nullptr);
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.error.code, 553u);
    EXPECT_TRUE(enginetest::contains(rig.log(), "Datafile has invalid bad block mark: blk=3, page=1"));
    // With a list the check takes another path, recognisable by the longer message that also names
    // the position in the list.
    uint16_t list[] = {1, 15};
    r = check(list);
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.error.message, "Datafile has invalid bad block mark: blk=3, page=1 BBmark != NULL i =  1\n");
    page[2048] = 0xFF;
    EXPECT_FALSE(check(nullptr).raised);
    page[2048] = 0x00;
    // The same marked page is accepted once this flag is set, so it must be false again before the
    // next check can prove anything.
    rig.eng->m_bStdProgPassDone = true;
    EXPECT_FALSE(check(nullptr).raised);
    // Data words only: nothing to check.
    rig.eng->m_bStdProgPassDone = false;
    // 2048 words end just before the spare area, so the mark at offset 2048 is outside the checked
    // range.
    EXPECT_FALSE(rig.host().call("short", Op::PROGRAM, [&] {
        rig.eng->CheckImageBadBlkmark(2048, ptrs, BadBlockMgr::DATA_MODE_COMMON, 3, 1, nullptr);
    }).raised);
}

// On a 16-bit device the mark is a whole word unless 8-bit marks are chosen: 0xFFFE is refused for
// a single cleared bit, while with 8-bit marks 0x00FF passes because only the second byte counts.
TEST(EngineImageMarks, SixteenBitPagesCheckTheirMarkWordOrByte) {
    struct Case {
        bool use8bit;
        uint16_t list_code;  // 0: the standard mark
        uint8_t b0, b1;      // spare bytes 0 and 1 (word 0, high byte first)
        bool refused;
    };
    const Case cases[] = {{false, 0, 0xFF, 0xFE, true},  {false, 0, 0xFF, 0xFF, false}, {true, 0, 0xFF, 0x00, true},
                          {true, 0, 0x00, 0xFF, false},  {false, 4, 0x00, 0xFF, false}, {false, 4, 0xFF, 0x00, true},
                          {false, 6, 0x00, 0xFF, true},  {false, 1, 0xFF, 0xFF, false}};
    for (const Case& c : cases) {
        Rig rig;
        rig.host().set_sys_value(8, 1);  // 8-bit marks: the word's second byte
        DEVPARMS parms = g_MT29F2G08_DevParms;
        parms.DataWidth = 16;
        StdNandParamsPins params = g_MT29F2G08_Params;
        params.PageWords = 1024;
        params.SpareWords = 32;
        // The object is made directly so that the last argument can carry the 8-bit choice, and
        // the host therefore has to be attached by hand before the check can raise through it.
        rig.eng = StdNand_Logger::CreateObj(&parms, g_MT29F2G08_DevPins, MT29F2G08_DevSectors(), &params, 0, 0, 0,
                                            0, 0, c.use8bit);
        ASSERT_NE(rig.eng, nullptr);
        rig.eng->ProgApiPtrSet(&rig.host());
        std::vector<uint8_t> page(2112, 0xFF);
        page[2048] = c.b0;
        page[2049] = c.b1;
        // In per-socket mode a null pointer means that the socket has no data; the check must skip
        // it and still examine DUT 1.
        uint8_t* ptrs[4] = {nullptr, page.data(), nullptr, nullptr};
        uint16_t list[] = {c.list_code, 15};
        const auto r = rig.host().call("check", Op::PROGRAM, [&] {
            // 1056 is counted in words, 1024 data and 32 spare, and covers the same 2112 bytes.
            // Spare word 0 is therefore bytes 2048 and 2049.
            rig.eng->CheckImageBadBlkmark(1056, ptrs, BadBlockMgr::DATA_MODE_PER_SOCKET, 0, 0,
                                          c.list_code ? list : nullptr);
        });
        EXPECT_EQ(r.raised, c.refused) << c.use8bit << " " << c.list_code << " " << int(c.b0) << " " << int(c.b1);
    }
}

}  // namespace
