// HCC EFFS table scheme: the table page of the last page of block 0 per
// socket, rebuilt at every check, the pages around it, and the refusals.
#include "SkipSchemePages.h"
#include "scheme_skip_rig.h"

namespace {

using skiprig::RaisedBy;

class Hcc : public skiprig::SchemeTest {};

// The top byte is widened before the shift, since a value of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

TEST_F(Hcc, Identity) { skiprig::ExpectIdentity(166, "Skip HCC EFFS", "..\\BBMgr_Skip_HCC_EFFS"); }

// Checks the page field by field: signature at 0, CRC at 4, block count and list from 8, XOR check
// word at 2052 and a second signature at 2056, with 0xFF in between.
TEST_F(Hcc, TablePagePerSocket) {
    BadBlockMgr& m = Build(166);
    EXPECT_EQ(m.NumBlocksProgGet(), 2008u);
    SetActive(0x7);  // DUT 3 inactive: it still gets a page
    EXPECT_FALSE(PowerUp({{}, {17, 2047}, {}, {}}));
    EXPECT_EQ(Map(17)[1], 18u);

    const PageData d = Page(0, 63);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (int dut = 0; dut < 4; ++dut) {
        SCOPED_TRACE(dut);
        const uint8_t* p = d.ptr[dut];
        // The count and the block numbers are 16-bit, low byte first: 2 blocks, then 17 as 11 00
        // and 2047 as FF 07. The other DUTs have just a zero count.
        const std::vector<uint8_t> head = dut == 1 ? std::vector<uint8_t>{2, 0, 0x11, 0, 0xFF, 0x07}
                                                   : std::vector<uint8_t>{0, 0};
        EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0x42, 0x23, 0x1A, 0xBB}));
        EXPECT_EQ(std::vector<uint8_t>(p + 8, p + 8 + head.size()), head);
        for (size_t i = 8 + head.size(); i < 2052; ++i) ASSERT_EQ(p[i], 0xFF) << i;
        // The CRC covers bytes 8 to 2047, that is 2040 bytes of count, list and filler. It leaves
        // out its own field, so it can be recomputed from this copy.
        std::vector<uint8_t> area(2040, 0xFF);
        std::copy(head.begin(), head.end(), area.begin());
        EXPECT_EQ(LE32(p + 4), skippages::HccCrc(area.data(), 2040));
        uint32_t xw = 0;  // bit number high, its complement low
        for (uint32_t k = 0; k < 8 * 2048; ++k)
            if (p[k / 8] >> (k % 8) & 1u) xw ^= (k << 16) | (0xFFFFu - k);
        EXPECT_EQ(LE32(p + 2052), xw);
        EXPECT_EQ(std::vector<uint8_t>(p + 2056, p + 2060), (std::vector<uint8_t>{0x53, 0x74, 0x98, 0x78}));
        for (size_t i = 2060; i < 2112; ++i) ASSERT_EQ(p[i], 0xFF) << i;
    }
    const PageData o = Page(0, 62);
    EXPECT_EQ(o.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_TRUE(IsImagePage(o.ptr[0], 62));
    // Reading gets the image for the very page that programming replaces with the table.
    uint8_t* read = nullptr;
    mgr->PageDataGetRead(0, 63, read, Window(0));
    EXPECT_TRUE(IsImagePage(read, 63));

    // The next check rebuilds the pages from the new lists.
    EXPECT_FALSE(PowerUp({{}, {}, {}, {}}));
    // Byte 8 is the low byte of DUT 1's count, which was 2 after the first check.
    EXPECT_EQ(Page(0, 63).ptr[1][8], 0);
}

TEST_F(Hcc, GeometryAndAllocationRefused) {
    struct Case {
        uint32_t page_words, spare_words, max;
        bool refused;
    };
    // The layout ends at byte 2060, so 2048 + 12 just fits and 2048 + 11 is one byte short. The
    // second case has ample spare and is refused for its maximum of 1019 alone.
    const Case cases[] = {
        {2048, 12, 1018, false}, {2048, 64, 1019, true}, {2048, 11, 40, true}, {512, 16, 40, true},
    };
    for (const Case& c : cases) {
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(2048, 2048, c.max);
        p.page_words = c.page_words;
        p.spare_words = c.spare_words;
        const skiprig::Raised r = RaisedBy([&] { Build(166, p); });
        EXPECT_EQ(r.code, c.refused ? 553 : -1) << r.message;
        if (c.refused) {
            EXPECT_EQ(r.file, "..\\BBMgr_Skip_HCC_EFFS");
        }
    }
    // The target is relative to the running count because the builds above have already allocated.
    // The failing request is one whole page, 2048 + 64 bytes.
    fail_alloc_at = allocs + 4;
    EXPECT_EQ(RaisedBy([&] { Build(166); }).message, "HostMemoryAlloc of 2112 bytes failed");
}

}  // namespace
