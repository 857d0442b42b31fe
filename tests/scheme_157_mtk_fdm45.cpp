// MTK NAND FDM 4.5 (ID 157): settings and their refusals, the code area
// placed from reserves per socket, the reserve failure, the blocks the image
// must leave erased, the FOTA header, space and list pages, block-map and
// region pages, and both spare layouts.
#include <algorithm>
#include <cstring>

#include "partition_skip_rig.h"
#include "schemes/mtk/MtkSpareLayout.h"

using namespace partrig;
using skiprig::RaisedBy;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Part157 {
    uint32_t start, size, code_flag, mrflag, max;
};

class MtkFdm45 : public PartitionTest {
protected:
    MtkFdm45() {
        using ::testing::_;
        using ::testing::Invoke;
        ON_CALL(rig.host, ImageBufGet(_, _, _))
            .WillByDefault(Invoke([this](uint32_t off, uint8_t** buf, uint32_t n) -> uint32_t {
                if (off != table_offset) return 0;
                const uint32_t got = std::min<uint32_t>(n, static_cast<uint32_t>(table.size()));
                std::memcpy(*buf, table.data(), got);
                return got;
            }));
    }

    // Partitions 1..parts.size() as given, the rest absent.
    void Parts(const std::vector<Part157>& parts, uint32_t feature, uint32_t version) {
        auto& s = rig.state.settings;
        for (uint32_t n = 0; n < 16; ++n) {
            const std::string p = "MTK Partition " + std::to_string(n + 1);
            const Part157 q = n < parts.size() ? parts[n] : Part157{kNone, 0, 2, 0, 0};
            s[p + " Start"] = q.start;
            s[p + " Size"] = q.size;
            s[p + " CodeFlag"] = q.code_flag;
            s[p + " MRFlag"] = q.mrflag;
            s[p + " Max blocks"] = q.max;
        }
        s["Version"] = version;
        s["Feature set"] = feature;
    }
    void Table(uint32_t t, const std::vector<uint32_t>& v) {
        table_offset = t * skiprig::kBlockBytes;
        table.clear();
        for (uint32_t x : v)
            for (int i = 0; i < 4; ++i) table.push_back(static_cast<uint8_t>(x >> (8 * i)));
    }
    // Partitions numbered as in the settings ("MTK Partition N"), not by index.
// Partition 1 at 0..1; partition 2 at 3..4 (the table block 3, block
    // maps); gap 2 inside the skip-mapped range, gap 5 before the first
    // reserve; partitions 3 (reserve 6, block maps), 4 (reserve 4, "RESB")
    // and 5; the file system from 32 with two data blocks. Partition 8,
    // absent, carries MRFlag 2.
    void Standard(uint32_t feature = 0, uint32_t version = 1) {
        Parts({{0, 2, 2, 0, 0},
               {3, 2, 1, 1, 0},
               {6, 3, 1, 1, 6},
               {9, 2, 1, 2, 4},
               {11, 3, 1, 0, 0},
               {32, 256, 0, 0, 2},
               {kNone, 0, 2, 0, 0},
               {kNone, 0, 2, 2, 0}},
              feature, version);
        Table(35, {0, 1});
    }
    // DUT 0 clean, DUT 1 with blocks in and before the reserves, DUT 2
    // pushing partition 3 up to partition 4's base, DUT 3 one block short.
    bool StandardPowerUp() { return PowerUp({{}, {1, 6, 12, 13}, {6, 7, 8, 9}, {6, 7, 8}}); }

    PageData Gen(uint32_t blk, uint32_t page) {
        PageData pd = Page(blk, page);
        EXPECT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET) << blk << "/" << page;
        return pd;
    }
    // The page of block `blk` with a window whose bytes are all `fill`.
    PageData FilledPage(uint32_t blk, uint32_t page, uint8_t fill) {
        ImagePageInfo& w = Window(blk);
        std::fill(window_data.begin(), window_data.end(), fill);
        PageData d{BadBlockMgr::DATA_MODE_COMMON, {}};
        mgr->PageDataGet(blk, page, d.mode, d.ptr.data(), w);
        return d;
    }
    const uint8_t* ImageAt(uint32_t page, uint32_t at) const { return window_data.data() + page * skiprig::kPageBytes + at; }
    static std::vector<uint8_t> Bytes(const uint8_t* p, uint32_t at, uint32_t n) { return {p + at, p + at + n}; }
    static uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

    // The spare page `page` of the window must get: the image's spare with
    // the layout applied over the generated data.
    void ExpectSpare(const uint8_t* pg, uint32_t page, uint32_t version, bool fs, uint32_t value = 0) {
        std::vector<uint8_t> want(pg, pg + 2048);
        want.insert(want.end(), ImageAt(page, 2048), ImageAt(page, 2112));
        const mtk::MtkSpareParams sp{true, 2, true, 64};
        if (version == 2)
            mtk::SetSpareAreaValues_Ver2(sp, want.data(), want.data() + 2048, fs);
        else
            mtk::SetSpareAreaValues(sp, want.data(), want.data() + 2048, fs, value);
        EXPECT_EQ(Bytes(pg, 2048, 64), Bytes(want.data(), 2048, 64));
    }

    std::vector<uint8_t> table;
    uint32_t table_offset = 0;
};

}  // namespace

TEST_F(MtkFdm45, IdentitySettingsOrderAndProgramList) {
    skiprig::ExpectIdentity(157, "MTK NAND FDM 4.5", "..\\BBMgr_MTK_FDM45");
    Standard();
    std::vector<std::string> reads;
    using ::testing::_;
    ON_CALL(rig.host, SFValueGet(_, _)).WillByDefault(::testing::Invoke([&](const char* name, uint32_t* v) {
        reads.emplace_back(name);
        auto it = rig.state.settings.find(name);
        if (it == rig.state.settings.end()) return 0;
        *v = it->second;
        return 1;
    }));
    program[0] = program[3] = program[6] = program[9] = program[11] = program[34] = 0;
    Build(157);
    std::vector<std::string> want;
    for (int n = 1; n <= 16; ++n)
        for (const char* f : {" Start", " Size", " CodeFlag", " MRFlag", " Max blocks"})
            want.push_back("MTK Partition " + std::to_string(n) + f);
    want.push_back("Version");
    want.push_back("Feature set");
    const auto first = std::find(reads.begin(), reads.end(), "MTK Partition 1 Start");
    ASSERT_NE(first, reads.end());
    EXPECT_EQ(std::vector<std::string>(first, first + std::min<size_t>(want.size(), reads.end() - first)), want);
    EXPECT_EQ(program[0] + program[3] + program[6] + program[9] + program[11] + program[34], 6);
    EXPECT_EQ(Cleared(), Span(14, 31, Span(35, 2047)));
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);
    mgr.reset(nullptr);
    EXPECT_NE(rig.Debug().find("BBMgr_MTK_FDM45: construct\n"), std::string::npos);
    EXPECT_NE(rig.Debug().find("BBMgr_MTK_FDM45: dtor\n"), std::string::npos);
}

namespace {
struct SettingCase {
    const char* name;
    uint32_t feature;
    void (*edit)(std::map<std::string, uint32_t>&);
    const char* message;  // null: accepted
};
const SettingCase kSettingCases[] = {
    {"missing_max_blocks", 0, [](auto& s) { s.erase("MTK Partition 9 Max blocks"); },
     "Missing parameter: MTK Partition 9 Max blocks"},
    {"missing_version", 0, [](auto& s) { s.erase("Version"); }, "Missing parameter: Version"},
    {"missing_feature_set", 1, [](auto& s) { s.erase("Feature set"); }, "Missing parameter: Feature set"},
    {"start_past_device", 0, [](auto& s) { s["MTK Partition 12 Start"] = 2049; },
     "Partition Address exceeds device size."},
    {"data_beyond_regions", 0, [](auto& s) { s["MTK Partition 6 Max blocks"] = 245; },
     "File-system data blocks 245 exceed the 244 blocks 1 regions hold."},
    // Partition 4's CodeFlag ends the placed partitions: it and partition 5
    // must be empty.
    {"code_partition_ending_the_placement", 0, [](auto& s) { s["MTK Partition 4 CodeFlag"] = 2; },
     "MTK Partition 4 Size is 2, but it is not placed: placing ends at MTK Partition 4, whose CodeFlag is 2, not 1"},
    {"code_partition_after_the_placement", 0,
     [](auto& s) {
         s["MTK Partition 4 CodeFlag"] = 2;
         s["MTK Partition 4 Size"] = 0;
     },
     "MTK Partition 5 Size is 3, but it is not placed: placing ends at MTK Partition 4, whose CodeFlag is 2, not 1"},
    {"empty_partitions_after_the_placement", 0,
     [](auto& s) {
         s["MTK Partition 4 CodeFlag"] = 2;
         s["MTK Partition 4 Size"] = s["MTK Partition 5 Size"] = 0;
     },
     nullptr},
    {"code_partition_ending_the_placement_older_layout", 1, [](auto& s) { s["MTK Partition 4 CodeFlag"] = 2; },
     nullptr},
    {"reserve_smaller_than_size", 0, [](auto& s) { s["MTK Partition 3 Max blocks"] = 2; },
     "MTK Partition 3 Max blocks 2 is smaller than its Size 3: MTK Partition 4 would start inside it"},
    {"reserve_smaller_than_size_older_layout", 1, [](auto& s) { s["MTK Partition 3 Max blocks"] = 2; }, nullptr},
    // No partition is placed from the last reserve; partition 2's is none.
    {"last_reserve_smaller_than_size", 0, [](auto& s) { s["MTK Partition 5 Max blocks"] = 1; }, nullptr},
    {"partition_2_max_blocks_ignored", 0, [](auto& s) { s["MTK Partition 2 Max blocks"] = 1; }, nullptr},
};
class MtkFdm45Settings : public MtkFdm45, public ::testing::WithParamInterface<SettingCase> {};
}  // namespace

TEST_P(MtkFdm45Settings, RefusedOrAcceptedAtInitialize) {
    Standard(GetParam().feature);
    GetParam().edit(rig.state.settings);
    const skiprig::Raised r = RaisedBy([&] { Build(157); });
    if (!GetParam().message) {
        EXPECT_EQ(r.code, -1) << r.message;
        return;
    }
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.file, "..\\BBMgr_MTK_FDM45");
    EXPECT_EQ(r.message, GetParam().message);
}
INSTANTIATE_TEST_SUITE_P(Cases, MtkFdm45Settings, ::testing::ValuesIn(kSettingCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(MtkFdm45, CodeAreaPlacedFromReservesPerSocket) {
    Standard();
    Build(157);
    EXPECT_FALSE(StandardPowerUp());
    // Partition 3 (index 2) reaches partition 4's base (M[6] + 6 = 11) on
    // DUT 2 only; DUT 3 ends one block before it.
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x4}));
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Partition 2 exceeds its reserve on DUT2 \n"}));
    // Logical 0..13: skip-mapped 0..5, then partitions 3, 4 and 5 from
    // their bases; the gap block 5 lands on partition 3's first block.
    EXPECT_EQ(MapRange(0, 0, 13), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 5, 6, 7, 11, 12, 15, 16, 17}));
    EXPECT_EQ(MapRange(1, 0, 13), (std::vector<uint32_t>{0, 2, 3, 4, 5, 7, 7, 8, 9, 14, 15, 18, 19, 20}));
    EXPECT_EQ(MapRange(3, 0, 13), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 5, 9, 10, 11, 12, 15, 16, 17}));
    // Code-area blocks after the placed partitions are unmapped.
    EXPECT_EQ(Map(14), (std::array<uint32_t, 4>{2047, 2047, 2047, 2047}));
    EXPECT_EQ(Map(31), (std::array<uint32_t, 4>{2047, 2047, 2047, 2047}));
    // The file-system area as ID 99 places it.
    EXPECT_EQ(MapRange(0, 32, 34), (std::vector<uint32_t>{33, 34, 32}));

    // A reserve on partition 2 does not move partition 3.
    rig.state.settings["MTK Partition 2 Max blocks"] = 9;
    Build(157);
    SetActive(0xF);
    ASSERT_FALSE(PowerUp({{}, {1, 6, 12, 13}, {}, {}}));
    EXPECT_EQ(MapRange(1, 6, 8), (std::vector<uint32_t>{7, 8, 9}));
}

TEST_F(MtkFdm45, OlderLayoutSkipMapsTheCodeArea) {
    Standard(1);
    Build(157);
    ASSERT_FALSE(StandardPowerUp());
    EXPECT_TRUE(rig.state.failed_masks.empty());
    EXPECT_EQ(MapRange(1, 0, 14), (std::vector<uint32_t>{0, 2, 3, 4, 5, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18}));
    EXPECT_EQ(MapRange(2, 5, 9), (std::vector<uint32_t>{5, 10, 11, 12, 13}));
    EXPECT_EQ(Page(5, 0).mode, BadBlockMgr::DATA_MODE_COMMON);  // no block must stay blank
}

TEST_F(MtkFdm45, BlocksThatMustStayErased) {
    Standard();
    Build(157);
    ASSERT_FALSE(PowerUp({{}, {1, 6, 12, 13}, {}, {}}));
    // Gap block 5 shares partition 3's first block: an erased page is left
    // out on every socket, data in it is refused.
    for (uint32_t page : {0u, 63u}) {
        PageData blank = FilledPage(5, page, 0xFF);
        EXPECT_EQ(blank.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_EQ(blank.ptr, (std::array<uint8_t*, 4>{}));
    }
    skiprig::Raised r = RaisedBy([&] { Page(5, 7); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.file, "..\\BBMgr_MTK_FDM45");
    EXPECT_EQ(r.message, "image data in block 5, which must be empty");
    // One non-erased spare byte is data too.
    Window(20);
    std::fill(window_data.begin(), window_data.end(), 0xFF);
    window_data[3 * skiprig::kPageBytes + 2100] = 0xFE;
    PageData pd{};
    r = RaisedBy([&] { mgr->PageDataGet(20, 3, pd.mode, pd.ptr.data(), window); });
    EXPECT_EQ(r.message, "image data in block 20, which must be empty");  // unmapped
    // A gap inside the skip-mapped range is an ordinary image block.
    PageData gap = Page(2, 0);
    EXPECT_EQ(gap.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_TRUE(IsImagePage(gap.ptr[0], 0));
}

TEST_F(MtkFdm45, TableBlockHeaderSpaceAndListPages) {
    Standard();
    Build(157);
    ASSERT_FALSE(StandardPowerUp());
    // Header: the text, then the image, spare included.
    PageData header = Gen(3, 0);
    for (uint32_t d : {0u, 1u, 3u}) {
        EXPECT_EQ(std::string(header.ptr[d], header.ptr[d] + 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
        EXPECT_EQ(Bytes(header.ptr[d], 31, 2112 - 31), Bytes(ImageAt(0, 0), 31, 2112 - 31));
    }

    // Space page: partitions 3, 4, 5 (first, last, reserve end), count 3.
    PageData space = Gen(3, 1);
    struct Slots {
        uint32_t d;
        uint32_t v[9];
    };
    const Slots spaces[] = {{0, {5, 7, 10, 11, 12, 14, 15, 17, 17}},
                            {1, {7, 9, 12, 14, 15, 17, 18, 20, 20}},
                            {3, {5, 10, 10, 11, 12, 14, 15, 17, 17}}};
    for (const Slots& s : spaces) {
        const uint8_t* pg = space.ptr[s.d];
        SCOPED_TRACE(s.d);
        EXPECT_EQ(Bytes(pg, 0, 4), Bytes(ImageAt(1, 0), 0, 4));
        EXPECT_EQ(Le32(pg + 4), 3u);
        for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(Le32(pg + 8 + 4 * i), s.v[i]) << i;
        EXPECT_EQ(Bytes(pg, 44, 84), std::vector<uint8_t>(84, 0));  // slots 3..9
        EXPECT_EQ(Bytes(pg, 128, 16), std::vector<uint8_t>(16, 0xFF));
        EXPECT_EQ(Bytes(pg, 144, 124), std::vector<uint8_t>(124, 0));  // slots 10..13 and the zero field
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 268; i += 4) sum += Le32(pg + i);
        EXPECT_EQ(Le32(pg + 268), sum);
        EXPECT_EQ(Bytes(pg, 272, 2048 - 272), Bytes(ImageAt(1, 0), 272, 2048 - 272));
        ExpectSpare(pg, 1, 1, false);
    }

    // List page: partitions 3..12, tags by MRFlag, also on empty slots.
    PageData list = Gen(3, 2);
    const uint32_t firsts[4][3] = {{5, 11, 15}, {7, 14, 18}, {}, {5, 11, 15}};
    for (uint32_t d : {0u, 1u, 3u}) {
        const uint8_t* pg = list.ptr[d];
        SCOPED_TRACE(d);
        EXPECT_EQ(Bytes(pg, 0, 8), Bytes(ImageAt(2, 0), 0, 8));
        for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(Le32(pg + 8 + 16 * k), k < 3 ? firsts[d][k] : 0u) << k;
        EXPECT_EQ(std::string(pg + 12, pg + 16), "ENFB");
        EXPECT_EQ(std::string(pg + 28, pg + 32), "RESB");
        EXPECT_EQ(Bytes(pg, 44, 4), Bytes(ImageAt(2, 0), 44, 4));
        EXPECT_EQ(std::string(pg + 92, pg + 96), "RESB");  // partition 8: absent, MRFlag 2
        EXPECT_EQ(Le32(pg + 160), 3u);
        ExpectSpare(pg, 2, 1, false);
    }
    // Partition 2's block maps start at page 3, past its Size: image pages.
    EXPECT_EQ(Page(3, 3).mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST_F(MtkFdm45, CountsWrapBelowTwoCodePartitions) {
    Parts({{0, 4, 2, 0, 0}, {8, 256, 0, 0, 1}, {kNone, 0, 2, 1, 0}, {kNone, 0, 2, 2, 0}}, 0, 1);
    Table(10, {0});
    Build(157);
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    // Partition 2 is the file system: block 8 is not a table block.
    EXPECT_EQ(Page(8, 1).mode, BadBlockMgr::DATA_MODE_COMMON);
    Parts({{0, 4, 2, 0, 0}, {4, 2, 2, 0, 0}, {8, 256, 0, 0, 1}, {kNone, 0, 2, 1, 0}}, 0, 1);
    Build(157);
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    PageData space = Gen(4, 1);
    EXPECT_EQ(Le32(space.ptr[0] + 4), 0u);
    EXPECT_EQ(Bytes(space.ptr[0], 8, 120), std::vector<uint8_t>(120, 0));
    PageData list = Gen(4, 2);
    EXPECT_EQ(Le32(list.ptr[0] + 160), 0u);
    EXPECT_EQ(Le32(list.ptr[0] + 8 + 16), 0u);
    EXPECT_EQ(std::string(list.ptr[0] + 12 + 16, list.ptr[0] + 16 + 16), "ENFB");  // partition 4, absent
    // No file system: the code-partition count stays 0 and wraps.
    Parts({{0, 4, 2, 0, 0}, {4, 2, 1, 1, 0}, {kNone, 256, 0, 0, 1}}, 0, 1);
    Build(157);
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    EXPECT_EQ(Le32(Gen(4, 1).ptr[0] + 4), 0xFFFFFFFEu);
    EXPECT_EQ(Le32(Gen(4, 2).ptr[0] + 160), 0xFFFFFFFEu);
}

TEST_F(MtkFdm45, BootRecordAndBlockMapPages) {
    Standard();
    Build(157);
    ASSERT_FALSE(StandardPowerUp());
    PageData boot = Gen(0, 0);
    for (uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(Bytes(boot.ptr[0], 64 * k + 50, 12), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(Bytes(boot.ptr[1], 64 * k + 50, 12), (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
    ExpectSpare(boot.ptr[1], 0, 1, false);
    // Partition 3: M[7], M[8] and the block after it, M[9].
    PageData map = Gen(6, 0);
    const uint32_t want[4][3] = {{6, 7, 11}, {8, 9, 14}, {}, {9, 10, 11}};
    for (uint32_t d : {0u, 1u, 3u}) {
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(Le32(map.ptr[d] + 4 * k), want[d][k]) << d << " " << k;
        EXPECT_EQ(Bytes(map.ptr[d], 12, 2036), Bytes(ImageAt(0, 0), 12, 2036));
        ExpectSpare(map.ptr[d], 0, 1, false);
    }
    EXPECT_EQ(Page(6, 1).mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(Page(9, 0).mode, BadBlockMgr::DATA_MODE_COMMON);  // MRFlag 2: no block maps
}

TEST_F(MtkFdm45, TableBlockPagesAfterTheListAreBlockMapPages) {
    // Partition 2 of 1600 blocks: its block-map page 3 holds M[1541..1604].
    Parts({{0, 4, 2, 0, 0}, {4, 1600, 1, 1, 0}, {1604, 4, 1, 1, 8}, {1792, 256, 0, 0, 1}}, 0, 1);
    Table(1794, {0});
    Build(157);
    ASSERT_FALSE(PowerUp({{}, {1500}, {}, {}}));
    PageData map = Gen(4, 3);
    for (uint32_t k = 0; k < 64; ++k) {
        EXPECT_EQ(Le32(map.ptr[0] + 4 * k), 1541 + k);
        EXPECT_EQ(Le32(map.ptr[1] + 4 * k), 1542 + k);
    }
    EXPECT_EQ(Le32(map.ptr[1] + 4 * 63), 1605u);  // the block after partition 2: partition 3's base
    PageData header = Gen(4, 0);
    EXPECT_EQ(std::string(header.ptr[1], header.ptr[1] + 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
    EXPECT_EQ(Page(4, 4).mode, BadBlockMgr::DATA_MODE_COMMON);  // 4 x 512 > 1600
}

TEST_F(MtkFdm45, OlderLayoutListPage) {
    Standard(1);
    Build(157);
    ASSERT_FALSE(StandardPowerUp());
    // Partitions 2..11 on the last page of the table block, a u32 count.
    PageData list = Gen(3, 63);
    const uint32_t firsts[4] = {4, 8, 11, 15};
    const uint8_t* pg = list.ptr[1];
    for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(Le32(pg + 8 + 16 * k), k < 4 ? firsts[k] : 0u) << k;
    EXPECT_EQ(std::string(pg + 12, pg + 16), "ENFB");
    EXPECT_EQ(std::string(pg + 28, pg + 32), "ENFB");
    EXPECT_EQ(std::string(pg + 44, pg + 48), "RESB");
    EXPECT_EQ(Bytes(pg, 60, 4), Bytes(ImageAt(63, 0), 60, 4));
    EXPECT_EQ(std::string(pg + 108, pg + 112), "RESB");  // partition 8
    EXPECT_EQ(Le32(pg + 160), 4u);
    ExpectSpare(pg, 63, 1, false);
    // Pages 0..2 are no table pages: page 0 is partition 2's block map.
    PageData map = Gen(3, 0);
    EXPECT_EQ(Le32(map.ptr[1]), 5u);
    EXPECT_EQ(Le32(map.ptr[1] + 4), 7u);
    EXPECT_EQ(Page(3, 1).mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST_F(MtkFdm45, Version2Spares) {
    Standard(0, 2);
    Build(157);
    ASSERT_FALSE(PowerUp({{}, {33}, {}, {}}));
    // Ordinary pages: all four segments; the header page keeps the image's.
    for (auto [blk, page] : {std::pair{0u, 0u}, {3u, 1u}, {3u, 2u}, {6u, 0u}}) {
        PageData pg = Gen(blk, page);
        SCOPED_TRACE(blk * 100 + page);
        ExpectSpare(pg.ptr[1], page, 2, false);
        EXPECT_EQ(Bytes(pg.ptr[1], 2048 + 14, 2), Bytes(ImageAt(page, 2048), 14, 2));
    }
    PageData header = Gen(3, 0);
    EXPECT_EQ(Bytes(header.ptr[0], 2048, 64), Bytes(ImageAt(0, 2048), 0, 64));
    // Region page: the value in the data area only, sectors 0 and 1 coded.
    PageData region = Gen(34, 0);
    for (uint32_t d = 0; d < 2; ++d) {
        const uint8_t* pg = region.ptr[d];
        EXPECT_EQ(Le32(pg + 64), 12 + d);
        EXPECT_EQ(Le32(pg + 320), 12 + d);
        ExpectSpare(pg, 0, 2, true);
        EXPECT_EQ(Bytes(pg, 2048, 8), Bytes(ImageAt(0, 2048), 0, 8));
        EXPECT_EQ(Bytes(pg, 2048 + 32, 32), Bytes(ImageAt(0, 2048), 32, 32));
    }
    // Version 1: the value also in the spare.
    Standard(0, 1);
    Build(157);
    SetActive(0xF);
    ASSERT_FALSE(PowerUp({{}, {33}, {}, {}}));
    PageData v1 = Gen(34, 0);
    EXPECT_EQ(Le32(v1.ptr[1] + 2048 + 4), 13u);
    ExpectSpare(v1.ptr[1], 0, 1, true, 13);
}
