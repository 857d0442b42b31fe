// DPS boot-block scheme: boot blocks at the device end, the read count, the
// per-socket boot record pages, the mark list and the refusals.
#include "scheme_skip_rig.h"

namespace {

using skiprig::RaisedBy;

class Dps : public skiprig::SchemeTest {};

uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

TEST_F(Dps, Identity) { skiprig::ExpectIdentity(84, "Skip with DPS", "..\\BBMgr_Skip_DPS"); }

TEST_F(Dps, PlacementAndCounts) {
    BadBlockMgr& m = Build(84);
    EXPECT_EQ(m.NumBlocksProgGet(), 2008u);
    EXPECT_EQ(m.NumBlocksReadGet(), 2004u);
    EXPECT_FALSE(PowerUp({{}, {2046}, {2046, 2047}, {3}}));
    struct Case {
        uint32_t logical;
        std::array<uint32_t, 4> phys;
    };
    const Case cases[] = {
        {2003, {2003, 2003, 2003, 2004}},
        {2004, {2044, 2043, 2042, 2044}},  // boot block 4
        {2006, {2046, 2045, 2044, 2046}},
        {2007, {2047, 2047, 2045, 2047}},  // boot block 1
        {2, {2, 2, 2, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(Map(c.logical), c.phys) << c.logical;

    const uint16_t* list = m.GetSpecialBBmark();
    ASSERT_EQ(m.HasSpecialBBmark(), 1);
    std::vector<uint16_t> expect(56, 0);
    expect[0] = expect[53] = 3;
    expect[54] = 15;
    EXPECT_EQ(std::vector<uint16_t>(list, list + 56), expect);
}

TEST_F(Dps, BootRecordRewrittenPerSocket) {
    Build(84);
    EXPECT_FALSE(PowerUp({{}, {15}, {3, 40}, {}}));
    // Boot block 2 (logical 2006), page 0: record with v = 14, t = 10, 20, 30, 0, ...
    ImagePageInfo& w = Window(2006);
    auto put = [&](uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) window_data[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(52, 14);
    const uint32_t t[16] = {10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40};
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t x = 104 + 48 * k;
        put(x + 16 * (x / 512), t[k]);
    }
    BadBlockMgr::DATA_MODE_E mode{};
    uint8_t* ptr[4] = {};
    mgr->PageDataGet(2006, 0, mode, ptr, w);
    ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    struct Expect {
        uint32_t v, count, t0, t1, t2, t15;
    };
    const Expect e[4] = {{14, 0, 10, 20, 30, 40}, {14, 1, 10, 21, 31, 40}, {15, 2, 11, 21, 31, 39}, {14, 0, 10, 20, 30, 40}};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        const uint8_t* p = ptr[d];
        ASSERT_NE(p, window_data.data());
        EXPECT_EQ(LE32(p + 52), e[d].v);
        EXPECT_EQ(LE32(p + 68), e[d].count);
        EXPECT_EQ(LE32(p + 104), e[d].t0);
        EXPECT_EQ(LE32(p + 152), e[d].t1);
        EXPECT_EQ(LE32(p + 200), e[d].t2);
        EXPECT_EQ(LE32(p + 248), 0u);
        EXPECT_EQ(LE32(p + 840), e[d].t15);
        // Bytes outside the fields and the sector codes are the image's.
        for (uint32_t i : {0u, 51u, 56u, 517u, 521u, 1000u, 2111u}) EXPECT_EQ(p[i], window_data[i]) << i;
    }
    // Page 1 of a boot block and page 0 of an ordinary block: the image page.
    for (auto [blk, page] : {std::array<uint32_t, 2>{2006, 1}, {2003, 0}}) {
        const PageData o = Page(blk, page);
        EXPECT_EQ(o.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_TRUE(IsImagePage(o.ptr[0], page));
        EXPECT_EQ(o.ptr[3], o.ptr[0]);
    }
}

TEST_F(Dps, Refusals) {
    struct Case {
        uint8_t width;
        uint32_t page_words, spare_words, image;
        std::string message;
    };
    const Case cases[] = {
        {16, 1024, 32, 2048, "device data width specified niether 16 nor 8!?"},
        {8, 512, 16, 2048, "The boot record needs pages of 2048 + 64 bytes (page is 512 + 16 bytes)"},
        {8, 2048, 64, 3, "An image of 3 blocks cannot hold the 4 boot blocks"},
    };
    for (const Case& c : cases) {
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(2048, c.image, 40);
        p.data_width = c.width;
        p.page_words = c.page_words;
        p.spare_words = c.spare_words;
        const skiprig::Raised r = RaisedBy([&] { Build(84, p); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.file, "..\\BBMgr_Skip_DPS");
    }
    EXPECT_EQ(RaisedBy([&] { Build(84, rig.Params(2048, 4, 40)); }).code, -1);
    for (uint64_t nth : {1u, 3u}) {  // the mark list, a page buffer
        fail_alloc_at = allocs + nth;
        const skiprig::Raised r = RaisedBy([&] { Build(84); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, nth == 1 ? "HostMemoryAlloc of 112 bytes failed" : "Allocation of DPS Failed.");
    }
}

}  // namespace
