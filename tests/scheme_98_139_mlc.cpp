// MLC page-skipping schemes: fixed page sets of image block 0 (98, 138, 176,
// 186) and erased pages under PROGRAM (139).
#include "scheme_variant_rig.h"

using namespace skip2test;
using ::testing::_;

namespace {
// Fixture for schemes that leave out pages by handing the sockets a null data pointer instead of
// image data.
class Mlc : public SchemeTest {
protected:
    // Sets the operation the host reports. A later call overrides the earlier one, so a test can
    // switch operations without rebuilding the scheme.
    void Operation(AlgorithmTypes::DEV_OP_E op) {
        ON_CALL(rig.host, CurrentOperationGet(_)).WillByDefault([op](AlgorithmTypes::DEV_OP_E* o) { *o = op; });
    }
};
}  // namespace

TEST_F(Mlc, FixedPageSetsOfImageBlock0) {
    struct Case {
        int id;
        std::vector<uint32_t> null_pages;
    } cases[] = {
        {98, {2, 3, 4, 5}},
        {138, {4, 5, 6, 7, 8, 9}},
        {176, {4, 5, 6, 7, 8, 9}},
        {186, {4, 5, 6, 7, 8, 9}},
    };
    ImageWindow w(0, 2);
    for (const auto& c : cases) {
        Build(c.id);
        EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);
        for (uint32_t page = 0; page < 64; ++page) {
            // A page in the set must give null on all four sockets, and every other page the
            // image's own buffer, in the common data mode either way.
            const bool null = std::find(c.null_pages.begin(), c.null_pages.end(), page) != c.null_pages.end();
            const PageAnswer a = Page(0, page, w);
            EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
            for (int d = 0; d < 4; ++d)
                EXPECT_EQ(a.data[d], null ? nullptr : w.Page(0, page)) << c.id << " page " << page;
            // Block 1 and reads are never left out.
            EXPECT_EQ(Page(1, page, w).data[0], w.Page(1, page)) << c.id;
            uint8_t* r = nullptr;
            // Reading hands out a buffer even for the pages left out above.
            mgr->PageDataGetRead(0, page, r, w.info);
            EXPECT_EQ(r, w.Page(0, page)) << c.id;
        }
        // Image block 0 wherever the chip holds it.
        bbrig::BBMgrRig::ReportLists(*mgr.get(), {{0}, {}, {}, {}});
        // Bad block 0 puts image block 0 at chip block 1 on socket 0. The page set must follow the
        // image block, not the chip position.
        EXPECT_EQ(Map(0)[0], 1u);
        EXPECT_EQ(Page(0, c.null_pages[0], w).data[0], nullptr);
    }
}

TEST_F(Mlc, Mlc3SkipsErasedPagesOnlyUnderProgram) {
    Build(139);
    ImageWindow w(0, 3);
    // 2112 bytes are the 2048 data bytes plus 64 spare bytes, so the page is erased throughout.
    std::fill_n(w.Page(2, 7), 2112, 0xFF);
    std::fill_n(w.Page(2, 8), 2112, 0xFF);
    // A single cleared bit at the very end keeps page 8 from counting as erased, which shows the
    // spare is examined to its last byte.
    w.Page(2, 8)[2111] = 0xFE;  // last spare byte
    Operation(AlgorithmTypes::PROGRAM);
    PageAnswer a = Page(2, 7, w);
    EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(a.data[d], nullptr);
    EXPECT_NE(rig.Debug().find("Page Skip on Blk = 2, Page = 7\n"), std::string::npos);
    EXPECT_EQ(Page(2, 8, w).data[0], w.Page(2, 8));
    EXPECT_EQ(Page(0, 4, w).data[0], w.Page(0, 4));  // no fixed set
    for (auto op : {AlgorithmTypes::VERIFY, AlgorithmTypes::READ_VERIFY, AlgorithmTypes::BLANKCHECK}) {
        // The same erased page must be delivered again once the operation is no longer PROGRAM.
        Operation(op);
        EXPECT_EQ(Page(2, 7, w).data[3], w.Page(2, 7)) << op;
    }
}
