// MTK WCT V306 (ID 185), where it differs from ID 178: the commits, the
// B-Image and U-Image checks, the FOTA pages announcing both, the rotated
// partition, the ex-header built at page time from the block's own bytes,
// and the record reset at power-up (layouts in mtk_wct_layouts.h; the
// refusals both schemes share are run in scheme_178_mtk_wct.cpp).
#include "BBByteOrder.h"
#include "mtk_wct_rig.h"
#include "schemes/mtk/MtkSpareLayout.h"

using namespace wctrig;
using skiprig::RaisedBy;

namespace {

class MtkWctV306 : public WctTest {
protected:
    // DUT 0 clean, DUT 1 listing 22 (a map-table entry), 41 and 45.
    void PowerUpV306(const wctjob::Layout& l) {
        Use(l);
        Build(185);
        ASSERT_FALSE(PowerUp({{}, {22, 41, 45}, {}, {}}));
    }
    std::vector<uint8_t> Out(const PageData& pd, uint32_t d) const {
        return {pd.ptr[d], pd.ptr[d] + wctjob::kPageBytes};
    }
    // The image page with the spare filled as the scheme fills it (FMD 5).
    static std::vector<uint8_t> Filled(std::vector<uint8_t> p, bool fmd5 = true) {
        mtk::SetSpareAreaValues({true, 4, !fmd5, 64}, p.data(), p.data() + 2048, false, 0);
        return p;
    }
    static void Sum(std::vector<uint8_t>& space) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 67; ++i) sum += Le32(&space[4 * i]);
        PutLE32(&space[268], sum);
    }
};

// Map-table positions V(4) .. V(11) of Mode1Fmd5V306 (partition 4, blocks 9
// and 10, rotated) on DUT 0 and on DUT 1 (22 listed).
constexpr uint32_t kV[2][8] = {{1, 2, 3, 9, 10, 14, 13, 15}, {1, 3, 4, 10, 11, 15, 14, 16}};
uint32_t V(uint32_t d, uint32_t l) { return kV[d][l - 4]; }

}  // namespace

TEST_F(MtkWctV306, IdentityCommitsAndRecordReset) {
    skiprig::ExpectIdentity(185, "MTK WCT/SE2/CS5 Style V306", "..\\BBMgr_MTK_WCT_V306");
    // Mode 1, FMD 5: one commit per region, per code partition and at the end.
    Use(wctjob::Mode1Fmd5V306());
    program[13] = program[19] = program[9] = 0;
    Build(185);
    EXPECT_EQ(Cleared(), (std::vector<uint32_t>{0, 12, 18}));
    EXPECT_EQ(commits, 2 + 6 + 1);
    EXPECT_EQ(Model().m_UImagePartition, 3);
    // Power-up resets the replacement records before the maps are built.
    ASSERT_FALSE(PowerUp({{41}, {}, {}, {}}));
    EXPECT_EQ(Model().m_dwReMapIndex[0][0].region, 0);
    mgr->NewDevicesNotify();
    EXPECT_EQ(Model().m_dwReMapIndex[0][0].region, 0xFF);

    // Mode 2, FMD 4: the lead, pattern and tail flags go with the commits of
    // the code partitions and the end.
    program.assign(2049, 1);
    commits = 0;
    wctjob::Layout l = wctjob::Mode2Fmd4();
    Use(l);
    Build(185);
    EXPECT_EQ(Cleared(), partrig::Span(0, 2, partrig::Span(11, 12, partrig::Span(15, 19, partrig::Span(25, 2047)))));
    EXPECT_EQ(commits, 5 + 1);
    mgr.reset(nullptr);
    EXPECT_NE(rig.Debug().find("BBMgr_MTK_WCT_V306: construct\n"), std::string::npos);
    EXPECT_NE(rig.Debug().find("BBMgr_MTK_WCT_V306: dtor\n"), std::string::npos);
}

TEST_F(MtkWctV306, CodeImageChecksInPartitionOrder) {
    struct Case {
        const char* name;
        std::map<uint32_t, uint32_t> attr;  // partition -> attribute over Mode1Fmd5V306
        const char* message;                // null: accepted
        int32_t u_image;
    };
    const Case cases[] = {
        {"u-image before a b-image", {}, nullptr, 3},
        {"a later u-image wins", {{1, 0x10}}, nullptr, 3},
        {"u-image at partition 0", {{0, 0x10}, {3, 0x2}}, nullptr, 0},
        {"b-image in front", {{2, 0x80}}, "B-Image is not the last code image", -1},
        {"b-image checked first", {{3, 0x92}}, "B-Image is not the last code image", -1},
        {"u-image without a b-image last", {{5, 0}}, "U-Image is not the last code image", -1},
        // Partition 3's U-Image is met before partition 4's B-Image.
        {"partitions in order", {{4, 0x80}, {5, 0}}, "U-Image is not the last code image", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wctjob::Layout l = wctjob::Mode1Fmd5V306();
        for (const auto& [p, a] : c.attr) l.settings["MTK Partition " + std::to_string(p) + " Attribute"] = a;
        Use(l);
        if (!c.message) {
            Build(185);
            EXPECT_EQ(Model().m_UImagePartition, c.u_image);
            continue;
        }
        const skiprig::Raised r = RaisedBy([&] { Build(185); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.file, "..\\BBMgr_MTK_WCT_V306");
        EXPECT_EQ(r.message, c.message);
    }
}

TEST_F(MtkWctV306, Mode1FotaPagesAnnounceTheUImageAndTheBImage) {
    PowerUpV306(wctjob::Mode1Fmd5V306());
    for (uint32_t d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        // Space page: limit 5, count N - 4 - 1; partition 3's slot zero,
        // partition 4 regular, U-Image and B-Image in the special slot.
        std::vector<uint8_t> space = ImagePage(6, 1);
        PutLE32(&space[4], 1);
        std::fill(space.begin() + 8, space.begin() + 268, 0);
        for (uint32_t i = 0; i < 3; ++i) PutLE32(&space[20 + 4 * i], V(d, i == 0 ? 9 : 10));
        const uint32_t special[4] = {V(d, 7), V(d, 8), V(d, 11), V(d, 11)};
        for (uint32_t i = 0; i < 4; ++i) PutLE32(&space[128 + 4 * i], special[i]);
        Sum(space);
        EXPECT_EQ(Out(Gen(6, 1), d), Filled(space));

        // List page: count N - 3 - 1; slot 1 (the U-Image) as the image has
        // it, slot 0's value from partition 4's bit 3.
        std::vector<uint8_t> list = ImagePage(6, 2);
        PutLE32(&list[8], V(d, 9));
        PutLE32(&list[8 + 32], V(d, 9));
        std::copy_n("ENFB", 4, &list[12 + 32]);
        for (uint32_t k = 3; k < 10; ++k) PutLE32(&list[8 + 16 * k], 0);
        PutLE32(&list[160], 2);
        EXPECT_EQ(Out(Gen(6, 2), d), Filled(list));
    }

    // A U-Image at partition 0 is recorded but never announced.
    mgr.reset(nullptr);
    wctjob::Layout l = wctjob::Mode1Fmd5V306();
    l.settings["MTK Partition 0 Attribute"] = 0x10;
    l.settings["MTK Partition 3 Attribute"] = 0x2;
    PowerUpV306(l);
    const std::vector<uint8_t> space = Out(Gen(6, 1), 0);
    EXPECT_EQ(Le32(&space[4]), 2u);
    EXPECT_EQ(Bytes(space.data(), 8, 12), (std::vector<uint8_t>{9, 0, 0, 0, 10, 0, 0, 0, 12, 0, 0, 0}));
    EXPECT_EQ(Bytes(space.data(), 128, 8), std::vector<uint8_t>(8, 0xFF));
    EXPECT_EQ(Le32(&space[136]), 15u);
    const std::vector<uint8_t> list = Out(Gen(6, 2), 0);
    EXPECT_EQ(Le32(&list[160]), 3u);
    EXPECT_EQ(Le32(&list[24]), 9u);
}

TEST_F(MtkWctV306, OtherModesRecordNoUImage) {
    // Mode 2, FMD 4: partition 2 a U-Image, the last (4) a B-Image. Only the
    // B-Image is announced, in the special slot's second half.
    wctjob::Layout l = wctjob::Mode2Fmd4();
    l.settings["MTK Partition 2 Attribute"] = 0x10;
    l.settings["MTK Partition 4 Attribute"] = 0x80;
    Use(l);
    Build(185);
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    EXPECT_EQ(Model().m_UImagePartition, -1);
    std::vector<uint8_t> space = ImagePage(5, 1);
    PutLE32(&space[4], 3);
    std::fill(space.begin() + 8, space.begin() + 268, 0);
    const uint32_t slots[9] = {3, 4, 4, 5, 7, 9, 10, 11, 11};
    for (uint32_t i = 0; i < 9; ++i) PutLE32(&space[8 + 4 * i], slots[i]);
    std::fill(space.begin() + 128, space.begin() + 136, 0xFF);
    PutLE32(&space[136], 10);
    PutLE32(&space[140], 11);
    Sum(space);
    EXPECT_EQ(Out(Gen(5, 1), 0), Filled(space, false));

    // Mode 3, and mode 0 (FMD 5, every partition a code partition).
    l.settings["Feature set"] = 3;
    Use(l);
    Build(185);
    EXPECT_EQ(Model().m_UImagePartition, -1);
    l = wctjob::Mode1Fmd5V306();
    l.settings["Feature set"] = 0;
    l.settings["FielSystem Start Block"] = 0xFFFFFFFFu;
    Use(l);
    Build(185);
    EXPECT_EQ(Model().m_UImagePartition, -1);
}

TEST_F(MtkWctV306, RotatedPartitionPages) {
    PowerUpV306(wctjob::Mode1Fmd5V306());
    // Partition 4's first physical block holds its last logical block.
    EXPECT_EQ(Map(9), (std::array<uint32_t, 4>{34, 35, 34, 34}));
    EXPECT_EQ(Map(10), (std::array<uint32_t, 4>{33, 34, 33, 33}));
    EXPECT_EQ(Map(11), (std::array<uint32_t, 4>{35, 36, 35, 35}));
    // Its block-map lists V(10).
    std::vector<uint8_t> map = ImagePage(9, 0);
    PutLE32(&map[0], V(1, 10));
    PutLE32(&map[4], V(1, 11));
    EXPECT_EQ(Out(Gen(9, 0), 1), Filled(map));
}

TEST_F(MtkWctV306, ExHeaderPatchedOnTheBlocksOwnBytes) {
    struct Case {
        uint32_t addr;
        uint32_t page;  // the page carrying bytes 32..75
        uint32_t at;    // where byte 32 lies on it
        bool both;      // the ex-header spans pages 0 and 1
    };
    const Case cases[] = {{2032, 1, 16, true}, {1920, 0, 1952, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        mgr.reset(nullptr);
        wctjob::Layout l = wctjob::Mode1Fmd5V306();
        l.settings["Ex-Header Addr"] = c.addr;
        PowerUpV306(l);
        for (uint32_t d = 0; d < 2; ++d)
            for (uint32_t blk : {4u, 5u}) {
                SCOPED_TRACE(blk);
                // Bytes 32 and 36: V(4), V(5); bytes 72: V(5) (partition 1 is 4..5).
                std::vector<uint8_t> want = ImagePage(blk, c.page);
                PutLE32(&want[c.at], V(d, 4));
                PutLE32(&want[c.at + 4], V(d, 5));
                PutLE32(&want[c.at + 40], V(d, 5));
                EXPECT_EQ(Out(Gen(blk, c.page), d), Filled(want));
                if (c.both) {
                    EXPECT_EQ(Out(Gen(blk, 0), d), Filled(ImagePage(blk, 0)));
                } else {
                    EXPECT_EQ(Gen(blk, 1).mode, BadBlockMgr::DATA_MODE_COMMON);
                }
            }
        // The boot record's X: block 4's 128 image bytes, patched for the socket.
        for (uint32_t d = 0; d < 2; ++d) {
            std::vector<uint8_t> h;
            for (uint32_t a = c.addr; a < c.addr + 128; ++a) h.push_back(ImagePage(4, a / 2048)[a % 2048]);
            PutLE32(&h[32], V(d, 4));
            PutLE32(&h[36], V(d, 5));
            PutLE32(&h[72], V(d, 5));
            uint32_t x = 0;
            for (uint32_t i = 0; i < 32; ++i) x ^= Le32(&h[4 * i]);
            const PageData boot = Gen(1, 0);
            for (uint32_t r = 0; r < 8; ++r)
                EXPECT_EQ(Le32(boot.ptr[d] + 64 * r + 24), Le32(&ImagePage(1, 0)[64 * r + 24]) ^ x) << r;
        }
    }
}
