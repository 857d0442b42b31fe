// Re-mark schemes: ID 238 (extra block at the last device block with notice
// and list pages) and ID 242 (one block more, placed by the skip rule).
#include "scheme_variant_rig.h"

#include <cstring>

#include "SkipVariantRules.h"

using namespace skip2test;
using ::testing::_;
using ::testing::InSequence;

namespace {

// 40 characters plus the NUL; the NUL is part of the page, which is why 41 bytes are copied below.
constexpr char kNotice[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

// Expected notice page, written out from the layout.
std::vector<uint8_t> NoticePage(uint32_t page_bytes, uint32_t mark_byte, bool swap16) {
    std::vector<uint8_t> p(page_bytes, 0xFF);
    std::memcpy(p.data(), kNotice, 41);
    // The swap runs over 42 bytes because 41 is odd: the NUL moves from byte 40 to 41, and the
    // 0xFF behind it moves to 40.
    if (swap16)
        for (int i = 0; i < 42; i += 2) std::swap(p[i], p[i + 1]);
    // Set after the swap, so the mark stays at its own byte on a 16-bit bus as well.
    p[mark_byte] = 0x00;
    return p;
}

std::vector<uint8_t> Bytes(const uint8_t* p, uint32_t n) { return std::vector<uint8_t>(p, p + n); }

class Remark : public SchemeTest {};

}  // namespace

// The extra block has logical number 2008 under both IDs, and only its placement differs: 238 pins
// it to device block 2047, 242 lets it follow the skip rule, giving 2008, 2009, 2010 and 2008 for
// these lists.
TEST_F(Remark, CountsAndPlacementOfTheExtraBlock) {
    const Lists lists = {{}, {5, 2047}, {3, 900}, {}};
    for (int id : {238, 242}) {
        rig.state.evtlog.clear();
        Build(id);
        EXPECT_EQ(mgr->NumBlocksProgGet(), 2009u) << id;
        EXPECT_EQ(mgr->NumBlocksReadGet(), 2009u) << id;
        bbrig::BBMgrRig::ReportLists(*mgr.get(), lists);
        const Phys last = Map(2008);
        const Phys before = Map(2007);
        for (int d = 0; d < 4; ++d) {
            EXPECT_EQ(before[d], skiporacle::Place(lists[d], 2007)) << id << " DUT " << d;
            EXPECT_EQ(last[d], id == 238 ? 2047u : skiporacle::Place(lists[d], 2008)) << id << " DUT " << d;
        }
        // Under 238 unused blocks lie between the mapped ones and 2047, and the manager answers 1
        // to ask for its own erase. Under 242 the extra block simply follows the others.
        EXPECT_EQ(mgr->NeedBBMStyleErase(), id == 238 ? 1 : 0);
    }
    // Image-limited: one block more than the image.
    Build(238, rig.Params(2048, 100));
    // An image of 100 blocks occupies logical 0 to 99, so logical 100 is the extra block and still
    // goes to the end of the device.
    EXPECT_EQ(mgr->NumBlocksProgGet(), 101u);
    EXPECT_EQ(Map(100)[0], 2047u);
}

// The flag is set by logical number, 2008, not by device block 2047, and must come before the
// commit. The expectations have to stand before Build, which triggers the calls.
TEST_F(Remark, InitializePutsTheExtraBlockIntoTheProgramList) {
    {
        InSequence seq;
        EXPECT_CALL(rig.host, BlockUsageFlagSet(1, 2008, 1));
        EXPECT_CALL(rig.host, BlockUsageCommit());
    }
    Build(238);
}

TEST_F(Remark, ExtraBlockPages) {
    Build(238);
    // Nine blocks from 2000 reach up to 2008, so the window also covers the extra block.
    ImageWindow w(2000, 9);
    const uint8_t* image63 = w.Page(2008, 63);

    // The list page is the image's until the lists have been checked.
    PageAnswer a = Page(2008, 63, w);
    EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(a.data[0], image63);

    ASSERT_FALSE(PowerUp({{100, 1500}, {}, {7}, {1, 2, 3}}));
    const std::vector<uint8_t> notice = NoticePage(2112, 2096, false);
    for (uint32_t page : {0u, 1u, 60u, 62u}) {
        a = Page(2008, page, w);
        EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON) << page;
        // Notice pages are the same for every socket, so one buffer serves all four and the
        // pointers must be equal.
        for (int d = 1; d < 4; ++d) EXPECT_EQ(a.data[d], a.data[0]);
        EXPECT_EQ(Bytes(a.data[0], 2112), notice) << page;
    }
    for (uint32_t page : {2u, 5u, 59u, 61u}) {
        a = Page(2008, page, w);
        EXPECT_EQ(Bytes(a.data[0], 2112), std::vector<uint8_t>(2112, 0xFF)) << page;
    }
    a = Page(2008, 63, w);
    // Each socket has its own bad blocks, so the list page is the one page kind here that needs
    // separate data per socket.
    EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    // Four bytes for each bad block, high byte first: 100 gives 00 00 00 64 and 1500 gives 00 00
    // 05 DC. The zeros after the last entry are the start of the padding.
    const std::vector<std::vector<uint8_t>> heads = {
        {0, 0, 0, 0x64, 0, 0, 0x05, 0xDC, 0, 0, 0, 0},
        {0, 0, 0, 0},
        {0, 0, 0, 7, 0, 0, 0, 0},
        {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0},
    };
    for (int d = 0; d < 4; ++d) {
        std::vector<uint8_t> want(2112, 0);
        std::copy(heads[d].begin(), heads[d].end(), want.begin());
        EXPECT_EQ(Bytes(a.data[d], 2112), want) << "DUT " << d;
    }
    // Ordinary blocks are the image's pages.
    a = Page(2007, 63, w);
    EXPECT_EQ(a.data[2], w.Page(2007, 63));

    // The next set of chips: three bad blocks, then one.
    ASSERT_FALSE(PowerUp({{}, {}, {}, {9}}));
    a = Page(2008, 63, w);
    // DUT 3 went from three entries to one. Bytes 4 to 11 must be zero again, or blocks of the
    // previous chip would remain in the list.
    std::vector<uint8_t> want(2112, 0);
    want[3] = 9;
    EXPECT_EQ(Bytes(a.data[3], 2112), want);
}

// The mark byte is 2048 + 2 * value, so 31 gives 2110, the last position inside the 2112-byte
// page. A missing setting and 0x0FFFFFFF both give the default byte 2096, and a code of -1 stands
// for no error.
TEST_F(Remark, MarkPositionSetting) {
    struct Case {
        bool present;
        uint32_t value;
        int code;
        uint32_t byte;
    } cases[] = {
        {false, 0, -1, 2096}, {true, 0x0FFFFFFF, -1, 2096}, {true, 0, -1, 2048},
        {true, 31, -1, 2110}, {true, 32, 553, 0},           {true, 0xFFFFFFFF, 553, 0},
    };
    for (const auto& c : cases) {
        // Removed first, so that a case without the setting does not see the value of the case
        // before.
        rig.state.settings.erase("BB: mark position");
        if (c.present) rig.state.settings["BB: mark position"] = c.value;
        std::string msg;
        const int code = bbrig::RaisedCode([&] { Build(238); }, &msg);
        EXPECT_EQ(code, c.code) << c.value;
        if (code == 553) {
            EXPECT_EQ(msg,
                      "Invalid setting for \"BB: mark position\": " + std::to_string(c.value) + " (must be below 32)");
            continue;
        }
        ImageWindow w(2008, 1);
        EXPECT_EQ(Bytes(Page(2008, 0, w).data[0], 2112), NoticePage(2112, c.byte, false)) << c.value;
    }
}

// 1024 main and 32 spare words make the same 2112 bytes as on the 8-bit bus. Position 3 marks byte
// 2048 + 2 * 3 = 2054, which keeps its place while the text is swapped in pairs.
TEST_F(Remark, NoticeOnA16BitBusSwapsTheTextOnly) {
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.page_words = 1024;
    p.spare_words = 32;
    p.data_width = 16;
    rig.state.settings["BB: mark position"] = 3;
    Build(238, p);
    ImageWindow w(2008, 1);
    EXPECT_EQ(Bytes(Page(2008, 1, w).data[0], 2112), NoticePage(2112, 2054, true));
}

// Even a notice page, which takes nothing from the image, raises error 40 when block 2008 lies
// outside the window.
TEST_F(Remark, ExtraBlockPagesNeedTheImageWindow) {
    Build(238);
    ImageWindow w(2000, 8);  // ends before block 2008
    EXPECT_EQ(bbrig::RaisedCode([&] { Page(2008, 0, w); }), 40);
}

// With 39 bad blocks, image block 2007 lands on 2046 and leaves 2047 free. With 40 it lands on
// 2047 itself and collides with the extra block. The third list has 2047 bad.
TEST_F(Remark, SocketsWithoutRoomForTheExtraBlockAreFailed) {
    std::vector<uint32_t> forty, thirty_nine;
    for (uint32_t b = 0; b < 40; ++b) forty.push_back(100 + b);
    thirty_nine.assign(forty.begin(), forty.end() - 1);
    std::vector<uint32_t> last_bad = {2047};

    Build(238);
    EXPECT_FALSE(PowerUp({thirty_nine, forty, last_bad, {}}));
    // One bit per DUT, reported one socket at a time. Socket numbers run the other way: DUT 1 is
    // Skt3 and DUT 2 is Skt2.
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x2, 0x4}));
    const auto log = LogAfterSelection();
    EXPECT_NE(std::find(log.begin(), log.end(), "Image reaches re-mark block 2047 on Skt3"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Re-mark block 2047 is bad on Skt2"), log.end());
    EXPECT_EQ(Map(2007)[0], 2046u);

    rig.state.failed_masks.clear();
    // When the host answers a failed socket with 0, PowerUp returns true even though three sockets
    // are still good.
    rig.state.socket_fail_answer = 0;
    EXPECT_TRUE(PowerUp({{}, {}, last_bad, {}}));

    // 242: exactly the maximum of bad blocks leaves no room for its last block.
    rig.state.socket_fail_answer = 1;
    rig.state.failed_masks.clear();
    Build(242);
    EXPECT_FALSE(PowerUp({thirty_nine, {}, {}, forty}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x8}));
    EXPECT_EQ(rig.state.evtlog.back(), "Not enough good blocks on Skt1 for 2009 image blocks");
    rig.SetActiveDuts(0x7);  // the host took the failed socket out
    // The 39 bad blocks push logical 2008 to 2008 + 39 = 2047, the last device block, so DUT 0
    // just fits.
    EXPECT_EQ(Map(2008)[0], 2047u);
}

// Bad blocks 1 to 40 push logical 2008 to 2048, one past the device. That raises error 40 while
// the socket is active; once mask 0xD takes DUT 1 out, the value is handed back as it is.
TEST_F(Remark, InactiveSocketGetsAnOutOfRangeBlockActiveOneError40) {
    std::vector<uint32_t> forty;
    for (uint32_t b = 0; b < 40; ++b) forty.push_back(b + 1);
    Build(242);
    bbrig::BBMgrRig::ReportLists(*mgr.get(), {{}, forty, {}, {}});
    EXPECT_EQ(bbrig::RaisedCode([&] { Map(2008); }), 40);
    rig.SetActiveDuts(0xD);
    EXPECT_EQ(Map(2008)[1], 2048u);
    EXPECT_EQ(Map(2008)[0], 2008u);
}

// Pages 0, 60 and 63 are where 238 would put its notice and list, so they are the ones that show
// 242 leaving the data alone.
TEST_F(Remark, PageDataOf242IsTheImageEverywhere) {
    Build(242);
    ImageWindow w(2000, 9);
    for (uint32_t page : {0u, 60u, 63u}) {
        PageAnswer a = Page(2008, page, w);
        EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_EQ(a.data[3], w.Page(2008, page));
    }
}

// 2112 bytes is one full page, main and spare together. The refusal must come while building,
// before any page is asked for.
TEST_F(Remark, NullHostMemoryIsRefused) {
    ON_CALL(rig.host, HostMemoryAlloc(_)).WillByDefault(::testing::Return(nullptr));
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(238); }, &msg), 553);
    EXPECT_EQ(msg, "HostMemoryAlloc of 2112 bytes failed");
}
