// MTK WCT (ID 178): identity, program list and commits, the refused
// settings and image fields (for ID 185 too), the file-system budget and the per-socket map
// failures (layouts in mtk_wct_layouts.h).
#include "mtk_wct_rig.h"

using namespace wctrig;
using partrig::Span;
using skiprig::RaisedBy;

namespace {

class MtkWct : public WctTest {};

// The FMD 4 map table: NL and its values behind "Map Table Offset".
void FsTable(wctjob::Layout& l, const std::vector<uint32_t>& values) {
    const uint32_t at = l.settings["Map Table Offset"];
    l.Put32(at, static_cast<uint32_t>(values.size()));
    for (size_t j = 0; j < values.size(); ++j) l.Put32(at + 4 + 4 * j, values[j]);
}

// Values 0 .. n - 2, then n - 2 again: n blocks that fit the regions' good
// blocks even on a socket over its budget.
std::vector<uint32_t> Positions(uint32_t n) {
    std::vector<uint32_t> v;
    for (uint32_t j = 0; j + 1 < n; ++j) v.push_back(j);
    v.push_back(n - 2);
    return v;
}

}  // namespace

TEST_F(MtkWct, IdentityProgramListAndCommits) {
    skiprig::ExpectIdentity(178, "MTK WCT/SE2/CS5 Style", "..\\BBMgr_MTK_WCT");
    // Mode 1, FMD 5: lead blocks out, the regions' lead blocks out and their
    // map blocks in; commits: lead, two per region, one per code partition.
    Use(wctjob::Mode1Fmd5());
    program[13] = program[19] = program[9] = 0;
    Build178();
    EXPECT_EQ(Cleared(), (std::vector<uint32_t>{0, 12, 18}));
    EXPECT_EQ(commits, 1 + 2 * 2 + 6);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);

    // Mode 2, FMD 4: pattern blocks 23 and 24 in, the rest behind them out,
    // the gaps behind partitions 3 and 4 out.
    program.assign(2049, 1);
    program[23] = program[24] = 0;
    commits = 0;
    Use(wctjob::Mode2Fmd4());
    Build178();
    EXPECT_EQ(Cleared(), Span(0, 2, Span(11, 12, Span(15, 19, Span(25, 2047)))));
    EXPECT_EQ(commits, 1 + 2 + 5);

    // A second job start reuses the buffers and keeps the pattern page it read.
    const std::vector<uint8_t> pattern = ImagePage(2, 0);
    layout.image[2 * wctjob::kBlockBytes + 100] ^= 0xFF;
    mgr->Initialize();
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    EXPECT_EQ(Bytes(Gen(23, 0).ptr[0], 100, 1), Bytes(pattern.data(), 100, 1));
    mgr.reset(nullptr);
    EXPECT_NE(rig.Debug().find("BBMgr_MTK_WCT: construct\n"), std::string::npos);
    EXPECT_NE(rig.Debug().find("BBMgr_MTK_WCT: dtor\n"), std::string::npos);
}

namespace {

struct Refusal {
    const char* name;
    wctjob::Layout (*layout)();
    void (*edit)(wctjob::Layout&);
    const char* message;
};

constexpr uint64_t kRegion0 = 12 * wctjob::kBlockBytes;  // Mode1Fmd5's first region header

const Refusal kRefusals[] = {
    // Settings.
    {"max_partitions_missing", wctjob::Mode1Fmd5, [](auto& l) { l.settings.erase("Max Partitions"); },
     "Image Error: Number of Partitions set to 0."},
    {"max_partitions_17", wctjob::Mode1Fmd5, [](auto& l) { l.settings["Max Partitions"] = 17; },
     "Max Partitions 17 exceeds the 16 partitions supported."},
    {"start_past_device", wctjob::Mode1Fmd5, [](auto& l) { l.settings["MTK Partition 2 Start"] = 2049; },
     "Partition Address exceeds device size."},
    {"partition_past_device", wctjob::Mode1Fmd5, [](auto& l) { l.settings["MTK Partition 6 Size"] = 2037; },
     "MTK Partition 6: 2037 blocks from block 12 exceed device size."},
    {"fmd_version_missing", wctjob::Mode1Fmd5, [](auto& l) { l.settings.erase("FMD Version"); },
     "Missing parameter: FMD Version"},
    {"feature_set_missing", wctjob::Mode2Fmd4, [](auto& l) { l.settings.erase("Feature set"); },
     "Missing parameter: Feature set"},
    {"map_table_offset_missing", wctjob::Mode1Fmd5, [](auto& l) { l.settings.erase("Map Table Offset"); },
     "Missing parameter: Map Table Offset"},
    {"ex_header_block_missing", wctjob::Mode1Fmd5, [](auto& l) { l.settings.erase("Ex-Header Block"); },
     "Missing parameter: Ex-Header Block"},
    {"ex_header_addr_missing", wctjob::Mode1Fmd5, [](auto& l) { l.settings.erase("Ex-Header Addr"); },
     "Missing parameter: Ex-Header Addr"},
    {"partition_size_missing", wctjob::Mode1Fmd5, [](auto& l) { l.settings.erase("MTK Partition 3 Size"); },
     "Missing parameter: MTK Partition 3 Size"},
    {"fs_start_missing", wctjob::Mode2Fmd4, [](auto& l) { l.settings.erase("FielSystem Start Block"); },
     "Missing parameter: FielSystem Start Block"},
    {"fs_physical_missing", wctjob::Mode2Fmd4, [](auto& l) { l.settings.erase("FielSystem Start Physical Block"); },
     "Missing parameter: FielSystem Start Physical Block"},
    {"fs_blocks_missing", wctjob::Mode2Fmd4,
     [](auto& l) { l.settings.erase("FileSystem Physical number of Blocks"); },
     "Missing parameter: FileSystem Physical number of Blocks"},
    {"mode1_fmd4", wctjob::Mode1Fmd5, [](auto& l) { l.settings["FMD Version"] = 0x400; },
     "Feature set 0x1 selects mode 1, which needs FMD Version 0x500, not 0x400."},
    {"mode0_fmd4", wctjob::Mode2Fmd4, [](auto& l) { l.settings["Feature set"] = 4; },
     "Feature set 0x4 selects mode 0, which maps no code block with FMD Version 0x400; 0x500 needed."},
    {"u_image_not_last", wctjob::Mode1Fmd5, [](auto& l) { l.settings["MTK Partition 4 Attribute"] = 0x19; },
     "U-Image is not the last code image"},
    {"ex_header_past_block", wctjob::Mode1Fmd5, [](auto& l) { l.settings["Ex-Header Addr"] = 64 * 2048 - 127; },
     "Ex-Header Addr 130945: the 128-byte ex-header runs past the 131072 data bytes of a block."},
    {"map_table_in_first_page", wctjob::Mode2Fmd4, [](auto& l) { l.settings["Map Table Offset"] = 2000; },
     "Map Table Offset 2000 is inside the first page: the 2112-byte pattern page before it starts before the "
     "image."},
    {"regions_256", wctjob::Mode2Fmd4, [](auto& l) { l.settings["FileSystem Physical number of Blocks"] = 65536; },
     "FileSystem Physical number of Blocks 65536 gives 256 regions; at most 255 are supported."},
    {"fs_area_past_device", wctjob::Mode2Fmd4, [](auto& l) { l.settings["FielSystem Start Block"] = 2044; },
     "FS area of 3 blocks and 2 pattern blocks from FielSystem Start Block 2044 exceeds device size."},
    {"fs_physical_past_device", wctjob::Mode2Fmd4,
     [](auto& l) { l.settings["FielSystem Start Physical Block"] = 1537; },
     "FS area of 2 regions from FielSystem Start Physical Block 1537 exceeds device size."},
    // Image fields.
    {"fmd4_table_past_image", wctjob::Mode2Fmd4,
     [](auto& l) {
         const uint32_t at = static_cast<uint32_t>(25 * wctjob::kBlockBytes - 4);
         l.settings["Map Table Offset"] = at;
         l.Put32(at, 3);
     },
     "Size unmatch.\n"},
    {"fmd5_table_count", wctjob::Mode1Fmd5, [](auto& l) { l.Put32(256, 3000); },
     "Map table count 3000 exceeds the 2048 device blocks."},
    {"fmd5_table_entry", wctjob::Mode1Fmd5, [](auto& l) { l.PutData32(260 + 4 * 5, 2048); },
     "Map table entry 5 (2048) is past the device."},
    {"fmd5_table_past_image", wctjob::Mode1Fmd5,
     [](auto& l) {
         const uint32_t at = static_cast<uint32_t>(20 * wctjob::kBlockBytes - 8);
         l.settings["Map Table Offset"] = at;
         l.Put32(at, 40);
     },
     "Size unmatch.\n"},
    {"ex_header_past_image", wctjob::Mode1Fmd5, [](auto& l) { l.settings["Ex-Header Block"] = 30 | 5 << 16; },
     "Size unmatch.\n"},
    {"region_past_image", wctjob::Mode1Fmd5, [](auto& l) { l.blocks = 12; }, "Size unmatch.\n"},
    {"group_num_0", wctjob::Mode1Fmd5, [](auto& l) { l.Put32(kRegion0 + 4, 0); },
     "FS region 0 at block 12: GroupNum is 0."},
    {"region_table_past_block", wctjob::Mode1Fmd5, [](auto& l) { l.Put32(kRegion0 + 8, 34000); },
     "FS region 0 at block 12: PhysicalBlkNum 34000 runs the region table past its block."},
    {"data_past_table", wctjob::Mode1Fmd5, [](auto& l) { l.Put32(kRegion0 + 12, 13); },
     "FS region 0 at block 12: DataBlknum 13 exceeds PhysicalBlkNum 12."},
    {"reserve_index", wctjob::Mode1Fmd5, [](auto& l) { l.Put32(kRegion0 + 20, 12); },
     "FS region 0 at block 12: RvdBlkStartAddr 12 is not below PhysicalBlkNum 12."},
    {"region_past_device", wctjob::Mode1Fmd5, [](auto& l) { l.Put32(kRegion0, 2040); },
     "FS region 0 at block 12: 2040 lead and 4 data blocks exceed device size."},
    {"table_size_small", wctjob::Mode1Fmd5, [](auto& l) { l.Put32(kRegion0 + 28, 23); },
     "FS region 0 at block 12: mapping_table_size 23 is outside 24 .. 131072."},
    {"table_size_large", wctjob::Mode1Fmd5, [](auto& l) { l.Put32(kRegion0 + 28, 131073); },
     "FS region 0 at block 12: mapping_table_size 131073 is outside 24 .. 131072."},
    {"entry_past_device", wctjob::Mode1Fmd5, [](auto& l) { l.Put32(kRegion0 + 48 + 4 * 7, 2048u << 8 | 1); },
     "FS region 0 at block 12: region-table entry 7 (block 2048) is past the device."},
    {"data_group_8", wctjob::Mode1Fmd5,
     [](auto& l) {
         l.Put32(kRegion0 + 4, 9);
         l.Put32(kRegion0 + 48 + 4, 41u << 8 | 8);
     },
     "FS region 0 at block 12: data entry 1 is in group 8 (GroupNum 9, at most 8 groups)."},
    {"data_group_past_group_num", wctjob::Mode1Fmd5, [](auto& l) { l.Put32(kRegion0 + 48 + 4, 41u << 8 | 6); },
     "FS region 0 at block 12: data entry 1 is in group 6 (GroupNum 6, at most 8 groups)."},
    {"regions_over_255", wctjob::Mode1Fmd5,
     [](auto& l) {
         // One-block regions (no lead block, no data) from block 12.
         l.settings["MTK Partition 6 Size"] = 300;
         l.blocks = 312;
         for (uint32_t i = 0; i < 300; ++i) l.Region(12 + i, 0, 1, 0, 0, 16, {100u << 8});
     },
     "The image holds more than 255 FS regions."},
};

class MtkWctRefusals : public MtkWct, public ::testing::WithParamInterface<Refusal> {};

}  // namespace

// The family's refusals: ID 178 and its V306 copy, ID 185.
TEST_P(MtkWctRefusals, RaiseAtInitialize) {
    wctjob::Layout l = GetParam().layout();
    GetParam().edit(l);
    Use(l);
    for (const auto& [id, file] : {std::pair{178, "..\\BBMgr_MTK_WCT"}, {185, "..\\BBMgr_MTK_WCT_V306"}}) {
        SCOPED_TRACE(id);
        const skiprig::Raised r = RaisedBy([&] { Build(id); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.file, file);
        EXPECT_EQ(r.message, GetParam().message);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, MtkWctRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(MtkWct, EveryHostAllocationIsChecked) {
    // Mode 1, FMD 5: four maps, four position maps, four record buffers and
    // the region records.
    Use(wctjob::Mode1Fmd5());
    for (uint64_t n = 1; n <= 13; ++n) {
        SCOPED_TRACE(n);
        allocs = 0;
        fail_alloc_at = n;
        const skiprig::Raised r = RaisedBy([&] { Build178(); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, "No Enough memory allocated\n");
    }
    allocs = 0;
    fail_alloc_at = 14;
    Build178();
    EXPECT_EQ(allocs, 13u);
}

TEST_F(MtkWct, FileSystemBudgetOverTheRegions) {
    struct Case {
        const char* name;
        uint32_t fs_blocks, nl;
        bool zeros;  // all map-table values 0, else 0 .. NL - 1
        uint32_t bb_max;
        std::vector<uint32_t> pass, fail;  // lists of DUT 0 and DUT 1
        uint32_t count, budget;
        uint32_t fs0;  // DUT 1's first file-system block
    };
    const Case cases[] = {
        // 1000 physical blocks: three regions (30..797); block 798 is in none.
        {"three regions of 1000 blocks", 1000, 700, false, 40, Span(31, 62, {798}), Span(31, 63), 33, 32, 64},
        {"four regions, NL 900", 1024, 900, false, 100, Span(900, 975, Span(1054, 1060)), Span(900, 976), 77, 76,
         31},
        {"NL 240 in one region", 256, 240, true, 40, Span(31, 34), Span(31, 35), 5, 4, 36},
        // NL above 244 x R wraps the budget: it never fails.
        {"NL 245 in one region", 256, 245, true, 40, Span(31, 35), {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wctjob::Layout l = wctjob::Mode2Fmd4();
        l.settings["FileSystem Physical number of Blocks"] = c.fs_blocks;
        FsTable(l, c.zeros ? std::vector<uint32_t>(c.nl, 0) : Positions(c.nl));
        Use(l);
        rig.state.failed_masks.clear();
        SetActive(0xF);
        Build(178, rig.Params(2048, 2048, c.bb_max));
        const uint32_t regions = c.fs_blocks / 256;
        for (uint32_t k = 0; k < regions; ++k) EXPECT_EQ(program[20 + c.nl + k], 1) << k;
        EXPECT_EQ(program[20 + c.nl + regions], 0);
        EXPECT_FALSE(PowerUp({c.pass, c.fail, {}, {}}));
        if (c.fail.empty()) {
            EXPECT_TRUE(rig.state.evtlog.empty());
            continue;
        }
        EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Found too many bad blocks in FS area: " +
                                                               std::to_string(c.count) + ", on DUT3, max allowed is " +
                                                               std::to_string(c.budget) + " \n"}));
        EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x2}));
        // The failed socket still gets its map: pattern block 30, FS block 0
        // on the next good block.
        EXPECT_EQ(Map(20)[1], c.fs0);
    }
}

TEST_F(MtkWct, SocketFailuresOfTheMapsAndUnmappedBlocks) {
    Use(wctjob::Mode1Fmd5());
    Build178();
    // DUT 1: partition 0 ends on block 3, not in the map table; DUT 0: group
    // 5 out of reserve entries.
    EXPECT_FALSE(PowerUp({{41, 45, 48}, {2}, {22}, {}}));
    EXPECT_EQ(rig.state.evtlog,
              (std::vector<std::string>{"Found too many bad blocks on DUT4, Can not allocate FS remap block \n",
                                        "Partition 0 end block 3 is not in the map table on DUT3 \n"}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1, 0x2}));
    // Leading, lead and unmapped blocks go to the last device block.
    for (uint32_t l : {0u, 12u, 18u, 20u}) EXPECT_EQ(Map(l), (std::array<uint32_t, 4>{2047, 2047, 2047, 2047})) << l;
    EXPECT_EQ(Map(5), (std::array<uint32_t, 4>{22, 2047, 23, 22}));
    EXPECT_EQ(Map(13), (std::array<uint32_t, 4>{2047, 2047, 50, 50}));
    // With no socket left the engine is told so.
    rig.state.failed_masks.clear();
    EXPECT_TRUE(PowerUp({{2}, {2}, {2}, {2}}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1, 0x2, 0x4, 0x8}));
}
