// MTK WCT V310 (ID 232) at scheme level: the IM file read at Initialize and
// the program list, its refusals and the two settings; the per-socket layout
// at power-up; every generated page, the flag carried from socket to
// socket, the shared ungenerated page and the dummy block, on both buses;
// the page check and its walk.
#include <algorithm>
#include <cstring>

#include "mtk_v310_rig.h"
#include "partition_skip_rig.h"
#include "schemes/mtk/FotaPages.h"
#include "schemes/mtk/MtkV310Sector.h"

using namespace v310rig;
using skiprig::RaisedBy;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr const char* kFile = "..\\BBMgr_MTK_WCT_V310";

class V310 : public partrig::PartitionTest {
protected:
    V310() {
        using ::testing::_;
        using ::testing::Invoke;
        ON_CALL(rig.host, ImageBufGet(_, _, _)).WillByDefault(Invoke([this](uint32_t off, uint8_t** buf, uint32_t n) {
            if (off >= image.size()) return 0u;
            const uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(n, image.size() - off));
            std::memcpy(*buf, image.data() + off, got);
            return got;
        }));
        ON_CALL(rig.host, SFStringGet(_, _)).WillByDefault(Invoke([this](const char* name, char** v) {
            auto it = strings.find(name);
            if (it == strings.end()) return 0;
            *v = it->second.data();
            return 1;
        }));
        ON_CALL(rig.host, SktStatusGet(_)).WillByDefault(Invoke([this](int s) {
            return (enabled >> (4 - s)) & 1 ? SKT_ENABLE : SKT_DISABLE;
        }));
        ON_CALL(rig.host, BlockUsageCommit()).WillByDefault(Invoke([this] { ++commits; }));
        image = BuildImage(Standard());
    }

    BadBlockMgr& Make(uint8_t width = 8) {
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
        if (width == 16) p.page_words = 1024, p.spare_words = 32, p.data_width = 16;
        return Build(232, p);
    }

    // Page (b, p) of the image, and the same page read from what the
    // scheme answers (sector layout back to the image's).
    Bytes ImagePage(uint32_t b, uint32_t p) const {
        const auto* at = image.data() + (size_t{b} * kPages + p) * kPageBytes;
        return {at, at + kPageBytes};
    }
    PageData Get(uint32_t b, uint32_t p) {
        ImagePageInfo& w = Window(b);  // a one-block window, then this image's bytes in it
        std::copy(image.begin() + size_t{b} * kBlockBytes, image.begin() + size_t{b + 1} * kBlockBytes,
                  window_data.begin());
        PageData d{BadBlockMgr::DATA_MODE_COMMON, {}};
        mgr->PageDataGet(b, p, d.mode, d.ptr.data(), w);
        return d;
    }
    static Bytes At(const uint8_t* p) { return {p, p + kPageBytes}; }
    // `page` with u32 fields (offset: value) written little-endian.
    static Bytes With(Bytes page, const std::map<uint32_t, uint32_t>& fields) {
        for (auto [at, v] : fields)
            for (int i = 0; i < 4; ++i) page[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return page;
    }

    // The four DUTs' lists of the generated-page tests: DUT 0 passes blocks
    // 1 and 12, DUT 2 replaces reserve block 19, DUT 3 replaces in code image 0.
    bool StandardPowerUp() { return PowerUp({{1, 12}, {}, {100}, {8}}); }

    Bytes image;
    std::map<std::string, std::string> strings;
    uint8_t enabled = 0xF;  // bit d: socket 4 - d enabled
};

}  // namespace

TEST_F(V310, IdentityAndProgramList) {
    skiprig::ExpectIdentity(232, "MTK WCT/SE2/CS5 Style V310", kFile);
    Make();
    // The boot entries, code images and the region's data and reserve blocks,
    // and the dummy block; the region header block 16 and the gap 15 cleared.
    EXPECT_EQ(Cleared(2008), partrig::Span(15, 16, partrig::Span(21, 2007)));
    EXPECT_EQ(program[2008], 1);  // past the program count: left as the host had it
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 2008u);
    EXPECT_EQ(mgr->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
    EXPECT_EQ(mgr->BB_MarkGetNumPages(7), 2);
    mgr.reset(nullptr);
    EXPECT_NE(rig.Debug().find("BBMgr_MTK_WCT_V310: construct\n"), std::string::npos);
    EXPECT_NE(rig.Debug().find("BBMgr_MTK_WCT_V310: dtor\n"), std::string::npos);
}

namespace {
struct Refusal {
    const char* name;
    void (*edit)(ImRecipe&, std::map<std::string, std::string>&);
    const char* message;
    const char* logged;  // the event-log line, or null
};
const Refusal kRefusals[] = {
    {"control_entry_past_the_device", [](ImRecipe& s, auto&) { s.ctrl[3] = 5000; }, "IM File Error.\n",
     "IM file: control table entry 3: block 5000 is past the device's 2048 blocks\n"},
    {"unsupported", [](ImRecipe& s, auto&) { s.ecc = 4; }, "IM File is not supported",
     "IM file: feature set 0x0, FDM version 0x500, ECC version 4, IMEX version 1 (0, 0x500, 3 and 1 are read)\n"},
    // Code image 0's reserve of one block would start image 1 on its second block.
    {"images_sharing_blocks", [](ImRecipe& s, auto&) { s.images[0].reserve = 1; }, "IM File Error.\n",
     "IM file: image blocks 6 and 7 would share block 9\n"},
    {"dummy_block_programmed", [](ImRecipe& s, auto&) { s.boot[1] = {0, 1, 0, 0}; },
     "DummyBlk shouldn't be programmed!", nullptr},
    {"remark_text_too_long", [](ImRecipe&, auto& strings) { strings["MTK: Rmark pattern"] = std::string(513, 'R'); },
     "MTK: Rmark pattern is 513 bytes long: at most 512 fit before the BI at byte 512", nullptr},
};
class V310Refused : public V310, public ::testing::WithParamInterface<Refusal> {};
}  // namespace

TEST_P(V310Refused, AtInitializeWithNothingCommitted) {
    ImRecipe recipe = Standard();
    GetParam().edit(recipe, strings);
    image = BuildImage(recipe);
    const skiprig::Raised r = RaisedBy([&] { Make(); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.file, kFile);
    EXPECT_EQ(r.message, GetParam().message);
    if (GetParam().logged) {
        ASSERT_FALSE(rig.state.evtlog.empty());
        EXPECT_EQ(rig.state.evtlog.back(), GetParam().logged);
    }
    // The text is read last: only its refusal follows the commit.
    EXPECT_EQ(commits, std::string(GetParam().name) == "remark_text_too_long" ? 1 : 0);
}
INSTANTIATE_TEST_SUITE_P(Cases, V310Refused, ::testing::ValuesIn(kRefusals),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(V310, EveryHostAllocationChecked) {
    // Compare arrays, per-socket arrays and page buffers, region buffers.
    for (uint64_t n : {1u, 2u, 5u, 14u, 25u}) {
        SCOPED_TRACE(n);
        fail_alloc_at = allocs + n;
        const skiprig::Raised r = RaisedBy([&] { Make(); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, "No Enough memory allocated\n");
        mgr.reset(nullptr);
    }
}

TEST_F(V310, LayoutPerSocketAtPowerUp) {
    ImRecipe recipe = Standard();
    // A last code image of three blocks that tolerates one bad block among
    // blocks 14 to 16.
    recipe.images[4] = {14, 3, 0x80, 1};
    recipe.images[5].start = 17;
    recipe.blocks = 22;
    image = BuildImage(recipe);
    Make();
    EXPECT_FALSE(PowerUp({{2047}, {}, {14, 15}, {2046, 2047}}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x4}));
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Not enough blocks on SKT 2 \n"}));
    // Image block 0 on each socket's highest good block, given to no other.
    EXPECT_EQ(Map(0), (std::array<uint32_t, 4>{2046, 2047, 2047, 2045}));
    // The failed socket's layout ended before the last code image.
    EXPECT_EQ(Map(14), (std::array<uint32_t, 4>{21, 21, 2047, 21}));
    // The region header block is unmapped: the last device block.
    EXPECT_EQ(Map(17), (std::array<uint32_t, 4>{2047, 2047, 2047, 2047}));
    EXPECT_EQ(Map(18)[3], 108u);

    // The next power-up starts afresh.
    rig.state.failed_masks.clear();
    SetActive(0xF);
    EXPECT_FALSE(PowerUp({{}, {}, {}, {}}));
    EXPECT_TRUE(rig.state.failed_masks.empty());
    EXPECT_EQ(Map(0), (std::array<uint32_t, 4>{2047, 2047, 2047, 2047}));

    // A host answering that no socket is left stops the layout.
    SetActive(0x4);
    EXPECT_TRUE(PowerUp({{}, {}, {14, 15}, {}}));
}

TEST_F(V310, GeneratedPagesCarryEachSocketsNumbers) {
    Make();
    ASSERT_FALSE(StandardPowerUp());
    ASSERT_TRUE(rig.state.failed_masks.empty());
    struct Want {
        uint32_t block, page;
        std::map<uint32_t, uint32_t> dut0, others;  // DUT 0 passes blocks 1 and 12
    };
    const std::map<uint32_t, uint32_t> space = {{128, 20}, {132, 20}, {136, 21}, {140, 21}, {8, 11},
                                                {12, 13},  {16, 15},  {20, 16},  {24, 18},  {28, 19}};
    std::map<uint32_t, uint32_t> space0 = space;
    space0[12] = 14;
    const Want wants[] = {
        {1, 1, {{12, 320}, {16, 512}, {28, 320}, {32, 512}}, {{12, 320}, {16, 512}, {28, 320}, {32, 512}}},
        {5, 0, {{64, 8}}, {{64, 8}}},
        {5, 2,
         {{20, 7}, {24, 8}, {28, 10}, {52, 704}, {56, 1023}, {68, 1024}, {72, 1279}},
         {{20, 7}, {24, 8}, {28, 10}, {52, 704}, {56, 1023}, {68, 1024}, {72, 1279}}},
        {5, 3, space0, space},
        {7, 0, {{0, 13}, {4, 14}, {8, 18}}, {{0, 12}, {4, 13}, {8, 18}}},
        {10, 1, {{0, 16}, {4, 17}, {8, 20}}, {{0, 16}, {4, 17}, {8, 20}}},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(std::to_string(w.block) + "/" + std::to_string(w.page));
        const PageData pd = Get(w.block, w.page);
        EXPECT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        for (uint32_t d = 0; d < 4; ++d) {
            Bytes want = With(ImagePage(w.block, w.page), d == 0 ? w.dut0 : w.others);
            if (w.block == 5 && w.page == 3) want = With(want, {{268, mtk::MtkSpaceChecksum(want.data())}});
            EXPECT_EQ(At(pd.ptr[d]), ToDevice(want, true)) << d;
        }
        EXPECT_NE(pd.ptr[0], pd.ptr[1]);
    }
    // Slots and fields not named keep the image's bytes: the U-image's list
    // entry, space slots 2 and up, bytes 0 to 7.
    const Bytes list = FromSectors(At(Get(5, 2).ptr[1]));
    EXPECT_EQ(Le32(list, 84), Le32(ImagePage(5, 2), 84));
    const Bytes sp = FromSectors(At(Get(5, 3).ptr[1]));
    EXPECT_EQ(Le32(sp, 32), Le32(ImagePage(5, 3), 32));
    EXPECT_EQ(Le32(sp, 144), Le32(ImagePage(5, 3), 144));

    // Pages nobody generates: one buffer, sector layout, the image's spare
    // bytes where the codes would go; recomputed the same on every call.
    for (auto [b, p] : {std::pair{3u, 0u}, {5u, 1u}, {5u, 4u}, {7u, 1u}, {10u, 0u}, {10u, 2u}, {18u, 1u}, {19u, 0u}}) {
        SCOPED_TRACE(std::to_string(b) + "/" + std::to_string(p));
        const PageData pd = Get(b, p);
        EXPECT_EQ(pd.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_TRUE(std::all_of(pd.ptr.begin(), pd.ptr.end(), [&](uint8_t* q) { return q == pd.ptr[0]; }));
        EXPECT_EQ(At(pd.ptr[0]), ToDevice(ImagePage(b, p), false));
    }
}

TEST_F(V310, PatchedRegionDataAndTheFlagCarriedOn) {
    Make();
    ASSERT_FALSE(StandardPowerUp());
    // DUT 2's reserve block 19 took table index 2: data bytes 0..1 hold
    // 2 / 2, bytes D - 16 .. D - 15 (block 18, page 0, byte 84) 2 / 2 + 1.
    EXPECT_EQ(Map(19), (std::array<uint32_t, 4>{100, 100, 102, 100}));
    for (auto [b, p] : {std::pair{17u, 0u}, {17u, 63u}, {18u, 0u}}) {
        SCOPED_TRACE(std::to_string(b) + "/" + std::to_string(p));
        const PageData pd = Get(b, p);
        ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        // DUTs 0 and 1 come before the first generating socket: the shared page.
        EXPECT_EQ(pd.ptr[0], pd.ptr[1]);
        EXPECT_EQ(At(pd.ptr[0]), ToDevice(ImagePage(b, p), false));
        Bytes patched = ImagePage(b, p);
        if (b == 17 && p == 0) patched[0] = 1, patched[1] = 0;
        if (b == 18) patched[84] = 2, patched[85] = 0;
        EXPECT_EQ(At(pd.ptr[2]), ToDevice(patched, true));
        // DUT 3 has no patched data: its own copy with fresh codes.
        EXPECT_EQ(At(pd.ptr[3]), ToDevice(ImagePage(b, p), true));
        EXPECT_NE(pd.ptr[2], pd.ptr[3]);
    }
    // Past the region's data (block 18 holds 100 bytes): the image's page.
    EXPECT_EQ(Get(18, 1).mode, BadBlockMgr::DATA_MODE_COMMON);

    // Without a replaced reserve block the region stays unpatched.
    EXPECT_FALSE(PowerUp({{}, {}, {}, {}}));
    EXPECT_EQ(Get(17, 0).mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST_F(V310, DummyBlockAndTheRemarkSettings) {
    strings["MTK: Rmark pattern"] = "OLD BLOCK";
    rig.state.settings["MTK: Rmark pattern BI"] = 0xABC5678;
    Make();
    ASSERT_FALSE(StandardPowerUp());
    Bytes page0(kPageBytes, 0xFF);
    std::memcpy(page0.data(), "OLD BLOCK", 9);
    page0[512] = 0x78, page0[513] = 0x56;
    PageData pd = Get(0, 0);
    EXPECT_EQ(pd.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(At(pd.ptr[3]), page0);  // no sector code
    EXPECT_EQ(At(Get(0, 1).ptr[0]), Bytes(kPageBytes, 0xFF));
    EXPECT_EQ(At(Get(0, 63).ptr[0]), Bytes(kPageBytes, 0xFF));

    // A later Initialize without the settings keeps both; the BI also stays
    // for a later job's scheme, the text does not.
    strings.clear();
    rig.state.settings.erase("MTK: Rmark pattern BI");
    mgr->Initialize();
    ASSERT_FALSE(StandardPowerUp());
    EXPECT_EQ(At(Get(0, 0).ptr[0]), page0);
    std::vector<uint16_t> values(2112), masks(2112);
    int page = -1;
    Make();
    mgr->BB_MarkQueryPage(1, 9, page, values.data(), masks.data());
    EXPECT_EQ(values[512], 0x78);
    EXPECT_EQ(values[513], 0x56);
    ASSERT_FALSE(StandardPowerUp());
    Bytes fresh(kPageBytes, 0xFF);
    std::memcpy(fresh.data(), "REMARKED BLOCK", 14);
    fresh[512] = 0x78, fresh[513] = 0x56;
    EXPECT_EQ(At(Get(0, 0).ptr[0]), fresh);

    // A 512-byte text ends right before the BI. (The BI back to its default,
    // for whatever runs next in this process.)
    strings["MTK: Rmark pattern"] = std::string(512, 'T');
    rig.state.settings["MTK: Rmark pattern BI"] = 0x1234;
    Make();
    ASSERT_FALSE(StandardPowerUp());
    const Bytes full = At(Get(0, 0).ptr[0]);
    EXPECT_EQ(Bytes(full.begin(), full.begin() + 512), Bytes(512, 'T'));
    EXPECT_EQ(full[512], 0x34);
    EXPECT_EQ(full[513], 0x12);
}

TEST_F(V310, SixteenBitBus) {
    ImRecipe recipe = Standard();
    recipe.io = 16;
    image = BuildImage(recipe);
    Make(16);
    ASSERT_FALSE(StandardPowerUp());
    // The dummy page: the text in byte pairs, the BI one bus word.
    const Bytes dummy = At(Get(0, 0).ptr[0]);
    EXPECT_EQ(Bytes(dummy.begin(), dummy.begin() + 4), (Bytes{'E', 'R', 'A', 'M'}));
    EXPECT_EQ(dummy[12], 'K');
    EXPECT_EQ(dummy[13], 'C');
    EXPECT_EQ(dummy[512], 0x12);
    EXPECT_EQ(dummy[513], 0x34);
    // A generated page: each u32 as two bus words, low half first; the codes
    // stand as the target computes them on the exchanged page.
    const PageData pd = Get(5, 0);
    const Bytes cbr = At(pd.ptr[1]);
    EXPECT_EQ(Bytes(cbr.begin() + 64, cbr.begin() + 68), (Bytes{0x00, 0x08, 0x00, 0x00}));
    Bytes recoded = cbr;
    mtk::V310PageCodes(recoded.data(), 4, true);
    EXPECT_EQ(recoded, cbr);
    Bytes le = cbr;
    mtk::SwapBytePairs(le.data(), kPageBytes);
    Bytes image_le = ImagePage(5, 0);
    mtk::SwapBytePairs(image_le.data(), kPageBytes);
    EXPECT_EQ(le, ToDevice(With(image_le, {{64, 8}}), true));
    // The space checksum sums the page as the target reads it.
    Bytes space = FromSectors(At(Get(5, 3).ptr[1]));
    mtk::SwapBytePairs(space.data(), kPageBytes);
    EXPECT_EQ(Le32(space, 268), mtk::MtkSpaceChecksum(space.data()));
    // A region patch is the target's native 16-bit word.
    const Bytes data = At(Get(17, 0).ptr[2]);
    EXPECT_EQ(data[0], 0x00);
    EXPECT_EQ(data[1], 0x01);

    std::vector<uint16_t> values(1056, 0), masks(1056, 0);
    int page = -1;
    mgr->BB_MarkQueryPage(1, 3, page, values.data(), masks.data());
    EXPECT_EQ(page, 0);
    EXPECT_EQ(values[256], 0x1234);
    EXPECT_EQ(masks[256], 0);
    EXPECT_EQ(std::count(masks.begin(), masks.end(), 0xFFFF), 1055);
    std::vector<uint16_t> result(1056, 0);
    result[256] = 0x5;
    EXPECT_EQ(mgr->BB_MarkAnalyzePageResult(1, 3, result.data()), 0x5);
}

TEST_F(V310, PageCheckQueriesAndVerdicts) {
    Make();
    std::vector<uint16_t> values(2112, 0), masks(2112, 0);
    for (int i : {0, 1}) {
        int page = -1;
        EXPECT_EQ(mgr->BB_MarkQueryPage(i, 7, page, values.data(), masks.data()), 1);
        EXPECT_EQ(page, 0);
        EXPECT_EQ(values[512], i == 0 ? 0xFF : 0x34);
        EXPECT_EQ(values[513], i == 0 ? 0xFF : 0x12);
        EXPECT_EQ(masks[512], 0xFF00);
        EXPECT_EQ(masks[513], 0xFF00);
        EXPECT_EQ(std::count(masks.begin(), masks.end(), 0xFFFF), 2110);
    }
    // Both BI bytes must differ for a DUT to count (the AND of the two).
    std::vector<uint16_t> result(2112, 0xF);
    result[512] = 0x3, result[513] = 0x6;
    EXPECT_EQ(mgr->BB_MarkAnalyzePageResult(0, 2047, result.data()), 0x2);
    for (int blk : {2048, -1}) {
        const skiprig::Raised r = RaisedBy([&] { mgr->BB_MarkAnalyzePageResult(0, blk, result.data()); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, "Parament Error");
    }
}

namespace {
struct WalkCase {
    const char* name;
    uint8_t enabled;
    uint8_t bad_everywhere;  // DUTs on which every block not listed is bad
    // block: {DUTs whose BI is not 0xFFFF, DUTs whose BI is not the re-mark BI}
    std::map<uint32_t, std::pair<uint8_t, uint8_t>> marks;
    bool answer;
    std::map<uint32_t, uint8_t> info;  // nonzero entries when the answer is true
    const char* logged;
};
const WalkCase kWalks[] = {
    {"dummy_on_top", 0xF, 0, {{2047, {0xF, 0x0}}, {30, {0x5, 0x5}}}, true, {{30, 0x5}}, nullptr},
    {"bad_blocks_above_the_dummy",
     0xF,
     0,
     {{2047, {0xF, 0x2}}, {2046, {0x2, 0x0}}, {2045, {0x8, 0x8}}, {900, {0x8, 0x0}}},
     true,
     {{2047, 0x2}, {2045, 0x8}, {900, 0x8}},
     nullptr},
    {"erased_bi_before_the_dummy", 0xF, 0, {{2047, {0xB, 0x0}}, {2046, {0x4, 0x0}}}, false, {}, nullptr},
    {"no_dummy", 0xF, 0x8, {{2047, {0xF, 0x8}}}, false, {},
     "BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket 1\n"},
    {"disabled_socket_passed_over", 0x7, 0, {{2047, {0x7, 0x0}}}, true, {}, nullptr},
};
class V310Walk : public V310, public ::testing::WithParamInterface<WalkCase> {};
}  // namespace

TEST_P(V310Walk, FromTheTopDownToTheDummyBlock) {
    const WalkCase& c = GetParam();
    enabled = c.enabled;
    Make();
    std::vector<uint16_t> result(2112, 0);
    auto analyze = [&](int check, uint32_t blk, uint8_t duts) {
        result[512] = result[513] = duts;
        mgr->BB_MarkAnalyzePageResult(check, static_cast<int>(blk), result.data());
    };
    for (uint32_t b = 0; b < 2048; ++b) {
        auto it = c.marks.find(b);
        analyze(0, b, it == c.marks.end() ? c.bad_everywhere : it->second.first);
        analyze(1, b, it == c.marks.end() ? 0xF : it->second.second);
    }
    std::vector<uint8_t> info(2048, 0xEE);
    EXPECT_EQ(mgr->BB_GetBadBlockInfo(info.data()), c.answer ? 1 : 0);
    if (c.answer) {
        std::map<uint32_t, uint8_t> got;
        for (uint32_t b = 0; b < 2048; ++b)
            if (info[b]) got[b] = info[b];
        EXPECT_EQ(got, c.info);
    }
    if (c.logged) {
        ASSERT_FALSE(rig.state.evtlog.empty());
        EXPECT_EQ(rig.state.evtlog.back(), c.logged);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, V310Walk, ::testing::ValuesIn(kWalks),
                         [](const auto& i) { return std::string(i.param.name); });
