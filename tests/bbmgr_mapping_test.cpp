// Default mapping and the base schemes: the skip rule, block counts, slot
// defaults, page sizes and page data from the image window.
#include <algorithm>
#include <array>
#include <random>
#include <typeinfo>

#include "BBMgr_None.h"
#include "BBMgr_Qualcomm.h"
#include "BBMgr_Skip.h"
#include "BBSkipRule.h"
#include "bbmgr_rig.h"
#include "support/skip_oracle.h"

using bbrig::BBMgrRig;
using bbrig::RaisedCode;
using bbrig::SchemeHolder;

namespace {

// Shared setup for the scheme tests. `rig` must stay declared before `params`: members are
// initialised in declaration order, `params` is filled by a call on `rig`, and the record points
// at the rig's host. Schemes held in a test body are deleted when that body ends, so the rig
// outlives them.
class Mapping : public ::testing::Test {
protected:
    BBMgrRig rig;
    BadBlockMgr::BB_SCHEME_PARAMS params = rig.Params();

    // Hands back the pointer it was given, so building and initialising fit into one holder
    // argument. Ownership stays with the caller.
    BadBlockMgr* Initialized(BadBlockMgr* mgr) {
        mgr->Initialize();
        return mgr;
    }
};

}  // namespace

// Each row is checked twice, against the rule and against the oracle. The hand-written numbers
// thereby also pin the oracle, which later tests use as their only reference.
TEST(SkipRule, Table) {
    struct Case {
        std::vector<uint32_t> bad;
        uint32_t logical, start, expected;
    };
    // With no block below the start, the answer is the good block at index (logical - start),
    // counted from the start. For {4, 5, 6, 9} and logical 6 the good blocks run 0, 1, 2, 3, 7, 8,
    // 10, so index 6 gives 10. For {3, 5} with start 4 and logical 5 the count begins at 4: index
    // 0 is block 4, index 1 is block 6.
    const Case cases[] = {
        {{}, 0, 0, 0},
        {{}, 2047, 0, 2047},
        {{0}, 0, 0, 1},
        {{3, 5}, 4, 0, 6},
        {{3, 5}, 2, 0, 2},
        {{5, 3}, 4, 0, 6},       // list order does not matter
        {{3, 5}, 5, 4, 6},       // 3 lies below the start and is not passed over
        {{3, 5}, 3, 4, 3},       // below the start: itself
        {{0, 1}, 0, 0, 2},
        {{4, 5, 6, 9}, 4, 0, 7},
        {{4, 5, 6, 9}, 6, 0, 10},
        {{10, 11}, 10, 10, 12},
        {{2047}, 2047, 0, 2048},  // beyond the device: the caller decides
    };
    for (const Case& c : cases) {
        // For an empty list data() may be null, so the count of zero has to be enough to keep the
        // rule from reading the list.
        EXPECT_EQ(SkipRuleBlock(c.bad.data(), static_cast<uint32_t>(c.bad.size()), c.logical, c.start), c.expected)
            << "logical " << c.logical << " start " << c.start;
        EXPECT_EQ(skiporacle::Place(c.bad, c.logical, c.start), c.expected);
    }
}

TEST(SkipRule, AgreesWithTheOracleOnRandomLists) {
    // The fixed seed makes a failing round repeatable. Plain modulo on the generator's output is
    // used because the library distributions may give different numbers on different platforms.
    std::mt19937 gen(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint32_t> bad;
        const uint32_t n = gen() % 40;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t b = gen() % 300;
            // A block is listed once at most, since a repeated entry could be counted as a second
            // skip. The list stays in drawing order, so unsorted input is covered as well.
            if (std::find(bad.begin(), bad.end(), b) == bad.end()) bad.push_back(b);
        }
        // About one round in three draws a start from 0 to 99. Logical blocks still begin at 0,
        // which also exercises the case below the start, where a block maps to itself.
        const uint32_t start = gen() % 3 == 0 ? gen() % 100 : 0;
        // The same rule is run here on table entries, whereas the table test passes plain block
        // numbers, so both element types are covered.
        std::vector<BadBlockMgr::BadBlkTable> entries;
        for (uint32_t b : bad) entries.push_back({b, 0});
        for (uint32_t logical = 0; logical < 260; logical += 1 + gen() % 7) {
            const uint32_t want = skiporacle::Place(bad, logical, start);
            ASSERT_EQ(SkipRuleBlock(entries.data(), static_cast<uint32_t>(entries.size()), logical, start), want)
                << "round " << round << " logical " << logical << " start " << start;
        }
    }
}

// Block 100 is bad on DUTs 0 and 3, block 200 on DUT 3 only. Logical 2046 therefore becomes 2047
// on DUT 0, the last of 2048 blocks, and 2048 on DUT 3, one past the end.
TEST_F(Mapping, BaseSkipRuleRaises40OnlyOnActiveDuts) {
    rig.SetActiveDuts(0x7);  // DUT 3 inactive
    SchemeHolder mgr(Initialized(BBMgr_Skip::Construct(&params)));
    BBMgrRig::ReportLists(*mgr.get(), {{100}, {}, {}, {100, 200}});
    uint32_t phys[4];
    mgr->BlockNumTranslate_Skip(2046, phys, 0);  // DUT 0 lands exactly on the last block
    EXPECT_EQ(phys[0], 2047u);
    mgr->BlockNumTranslate_Skip(2046, phys, 0);
    EXPECT_EQ(phys[3], 2048u);  // inactive: out of range, no error
    // Only the select register changes here; the scheme and its lists stay as they are. The error
    // shows that the active mask counts at the time of the translation, not when the scheme was
    // built.
    rig.SetActiveDuts(0xF);
    EXPECT_EQ(RaisedCode([&] { mgr->BlockNumTranslate_Skip(2046, phys, 0); }), 40);
    rig.SetActiveDuts(0x7);
    EXPECT_EQ(RaisedCode([&] { mgr->BlockNumTranslate_Skip(2047, phys, 0); }), 40);  // DUT 0: 2048

    // The plain skip scheme refuses on every DUT, active or not.
    EXPECT_EQ(RaisedCode([&] { static_cast<BBMgr_Skip*>(mgr.get())->BlockNumTranslate(2046, phys, 0); }), 40);
    // 2045 is the highest logical block that fits all four DUTs: the two skips of DUT 3 bring it
    // to 2047.
    mgr->BlockNumTranslate(2045, phys);
    EXPECT_EQ((std::vector<uint32_t>(phys, phys + 4)), (std::vector<uint32_t>{2046, 2045, 2045, 2047}));
}

// First the block counts of each base scheme, then mapping and socket failures for None and Skip
// with the same kind of lists.
TEST_F(Mapping, BaseSchemeTable) {
    struct Case {
        const char* what;
        BBSchemeCtr ctr;
        uint32_t image_blocks, dev_blocks, bad_max;
        uint32_t prog, read;
    };
    // None programs the smaller of image and device but reads the full image count, hence 2048
    // against 2100. Skip and Qualcomm keep the allowed bad blocks in reserve: 2048 - 40 = 2008 for
    // both counts, unless the image is smaller, as with 1000.
    const Case cases[] = {
        {"None, image larger than device", &BBMgr_None::Construct, 2100, 2048, 40, 2048, 2100},
        {"None, small image", &BBMgr_None::Construct, 100, 2048, 40, 100, 100},
        {"Skip", &BBMgr_Skip::Construct, 2048, 2048, 40, 2008, 2008},
        {"Skip, small image", &BBMgr_Skip::Construct, 1000, 2048, 40, 1000, 1000},
        {"Qualcomm", &BBMgr_Qualcomm::Construct, 2048, 2048, 40, 2008, 2008},
    };
    for (const Case& c : cases) {
        // Mind the order: Params takes the device blocks first, while the case lists the image
        // blocks first.
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(c.dev_blocks, c.image_blocks, c.bad_max);
        SchemeHolder mgr(Initialized(c.ctr(&p)));
        EXPECT_EQ(mgr->NumBlocksProgGet(), c.prog) << c.what;
        EXPECT_EQ(mgr->NumBlocksReadGet(), c.read) << c.what;
    }

    // None: identity on every socket and no socket ever failed.
    params = rig.Params();
    SchemeHolder none(Initialized(BBMgr_None::Construct(&params)));
    BBMgrRig::ReportLists(*none.get(), {{0, 1}, {5}, {}, {}});
    EXPECT_FALSE(none->BadBlocksReadNotify());
    EXPECT_TRUE(rig.state.failed_masks.empty());
    uint32_t phys[4];
    none->BlockNumTranslate(1, phys);
    EXPECT_EQ((std::vector<uint32_t>(phys, phys + 4)), (std::vector<uint32_t>{1, 1, 1, 1}));

    // Skip: bad blocks 0 and 1 fail the socket, logical 0 still maps to 2.
    SchemeHolder skip(Initialized(BBMgr_Skip::Construct(&params)));
    BBMgrRig::ReportLists(*skip.get(), {{0, 1}, {}, {}, {}});
    EXPECT_FALSE(skip->BadBlocksReadNotify());
    // The mask names DUT 0 alone. The rig answers that sockets are left, so the notification still
    // returns false, and the translation below keeps working for the failed socket.
    EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x1});
    skip->BlockNumTranslate(0, phys);
    EXPECT_EQ(phys[0], 2u);
    EXPECT_EQ(phys[1], 0u);
}

// Both IDs go through the registry, so this covers the selection by setting as well as the
// mapping. Each map holds four physical blocks per logical block, in DUT order.
TEST_F(Mapping, Id181MapsEveryBlockLikeId1) {
    const std::vector<uint32_t> lists[4] = {{3, 4, 90}, {}, {1000, 2000}, {7}};
    std::vector<uint32_t> maps[2];
    int k = 0;
    for (uint32_t id : {1u, 181u}) {
        rig.state.settings["Bad block handling type"] = id;
        SchemeHolder mgr(Initialized(BadBlockMgr::Construct(&params, nullptr)));
        EXPECT_EQ(typeid(*mgr.get()), typeid(BBMgr_Skip));
        BBMgrRig::ReportLists(*mgr.get(), lists);
        // The loop ends at 2008 blocks and no list has more than three entries, so the highest
        // result is 2007 + 3 = 2010 and error 40 cannot come up. On DUT 0, logical 88 passes over
        // 3, 4 and 90 and lands on 91.
        for (uint32_t l = 0; l < mgr->NumBlocksProgGet(); ++l) {
            uint32_t phys[4];
            mgr->BlockNumTranslate(l, phys);
            maps[k].insert(maps[k].end(), phys, phys + 4);
            for (int d = 0; d < 4; ++d) ASSERT_EQ(phys[d], skiporacle::Place(lists[d], l)) << l;
        }
        ++k;
    }
    // The oracle has already checked every entry; comparing the whole maps also catches two
    // schemes that report different block counts.
    EXPECT_EQ(maps[0], maps[1]);
}

TEST_F(Mapping, MarkerOffsetOfNone) {
    struct Case {
        bool present;
        uint32_t value;
        uint32_t offset;
    };
    for (const Case c : {Case{false, 0, 0}, Case{true, 1, 48}, Case{true, 2, 0}, Case{true, 0, 0}}) {
        // The settings live in the rig and carry over between cases, so the old value has to go
        // before the case without a setting means anything.
        rig.state.settings.erase("Bad Block Marker Offset");
        if (c.present) rig.state.settings["Bad Block Marker Offset"] = c.value;
        // Initialize is left out on purpose of the check: the offset has to be there as soon as
        // the scheme is constructed.
        SchemeHolder mgr(BBMgr_None::Construct(&params));
        EXPECT_EQ(mgr->GetBadBlockMarkOffset(), c.offset) << c.value;
    }
}

TEST_F(Mapping, SlotDefaults) {
    // A scheme that overrides nothing but the three pure slots.
    class Bare : public BadBlockMgr {
    public:
        using BadBlockMgr::BadBlockMgr;
        void BlockNumTranslate(uint32_t l, uint32_t* phys) override { phys[0] = l; }
        uint32_t NumBlocksProgGet() override { return 10; }
        uint32_t NumBlocksReadGet() override { return 10; }
    };
    // The second argument of the builder is the marker offset; the 7 comes back unchanged in the
    // next check.
    SchemeHolder mgr(BBSchemeBuild<Bare>(&params, 7));
    EXPECT_EQ(mgr->GetBadBlockMarkOffset(), 7u);
    EXPECT_EQ(mgr->HasSpecialBBmark(), 0);
    EXPECT_EQ(mgr->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(mgr->GetNumBlocksPreProg(), 0);
    uint32_t phys[4] = {};
    // With no blocks to program beforehand, even index 0 is out of range and gives the same
    // all-ones answer as index 5.
    EXPECT_EQ(mgr->GetPreProgBlock(0, phys), 0xFFFFFFFFu);
    EXPECT_EQ(mgr->GetPreProgBlock(5, phys), 0xFFFFFFFFu);
    EXPECT_EQ(mgr->BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT);
    EXPECT_EQ(mgr->BB_InitialHandleBBMark(), 1);
    int page = 0;
    EXPECT_EQ(mgr->BB_MarkAnalyzePageResult(0, 0, nullptr), 0xFF00);
    EXPECT_EQ(mgr->BB_MarkGetNumPages(0), 0);
    EXPECT_EQ(mgr->BB_TableGetNumPages(), 0);
    EXPECT_EQ(mgr->BB_TableQueryPage(0, page, page), 0);
    EXPECT_EQ(mgr->BB_GetBadBlockInfo(nullptr), 0);
    int counts[4] = {};
    uint32_t* lists[4] = {};
    EXPECT_EQ(mgr->GetBlocksToMarkBad(counts, lists, nullptr, &page), 2);
    EXPECT_EQ(mgr->FillBadBlocksWithZeros(), 0);
    EXPECT_EQ(mgr->EraseBadBlockBeforeFillWithZeros(), 0);
    EXPECT_EQ(mgr->ErrorBitsAllowedPerSector(3), 0xFFFFFFFFu);
    EXPECT_EQ(mgr->TotallyErrorBitsAllowedInBlock(3), 0xFFFFFFFFu);
    EXPECT_EQ(mgr->QueryExpOnChipECCState(3), 0);
    EXPECT_EQ(mgr->NeedBBMStyleErase(), 0);
    EXPECT_EQ(mgr->BBMDisturbBlankCheck(), 0);
    EXPECT_EQ(mgr->ReportBackBadBlock(nullptr), 0);
    EXPECT_EQ(mgr->GetPIValue(nullptr, 0), 0u);
    // Called on the class, with no scheme involved. The two checks are each other's inverse: 1
    // gives 4 and 4 gives 1.
    EXPECT_EQ(BadBlockMgr::SocketNumChange(1), 4u);
    EXPECT_EQ(BadBlockMgr::SocketNumChange(4), 1u);
}

TEST_F(Mapping, InitializeProgramsTheSpareAndTellsTheSpareSetting) {
    struct Case {
        bool present;
        uint32_t value;
        const char* line;
    };
    // A missing setting and a setting of 0 are different cases: the first logs nothing, the second
    // logs "unused". The texts are compared letter by letter, including the spelling in the last
    // row.
    const Case cases[] = {{false, 0, nullptr},
                          {true, 0, "Spare Area settings = unused"},
                          {true, 3, "Spare Area settings = ecc linux"},
                          {true, 5, "Spare Area settings = ecc imx31"},
                          {true, 6, "Spare Area settings = unkonw option"}};
    for (const Case& c : cases) {
        rig.state.evtlog.clear();
        rig.state.settings.erase("Spare area");
        if (c.present) rig.state.settings["Spare area"] = c.value;
        SchemeHolder mgr(BBMgr_Skip::Construct(&params));
        // Before Initialize a page counts only its 2048 main words; afterwards the 64 spare words
        // are added, giving 2112 for programming and reading.
        EXPECT_EQ(mgr->NumWordsProgPerPageGet(0, 0), 2048u);
        mgr->Initialize();
        EXPECT_EQ(mgr->m_program_spare, 1u);
        EXPECT_EQ(mgr->NumWordsProgPerPageGet(0, 0), 2112u);
        EXPECT_EQ(mgr->NumWordsReadPerPageGet(0, 0), 2112u);
        EXPECT_EQ(LM_Phapi::m_BBMgr_p, mgr.get());
        // The whole log is compared, so an additional line fails the case just as a missing one
        // does.
        EXPECT_EQ(rig.state.evtlog, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
}

// ---- page data from the image window -------------------------------------------

namespace {

// 4 image blocks of 4 pages of 8 + 2 bytes: 160 image bytes.
class PageData : public Mapping {
protected:
    PageData() {
        // The record has to be complete before Construct is called. The default of 40 allowed bad
        // blocks may exceed the 16 device blocks here, because None does not subtract it from its
        // counts.
        params = rig.Params(16, 4);
        params.pages_per_block = 4;
        params.page_words = 8;
        params.spare_words = 2;
        mgr.reset(Initialized(BBMgr_None::Construct(&params)));
        // Offsets run to 159 and fit a byte, so the value of each image byte is its own offset.
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
    }

    // A window of image bytes [from, from + len).
    ImagePageInfo Window(uint32_t from, uint32_t len) {
        // Zeroing the structure also clears the high address word, without which the window would
        // not start at `from`. The end pointer is inclusive: Window(40, 40) covers bytes 40 to 79,
        // so `len` must be at least 1.
        ImagePageInfo w{};
        w.beg_data_p = image.data() + from;
        w.end_data_p = image.data() + from + len - 1;
        w.beg_addr = from;
        return w;
    }

    // Offset into the image of the page PageDataGet hands out; -1 on error 40.
    long Page(uint32_t blk, uint32_t page, ImagePageInfo w) {
        uint8_t* data[4] = {};
        // Starts at the opposite of the expected mode, so the check for the common mode passes
        // only if PageDataGet writes it.
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
        const int code = RaisedCode([&] { mgr->PageDataGet(blk, page, mode, data, w); });
        // Has to come before the pointer checks, since a refused page gives no data to compare.
        if (code == 40) return -1;
        EXPECT_EQ(code, -1);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
        for (int d = 1; d < 4; ++d) EXPECT_EQ(data[d], data[0]);
        return data[0] - image.data();
    }

    std::array<uint8_t, 160> image{};
    // Being a member of the derived fixture, the scheme is deleted before the base class's rig
    // goes away, so its destructor still finds the host and platform in place.
    SchemeHolder mgr;
};

}  // namespace

TEST_F(PageData, PagesInsideTheImageAndTheWindow) {
    struct Case {
        uint32_t blk, page, win_from, win_len;
        long expected;  // image offset, -1 = error 40
    };
    // A page's offset is (block * 4 + page) * 10, spare bytes included: block 1 page 2 gives 6 *
    // 10 = 60. The whole page has to lie in the window. Block 3 page 3 takes bytes 150 to 159, so
    // a window of 159 bytes refuses it. Page 4 is accepted as the first page of the next block,
    // but for block 3 that is offset 160, past the image.
    const Case cases[] = {
        {0, 0, 0, 160, 0},
        {1, 2, 0, 160, 60},
        {0, 4, 0, 160, 40},    // page == pages per block: page 0 of the next block
        {1, 0, 40, 40, 40},    // window holding block 1 only
        {1, 3, 40, 40, 70},
        {3, 3, 0, 160, 150},   // the last page ends exactly at the window's end
        {3, 3, 0, 159, -1},    // one byte less of window
        {2, 0, 40, 40, -1},    // after the window
        {0, 3, 40, 40, -1},    // before the window
        {0, 5, 0, 160, -1},    // page beyond pages per block + 1
        {4, 0, 0, 160, -1},    // offset at the image size
        {3, 4, 0, 160, -1},    // page 4 of the last block is past the image
    };
    for (const Case& c : cases)
        EXPECT_EQ(Page(c.blk, c.page, Window(c.win_from, c.win_len)), c.expected)
            << "block " << c.blk << " page " << c.page << " window " << c.win_from << "+" << c.win_len;
}

TEST_F(PageData, BlockBeyondBothCountsIsRefused) {
    // Counts smaller than the image: a block above both is refused even
    // inside the image; equality passes.
    class Short : public BBMgr_None {
    public:
        using BBMgr_None::BBMgr_None;
        uint32_t NumBlocksProgGet() override { return 1; }
        uint32_t NumBlocksReadGet() override { return 2; }
    };
    // The new scheme is built before reset deletes the one from the fixture's constructor, so for
    // a moment both exist.
    mgr.reset(Initialized(BBSchemeBuild<Short>(&params, 0)));
    // Block 2 equals the larger count and passes, at offset 2 * 4 * 10 = 80. Block 3 would start
    // at 120, still inside the 160 bytes, so only the counts can refuse it.
    EXPECT_EQ(Page(2, 0, Window(0, 160)), 80);
    EXPECT_EQ(Page(3, 0, Window(0, 160)), -1);
}

TEST_F(PageData, WindowAddressIsSixtyFourBits) {
    // The same low address word 4 GB further on: not this window.
    ImagePageInfo w = Window(0, 160);
    // Moves the window's start to 2^32, which puts image offset 0 before it. A comparison of the
    // low words alone would accept the page.
    w.beg_addr_hi = 1;
    EXPECT_EQ(Page(0, 0, w), -1);
}

TEST_F(PageData, ReadUsesTheBasePageDataEvenWhenOverridden) {
    class PerSocket : public BBMgr_None {
    public:
        using BBMgr_None::BBMgr_None;
        // Answers null and raises nothing, so either check below would fail if the read path came
        // through here.
        void PageDataGet(uint32_t, uint32_t, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo&) override {
            mode = DATA_MODE_PER_SOCKET;
            for (int d = 0; d < 4; ++d) data[d] = nullptr;
        }
    };
    mgr.reset(Initialized(BBSchemeBuild<PerSocket>(&params, 0)));
    ImagePageInfo w = Window(40, 40);
    uint8_t* p = nullptr;
    mgr->PageDataGetRead(1, 1, p, w);
    // Block 1 page 1 is page 5 of the image, at offset 50, and lies in the window from 40 to 79.
    EXPECT_EQ(p, image.data() + 50);
    EXPECT_EQ(RaisedCode([&] { mgr->PageDataGetRead(0, 0, p, w); }), 40);
}
