// Bad-block lists: building, the per-socket checks and their failures, the
// event-log report and its line splitting, the copy for the result records.
#include "BBMgr_Skip.h"
#include "bbmgr_rig.h"

using bbrig::BBMgrRig;
using bbrig::RaisedCode;
using bbrig::SchemeHolder;

namespace {

class Lists : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the scheme goes before the parameters and the rig
    // it was built on.
    BBMgrRig rig;
    BadBlockMgr::BB_SCHEME_PARAMS params = rig.Params();
    SchemeHolder mgr;

    // Builds the scheme on first use, not in the fixture's constructor, because Initialize checks
    // the good-block settings: a test must fill rig.state.settings before its first Report or
    // Scheme call.
    BadBlockMgr& Scheme() {
        if (mgr.get() == nullptr) {
            mgr.reset(BBMgr_Skip::Construct(&params));
            mgr->Initialize();
        }
        return *mgr.get();
    }

    // Clears the event log after reporting, so that a test's expectations cover just the lines its
    // own later calls produce.
    void Report(const std::vector<uint32_t> (&lists)[4]) {
        BBMgrRig::ReportLists(Scheme(), lists);
        rig.state.evtlog.clear();
    }
};

// Range(3, 41, 5) gives 3, 8, 13 and so on up to 203.
std::vector<uint32_t> Range(uint32_t first, uint32_t n, uint32_t step = 1) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(first + i * step);
    return v;
}

// Mirrors the report's entry format, a space before and a comma after each number: {17, 1033}
// becomes " 17, 1033,".
std::string Joined(const std::vector<uint32_t>& blocks) {
    std::string s;
    for (uint32_t b : blocks) s += " " + std::to_string(b) + ",";
    return s;
}

}  // namespace

// DUT d is reported as socket 4 - d, so DUT 0 comes first as Skt4. An inactive socket shows
// <disabled> in place of its count, yet its blocks are still listed.
TEST_F(Lists, ReportTextsPerSocket) {
    rig.SetActiveDuts(0xB);  // DUT 2 (socket 2) inactive
    Report({{}, {17, 1033}, {5}, {}});
    Scheme().PostBadBlockInfo();
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Skt4 bad blocks= < 0>", "Skt3 bad blocks= < 2> 17, 1033,",
                                                           "Skt2 bad blocks= <disabled>  5,", "Skt1 bad blocks= < 0>"}));
    EXPECT_EQ(Scheme().m_PostInfoCount, 1u);
}

TEST_F(Lists, OverflowIsReportedUnclampedThenFailedAndTrimmed) {
    // 41 on DUT 0 (one over the maximum), 45 on DUT 3.
    const std::vector<uint32_t> dut0 = Range(3, 41, 5);
    const std::vector<uint32_t> dut3 = Range(3, 45, 5);
    Report({dut0, {}, {}, dut3});
    // The list keeps one entry beyond the maximum of 40, which is how an overflow stays visible,
    // while the found counter runs on to 45.
    EXPECT_EQ(Scheme().m_numBadListed[0], 41u);
    EXPECT_EQ(Scheme().m_numBadFound[3], 45u);

    Scheme().PostBadBlockInfo();
    // Long reports are split over several log lines, so the pieces are joined before the text is
    // compared.
    std::string joined;
    for (const std::string& line : rig.state.evtlog) {
        EXPECT_LE(line.size(), 85u);
        joined += line;
    }
    EXPECT_EQ(joined, "Skt4 bad blocks= <41>" + Joined(dut0) + "Skt3 bad blocks= < 0>Skt2 bad blocks= < 0>" +
                          "Skt1 bad blocks= <45> found(only 41 listed)" + Joined(Range(3, 41, 5)));
    // Four sockets would give four lines unsplit; more than four proves that splitting took place.
    EXPECT_GT(rig.state.evtlog.size(), 4u);

    rig.state.evtlog.clear();
    // False means sockets are still left, even though two have just failed. This call also trims
    // both lists to 40, so the untrimmed report above has to be posted first.
    EXPECT_FALSE(Scheme().BadBlocksReadNotify());
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"To many bad blocks on Skt4, need:42 blocks",
                                                           "To many bad blocks on Skt1, need:42 blocks"}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1, 0x8}));
    EXPECT_EQ(Scheme().m_numBadListed[0], 40u);
    EXPECT_EQ(Scheme().m_numBadListed[3], 40u);
}

TEST_F(Lists, ReportThatWouldNotFitItsBufferRaises32) {
    // Ten-digit block numbers outgrow the 8 characters per entry the buffer
    // allows for; the text is refused before it passes the buffer's end.
    Report({Range(4000000000u, 10), {}, {}, {}});
    std::string msg;
    EXPECT_EQ(RaisedCode([&] { Scheme().PostBadBlockInfo(); }, &msg), 32);
    EXPECT_EQ(msg, "assert failed: strlen(msg)+6 < buf_len");
    // The refusal comes before anything is posted, so no partial report reaches the log.
    EXPECT_TRUE(rig.state.evtlog.empty());

    // Nine such entries still fit and are posted whole.
    Report({Range(4000000000u, 9), {}, {}, {}});
    Scheme().PostBadBlockInfo();
    std::string joined;
    for (const std::string& line : rig.state.evtlog) joined += line;
    // The heading takes 21 characters and each entry 12 (space, ten digits, comma), 129 in all;
    // the cut drops the text of the other three sockets.
    EXPECT_EQ(joined.substr(0, 21 + 12 * 9), "Skt4 bad blocks= < 9>" + Joined(Range(4000000000u, 9)));
}

TEST_F(Lists, ChecksFailSocketsByTheFirstRuleMet) {
    rig.state.settings["Required good block area: Start block"] = 100;
    rig.state.settings["Required good block area: Number of blocks"] = 10;
    // The area is blocks 100 to 109, so 110 and 99 lie just outside and 100 is its first block.
    // Three sockets fail, once each; DUT 1 must cause no call.
    EXPECT_CALL(rig.host, SocketFail(AlgorithmTypes::READ, ::testing::_, 0u, 1)).Times(3);
    // DUT 0: block 0 and an overflow (only the overflow is told); DUT 1: the
    // area's end is outside; DUT 2: an area block listed before block 0;
    // DUT 3: the area's start is inside.
    Report({Range(0, 41), {50, 110}, {}, {99, 100}});
    // The mask 0x4 has bit 2 set and addresses DUT 2 alone.
    Scheme().ReportBadBlock(0x4, 100);
    Scheme().ReportBadBlock(0x4, 0);
    EXPECT_FALSE(Scheme().BadBlocksReadNotify());
    EXPECT_EQ(rig.state.evtlog,
              (std::vector<std::string>{"To many bad blocks on Skt4, need:42 blocks",
                                        "Bad block in Required good block area on Skt2",
                                        "Bad block in Required good block area on Skt1"}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1, 0x4, 0x8}));
}

// A zero answer from SocketFail on DUT 0 must not end the loop: the line for Skt2 shows that DUT 2
// was still examined.
TEST_F(Lists, NoSocketLeftAnswersTrueAfterAllFourAreExamined) {
    rig.state.socket_fail_answer = 0;
    Report({{0}, {}, {0}, {}});
    EXPECT_TRUE(Scheme().BadBlocksReadNotify());
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Block 0 is bad on Skt4", "Block 0 is bad on Skt2"}));

    rig.state.evtlog.clear();
    // The empty lists replace the earlier ones. SocketFail would still answer 0, but it is not
    // reached without a bad block, so the result turns false.
    Report({{}, {}, {}, {}});
    EXPECT_FALSE(Scheme().BadBlocksReadNotify());
    EXPECT_TRUE(rig.state.evtlog.empty());
}

TEST_F(Lists, EmptyAreaAndAreaAtTheDeviceEnd) {
    rig.state.settings["Required good block area: Start block"] = 10;
    rig.state.settings["Required good block area: Number of blocks"] = 0;
    // Block 10 is the start of the area, but a size of 0 makes the area empty, so it fails no
    // socket.
    Report({{10}, {}, {}, {}});
    EXPECT_FALSE(Scheme().BadBlocksReadNotify());
    EXPECT_TRUE(rig.state.failed_masks.empty());

    // start + size equal to the device passes; beyond it, or wrapping 32 bits, is refused.
    struct Case {
        uint32_t start, size;
        bool ok;
    };
    // 2040 + 8 ends exactly at 2048, and one more block is too many. 0xFFFFFFF0 + 0x20 would wrap
    // to 0x10 in 32 bits and look small enough to pass.
    for (const Case c : {Case{2040, 8, true}, Case{2040, 9, false}, Case{0xFFFFFFF0u, 0x20, false}}) {
        rig.state.settings["Required good block area: Start block"] = c.start;
        rig.state.settings["Required good block area: Number of blocks"] = c.size;
        // Each case needs a fresh scheme, since the area is checked in Initialize. RaisedCode
        // answers -1 when nothing was raised.
        SchemeHolder s(BBMgr_Skip::Construct(&params));
        std::string msg;
        EXPECT_EQ(RaisedCode([&] { s->Initialize(); }, &msg), c.ok ? -1 : 553) << c.start << "+" << c.size;
        if (!c.ok) {
            EXPECT_EQ(msg, "NeededGoodBlock area exceeds device size.");
        }
    }
}

TEST_F(Lists, AreaEndIsFormedWithoutWrapping) {
    Report({{0xFFFFFFF5u}, {}, {}, {}});
    // The fields are set directly because Initialize refuses such an area. With a wrapped end of
    // 0x10, block 0xFFFFFFF5 would seem to lie beyond the area and be missed.
    Scheme().m_needed_good_blk_start = 0xFFFFFFF0u;
    Scheme().m_needed_good_blk_size = 0x20;
    EXPECT_FALSE(Scheme().BadBlocksReadNotify());
    EXPECT_EQ(rig.state.evtlog, std::vector<std::string>{"Bad block in Required good block area on Skt4"});
}

TEST_F(Lists, ListOperationsBeforeInitializeRaise32) {
    SchemeHolder s(BBMgr_Skip::Construct(&params));
    std::string msg;
    EXPECT_EQ(RaisedCode([&] { s->ReportBadBlock(1, 5); }, &msg), 32);
    EXPECT_EQ(msg, "not intialized");
    EXPECT_EQ(RaisedCode([&] { s->NewDevicesNotify(); }, &msg), 32);
    EXPECT_EQ(msg, "not intialized");
}

TEST_F(Lists, BadBlockTableIsZeroedAndRefilledOnEveryCall) {
    Report({{7, 9, 11}, {13}, {}, {}});
    uint32_t* t = nullptr;
    ASSERT_EQ(Scheme().GetBadBlockTable(0, &t), 3u);
    // The entry after the last listed block must read 0.
    EXPECT_EQ((std::vector<uint32_t>(t, t + 4)), (std::vector<uint32_t>{7, 9, 11, 0}));
    uint32_t* t1 = nullptr;
    ASSERT_EQ(Scheme().GetBadBlockTable(1, &t1), 1u);
    EXPECT_EQ(t1, t);  // shared: the first answer is overwritten
    // The 9 and 11 of DUT 0 are gone, so the table was cleared and not merely overwritten at the
    // front.
    EXPECT_EQ((std::vector<uint32_t>(t, t + 4)), (std::vector<uint32_t>{13, 0, 0, 0}));

    std::string msg;
    EXPECT_EQ(RaisedCode([&] { Scheme().GetBadBlockTable(0, nullptr); }, &msg), 32);
    EXPECT_EQ(msg, "assert failed: pBBTable != NULL");
    // 4 is the first index outside the four DUTs.
    EXPECT_EQ(RaisedCode([&] { Scheme().GetBadBlockTable(4, &t); }, &msg), 32);
    EXPECT_EQ(msg, "assert failed: nDUT < MAX_SOCKET_NUM");
}

TEST_F(Lists, LogSplittingCutsAfterCommasWithin85) {
    struct Case {
        std::string text;
        int limit;
        std::vector<size_t> lengths;
    };
    std::string commas;  // a comma every 6 characters: "abcde,abcde,..."
    // The commas fall on indexes 5, 11 and so on, so the last one within 85 characters is at index
    // 83 and the first piece has 84. Two such pieces leave 32 of the 200.
    for (int i = 0; i < 200; ++i) commas += (i % 6 == 5) ? ',' : 'a';
    const std::string plain(200, 'x');
    const Case cases[] = {
        {std::string(85, 'y'), 86, {85}},   // exactly 85: whole
        {commas, 201, {84, 84, 32}},        // cut after the last comma of each stretch
        {plain, 201, {85, 85, 30}},         // no comma: cut at 85, nothing lost
        {commas, 90, {84, 6}},              // only `limit` characters count
        {commas, 0, {}},
    };
    for (const Case& c : cases) {
        rig.state.evtlog.clear();
        Scheme().MgrLogMsg(c.text.c_str(), c.limit);
        std::vector<size_t> got;
        std::string joined;
        for (const std::string& l : rig.state.evtlog) {
            got.push_back(l.size());
            joined += l;
        }
        EXPECT_EQ(got, c.lengths) << c.limit;
        // The pieces must form an unbroken start of the text, so a cut neither drops nor repeats a
        // character.
        EXPECT_EQ(joined, c.text.substr(0, joined.size()));
    }
}
