// Multiple Partition Uboot (ID 184): the table pages of the last two blocks
// (known answers, bad-block pairs, sector placement), their translation and
// program-list entries, the table-area socket check and the page check of
// the power-up detection.
#include <algorithm>
#include <cstring>

#include "partition_qmp_rig.h"
#include "schemes/partition/TwoBitBBTPage.h"

using namespace qmprig;
using skiprig::RaisedBy;

namespace {

// One sector as it lies in the page: 512 data bytes, then 16 spare bytes. Four of them fill the
// 2112-byte page, so sector s starts at 528 * s and its spare at 528 * s + 512.
constexpr uint32_t kSector = 528;

class Uboot : public QmpTest {
protected:
    Uboot() {
        using ::testing::_;
        using ::testing::Invoke;
        // Keeps only the blocks switched on, in call order; a block switched off leaves no entry.
        // The in-place test relies on that order when it compares the tail of usage.
        ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault(Invoke([this](int, uint32_t b, int on) {
            if (on) usage.push_back(b);
        }));
        // Answers 1 to a socket failure, and with that answer PowerUp still returns false after
        // two sockets have failed. The tests therefore check the recorded calls and not just
        // PowerUp's result.
        ON_CALL(rig.host, SocketFail(_, _, _, _))
            .WillByDefault(Invoke([this](AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t addr, uint16_t data) {
                fails.push_back({op, mask, addr, data});
                return 1;
            }));
    }

    // The third number of each partition is its count of data blocks: 90 and 1800, which the usage
    // test adds up to 1890.
    BadBlockMgr& Make(BadBlockMgr::BB_SCHEME_PARAMS p) {
        Parts({{0, 99, 90}, {100, 2000, 1800}});
        return Build(184, p);
    }
    BadBlockMgr& Make() { return Make(rig.Params()); }

    // Checks the page mode without stopping the test, then copies DUT d's bytes out, so the result
    // does not depend on what later calls do with the page buffer.
    std::vector<uint8_t> PageOf(uint32_t blk, uint32_t pg, uint32_t d, BadBlockMgr::DATA_MODE_E want_mode) {
        const PageData pd = Page(blk, pg);
        EXPECT_EQ(pd.mode, want_mode);
        return std::vector<uint8_t>(pd.ptr[d], pd.ptr[d] + skiprig::kPageBytes);
    }

    struct Fail {
        AlgorithmTypes::DEV_OP_E op;
        uint8_t mask;
        uint32_t addr;
        uint16_t data;
        bool operator==(const Fail&) const = default;
    };
    std::vector<Fail> fails;
};

// Has no bounds check: at + n must not exceed the page size.
std::vector<uint8_t> Bytes(const std::vector<uint8_t>& page, uint32_t at, uint32_t n) {
    return std::vector<uint8_t>(page.begin() + at, page.begin() + at + n);
}

}  // namespace

TEST_F(Uboot, CleanSocketTablePagesMatchTheKnownAnswers) {
    Make();
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    struct Case {
        uint32_t block;
        std::vector<uint8_t> spare0;
    };
    // The data is all FF in both blocks, so the parity at the end of the spare differs only
    // because the four mark bytes differ: "Bbt0" in block 2047, "1tbB" in block 2046.
    const Case cases[] = {
        {2047, {'B', 'b', 't', '0', 0x00, 0xFF, 0xFF, 0xED, 0x5F, 0x9F, 0x42, 0xA8, 0xC2, 0xB8, 0x94, 0x41}},
        {2046, {'1', 't', 'b', 'B', 0x00, 0xFF, 0xFF, 0xED, 0x08, 0xB5, 0x28, 0x6D, 0x81, 0x31, 0xB8, 0x9F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        for (uint32_t d = 0; d < 4; ++d) {
            const std::vector<uint8_t> p = PageOf(c.block, 0, d, BadBlockMgr::DATA_MODE_PER_SOCKET);
            // 2048 blocks at two bits each take 512 bytes, exactly the data of sector 0. Sectors 1
            // to 3 therefore stay erased, spare included.
            for (uint32_t s = 0; s < 4; ++s) {
                EXPECT_EQ(Bytes(p, kSector * s, 512), std::vector<uint8_t>(512, 0xFF)) << "sector " << s;
                EXPECT_EQ(Bytes(p, kSector * s + 512, 16), s == 0 ? c.spare0 : std::vector<uint8_t>(16, 0xFF))
                    << "sector " << s;
            }
        }
    }
}

TEST_F(Uboot, TableBytesCarryEachSocketsBadBlocks) {
    // 4096 blocks: a table of 1024 bytes that runs into sector 1.
    Make(rig.Params(4096, 4096));
    ASSERT_FALSE(PowerUp({{1, 2, 3}, {0, 600}, {}, {2100, 2103}}));
    std::vector<uint8_t> p[4];
    for (uint32_t d = 0; d < 4; ++d) p[d] = PageOf(4095, 0, d, BadBlockMgr::DATA_MODE_PER_SOCKET);
    // Four blocks share a byte, the lowest block in the lowest two bits, and a bad block clears
    // its pair. Blocks 1, 2 and 3 bad leave only block 0's bits: 0x03. Block 0 bad gives 0xFC, and
    // block 600 is the lowest pair of byte 600 / 4 = 150.
    EXPECT_EQ(p[0][0], 0x03);
    EXPECT_EQ(p[1][0], 0xFC);
    EXPECT_EQ(p[1][150], 0xFC);
    // Table byte 525 lies past sector 0's spare.
    EXPECT_EQ(p[3][525 + 16], 0x3C);
    // Nothing else in the sectors' data.
    for (uint32_t d = 0; d < 4; ++d) {
        // Counts changed data bytes and leaves the spares out. DUT 0 has three bad blocks but one
        // changed byte, because they share it.
        size_t cleared = 0;
        for (uint32_t s = 0; s < 4; ++s)
            cleared += std::count_if(p[d].begin() + kSector * s, p[d].begin() + kSector * s + 512,
                                     [](uint8_t b) { return b != 0xFF; });
        EXPECT_EQ(cleared, (std::vector<size_t>{1, 2, 0, 1})[d]) << d;
    }
    // Each coded sector passes its own parity.
    for (uint32_t s = 0; s < 4; ++s) {
        // The nine parity bytes begin at spare byte 7, offset 519 of the sector, and run to its
        // end at 527.
        uint8_t parity[9];
        RsGf512::SectorParity(p[3].data() + kSector * s, parity);
        EXPECT_EQ(std::vector<uint8_t>(parity, parity + 9), Bytes(p[3], kSector * s + 519, 9)) << s;
    }
}

TEST_F(Uboot, TableBlocksAreWrittenInPlace) {
    Make();
    ASSERT_FALSE(PowerUp({{2046}, {5}, {}, {}}));
    // The data blocks, then each table block with a commit of its own.
    EXPECT_EQ(usage.size(), 90u + 1800u + 4u);
    EXPECT_EQ(std::vector<int64_t>(usage.end() - 4, usage.end()), (std::vector<int64_t>{2046, kCommit, 2047, kCommit}));
    // DUT 0 has block 2046 bad, yet the table block still maps to itself there. Table blocks do
    // not take part in the skipping that moves block 5 to 6 on DUT 1.
    EXPECT_EQ(Map(2046), (std::array<uint32_t, 4>{2046, 2046, 2046, 2046}));
    EXPECT_EQ(Map(2047), (std::array<uint32_t, 4>{2047, 2047, 2047, 2047}));
    EXPECT_EQ(Map(5), (std::array<uint32_t, 4>{5, 6, 5, 5}));
    // Block 2045 lies in neither partition and is no table block, so it has no place on any DUT.
    EXPECT_EQ(Map(2045), (std::array<uint32_t, 4>{kNone, kNone, kNone, kNone}));
    // Pages after page 0 are erased pages; the other blocks are the image's.
    for (uint32_t pg : {1u, 63u}) EXPECT_EQ(PageOf(2047, pg, 2, BadBlockMgr::DATA_MODE_COMMON), std::vector<uint8_t>(skiprig::kPageBytes, 0xFF));
    const PageData img = Page(2045, 0);
    EXPECT_TRUE(IsImagePage(img.ptr[0], 0));
    // Both values are one past the end: blocks run to 2047 and pages to 63.
    EXPECT_EQ(RaisedBy([&] { Page(2048, 0); }).code, 40);
    EXPECT_EQ(RaisedBy([&] { Page(2047, 64); }).code, 40);
}

TEST_F(Uboot, BadBlockInTheTableAreaFailsThatSocketOnly) {
    Make();
    // Block 2043 is just below the checked area and passes, while 2044 fails. DUT 1 has two bad
    // blocks in the area but is reported once, for the lower one.
    EXPECT_FALSE(PowerUp({{2043}, {2044, 2047}, {}, {2047}}));
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Device failed due to bad block in table area: skt:1 blkNum:2044",
                                                          "Device failed due to bad block in table area: skt:3 blkNum:2047"}));
    EXPECT_EQ(fails, (std::vector<Fail>{{AlgorithmTypes::POWERUP, 0x2, 0, 0}, {AlgorithmTypes::POWERUP, 0x8, 0, 0}}));
}

TEST_F(Uboot, PageCheckMarksBlocksBadOnlyWhenAllThreeColumnsMismatch) {
    BadBlockMgr& m = Make();
    EXPECT_EQ(m.BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
    EXPECT_EQ(m.BB_MarkGetNumPages(7), 1);
    EXPECT_EQ(m.BB_InitialHandleBBMark(), 1);
    std::vector<uint16_t> values(2112, 0), masks(2112, 0);
    // Starts at -1 so that the check for page 0 proves the query wrote it.
    int page = -1;
    EXPECT_EQ(m.BB_MarkQueryPage(0, 7, page, values.data(), masks.data()), 1);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(values, std::vector<uint16_t>(2112, 0x00FF));
    std::vector<uint16_t> want_masks(2112, 0x00FF);
    // The mask is 0 at just the three columns whose results decide about a block below.
    want_masks[512] = want_masks[517] = want_masks[2048] = 0;
    EXPECT_EQ(masks, want_masks);

    struct Case {
        int block;
        uint16_t at512, at517, at2048;
    };
    // A set bit is a mismatch on that DUT, and a DUT's block is bad only if its bit is set at all
    // three columns. Block 7 gives 0x3 & 0x1 & 0x7 = 0x1; block 8 gives 0xF & 0x0 & 0xF = 0.
    const Case cases[] = {
        {7, 0x3, 0x1, 0x7},   // DUT 0 mismatches at all three
        {8, 0xF, 0x0, 0xF},   // column 517 reads erased: not bad
        {9, 0xC, 0xC, 0xC},
    };
    for (const Case& c : cases) {
        // The other columns report a mismatch on all four DUTs. Block 8 still comes out good,
        // which shows that they do not count.
        std::vector<uint16_t> result(2112, 0xF);
        result[512] = c.at512;
        result[517] = c.at517;
        result[2048] = c.at2048;
        EXPECT_EQ(m.BB_MarkAnalyzePageResult(0, c.block, result.data()), 0);
    }
    // Filled with 0xEE so that a block the call leaves unwritten shows up. The result holds one
    // byte per block with one bit per DUT.
    std::vector<uint8_t> info(2048, 0xEE);
    EXPECT_EQ(m.BB_GetBadBlockInfo(info.data()), 1);
    std::vector<uint8_t> want(2048, 0);
    want[7] = 0x1;
    want[9] = 0xC;
    EXPECT_EQ(info, want);
    // Starting the mark check again drops the marks collected so far.
    m.BB_InitialHandleBBMark();
    m.BB_GetBadBlockInfo(info.data());
    EXPECT_EQ(info, std::vector<uint8_t>(2048, 0));
}

TEST_F(Uboot, RefusesTablesAndPagesItCannotWrite) {
    struct Case {
        const char* name;
        uint32_t dev_blocks, page_words, spare_words;
        const char* message;
    };
    // 16384 blocks at two bits each need 4096 bytes, twice the page's 2048 data bytes. The 512 +
    // 16 page has the right spare per sector but too few words; 2048 + 128 would give 32 spare
    // bytes per sector.
    const Case cases[] = {
        {"table over one page", 16384, 2048, 64, "Bad block manager does not support creating tables larger than 1 page."},
        {"small pages", 2048, 512, 16,
         "Pages of 512 + 16 bytes are not supported: the table needs 512-byte sectors with 16 spare bytes each and "
         "more than 2048 bus words per page"},
        {"other spare size", 2048, 2048, 128,
         "Pages of 2048 + 128 bytes are not supported: the table needs 512-byte sectors with 16 spare bytes each and "
         "more than 2048 bus words per page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(c.dev_blocks, c.dev_blocks);
        p.page_words = c.page_words;
        p.spare_words = c.spare_words;
        // The refusal comes while the scheme is built, before any power-up.
        const skiprig::Raised r = RaisedBy([&] { Make(p); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, c.message);
    }
}
