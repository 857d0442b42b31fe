// MTK File Trans format (ID 99): settings and program list, the file-system
// budget, the per-socket maps and the generated boot record, list,
// block-map and region pages.
#include <cstring>

#include "partition_skip_rig.h"
#include "schemes/mtk/MtkPartitionModel.h"
#include "schemes/mtk/MtkSpareLayout.h"

using namespace partrig;
using skiprig::RaisedBy;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

struct MtkPart {
    uint32_t start, size, code_flag, mflag;
};

class MtkFileTrans : public PartitionTest {
protected:
    MtkFileTrans() {
        using ::testing::_;
        using ::testing::Invoke;
        ON_CALL(rig.host, ImageBufGet(_, _, _))
            .WillByDefault(Invoke([this](uint32_t off, uint8_t** buf, uint32_t n) -> uint32_t {
                ++table_reads;
                if (off != table_offset) return 0;
                const uint32_t got = std::min<uint32_t>(n, static_cast<uint32_t>(table.size()));
                std::memcpy(*buf, table.data(), got);
                return got;
            }));
    }

    // Partitions 1..parts.size() as given, the rest absent.
    void Parts(const std::vector<MtkPart>& parts) {
        auto& s = rig.state.settings;
        for (uint32_t n = 0; n < 16; ++n) {
            const std::string p = "MTK Partition " + std::to_string(n + 1);
            const MtkPart q = n < parts.size() ? parts[n] : MtkPart{kNone, 0, 2, 0};
            s[p + " Start"] = q.start;
            s[p + " Size"] = q.size;
            s[p + " CodeFlag"] = q.code_flag;
            s[p + " MFlag"] = q.mflag;
        }
    }
    // The file-system block table of image block `t`.
    void Table(uint32_t t, const std::vector<uint32_t>& v) {
        table_offset = t * skiprig::kBlockBytes;
        table.clear();
        for (uint32_t x : v)
            for (int i = 0; i < 4; ++i) table.push_back(static_cast<uint8_t>(x >> (8 * i)));
    }
    // Two code partitions with block maps on the second, a third plain one,
    // and two 256-block regions with five data blocks from block 1024.
    void Standard() {
        Parts({{0, 4, 2, 0}, {4, 6, 1, 1}, {10, 10, 2, 0}, {1024, 512, 0, 5}});
        Table(1031, {0, 1, 250, 251, 252});
    }

    MtkPartitionModel& Model() { return *static_cast<MtkPartitionModel*>(mgr.get()); }

    // The image page with the scheme's edit applied: what DUT d must get.
    skiprig::SchemeTest::PageData Gen(uint32_t blk, uint32_t page) {
        PageData pd = Page(blk, page);
        EXPECT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET) << blk << "/" << page;
        return pd;
    }
    std::vector<uint8_t> Bytes(const uint8_t* p, uint32_t at, uint32_t n) { return {p + at, p + at + n}; }
    static uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
    static uint32_t Le16(const uint8_t* p) { return p[0] | p[1] << 8; }

    // The ordinary spare the layout gives the page's own data and spare.
    void ExpectOrdinarySpare(const uint8_t* pg) {
        std::vector<uint8_t> want(pg, pg + skiprig::kPageBytes);
        mtk::SetSpareAreaValues({true, 2, true, 64}, want.data(), want.data() + 2048, false, 0);
        EXPECT_EQ(Bytes(pg, 2048, 64), Bytes(want.data(), 2048, 64));
    }

    std::vector<uint8_t> table;
    uint32_t table_offset = 0;
    int table_reads = 0;
};

}  // namespace

TEST_F(MtkFileTrans, IdentityAndProgramList) {
    skiprig::ExpectIdentity(99, "MTK File Trans format", "..\\BBMgr_MTK");
    Standard();
    program[0] = program[4] = program[10] = program[1029] = program[1030] = 0;
    Build(99);
    EXPECT_EQ(program[0] + program[4] + program[10] + program[1029] + program[1030], 5);
    EXPECT_EQ(Cleared(), Span(20, 1023, Span(1031, 2047)));
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);
    Build(99).Initialize();  // a second job start keeps the buffers
    mgr.reset(nullptr);
    EXPECT_NE(rig.Debug().find("BBMgr_MTK: construct\n"), std::string::npos);
    EXPECT_NE(rig.Debug().find("BBMgr_MTK: dtor\n"), std::string::npos);
}

namespace {
struct SettingError {
    const char* name;
    void (*edit)(std::map<std::string, uint32_t>&);
    int code;
    const char* message;
};
const SettingError kErrors[] = {
    {"missing", [](auto& s) { s.erase("MTK Partition 7 CodeFlag"); }, 553,
     "Missing parameter: MTK Partition 7 CodeFlag"},
    {"start_past_device", [](auto& s) { s["MTK Partition 6 Start"] = 2049; }, 553,
     "Partition Address exceeds device size."},
    {"no_file_system", [](auto& s) { s["MTK Partition 4 CodeFlag"] = 2; }, 553,
     "No file-system partition: no MTK Partition N CodeFlag is 0."},
    {"regions_past_device", [](auto& s) { s["MTK Partition 4 Start"] = 1800; }, 553,
     "File-system area of 2 regions and 5 data blocks from block 1800 exceeds device size."},
    {"data_beyond_regions", [](auto& s) { s["MTK Partition 4 MFlag"] = 489; }, 553,
     "File-system data blocks 489 exceed the 488 blocks 2 regions hold."},
};
class MtkFileTransErrors : public MtkFileTrans, public ::testing::WithParamInterface<SettingError> {};
}  // namespace

TEST_P(MtkFileTransErrors, RefusedAtInitialize) {
    Standard();
    GetParam().edit(rig.state.settings);
    const skiprig::Raised r = RaisedBy([&] { Build(99); });
    EXPECT_EQ(r.code, GetParam().code);
    EXPECT_EQ(r.file, "..\\BBMgr_MTK");
    EXPECT_EQ(r.message, GetParam().message);
}
INSTANTIATE_TEST_SUITE_P(Cases, MtkFileTransErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(MtkFileTrans, StartAtTheDeviceEndPasses) {
    Standard();
    rig.state.settings["MTK Partition 6 Start"] = 2048;
    Build(99);
    SUCCEED();
}

TEST_F(MtkFileTrans, MapsCodeRegionAndDataBlocksPerSocket) {
    Standard();
    Build(99);
    EXPECT_FALSE(PowerUp({{}, {2, 1024, 1026, 1281}, {}, {}}));
    EXPECT_EQ(MapRange(0, 0, 4), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(MapRange(1, 0, 4), (std::vector<uint32_t>{0, 1, 3, 4, 5}));
    EXPECT_EQ(Map(1023)[1], 1025u);  // the code area's unprogrammed tail runs on past the file-system start
    // Data blocks 1024..1028, region blocks 1029 and 1030.
    EXPECT_EQ(MapRange(0, 1024, 1030), (std::vector<uint32_t>{1025, 1026, 1281, 1282, 1283, 1024, 1280}));
    EXPECT_EQ(MapRange(1, 1024, 1030), (std::vector<uint32_t>{1027, 1028, 1282, 1283, 1284, 1025, 1280}));
    // Blocks past the image's table are unmapped: the last device block.
    EXPECT_EQ(Map(1031), (std::array<uint32_t, 4>{2047, 2047, 2047, 2047}));
}

TEST_F(MtkFileTrans, FileSystemBudgetFailsTheSocketOverIt) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < 240; ++i) v.push_back(i);
    Parts({{0, 4, 2, 0}, {4, 6, 1, 1}, {1024, 256, 0, 240}});
    Table(1024 + 240 + 1, v);
    Build(99);
    // Allowance 244 - 240 = 4; a bad block at the area's end does not count.
    EXPECT_FALSE(PowerUp({Span(1024, 1027), Span(1024, 1028), {1280}, {}}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x2}));
    EXPECT_EQ(rig.state.evtlog,
              (std::vector<std::string>{"Found too many bad blocks in FS area: 5, on DUT3, max allowed is 4 \n"}));
    EXPECT_EQ(Map(1024 + 239)[0], 1024u + 4 + 240);  // the last good block of a full region
    rig.state.failed_masks.clear();
    EXPECT_TRUE(PowerUp({Span(1024, 1028), Span(1024, 1028), Span(1024, 1028), Span(1024, 1028)}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1, 0x2, 0x4, 0x8}));
}

TEST_F(MtkFileTrans, OverflowingCodeOrRegionFailsTheSocket) {
    Parts({{0, 4, 2, 0}, {4, 16, 1, 1}, {20, 256, 0, 3}});
    Table(20 + 3 + 1, {0, 1, 2});
    Build(99);
    // DUT 1: code blocks pushed to block 20; DUT 2: region 0 data fine.
    EXPECT_FALSE(PowerUp({{}, {3}, {}, {}}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x2}));
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"Code partitions overflow into the FS area on DUT3 \n"}));
    // A table that puts 240 blocks into region 0, which also holds 16 bad
    // blocks, pushes data into region 1 (within the two regions' budget).
    Parts({{0, 4, 2, 0}, {4, 16, 1, 1}, {20, 512, 0, 240}});
    Table(20 + 240 + 2, std::vector<uint32_t>(240, 0));
    Build(99);
    rig.state.failed_masks.clear();
    SetActive(0xF);
    EXPECT_FALSE(PowerUp({{}, {}, Span(100, 114), Span(100, 115)}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x8}));
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"FS region data overflows its region on DUT1 \n"}));
    EXPECT_EQ(Map(20 + 239)[2], 20u + 255);  // 15 bad: the region's last block
    // A table value at the capacity of the last region: no region for it.
    Parts({{0, 4, 2, 0}, {4, 16, 1, 1}, {20, 256, 0, 2}});
    Table(20 + 2 + 1, {0, 243});
    Build(99);
    rig.state.failed_masks.clear();
    SetActive(0xF);
    EXPECT_FALSE(PowerUp({{}, {}, {}, {30}}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x8}));
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{"FS block table value beyond the FS area on DUT1 \n"}));
}

TEST_F(MtkFileTrans, BlockTableTooShortOrDecreasingIsRefused) {
    Standard();
    Build(99);
    Table(1031, {0, 1, 250});
    skiprig::Raised r = RaisedBy([&] { PowerUp({{}, {}, {}, {}}); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "File-system block table at image block 1031: 12 of 20 bytes in the image");
    Table(1031, {0, 1, 250, 249, 252});
    r = RaisedBy([&] { PowerUp({{}, {}, {}, {}}); });
    EXPECT_EQ(r.message, "File-system block table entry 3 (249) is below the entry before it (250)");
}

TEST_F(MtkFileTrans, BootRecordListAndBlockMapPagesPerSocket) {
    Standard();
    Build(99);
    ASSERT_FALSE(PowerUp({{}, {2, 5, 1024}, {}, {}}));
    // Boot record: M[1..3] below partition 1's Size 4, zeros for j = 4..6.
    PageData boot = Gen(0, 0);
    for (uint32_t k = 0; k < 8; ++k) {
        const uint8_t* r0 = boot.ptr[0] + 64 * k + 50;
        const uint8_t* r1 = boot.ptr[1] + 64 * k + 50;
        EXPECT_EQ(Bytes(r0, 0, 12), (std::vector<uint8_t>{1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(Bytes(r1, 0, 12), (std::vector<uint8_t>{1, 0, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(Bytes(boot.ptr[1], 64 * k, 50), Bytes(window_data.data(), 64 * k, 50));
    }
    ExpectOrdinarySpare(boot.ptr[1]);

    // List page: last page of partition 2's first block.
    PageData list = Gen(4, 63);
    const uint8_t* l1 = list.ptr[1];
    EXPECT_EQ(Le32(l1 + 8), 6u);  // M[4] on DUT 1: blocks 2 and 5 bad
    EXPECT_EQ(std::string(l1 + 12, l1 + 16), "ENFB");
    EXPECT_EQ(Le32(l1 + 24), 12u);  // M[10]
    for (uint32_t k = 2; k < 10; ++k) EXPECT_EQ(Le32(l1 + 8 + 16 * k), 0u) << k;
    EXPECT_EQ(Le16(l1 + 160), 2u);
    EXPECT_EQ(Bytes(l1, 162, 2), Bytes(window_data.data(), 63 * skiprig::kPageBytes + 162, 2));
    EXPECT_EQ(Le32(list.ptr[0] + 8), 4u);
    ExpectOrdinarySpare(l1);

    // Block-map page 0 of partition 2: M[5..10]; page 1 starts past its Size.
    PageData map = Gen(4, 0);
    const uint32_t want1[6] = {7, 8, 9, 10, 11, 12};
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(Le32(map.ptr[0] + 4 * k), 5 + k);
        EXPECT_EQ(Le32(map.ptr[1] + 4 * k), want1[k]);
    }
    EXPECT_EQ(Bytes(map.ptr[1], 24, 100), Bytes(window_data.data(), 24, 100));
    ExpectOrdinarySpare(map.ptr[1]);
    EXPECT_EQ(Page(4, 1).mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(Page(10, 0).mode, BadBlockMgr::DATA_MODE_COMMON);  // no block maps without MFlag 1
}

TEST_F(MtkFileTrans, RegionPagesCarryTheirBadBlockCount) {
    Standard();
    Build(99);
    ASSERT_FALSE(PowerUp({{}, {1024, 1300, 1301}, {}, {}}));
    for (uint32_t r = 0; r < 2; ++r) {
        PageData pg = Gen(1029 + r, 0);
        for (uint32_t d = 0; d < 4; ++d) {
            const uint32_t want = 12 + (d == 1 ? (r == 0 ? 1 : 2) : 0);
            EXPECT_EQ(Le32(pg.ptr[d] + 64), want);
            EXPECT_EQ(Le32(pg.ptr[d] + 320), want);
            EXPECT_EQ(Le32(pg.ptr[d] + 2048 + 4), want);  // FS-page spare value
            std::vector<uint8_t> spare(pg.ptr[d] + 2048, pg.ptr[d] + 2112);
            uint8_t ecc[4];
            for (uint32_t s = 0; s < 2; ++s) {
                mtk::GetECCVal(pg.ptr[d] + 512 * s, ecc);
                EXPECT_EQ(Bytes(spare.data(), 8 + 16 * s, 4), Bytes(ecc, 0, 4));
            }
            // Sectors 2 and 3 keep the image's spare.
            EXPECT_EQ(Bytes(spare.data(), 40, 24), Bytes(window_data.data(), 2048 + 40, 24));
        }
    }
    EXPECT_EQ(Page(1029, 1).mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST_F(MtkFileTrans, FileSystemPartitionAbsent) {
    Parts({{0, 4, 2, 0}, {4, 6, 1, 1}, {kNone, 512, 0, 5}});
    Build(99);
    EXPECT_TRUE(Cleared().empty());
    ASSERT_FALSE(PowerUp({{}, {7}, {}, {}}));
    EXPECT_EQ(table_reads, 0);
    EXPECT_EQ(Map(2000)[1], 2001u);  // the code area is the whole device
    PageData list = Gen(4, 63);
    for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(Le32(list.ptr[0] + 8 + 16 * k), 0u);
    EXPECT_EQ(Le16(list.ptr[0] + 160), 0xFFFFu);
}
