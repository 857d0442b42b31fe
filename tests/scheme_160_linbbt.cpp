// Multi-Partition w NFC an BBT (ID 160): the Linux-style table page (known
// answer, block pairs, x16 signature), the blocks that carry it, the
// too-many-bad-blocks socket check, translation and page errors, and the
// geometry it refuses.
#include <cstring>

#include "partition_qmp_rig.h"
#include "schemes/partition/TwoBitBBTPage.h"

using namespace qmprig;
using skiprig::RaisedBy;

namespace {

// The constructor's default action accepts block usage calls and drops them, so these tests can
// look at table pages, mappings and errors alone.
class LinBbt : public QmpTest {
protected:
    LinBbt() {
        using ::testing::_;
        using ::testing::Return;
        ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault(Return());
    }

    // The partitions are set before the scheme is built. A refusal raised during the build
    // therefore comes out of Make itself, which RefusesWhatItCannotWrite relies on.
    BadBlockMgr& Make(const std::vector<Part>& parts, BadBlockMgr::BB_SCHEME_PARAMS p) {
        Parts(parts);
        return Build(160, p);
    }
    BadBlockMgr& Make(const std::vector<Part>& parts = kThree) { return Make(parts, rig.Params()); }

    // Copies DUT d's version of page 0 out of the scheme's buffer, so a table fetched earlier can
    // still be compared after further Page calls. A null pointer gives an empty vector. The mode
    // check is an EXPECT because ASSERT macros need a function that returns void.
    std::vector<uint8_t> Table(uint32_t blk, uint32_t d) {
        const PageData pd = Page(blk, 0);
        EXPECT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        if (!pd.ptr[d]) return {};
        return std::vector<uint8_t>(pd.ptr[d], pd.ptr[d] + skiprig::kPageBytes);
    }

    // Each entry is first block, last block and number of blocks used. The last partition uses
    // 1900 to 1999 but reaches to 2047, and TableOnPageZeroFromTheLastUsedPartition expects tables
    // up to that end.
    static inline const std::vector<Part> kThree = {{0, 199, 150}, {200, 1899, 1500}, {1900, 2047, 100}};
};

// Spare bytes of sector 0 when no block is bad: seven signature bytes at page offsets 512 to 518,
// then nine parity bytes at 519 to 527.
const std::vector<uint8_t> kCleanSpare = {'B',  'b',  't',  '0',  0x01, 0xFF, 0xFF, 0xC8,
                                          0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};

// The range at to at + n must lie inside the page; nothing here checks it.
std::vector<uint8_t> Bytes(const std::vector<uint8_t>& page, uint32_t at, uint32_t n) {
    return std::vector<uint8_t>(page.begin() + at, page.begin() + at + n);
}

}  // namespace

// The table holds two bits per block, four blocks to a byte with the lowest block in the low bits,
// and a bad block clears its pair. 2048 blocks take 2048 / 4 = 512 bytes, exactly sector 0.
TEST_F(LinBbt, TablePagesPerSocket) {
    Make();
    ASSERT_FALSE(PowerUp({{}, {1, 2, 3}, {0}, {2047}}));
    const std::vector<uint8_t> clean = Table(1900, 0);
    EXPECT_EQ(Bytes(clean, 0, 512), std::vector<uint8_t>(512, 0xFF));
    EXPECT_EQ(Bytes(clean, 512, 16), kCleanSpare);
    EXPECT_EQ(Bytes(clean, 528, 2112 - 528), std::vector<uint8_t>(2112 - 528, 0xFF)) << "sectors 1-3 stay erased";
    struct Case {
        uint32_t d, at;
        uint8_t value;
    };
    // Blocks 1, 2 and 3 clear bits 2 to 7 of byte 0, leaving 0x03. Block 0 clears bits 0 and 1,
    // leaving 0xFC. Block 2047 is pair 3 of byte 2047 / 4 = 511, leaving 0x3F.
    for (const Case& c : {Case{1, 0, 0x03}, Case{2, 0, 0xFC}, Case{3, 511, 0x3F}}) {
        SCOPED_TRACE(c.d);
        const std::vector<uint8_t> t = Table(1900, c.d);
        EXPECT_EQ(t[c.at], c.value);
        std::vector<uint8_t> want(512, 0xFF);
        want[c.at] = c.value;
        EXPECT_EQ(Bytes(t, 0, 512), want);
        EXPECT_EQ(Bytes(t, 512, 7), Bytes(clean, 512, 7));
        uint8_t parity[9];
        RsGf512::SectorParity(t.data(), parity);
        EXPECT_EQ(Bytes(t, 519, 9), std::vector<uint8_t>(parity, parity + 9));
        // The parity has to follow the table: a constant copied from the clean page would fail
        // here.
        EXPECT_NE(Bytes(t, 519, 9), Bytes(clean, 519, 9));
    }
}

TEST_F(LinBbt, TableOnPageZeroFromTheLastUsedPartition) {
    Make();
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    for (uint32_t blk : {1900u, 1999u, 2047u}) EXPECT_EQ(Page(blk, 0).mode, BadBlockMgr::DATA_MODE_PER_SOCKET) << blk;
    for (auto [blk, pg] : {std::pair{1900u, 1u}, {1900u, 63u}, {1899u, 0u}, {0u, 0u}, {200u, 0u}}) {
        SCOPED_TRACE(testing::Message() << blk << " " << pg);
        const PageData pd = Page(blk, pg);
        EXPECT_EQ(pd.mode, BadBlockMgr::DATA_MODE_COMMON);
        for (uint8_t* p : pd.ptr) EXPECT_TRUE(IsImagePage(p, pg));
    }
    // One used partition: no table. (A last partition starting with the first
    // would overlap it, which the table check refuses.)
    Make({{0, 2047, 2000}});
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    for (uint32_t blk : {5u, 1000u, 2047u}) EXPECT_EQ(Page(blk, 0).mode, BadBlockMgr::DATA_MODE_COMMON) << blk;
}

TEST_F(LinBbt, SixteenBitSignatureExchangesItsBytes) {
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    // 1024 + 32 words of 16 bits are again 2112 bytes, so the byte offsets match the x8 page.
    p.page_words = 1024;
    p.spare_words = 32;
    p.data_width = 16;
    Make(kThree, p);
    ASSERT_FALSE(PowerUp({{1}, {}, {}, {}}));
    const std::vector<uint8_t> t = Table(1900, 0);
    EXPECT_EQ(Bytes(t, 512, 7), (std::vector<uint8_t>{'b', 'B', '0', 't', 0xFF, 0x01, 0xFF}));
    // Block 1 clears bits 2 and 3 of byte 0, giving 0xF3. Finding it at t[0], not t[1], shows that
    // the table bytes are not exchanged as the signature is.
    EXPECT_EQ(t[0], 0xF3);
    EXPECT_EQ(mgr->HasSpecialBBmark(), 1);
    EXPECT_EQ(Marks(), (std::vector<uint16_t>{1, 0, 0, 0, 0, 1, 15}));
}

TEST_F(LinBbt, NfcMarkListAndZeroFill) {
    Make();
    std::vector<uint16_t> want(55, SPBM_SKIP);
    want[0] = want[53] = SPBM_LOW_BYTE_ANY;
    want[54] = SPBM_END;
    EXPECT_EQ(mgr->HasSpecialBBmark(), 1);
    EXPECT_EQ(Marks(), want);
    EXPECT_EQ(mgr->FillBadBlocksWithZeros(), 1);
}

TEST_F(LinBbt, TooManyBadBlocksFailOnlyThatSocket) {
    Make(kThree, rig.Params(2048, 2048, 3));
    // DUT 2 (socket 2) lists one block more than the maximum.
    bbrig::BBMgrRig::ReportLists(*mgr.get(), {{}, {7}, {1, 2, 3, 4, 5}, {}});
    // Drops lines logged earlier, so the exact comparison below sees what the check itself logs.
    rig.state.evtlog.clear();
    EXPECT_FALSE(mgr->BadBlocksReadNotify());
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"To many bad blocks on Skt2, need:5 blocks"}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x4}));
    EXPECT_EQ(Bytes(Table(1900, 0), 512, 16), kCleanSpare);
    // DUT 1 keeps its table and mapping: block 7 is pair 3 of byte 1, so 0xFF becomes 0x3F, and
    // logical 7 moves on to block 8.
    EXPECT_EQ(Table(1900, 1)[1], 0x3F);
    EXPECT_EQ(Map(7)[1], 8u);
}

TEST_F(LinBbt, TranslationAndPageErrors) {
    Make({{0, 199, 150}, {1900, 2047, 100}});
    ASSERT_FALSE(PowerUp({{3}, {}, {}, {}}));
    EXPECT_EQ(Map(3), (std::array<uint32_t, 4>{4, 3, 3, 3}));
    // Block 500 falls in the gap between the partitions, 200 to 1899.
    EXPECT_EQ(RaisedBy([&] { Map(500); }).code, 40);
    // Blocks without a device block raise 40 on an active DUT.
    EXPECT_EQ(RaisedBy([&] { Map(2048); }).code, 40);
    SetActive(0);
    EXPECT_EQ(Map(2048), (std::array<uint32_t, 4>{kNone, kNone, kNone, kNone}));
    // All four DUTs are made active again before the page errors are tried.
    SetActive(0xF);
    EXPECT_EQ(RaisedBy([&] { Page(2048, 0); }).code, 40);
    EXPECT_EQ(RaisedBy([&] { Page(5, 64); }).code, 40);
}

TEST_F(LinBbt, RefusesWhatItCannotWrite) {
    struct Case {
        const char* name;
        BadBlockMgr::BB_SCHEME_PARAMS p;
        const char* message;
    };
    // At four blocks per byte, 4096 blocks need 1024 bytes and would run over the signature at
    // offset 512.
    BadBlockMgr::BB_SCHEME_PARAMS big = rig.Params(4096, 4096);
    BadBlockMgr::BB_SCHEME_PARAMS wide = rig.Params();
    wide.data_width = 32;
    const Case cases[] = {
        {"table into the signature", big, "A table of 4096 blocks does not fit below the signature of a 2112-byte page"},
        {"bus width", wide, "device data width specified niether 16 nor 8!?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A single partition gets no table page, yet the geometry is refused all the same.
        const skiprig::Raised r = RaisedBy([&] { Make({{0, 9, 5}}, c.p); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, c.message);
    }
}
