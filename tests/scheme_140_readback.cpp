// Read-back scheme (ID 140): the window of chip blocks, bad-block pages left
// out, the banner, the special mark and the window checks.
#include "scheme_variant_rig.h"

using namespace skip2test;
using ::testing::_;

namespace {

// Builds the read-back scheme with different settings, reports bad blocks through PowerUp and then
// asks for pages, where a null pointer means the page is left out. Settings take effect when the
// scheme is built, so each test stores them in the rig before Build. The read window limits which
// chip blocks are given out, and moving it changes image block numbers into chip block numbers by
// adding the start. The host's image window is a separate limit: leaving it raises an error
// instead of giving null.
class ReadBack : public SchemeTest {
protected:
    uint8_t* Read(uint32_t blk, uint32_t page, ImageWindow& w) {
        // Starting from null means that a call which leaves the pointer alone also counts as a
        // page left out.
        uint8_t* p = nullptr;
        mgr->PageDataGetRead(blk, page, p, w.info);
        return p;
    }
};

const std::string kBang(58, '!');

}  // namespace

TEST_F(ReadBack, DefaultsInPlaceBadPagesNullNoSocketFailed) {
    Build(140, rig.Params(2048, 1000));
    EXPECT_EQ(mgr->NumBlocksReadGet(), 1000u);
    EXPECT_EQ(mgr->HasSpecialBBmark(), 0);
    std::vector<uint32_t> many;
    // The list holds 100 to 144, four more than the 41 entries that count, so 140 is the last of
    // them to be left out.
    for (uint32_t b = 0; b < 45; ++b) many.push_back(100 + b);
    EXPECT_FALSE(PowerUp({{}, {7}, {0}, many}));
    // Neither a bad block 0 nor an overlong list fails a socket in this scheme.
    EXPECT_TRUE(rig.state.failed_masks.empty());
    // Block 7 is bad on DUT 1 and still maps to itself: bad blocks are left out, not skipped over.
    EXPECT_EQ(Map(7), (Phys{7, 7, 7, 7}));
    ImageWindow w(0, 150);
    EXPECT_EQ(Read(6, 3, w), w.Page(6, 3));
    EXPECT_EQ(Read(7, 0, w), nullptr);           // bad on DUT 1
    EXPECT_EQ(Read(0, 5, w), nullptr);           // bad on DUT 2
    EXPECT_EQ(Read(140, 0, w), nullptr);         // listed on DUT 3
    EXPECT_EQ(Read(141, 0, w), w.Page(141, 0));  // beyond DUT 3's 41 listed entries
    PageAnswer a = Page(7, 3, w);
    EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
    // One page serves all four sockets, so a block that is bad on DUT 1 alone gives null to the
    // other three as well.
    EXPECT_EQ(a.data, (std::array<uint8_t*, 4>{}));
    a = Page(6, 3, w);
    EXPECT_EQ(a.data, (std::array<uint8_t*, 4>{w.Page(6, 3), w.Page(6, 3), w.Page(6, 3), w.Page(6, 3)}));
    EXPECT_NE(rig.Debug().find("PageDataGetRead Bad block at dut #1, block #7\n"), std::string::npos);
    EXPECT_NE(rig.Debug().find("BlockNumTranslate Bad block at dut #1, block #7\n"), std::string::npos);
}

TEST_F(ReadBack, BannerMovedWindow) {
    rig.state.settings["BBM RB: Move Read Blocks"] = 1;
    rig.state.settings["BBM RB: Read Chip Blocks From"] = 100;
    rig.state.settings["BBM RB: Total Read Blocks"] = 50;
    Build(140);
    const std::vector<std::string> want = {
        "BBMgr_ReadBack::Initialize()\n",
        "\n" + kBang + "\n",
        "This BBM can only be used for 'Load Master' or 'Read Job'\n",
        "If you machine get dead while read or verify, Please ask Halvern Algo Engineer\n",
        "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n",
        "\nAnd, it's prefered to close the 'partial download' feature\n",
        kBang + "\n\n",
        "\nAccording the default settings and/or the special feature settings, \n",
        "This BBM will work as below information: \n",
        "Only blocks #100th ~ #149th of the chip will be read and other location of the image file is meaningless\n",
        "#100th ~ #149th blocks of the chip will located from 0th ~ #49th blocks of the image file.\n",
        "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n",
    };
    EXPECT_EQ(LogAfterSelection(), want);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 50u);
    // Image block 20 is chip block 100 + 20 = 120.
    EXPECT_EQ(Map(20), (Phys{120, 120, 120, 120}));

    // Bad blocks are reported by chip number, so 120 on DUT 1 takes out image block 20 in the
    // reads below.
    EXPECT_FALSE(PowerUp({{}, {120}, {}, {}}));
    ImageWindow w(0, 60);
    EXPECT_EQ(Read(19, 1, w), w.Page(19, 1));
    EXPECT_EQ(Read(20, 1, w), nullptr);
    // A moved window of 50 blocks covers image blocks 0 to 49, so 50 is the first one outside.
    EXPECT_EQ(Read(50, 0, w), nullptr);
    EXPECT_NE(rig.Debug().find("PageDataGetRead Block #50 over range B\n"), std::string::npos);
}

TEST_F(ReadBack, InPlaceWindowAndReadBadBlocks) {
    rig.state.settings["BBM RB: Read Chip Blocks From"] = 100;
    rig.state.settings["BBM RB: Total Read Blocks"] = 50;
    rig.state.settings["BBM RB: Read Bad Blocks"] = 1;
    Build(140);
    const auto log = LogAfterSelection();
    // The 12 lines of the plain banner plus three warnings, which sit at 9 to 11 and push the
    // window line to 12.
    ASSERT_EQ(log.size(), 15u);
    EXPECT_EQ(log[9], "As enabled to read the bad block, Please pay attention to the below settings:\n");
    EXPECT_EQ(log[10], "___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
    EXPECT_EQ(log[11], "___2nd, Verify may have errors because of the error-bits;\n\n");
    EXPECT_EQ(log[13], "#100th ~ #149th blocks of the chip will located at the same location of the image file.\n");
    // In place, the walk still covers the whole device, and blocks outside 100 to 149 are dropped
    // page by page.
    EXPECT_EQ(mgr->NumBlocksReadGet(), 2048u);
    EXPECT_FALSE(PowerUp({{120}, {}, {}, {}}));
    // The host window holds blocks 90 to 159, so the nulls at 99 and 150 come from the read-back
    // window and not from missing image data.
    ImageWindow w(90, 70);
    EXPECT_EQ(Read(99, 0, w), nullptr);
    EXPECT_EQ(Read(100, 0, w), w.Page(100, 0));
    // Block 120 is bad on DUT 0 but is given out because reading bad blocks is enabled.
    EXPECT_EQ(Read(120, 0, w), w.Page(120, 0));
    EXPECT_EQ(Read(149, 63, w), w.Page(149, 63));
    EXPECT_EQ(Read(150, 0, w), nullptr);
    EXPECT_NE(rig.Debug().find("PageDataGetRead Block #99 over range A\n"), std::string::npos);
}

TEST_F(ReadBack, StartWithoutCountIsClampedToTheDevice) {
    rig.state.settings["BBM RB: Move Read Blocks"] = 1;
    rig.state.settings["BBM RB: Read Chip Blocks From"] = 2000;
    Build(140);
    // From 2000 to the end of a 2048-block device there are 48 blocks, so the last image block,
    // 47, is chip block 2047.
    EXPECT_EQ(mgr->NumBlocksProgGet(), 48u);
    EXPECT_EQ(Map(47)[0], 2047u);
    EXPECT_EQ(LogAfterSelection()[9],
              "Only blocks #2000th ~ #2047th of the chip will be read and other location of the image file is "
              "meaningless\n");
}

TEST_F(ReadBack, SpecialMarkSettings) {
    rig.state.settings["BBM RB: BB Mark Style"] = 3;
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(140); }, &msg), 553);
    EXPECT_EQ(msg, "'BBM RB: BB Mark Location' missed");
    // The spare area has 64 bytes, so 63 is the last valid location.
    rig.state.settings["BBM RB: BB Mark Location"] = 64;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(140); }, &msg), 553);
    EXPECT_EQ(msg, "'BBM RB: BB Mark Location' has bad value");
    // Style 0 builds normally and means no special mark, while 7 and 15 are refused.
    for (uint32_t style : {0u, 7u, 15u}) {
        rig.state.settings["BBM RB: BB Mark Style"] = style;
        rig.state.settings["BBM RB: BB Mark Location"] = 5;
        const int code = bbrig::RaisedCode([&] { Build(140); }, &msg);
        EXPECT_EQ(code, style == 0 ? -1 : 553) << style;
        if (style == 0) {
            EXPECT_EQ(mgr->HasSpecialBBmark(), 0);
        }
    }
    EXPECT_EQ(msg, "'BBM RB: BB Mark Style' has bad value");

    rig.state.settings["BBM RB: BB Mark Style"] = 3;
    Build(140);
    EXPECT_EQ(mgr->HasSpecialBBmark(), 1);
    // Five zeros for the positions before the mark, the style at index 5, then 15 in the remaining
    // 59 entries.
    std::vector<uint16_t> want(65, 15);
    std::fill_n(want.begin(), 5, 0);
    want[5] = 3;
    EXPECT_EQ(std::vector<uint16_t>(mgr->GetSpecialBBmark(), mgr->GetSpecialBBmark() + 65), want);
    const auto log = LogAfterSelection();
    EXPECT_NE(std::find(log.begin(), log.end(), "BB mark located at #5th of spare area, style is 0x3\n"), log.end());
}

TEST_F(ReadBack, PagesOutsideTheHostWindowRaise40) {
    Build(140);
    ImageWindow w(10, 2);
    EXPECT_EQ(Read(10, 0, w), w.Page(10, 0));
    EXPECT_EQ(Read(11, 63, w), w.Page(11, 63));
    EXPECT_EQ(bbrig::RaisedCode([&] { Read(12, 0, w); }), 40);
    // The last page of block 9 lies directly before the window, so this tests the lower edge.
    EXPECT_EQ(bbrig::RaisedCode([&] { Read(9, 63, w); }), 40);
    // With the end moved back by one, the last page no longer fits completely and is refused,
    // although its start is still inside.
    w.info.end_data_p -= 1;
    EXPECT_EQ(bbrig::RaisedCode([&] { Read(11, 63, w); }), 40);
}
