// ID 11: the image block for block below the reserve, replacements counted
// up from N - K past listed blocks, and each socket's remap pairs in block 0,
// page 0 behind the image's first 8 bytes.
#include <gmock/gmock.h>

#include "scheme_variant_rig.h"

using namespace skip2test;
using ::testing::Return;

namespace {

using Bytes = std::vector<uint8_t>;

// The image page's first 8 bytes, FF after them.
Bytes KeptThenFF(const Bytes& image) {
    Bytes p(2112, 0xFF);
    std::copy_n(image.begin(), 8, p.begin());
    return p;
}

class Scheme11 : public SchemeTest {
protected:
    // Block 0, page 0 as DUT d gets it, with the image page alongside.
    Bytes Page0(int d, Bytes* image = nullptr) {
        ImageWindow w(0, 1);
        auto a = Page(0, 0, w);
        EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        if (image) *image = Bytes(w.Page(0, 0), w.Page(0, 0) + 2112);
        return Bytes(a.data[d], a.data[d] + 2112);
    }
};

TEST_F(Scheme11, LayoutAndLimits) {
    rig.state.image_size = "271417344";  // 2008 blocks
    Build(11);
    EXPECT_EQ(LogAfterSelection(),
              (std::vector<std::string>{"No image page get.\n", "m_usRBAStartNo=2008, m_usRBABlkAmount=40",
                                        "m_usUBAStartNo=0", "Max user data size = 271417344 bytes"}));
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 2008u);
    EXPECT_EQ(Build(11, rig.Params(2048, 100))->NumBlocksProgGet(), 100u);

    // No bad block: the image's first 8 bytes, FF elsewhere; other pages are the image's.
    ASSERT_FALSE(PowerUp({}));
    Bytes image;
    const Bytes p = Page0(2, &image);
    EXPECT_EQ(p, KeptThenFF(image));
    ImageWindow w(0, 1);
    EXPECT_EQ(Page(0, 1, w).mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(Map(7), (Phys{7, 7, 7, 7}));

    rig.state.image_size = "271417345";
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(11); }), 41);
    rig.state.image_size = "0";
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(11, rig.Params(2048, 2049)); }, &msg), 553);
    EXPECT_EQ(msg, "Image blks exceed device blks");
}

TEST_F(Scheme11, RemapPageInBothByteOrders) {
    struct Case {
        uint8_t width;
        uint32_t sys8;
        Bytes pairs;  // from byte 8
    };
    const Case cases[] = {
        {8, 0, {0x05, 0x00, 0xD8, 0x07, 0xDA, 0x07, 0xD9, 0x07, 0xDB, 0x07, 0xDC, 0x07}},
        {16, 0, {0x00, 0x05, 0x07, 0xD8, 0x07, 0xDA, 0x07, 0xD9, 0x07, 0xDB, 0x07, 0xDC}},
        {16, 1, {0x05, 0x00, 0xD8, 0x07, 0xDA, 0x07, 0xD9, 0x07, 0xDB, 0x07, 0xDC, 0x07}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.width} * 10 + static_cast<int>(c.sys8));
        ON_CALL(rig.host, SysValueGet(8)).WillByDefault(Return(c.sys8));
        auto params = rig.Params();
        params.data_width = c.width;
        if (c.width == 16) params.page_words = 1024, params.spare_words = 32;
        Build(11, params);
        ASSERT_FALSE(PowerUp({{}, {5, 2010, 2011}, {}, {}}));
        EXPECT_TRUE(rig.state.failed_masks.empty());
        Bytes image;
        const Bytes p = Page0(1, &image);
        EXPECT_EQ(Bytes(p.begin(), p.begin() + 8), Bytes(image.begin(), image.begin() + 8));
        EXPECT_EQ(Bytes(p.begin() + 8, p.begin() + 20), c.pairs);
        EXPECT_EQ(Bytes(p.begin() + 20, p.end()), Bytes(2092, 0xFF));
        EXPECT_EQ(Page0(0), KeptThenFF(image));
        EXPECT_EQ(Map(5), (Phys{5, 2008, 5, 5}));
        EXPECT_EQ(Map(6), (Phys{6, 6, 6, 6}));
    }
}

TEST_F(Scheme11, SocketFailures) {
    struct Case {
        uint32_t max_bad;
        std::vector<uint32_t> bad;
        std::vector<std::string> lines;
        std::vector<uint8_t> masks;
    };
    std::vector<uint32_t> over;  // 527 blocks: one more than the page's 526 pairs
    for (uint32_t b = 100; b < 627; ++b) over.push_back(b);
    const Case cases[] = {
        // Block 0 on DUT 1: the framework names socket 3, the scheme DUT2.
        {40, {0, 9}, {"Block 0 is bad on Skt3", "Block 0 for map table is bad on DUT2."}, {0x2, 0x2}},
        {600, over, {"Reserved area too small on DUT2 \n"}, {0x2}},
        {600, std::vector<uint32_t>(over.begin(), over.end() - 1), {}, {}},
        // Two reserve blocks, one of them bad: the second replacement runs off the device.
        {2, {7, 2046}, {"Reserved area too small on DUT2 \n"}, {0x2}},
        {2, {7, 2047}, {"Reserved area too small on DUT2 \n"}, {0x2}},
        {2, {7, 9}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad.size() * 10000 + c.bad.back());
        rig.state.evtlog.clear();
        rig.state.failed_masks.clear();
        Build(11, rig.Params(2048, 64, c.max_bad));
        ASSERT_FALSE(PowerUp({{}, c.bad, {}, {}}));
        std::vector<std::string> lines;
        for (const auto& l : rig.state.evtlog)
            if (l.rfind("Block 0", 0) == 0 || l.find(" on DUT") != std::string::npos) lines.push_back(l);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(rig.state.failed_masks, c.masks);
    }
    // The pairs that fit are written, up to the page end.
    const Bytes p = Page0(1);
    EXPECT_EQ(Bytes(p.begin() + 8, p.begin() + 12), (Bytes{0x07, 0x00, 0xFE, 0x07}));
    EXPECT_EQ(Bytes(p.begin() + 12, p.begin() + 16), (Bytes{0x09, 0x00, 0xFF, 0x07}));

    Build(11, rig.Params(2048, 64, 600));
    ASSERT_FALSE(PowerUp({{}, over, {}, {}}));
    const Bytes full = Page0(1);
    EXPECT_EQ(Bytes(full.end() - 4, full.end()), (Bytes{0x71, 0x02, 0xB5, 0x07}));  // pair 525: 625 to 1973
}

}  // namespace
