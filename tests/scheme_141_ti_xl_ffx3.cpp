// ID 141: two boot images skipping bad blocks inside their own areas, gap
// blocks out of the program list, and the 3.0 file-system layout above them
// with file-system-relative block-map entries.
#include <gmock/gmock.h>

#include "BBByteOrder.h"
#include "scheme_variant_rig.h"

using namespace skip2test;
using ::testing::_;
using ::testing::Contains;

namespace {

constexpr uint32_t F = 0xFFFFFFFFu, M = 0x7FFFFFFFu, B = 0x7FFFFFFEu;
constexpr const char* kS1 = "TI Parition: 1st Image Start Block";
constexpr const char* kS2 = "TI Partition: 2nd Image Start Block";
constexpr const char* kFs = "TI Partition: FS Image Start Block";
constexpr const char* kLen1 = "TI Partition: 1st Image Code Size (blocks)";
constexpr const char* kLen2 = "TI Partition: 2nd Image Code Size (blocks)";

class Scheme141 : public SchemeTest {
protected:
    // Map copy `copy` (logical 2008 + copy with the defaults) of DUT d.
    std::vector<uint8_t> MapPage(int d, uint32_t copy) {
        ImageWindow w(0, 1);
        const uint8_t* p = Page(2008 + copy, 0, w).data[d];
        return {p, p + 2112};
    }
    std::vector<uint32_t> Entries(int d, uint32_t n) {
        const auto p = MapPage(d, 0);
        std::vector<uint32_t> v;
        for (uint32_t k = 0; k < n; ++k) v.push_back(GetLE32(p.data() + 32 + 4 * k));
        return v;
    }
    std::vector<std::string> Failures() const {
        std::vector<std::string> out;
        for (const auto& l : rig.state.evtlog)
            if (l.find(" on DUT") != std::string::npos) out.push_back(l);
        return out;
    }
};

TEST_F(Scheme141, DefaultsLayoutAndHeader) {
    std::vector<std::array<uint32_t, 3>> flags;
    ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault([&](int list, uint32_t b, int on) {
        flags.push_back({static_cast<uint32_t>(list), b, static_cast<uint32_t>(on)});
    });
    Build(141);
    std::vector<std::array<uint32_t, 3>> want = {{1, 52, 0}};
    for (uint32_t b = 109; b < 165; ++b) want.push_back({1, b, 0});
    want.push_back({1, 2008, 1});
    want.push_back({1, 2009, 1});
    EXPECT_EQ(flags, want);
    EXPECT_EQ(LogAfterSelection(), (std::vector<std::string>{"1st ptn, start at blk #0, total #52 blks\n",
                                                             "2nd ptn, start at blk #53, total #56 blks\n",
                                                             "FFX ptn, start at blk #165\n"}));
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2010u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 2008u);
    EXPECT_EQ(mgr->HasSpecialBBmark(), 0);
    ASSERT_FALSE(PowerUp({}));
    for (uint32_t l : {0u, 51u, 53u, 108u, 165u, 2007u}) EXPECT_EQ(Map(l), (Phys{l, l, l, l})) << l;
    for (uint32_t gap : {52u, 109u, 164u}) EXPECT_EQ(Map(gap), (Phys{0, 0, 0, 0})) << gap;
    EXPECT_EQ(Map(2008), (Phys{2046, 2046, 2046, 2046}));
    EXPECT_EQ(Map(2009), (Phys{2047, 2047, 2047, 2047}));

    const std::vector<uint8_t> head = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0x2F, 0x07, 0x00,
                                       0x80, 0x00, 0x80, 0x00, 0x00, 0x2F, 0x07, 0x00, 0x80, 0x00, 0x80,
                                       0x00, 0x08, 0xFF, 0xFF, 0x2C, 0x00, 0x2C, 0x00, 0xFF, 0xFF};
    for (uint32_t copy = 0; copy < 2; ++copy) {
        const auto p = MapPage(3, copy);
        std::vector<uint8_t> want = head;
        if (copy == 1) want[14] = want[15] = 0xFF;
        EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 32), want) << copy;
        for (uint32_t i = 2048; i < 2112; ++i) ASSERT_EQ(p[i], 0xFF) << i;
    }
    EXPECT_EQ(Entries(0, 3), (std::vector<uint32_t>{M, M, F}));
}

TEST_F(Scheme141, BootImagesSkipInsideTheirAreas) {
    Build(141);
    ASSERT_FALSE(PowerUp({{52, 60}, {53}, {}, {}}));
    EXPECT_TRUE(rig.state.failed_masks.empty());
    EXPECT_EQ(Map(51), (Phys{51, 51, 51, 51}));
    EXPECT_EQ(Map(59), (Phys{59, 60, 59, 59}));
    EXPECT_EQ(Map(60), (Phys{61, 61, 60, 60}));
    EXPECT_EQ(Map(108), (Phys{109, 109, 108, 108}));
    EXPECT_EQ(Map(53), (Phys{53, 54, 53, 53}));
}

TEST_F(Scheme141, BootAreaChecks) {
    struct Case {
        std::map<std::string, uint32_t> settings;
        std::vector<uint32_t> bad;
        std::string line;  // empty: the socket passes
    };
    const Case cases[] = {
        {{}, {10, 40}, "There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT3 \n"},
        // Image 2 is checked only when image 1 passes.
        {{{kLen2, 112}},
         {10, 40, 53},
         "There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT3 \n"},
        {{{kLen2, 112}},
         {53},
         "There are too many bad blocks in Image 2 on the device need:1 blocks of padding on DUT3 \n"},
        {{{kLen2, 112}}, {30, 200}, ""},
        // Image 1 above block 0: a bad block below it fails the socket.
        {{{kS1, 4}, {kLen1, 40}}, {2}, "There are too many bad blocks below Image 1 on the device on DUT3 \n"},
        {{{kS1, 4}, {kLen1, 40}}, {4, 9}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + std::to_string(c.bad.front()));
        rig.state.settings = c.settings;
        rig.state.evtlog.clear();
        rig.state.failed_masks.clear();
        Build(141);
        ASSERT_FALSE(PowerUp({{}, c.bad, {}, {}}));
        if (c.line.empty()) {
            EXPECT_TRUE(Failures().empty());
            EXPECT_TRUE(rig.state.failed_masks.empty());
        } else {
            EXPECT_EQ(Failures(), std::vector<std::string>{c.line});
            EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x2});
        }
    }
    // No socket left: no maps.
    rig.state.settings = {};
    rig.state.socket_fail_answer = 0;
    Build(141);
    EXPECT_TRUE(PowerUp({{1, 2}, {}, {}, {}}));
}

TEST_F(Scheme141, FileSystemMapsFromTheTopRun) {
    rig.state.settings = {{kLen1, 40}};  // room for two bad blocks in image 1's area
    Build(141);
    ASSERT_FALSE(PowerUp({{2000, 2001, 2003, 2010}, {10, 11, 200, 2046}, {}, {}}));
    EXPECT_TRUE(rig.state.failed_masks.empty());
    EXPECT_EQ(Entries(0, 6), (std::vector<uint32_t>{M, M, 0x0000072Bu, 0x8000072Cu, 0x0000072Eu, F}));
    EXPECT_EQ(Entries(1, 6), (std::vector<uint32_t>{B, B, M, M, 0x00000023u, F}));
    EXPECT_EQ(Map(2000), (Phys{2045, 2000, 2000, 2000}));
    EXPECT_EQ(Map(2001), (Phys{2044, 2001, 2001, 2001}));
    EXPECT_EQ(Map(2003), (Phys{2043, 2003, 2003, 2003}));
    EXPECT_EQ(Map(200), (Phys{200, 2043, 200, 200}));
    EXPECT_EQ(Map(10), (Phys{10, 12, 10, 10}));  // boot image 1 skips
    EXPECT_EQ(Map(2008), (Phys{2046, 2044, 2046, 2046}));
    EXPECT_EQ(Map(2009), (Phys{2047, 2045, 2047, 2047}));
}

TEST_F(Scheme141, SocketsOutOfReserveFail) {
    Build(141);
    // DUT 0: 20 lone good blocks given up push the map blocks below 2008.
    // DUT 1: 16 given up and 7 file-system blocks: the 7th replacement is
    // block 2007. DUT 2: 39 blocks fail the list budget first.
    std::vector<uint32_t> lone, user, many;
    for (uint32_t b = 2008; b < 2048; b += 2) lone.push_back(b);
    for (uint32_t b = 200; b < 207; ++b) user.push_back(b);
    for (uint32_t b = 2016; b < 2048; b += 2) user.push_back(b);
    for (uint32_t b = 300; b < 339; ++b) many.push_back(b);
    std::vector<uint32_t> six(user.begin() + 1, user.end());
    ASSERT_FALSE(PowerUp({lone, user, many, six}));
    EXPECT_EQ(Failures(), (std::vector<std::string>{"Replacement blocks reach below the reserve on DUT1 \n",
                                                    "Replacement blocks reach below the reserve on DUT2 \n",
                                                    "Reserved block array too small, need:39 blocks on DUT3 \n"}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1, 0x2, 0x4}));
    EXPECT_EQ(Map(206), (Phys{206, 2007, 206, 2008}));
    EXPECT_EQ(Map(201), (Phys{201, 2012, 201, 2013}));
    EXPECT_EQ(Map(300), (Phys{300, 300, 2045, 300}));
}

TEST_F(Scheme141, RefusedSettings) {
    struct Case {
        std::map<std::string, uint32_t> settings;
        uint32_t image_blocks;
        std::string message;
    };
    const Case cases[] = {
        {{{kS2, 0}}, 2048, "Image 1 followed by 2 then File System"},
        {{{kS1, 60}}, 2048, "Image 1 followed by 2 then File System"},
        {{{kFs, 53}}, 2048, "Image 1 followed by 2 then File System"},
        {{{kLen1, 54}},
         2048,
         "TI Partition: 1st Image Code Size (blocks) 54 does not fit the 53 blocks from block 0 to image 2 at block "
         "53"},
        {{{kLen2, 113}},
         2048,
         "TI Partition: 2nd Image Code Size (blocks) 113 does not fit the 112 blocks from block 53 to the file system "
         "at block 165"},
        {{},
         204,
         "TI Partition: FS Image Start Block 165 is past the file-system user blocks, which end at the image's 204 "
         "blocks less the 40 reserve blocks"},
        {{},
         30,
         "TI Partition: FS Image Start Block 165 is past the file-system user blocks, which end at the image's 30 "
         "blocks less the 40 reserve blocks"},
        {{}, 2049, "Image blks exceed device blks"},
    };
    for (const Case& c : cases) {
        rig.state.settings = c.settings;
        std::string msg;
        EXPECT_EQ(bbrig::RaisedCode([&] { Build(141, rig.Params(2048, c.image_blocks)); }, &msg), 553) << c.message;
        EXPECT_EQ(msg, c.message);
    }
    // The file system may start right at the user area's end.
    rig.state.settings = {};
    Build(141, rig.Params(2048, 205));
    EXPECT_EQ(mgr->NumBlocksProgGet(), 167u);
}

}  // namespace
