// The MTK WCT V310 IM file: the parser on a synthetic image and on each
// malformed field (a clear refusal, never a read past what it was given),
// and the per-socket layout it feeds: maps, virtual indexes, page ranges,
// boot and code values, region replacements and the socket failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mtk_v310_rig.h"
#include "schemes/mtk/MtkImFile.h"
#include "schemes/mtk/MtkV310Layout.h"

using namespace v310rig;

namespace {

mtk::ImStatus Parse(const std::vector<uint8_t>& img, mtk::ImFile& im) {
    return mtk::ParseImFileBytes(img.data(), img.size(), Geometry(), im);
}

mtk::ImFile Parsed(const ImRecipe& recipe) {
    mtk::ImFile im;
    const mtk::ImStatus st = Parse(BuildImage(recipe), im);
    EXPECT_TRUE(st.ok()) << st.message << ": " << st.detail;
    return im;
}

struct Socket {
    std::vector<uint32_t> map, vidx, in_use;
    std::vector<uint8_t> used;
    mtk::V310Layout lay;
};

Socket LayOut(const mtk::ImFile& im, const std::vector<uint32_t>& bad) {
    Socket s{std::vector<uint32_t>(2048), std::vector<uint32_t>(2048), std::vector<uint32_t>(2048),
             std::vector<uint8_t>(2048), {}};
    mtk::V310LayOut(im, Geometry(), bad.data(), static_cast<uint32_t>(bad.size()),
                    {s.map.data(), s.vidx.data(), s.used.data(), s.in_use.data()}, s.lay);
    return s;
}

std::vector<uint32_t> Range(const std::vector<uint32_t>& v, uint32_t first, uint32_t last) {
    return {v.begin() + first, v.begin() + last + 1};
}

constexpr uint32_t kNone = mtk::kV310Unmapped;

}  // namespace

TEST(V310ImFile, ReadsTheTablesAndRegions) {
    const mtk::ImFile im = Parsed(Standard());
    ASSERT_EQ(im.boot.size(), 2u);
    EXPECT_EQ(im.boot[1].start, 3u);
    EXPECT_EQ(im.boot[1].reserve, 3u);
    ASSERT_EQ(im.images.size(), 6u);
    EXPECT_EQ(im.images[2].flags, 0x60u);
    EXPECT_EQ(im.code_count, 5u);
    EXPECT_EQ(im.fs_count, 1u);
    EXPECT_EQ(im.u_image, 3);
    EXPECT_TRUE(im.LastCodeIsB());
    EXPECT_EQ(im.ctrl, Standard().ctrl);
    ASSERT_EQ(im.regions.size(), 1u);
    const mtk::ImRegion& r = im.regions[0];
    EXPECT_EQ(r.fs_image, 5u);
    EXPECT_EQ(r.start, 16u);
    EXPECT_EQ(r.DataStart(), 17u);
    EXPECT_EQ(r.data_blocks, 2u);
    EXPECT_EQ(r.ReserveStart(), 19u);
    EXPECT_EQ(r.End(), 21u);
    EXPECT_EQ(r.kinds, 2u);
    EXPECT_EQ(r.first_index, 2u);
    EXPECT_EQ(r.table, Standard().regions[0].table);
}

TEST(V310ImFile, DataPartReadsPassOverSpareAreasAndPlainReadsDoNot) {
    // The control table from the last four data bytes of page 0 on: its
    // entries go on in page 1's data.
    ImRecipe recipe = Standard();
    recipe.ctrl_at = kData - 4;
    EXPECT_EQ(Parsed(recipe).ctrl, recipe.ctrl);
    // A start inside page 0's spare area begins at page 1's data.
    recipe.ctrl_at = kData + 10;
    std::vector<uint8_t> img = BuildImage(recipe);
    mtk::ImFile im;
    ASSERT_TRUE(Parse(img, im).ok());
    EXPECT_EQ(im.ctrl, recipe.ctrl);
    // A mapping table longer than the page's data takes spare bytes.
    recipe = Standard();
    std::vector<uint32_t>& t = recipe.regions[0].table;
    for (uint32_t i = 9; i < 510; ++i) t.push_back((200 + i) << 8 | (i & 1));
    EXPECT_EQ(Parsed(recipe).regions[0].table, t);
}

TEST(V310ImFile, ControlTableMustFitTheDevice) {
    // A whole-device image: the built one, then zeros, with the control
    // table's size field in the device's last page.
    class Padded : public mtk::ImSource {
    public:
        Padded(std::vector<uint8_t> img, uint64_t at, uint32_t size) : m_img(std::move(img)), m_at(at), m_size(size) {}
        uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t bytes) override {
            const uint64_t end = Geometry().ImageBytes();
            if (offset >= end) return 0;
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(bytes, end - offset));
            for (uint32_t i = 0; i < n; ++i) {
                const uint64_t o = offset + i;
                dst[i] = o < m_img.size() ? m_img[o] : o >= m_at && o < m_at + 4 ? uint8_t(m_size >> 8 * (o - m_at)) : 0;
            }
            return n;
        }

    private:
        std::vector<uint8_t> m_img;
        uint64_t m_at;
        uint32_t m_size;
    };
    ImRecipe recipe = Standard();
    const uint64_t at = Geometry().ImageBytes() - kPageBytes + 1000;
    recipe.ctrl_at = static_cast<uint32_t>(at);
    for (uint32_t size : {261u, 262u}) {
        Padded src(BuildImage(recipe), at, size);
        mtk::ImFile im;
        const mtk::ImStatus st = mtk::ParseImFile(src, Geometry(), im);
        if (size == 261) {
            // 1048 data bytes left in the page: the size and 261 entries (all block 0) fit.
            EXPECT_STREQ(st.message, mtk::kImFileError);
            EXPECT_NE(st.detail.find("control table entries 0 and 1 both name block 0"), std::string::npos) << st.detail;
        } else {
            EXPECT_STREQ(st.message, mtk::kImFileError);
            EXPECT_NE(st.detail.find("the control table's 262 entries at image offset"), std::string::npos) << st.detail;
        }
    }
}

namespace {

struct Malformed {
    const char* name;
    std::function<void(ImRecipe&)> edit;
    const char* message;
    const char* detail;  // part of the event-log line; null: none
};

v310rig::Region& R0(ImRecipe& s) { return s.regions[0]; }

const Malformed kMalformed[] = {
    {"feature_set", [](ImRecipe& s) { s.feature = 1; }, mtk::kImNotSupported, "feature set 0x1"},
    {"fdm_version", [](ImRecipe& s) { s.fdm = 0x400; }, mtk::kImNotSupported, "FDM version 0x400"},
    {"ecc_version", [](ImRecipe& s) { s.ecc = 2; }, mtk::kImNotSupported, "ECC version 2"},
    {"imex_version", [](ImRecipe& s) { s.imex = 2; }, mtk::kImNotSupported, "IMEX version 2"},
    {"page_size", [](ImRecipe& s) { s.page = 4096; }, mtk::kImUnmatch, "pages of 4096 bytes"},
    {"block_size", [](ImRecipe& s) { s.block_kb = 256; }, mtk::kImUnmatch, "blocks of 256 KB"},
    {"io_width", [](ImRecipe& s) { s.io = 16; }, mtk::kImUnmatch, "16-bit I/O"},
    {"no_boot_entries", [](ImRecipe& s) { s.nboot = 0; }, mtk::kImInvalidRead, "the boot table has no entries"},
    {"no_image_entries", [](ImRecipe& s) { s.nimage = 0; }, mtk::kImInvalidRead, "the image table has no entries"},
    {"boot_table_past_the_device", [](ImRecipe& s) { s.boot_at = 0xFFFFFF00u; }, mtk::kImInvalidRead,
     "reaches past the 276824064 bytes"},
    {"image_table_past_the_image", [](ImRecipe& s) { s.image_at = 40 * kBlockBytes; }, mtk::kImShortRead,
     "the image ends inside the image table"},
    {"boot_entry_past_the_device", [](ImRecipe& s) { s.boot[1] = {2047, 2, 0, 0}; }, mtk::kImFileError,
     "boot table entry 1: blocks 2047 to 2048 pass the device's 2048 blocks"},
    {"image_entry_wrapping_32_bits", [](ImRecipe& s) { s.images[1] = {0xFFFFFFF0u, 0x20, 0, 0}; }, mtk::kImFileError,
     "image table entry 1: blocks 4294967280 to 4294967311 pass"},
    {"reserve_larger_than_the_device", [](ImRecipe& s) { s.images[0].reserve = 2049; }, mtk::kImFileError,
     "a reserve of 2049 blocks"},
    {"too_many_boot_entries",
     [](ImRecipe& s) {
         s.boot.resize(103, {0, 0, 0, 0});
         s.boot_at = 4 * kPageBytes;
     },
     mtk::kImFileError, "103 boot entries do not fit the 2048 data bytes of the BRLYT page"},
    {"control_table_longer_than_the_device", [](ImRecipe& s) { s.ctrl_size = 2049; }, mtk::kImFileError,
     "the control table's 2049 entries are more than the device's 2048 blocks"},
    {"control_table_past_the_image",
     [](ImRecipe& s) {
         s.ctrl_at = 20 * kBlockBytes + 63 * kPageBytes + 100;
         s.ctrl_size = 2048;
     },
     mtk::kImShortRead, "the image ends inside the control table"},
    {"control_entry_past_the_device", [](ImRecipe& s) { s.ctrl[7] = 2048; }, mtk::kImFileError,
     "control table entry 7: block 2048 is past the device's 2048 blocks"},
    {"control_entry_twice", [](ImRecipe& s) { s.ctrl[9] = 3; }, mtk::kImFileError,
     "control table entries 3 and 9 both name block 3"},
    {"b_image_not_last", [](ImRecipe& s) { std::swap(s.images[3], s.images[4]); }, mtk::kImBNotLast, nullptr},
    {"u_image_without_b_image", [](ImRecipe& s) { s.images[4].flags = 0; }, mtk::kImUNotLast, nullptr},
    {"region_of_no_blocks",
     [](ImRecipe& s) {
         R0(s).header_blocks = R0(s).reserve_blocks = R0(s).data_bytes = 0;
     },
     mtk::kImFileError, "the region at block 16 of image entry 5 has no blocks"},
    {"region_past_its_image", [](ImRecipe& s) { R0(s).header_blocks = 2; }, mtk::kImFileError,
     "passes the image's end at block 21"},
    {"mapping_table_longer_than_the_device", [](ImRecipe& s) { R0(s).entries = 2049; }, mtk::kImFileError,
     "has 2049 entries, more than the device's 2048 blocks"},
    {"mapping_entry_past_the_device", [](ImRecipe& s) { R0(s).table[4] = 2048u << 8; }, mtk::kImFileError,
     "mapping-table entry 4: block 2048 is past"},
    {"mapping_entry_kind", [](ImRecipe& s) { R0(s).table[3] = 103u << 8 | 2; }, mtk::kImFileError,
     "mapping-table entry 3: kind 2, the region has 2"},
    {"first_index_at_the_table_end", [](ImRecipe& s) { R0(s).first_index = 9; }, mtk::kImFileError,
     "first table index 9, the mapping table has 9 entries"},
    {"more_reserve_blocks_than_entries",
     [](ImRecipe& s) {
         R0(s).reserve_blocks = 10;
         s.images[5].count = 13;
         s.blocks = 29;
     },
     mtk::kImFileError, "10 reserve blocks, the mapping table has 9 entries"},
    {"patch_index_past_the_data",
     [](ImRecipe& s) {
         R0(s).data_bytes = 16;
         R0(s).reserve_blocks = 9;
         s.images[5].count = 11;
         s.blocks = 27;
     },
     mtk::kImFileError, "reserve block 8 (kind 0) patches data bytes 16 and 0, the region has 16 data bytes"},
    {"patch_count_before_the_data",
     [](ImRecipe& s) {
         R0(s).data_bytes = 12;
         s.images[5].count = 4;
     },
     mtk::kImFileError, "reserve block 0 (kind 0) patches data bytes 0 and -4"},
    {"region_data_past_the_image", [](ImRecipe& s) { s.blocks = 18; }, mtk::kImShortRead,
     "the image ends inside the region data"},
};

class V310Malformed : public ::testing::TestWithParam<Malformed> {};

}  // namespace

TEST_P(V310Malformed, RefusedWithItsText) {
    ImRecipe recipe = Standard();
    GetParam().edit(recipe);
    std::vector<uint8_t> img = BuildImage(recipe);
    mtk::ImFile im;
    const mtk::ImStatus st = Parse(img, im);
    ASSERT_FALSE(st.ok());
    EXPECT_STREQ(st.message, GetParam().message);
    if (GetParam().detail) {
        EXPECT_NE(st.detail.find(GetParam().detail), std::string::npos) << st.detail;
        EXPECT_EQ(st.detail.rfind("IM file: ", 0), 0u) << st.detail;
    }
    // Cut short anywhere, the image is refused, never read past.
    for (size_t n : {size_t{0}, size_t{47}, size_t{kPageBytes}, img.size() / 2}) {
        mtk::ImFile cut;
        EXPECT_FALSE(mtk::ParseImFileBytes(img.data(), n, Geometry(), cut).ok()) << n;
    }
}
INSTANTIATE_TEST_SUITE_P(Fields, V310Malformed, ::testing::ValuesIn(kMalformed),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(V310Layout, StandardImageOnACleanSocket) {
    const Socket s = LayOut(Parsed(Standard()), {});
    ASSERT_EQ(s.lay.fault, mtk::V310Fault::kNone) << s.lay.why;
    EXPECT_EQ(Range(s.map, 0, 20), (std::vector<uint32_t>{2047, 0, 1, 5, 6, 8, 9, 11, 12, 13, 18, 16, 17, 20, 21,
                                                          kNone, kNone, 108, 107, 100, 101}));
    EXPECT_EQ(Range(s.vidx, 1, 14), (std::vector<uint32_t>{0, 1, 5, 6, 8, 9, 11, 12, 13, 18, 16, 17, 20, 21}));
    EXPECT_EQ(s.vidx[0], kNone);
    EXPECT_EQ(s.vidx[17], kNone);
    EXPECT_EQ(s.lay.boot_a, 320u);
    EXPECT_EQ(s.lay.boot_b, 512u);
    EXPECT_EQ(s.lay.first_code, 8u);
    EXPECT_EQ(s.lay.code_l, 10u);
    const std::vector<std::vector<uint32_t>> boot = {{64, 320, 127}, {320, 512, 447}};
    const std::vector<std::vector<uint32_t>> code = {
        {512, 703, 639}, {704, 1023, 895}, {1024, 1279, 1215}, {1280, 1343, 1343}, {1344, 1471, 1407}};
    ASSERT_EQ(s.lay.boot.size(), boot.size());
    for (size_t i = 0; i < boot.size(); ++i)
        EXPECT_EQ((std::vector<uint32_t>{s.lay.boot[i].first, s.lay.boot[i].reserve_end, s.lay.boot[i].last_used}),
                  boot[i])
            << i;
    ASSERT_EQ(s.lay.code.size(), code.size());
    for (size_t i = 0; i < code.size(); ++i)
        EXPECT_EQ((std::vector<uint32_t>{s.lay.code[i].first, s.lay.code[i].reserve_end, s.lay.code[i].last_used}),
                  code[i])
            << i;
    // No reserve block replaced: nothing patched, nothing served from a buffer.
    EXPECT_TRUE(s.lay.patches.empty());
    EXPECT_EQ(std::count(s.in_use.begin(), s.in_use.end(), 0u), 2048);
    EXPECT_EQ(s.used[2047], 1);
}

TEST(V310Layout, BadBlocksMoveTheSocketsBlocks) {
    const mtk::ImFile im = Parsed(Standard());
    // Image block 0 on the highest good block; boot entry 0 passes block 1
    // and resumes the table after block 2; code image 1 passes block 12.
    Socket s = LayOut(im, {1, 12, 2047, 2046});
    ASSERT_EQ(s.lay.fault, mtk::V310Fault::kNone) << s.lay.why;
    EXPECT_EQ(Range(s.map, 0, 9), (std::vector<uint32_t>{2045, 0, 2, 5, 6, 8, 9, 11, 13, 14}));
    EXPECT_EQ(Range(s.vidx, 7, 9), (std::vector<uint32_t>{11, 13, 14}));
    EXPECT_EQ(s.lay.boot[0].last_used, 191u);
    EXPECT_EQ(s.lay.code[1].last_used, 959u);
    EXPECT_EQ(s.lay.code[2].first, 1024u);  // the reserve absorbs the skip
    EXPECT_EQ(s.map[10], 18u);

    // Code image 0 takes its replacements after its own positions; with a
    // reserve the next image still starts at the reserve end.
    s = LayOut(im, {8});
    ASSERT_EQ(s.lay.fault, mtk::V310Fault::kNone) << s.lay.why;
    EXPECT_EQ(Range(s.map, 5, 7), (std::vector<uint32_t>{10, 9, 11}));
    EXPECT_EQ(Range(s.vidx, 5, 6), (std::vector<uint32_t>{8, 9}));
    EXPECT_EQ(s.lay.code[0].last_used, 703u);
    // Without a reserve on image 0 the next image starts after its replacements.
    ImRecipe recipe = Standard();
    recipe.images[0].reserve = 0;
    const mtk::ImFile no_reserve = Parsed(recipe);
    EXPECT_EQ(LayOut(no_reserve, {}).map[7], 10u);
    s = LayOut(no_reserve, {8});
    ASSERT_EQ(s.lay.fault, mtk::V310Fault::kNone) << s.lay.why;
    EXPECT_EQ(s.map[7], 11u);
    EXPECT_EQ(s.lay.code_l, 10u);  // image 0's reserve end / pages per block

    // Region: reserve block 19's entry is bad: kind 0 from table index 2;
    // reserve block 20's: kind 1 from index 2 (index 3); the data blocks
    // count down past a bad entry.
    s = LayOut(im, {100, 101, 108});
    ASSERT_EQ(s.lay.fault, mtk::V310Fault::kNone) << s.lay.why;
    EXPECT_EQ(Range(s.map, 16, 20), (std::vector<uint32_t>{kNone, 107, 106, 102, 103}));
    ASSERT_EQ(s.lay.patches.size(), 4u);
    const std::vector<std::vector<uint32_t>> patches = {{0, 1}, {131156, 2}, {2, 1}, {131158, 2}};
    for (size_t i = 0; i < patches.size(); ++i)
        EXPECT_EQ((std::vector<uint32_t>{s.lay.patches[i].offset, s.lay.patches[i].value}), patches[i]) << i;
    EXPECT_EQ(Range(s.in_use, 16, 19), (std::vector<uint32_t>{0, 131072, 100, 0}));
}

TEST(V310Layout, RotatedImageAndSingleBootEntry) {
    // Flag 0x40: the first block ends with the last assignment, every other
    // block with its predecessor's.
    Socket s = LayOut(Parsed(Standard()), {17});
    EXPECT_EQ(Range(s.map, 10, 12), (std::vector<uint32_t>{19, 16, 18}));
    EXPECT_EQ(Range(s.vidx, 10, 12), (std::vector<uint32_t>{19, 16, 18}));

    // One boot entry: A is B, the reserve end of entry 0.
    ImRecipe recipe = Standard();
    recipe.boot.resize(1);
    s = LayOut(Parsed(recipe), {});
    ASSERT_EQ(s.lay.fault, mtk::V310Fault::kNone) << s.lay.why;
    EXPECT_EQ(s.lay.boot_b, 320u);
    EXPECT_EQ(s.lay.boot_a, 320u);
    EXPECT_EQ(s.lay.first_code, 5u);
}

namespace {
struct FaultCase {
    const char* name;
    std::function<void(ImRecipe&)> edit;
    std::vector<uint32_t> bad;
    const char* why;
};
const FaultCase kFaults[] = {
    // The last code image, 14..16, tolerates one bad block among blocks 14 to 16.
    {"budget",
     [](ImRecipe& s) {
         s.images[4] = {14, 3, 0x80, 1};
         s.images[5].start = 17;
         s.blocks = 22;
     },
     {14, 15},
     "code image 4: more bad blocks than its reserve of 1"},
    {"boot_budget", [](ImRecipe& s) { s.boot[0].reserve = 1; }, {1, 2}, "boot entry 0: more bad blocks"},
    {"control_table_ends", [](ImRecipe& s) { s.ctrl.resize(22); }, {20}, "code image 4: the control table ends"},
    // Two replacements push code image 0 past its reserve onto image 1's first block.
    {"pushed_past_the_reserve", [](ImRecipe&) {}, {8, 9}, "image blocks 6 and 7 would share block 11"},
    {"no_kind_left", [](ImRecipe&) {}, {101, 103, 105}, "region at block 16: no good block of kind 1 is left"},
    {"data_below_the_replacements", [](ImRecipe&) {}, {100, 102, 104, 107, 108},
     "region at block 16: no good kind-0 block is left for data block 0"},
    {"no_good_block", [](ImRecipe&) {}, {}, "no good block is left for image block 0"},
};
class V310LayoutFault : public ::testing::TestWithParam<FaultCase> {};
}  // namespace

TEST_P(V310LayoutFault, SocketCannotBePlaced) {
    ImRecipe recipe = Standard();
    GetParam().edit(recipe);
    const mtk::ImFile im = Parsed(recipe);
    ASSERT_EQ(LayOut(im, {}).lay.fault, mtk::V310Fault::kNone) << LayOut(im, {}).lay.why;
    std::vector<uint32_t> bad = GetParam().bad;
    if (bad.empty())
        for (uint32_t b = 0; b < 2048; ++b) bad.push_back(b);
    const Socket s = LayOut(im, bad);
    EXPECT_EQ(s.lay.fault, bad.size() == 2048 ? mtk::V310Fault::kNoGoodBlock : mtk::V310Fault::kNotEnoughBlocks);
    EXPECT_NE(s.lay.why.find(GetParam().why), std::string::npos) << s.lay.why;
}
INSTANTIATE_TEST_SUITE_P(Cases, V310LayoutFault, ::testing::ValuesIn(kFaults),
                         [](const auto& i) { return std::string(i.param.name); });
