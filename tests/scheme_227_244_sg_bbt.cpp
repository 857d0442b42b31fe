// IDs 227 and 244 (SG bad-block tables): the chunk code and the two table
// pages against values worked out by hand, the geometry and work-space
// checks, the maps and table pages per socket, 227's blank blocks, 244's
// partition settings and their refusals, the per-partition check, and the
// table-block collision both members share.
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "BBByteOrder.h"
#include "imx_scheme_rig.h"
#include "schemes/filesystem/SgBbtScheme.h"

using namespace skiprig;
using imxrig::ImxSchemeTest;

namespace {

using Bytes = std::vector<uint8_t>;
using Lists = std::vector<uint32_t>[4];

// ---- pure functions -------------------------------------------------------------------

TEST(SgBbtCodes, ChunkCode) {
    struct Case {
        const char* name;
        uint8_t fill;
        int at;
        uint8_t value;
        uint16_t want;
    };
    const Case cases[] = {
        {"zeros", 0x00, -1, 0, 0x0000},
        {"0xFF", 0xFF, -1, 0, 0x0000},
        {"byte 0 = 0x01", 0x00, 0, 0x01, 0xB000},
        {"byte 255 = 0x80", 0x00, 255, 0x80, 0x07FF},
    };
    for (const Case& c : cases) {
        Bytes chunk(256, c.fill);
        if (c.at >= 0) chunk[static_cast<size_t>(c.at)] = c.value;
        EXPECT_EQ(NAND_m_Ecc1Calculate(chunk.data(), 256), c.want) << c.name;
    }
}

TEST(SgBbtCodes, TablePages) {
    Bytes page(2112, 0xA5);
    for (uint32_t copy : {0u, 1u}) {
        sgbbt::HeaderPageBuild(page.data(), 2048, 2112, copy, 0);
        Bytes head(31, 0);
        head[0] = 0x42, head[1] = 0x42, head[2] = 0x54, head[8] = static_cast<uint8_t>(copy), head[13] = 0x02;
        EXPECT_EQ(Bytes(page.begin(), page.begin() + 31), head) << copy;
        EXPECT_EQ(page[31], 0xFF);
        EXPECT_EQ(GetLE16(&page[2048]), copy ? 0x2039 : 0x1079) << copy;
        for (uint32_t c = 1; c < 8; ++c) EXPECT_EQ(GetLE16(&page[2048 + 2 * c]), 0u) << c;  // chunks of 0xFF
        EXPECT_EQ(Bytes(page.begin() + 2064, page.end()), Bytes(48, 0xFF));
    }
    sgbbt::HeaderPageBuild(page.data(), 2048, 2112, 0, 0x01020304);
    EXPECT_EQ(Bytes(&page[16], &page[20]), (Bytes{4, 3, 2, 1}));

    const BadBlockMgr::BadBlkTable top[] = {{2047, 0}};
    sgbbt::BitmapPageBuild(page.data(), 2048, 2112, top, 1);
    EXPECT_EQ(page[511], 0x3F);
    EXPECT_EQ(page[510], 0xFF);
    // Chunk 1: 255 bytes 0xFF and 0x3F, X = 0xC0, every byte of even parity.
    EXPECT_EQ(GetLE16(&page[2048 + 2 * 1]), 0x1001u);
    const BadBlockMgr::BadBlkTable two[] = {{4, 0}, {6, 0}, {9000, 0}};  // 9000: past the bitmap
    sgbbt::BitmapPageBuild(page.data(), 2048, 2112, two, 3);
    EXPECT_EQ(page[1], 0xCC);
    EXPECT_EQ(Bytes(page.begin() + 2, page.begin() + 2048), Bytes(2046, 0xFF));
    EXPECT_EQ(page[0], 0xFF);
}

// ---- the schemes ----------------------------------------------------------------------

class SgBbtTest : public ImxSchemeTest {
protected:
    SgBbtTest() { PartitionsUnused(); }

    void PartitionsUnused() {
        for (int n = 1; n <= 16; ++n) Partition(n, 0xFFFFFFFFu, 0xFFFFFFFFu, 0);
    }
    void Partition(int n, uint32_t start, uint32_t end, uint32_t length, uint32_t attribute = 0) {
        const std::string p = "QMP Partition " + std::to_string(n) + " ";
        rig.state.settings[p + "Start"] = start;
        rig.state.settings[p + "End"] = end;
        rig.state.settings[p + "Length"] = length;
        rig.state.settings[p + "Attribute"] = attribute;
    }
    SgBbtScheme& Sg(int id, BadBlockMgr::BB_SCHEME_PARAMS p) { return static_cast<SgBbtScheme&>(Build(id, p)); }
    SgBbtScheme& Sg(int id) { return Sg(id, rig.Params()); }

    // DUT d's table page (copy, page) against its build for the list.
    void ExpectTables(uint32_t d, const std::vector<uint32_t>& bad) {
        std::vector<BadBlockMgr::BadBlkTable> list;
        for (uint32_t b : bad) list.push_back({b, 0});
        Bytes want(kPageBytes);
        for (uint32_t copy : {0u, 1u}) {
            sgbbt::HeaderPageBuild(want.data(), 2048, kPageBytes, copy, static_cast<uint32_t>(bad.size()));
            EXPECT_EQ(Served(2047 - copy, 0, d), want) << d << " copy " << copy;
            sgbbt::BitmapPageBuild(want.data(), 2048, kPageBytes, list.data(), static_cast<uint32_t>(list.size()));
            EXPECT_EQ(Served(2047 - copy, 1, d), want) << d << " copy " << copy;
        }
    }
    Bytes Served(uint32_t blk, uint32_t page, uint32_t d) {
        PageData p = Page(blk, page);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        return p.ptr[d] ? Bytes(p.ptr[d], p.ptr[d] + kPageBytes) : Bytes();
    }
};

TEST_F(SgBbtTest, GeometryAndWorkSpace) {
    for (int id : {227, 244}) {
        SCOPED_TRACE(id);
        auto p = rig.Params();
        p.page_words = 1024;
        p.spare_words = 32;
        Raised r = RaisedBy([&] { Sg(id, p); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, "Not supported NAND GEOMETRY ");
        EXPECT_EQ(r.file, id == 227 ? "..\\BBMgr_Skip_SG_BBT" : "..\\BBMgr_Skip_SG_BBT_MPF");

        workspace.resize(33791);
        r = RaisedBy([&] { Sg(id); });
        EXPECT_EQ(r.code, 545);
        EXPECT_EQ(r.message, "Work Space not large enough, check Database !!!");
        workspace.resize(33792);
        commits = 0;
        SgBbtScheme& m = Sg(id);
        EXPECT_EQ(m.GetBadBlockMarkOffset(), 48u);
        EXPECT_EQ(m.NumBlocksProgGet(), 2048u);
        EXPECT_EQ(m.NumBlocksReadGet(), 2048u);
        // Reset pages: header bytes 0 to 30 zero, the rest 0xFF.
        const uint8_t* h = m.TablePage(3, 1, 0);
        EXPECT_EQ(Bytes(h, h + 31), Bytes(31, 0));
        EXPECT_EQ(Bytes(h + 31, h + kPageBytes), Bytes(kPageBytes - 31, 0xFF));
        EXPECT_EQ(ProgramFlag(2046), 1);
        EXPECT_EQ(ProgramFlag(2047), 1);
        EXPECT_EQ(commits, 1);
        program.clear();
    }
    // Too few blocks for the reserve and the two tables.
    const Raised r = RaisedBy([&] { Sg(227, rig.Params(41, 41, 40)); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message,
              "41 blocks do not fit the table: the bitmap holds 8192, and 40 reserve blocks and the two tables need 42");
}

TEST_F(SgBbtTest, SkipMapTablesAndPages227) {
    SgBbtScheme& m = Sg(227);
    // The host's list is left alone but for the two tables.
    EXPECT_EQ(ProgramFlag(0), -1);
    EXPECT_EQ(ProgramFlag(2010), -1);
    const Lists lists = {{}, {2047}, {4, 6}, {10, 2045, 2046}};
    ASSERT_FALSE(PowerUp(lists));
    EXPECT_EQ(Map(5), (std::array<uint32_t, 4>{5, 5, 7, 5}));
    EXPECT_EQ(Map(2007), (std::array<uint32_t, 4>{2007, 2007, 2009, 2008}));
    EXPECT_EQ(Map(2047), (std::array<uint32_t, 4>{2047, 2046, 2047, 2047}));
    EXPECT_EQ(Map(2046), (std::array<uint32_t, 4>{2046, 2045, 2046, 2044}));
    EXPECT_EQ(Map(2008)[0], 0xFFFFFFFFu);
    EXPECT_EQ(Map(2045)[3], 0xFFFFFFFFu);
    for (uint32_t d = 0; d < 4; ++d) ExpectTables(d, lists[d]);
    EXPECT_EQ(m.TablePage(1, 0, 1)[511], 0x3F);
    EXPECT_EQ(GetLE32(m.TablePage(1, 1, 0) + 16), 1u);
    EXPECT_EQ(m.TablePage(2, 0, 1)[1], 0xCC);
    // Page 2 of a table block and other blocks: the image.
    PageData p = Page(2047, 2);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_TRUE(IsImagePage(p.ptr[0], 2));

    // Blocks 2008 to 2045 have no place: an erased page is left out, a page
    // with data stops the job.
    for (uint32_t blk : {2008u, 2045u}) {
        ImagePageInfo& w = Window(blk);
        std::fill_n(window_data.begin() + 3 * kPageBytes, kPageBytes, 0xFF);
        PageData e{BadBlockMgr::DATA_MODE_PER_SOCKET, {}};
        mgr->PageDataGet(blk, 3, e.mode, e.ptr.data(), w);
        EXPECT_EQ(e.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_EQ(e.ptr, (std::array<uint8_t*, 4>{}));
        const Raised r = RaisedBy([&] { Page(blk, 4); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, "image data in block " + std::to_string(blk) + ", which must be empty");
    }
    EXPECT_TRUE(IsImagePage(Page(2007, 4).ptr[0], 4));

    // The next chips get fresh tables.
    mgr->NewDevicesNotify();
    EXPECT_EQ(m.TablePage(2, 0, 1)[1], 0xFF);
    EXPECT_EQ(m.TablePage(2, 0, 0)[0], 0x00);
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    for (uint32_t d = 0; d < 4; ++d) ExpectTables(d, {});
}

// A program-listed data block on a socket's table block fails that socket.
TEST_F(SgBbtTest, DataOnATableBlockFailsTheSocket) {
    struct Case {
        int id;
        std::vector<uint32_t> bad;  // on DUT 2
        uint32_t block;             // the program-listed data block that reaches a table
    };
    std::vector<uint32_t> low39, low36;
    for (uint32_t b = 1; b <= 39; ++b) low39.push_back(b);
    for (uint32_t b = 1; b <= 36; ++b) low36.push_back(b);
    low36.push_back(2046);
    low36.push_back(2047);
    // 227: logical 2007 -> 2046 (BBT1). 244: partition 0 to 2045 with 2009
    // data blocks; logical 2008 -> 2044, BBT1 with 2046 and 2047 bad.
    const Case cases[] = {{227, low39, 2007}, {244, low36, 2008}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        PartitionsUnused();
        Partition(1, 0, 2045, 2009);
        program.clear();
        rig.state.failed_masks.clear();
        SetActive(0xF);
        Sg(c.id);
        for (uint32_t b = 0; b < 2046; ++b)
            if (ProgramFlag(b) == -1) program[b] = 1;  // 227: the host's list
        EXPECT_FALSE(PowerUp({{}, {}, c.bad, {}}));
        EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x4});
        EXPECT_EQ(rig.state.evtlog,
                  std::vector<std::string>{"Data block " + std::to_string(c.block) +
                                           " reaches the SG bad-block table on DUT2 \n"});
        // Left out of the program list, the same block is no fault.
        program[c.block] = 0;
        rig.state.failed_masks.clear();
        SetActive(0xF);
        mgr->NewDevicesNotify();
        EXPECT_FALSE(PowerUp({{}, {}, c.bad, {}}));
        EXPECT_TRUE(rig.state.failed_masks.empty()) << rig.state.evtlog.size();
    }
}

TEST_F(SgBbtTest, PartitionMapsAndProgramList244) {
    Partition(1, 0, 99, 96);
    Partition(2, 100, 199, 50);
    Partition(4, 500, 600, 10, 7);
    Partition(3, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);  // unused, whatever its other settings
    Sg(244);
    for (uint32_t b : {0u, 95u, 100u, 149u, 500u, 509u, 2046u, 2047u}) EXPECT_EQ(ProgramFlag(b), 1) << b;
    for (uint32_t b : {96u, 99u, 150u, 200u, 499u, 510u, 2045u}) EXPECT_EQ(ProgramFlag(b), 0) << b;
    EXPECT_EQ(commits, 1);

    // Socket 1 (DUT 3): five bad blocks in 0 to 99 against four spare blocks.
    const Lists lists = {{3, 120, 2047}, {}, {1, 2, 3, 4}, {1, 2, 3, 4, 5}};
    EXPECT_FALSE(PowerUp(lists));
    EXPECT_EQ(rig.state.evtlog, std::vector<std::string>{"Not enough blocks in partition 0 on DUT1 \n"});
    EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x8});
    EXPECT_EQ(Map(0), (std::array<uint32_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(Map(95), (std::array<uint32_t, 4>{96, 95, 99, 100}));
    // Partition 2 from its own start: 120 skipped on DUT 0 only.
    EXPECT_EQ(Map(100), (std::array<uint32_t, 4>{100, 100, 100, 100}));
    EXPECT_EQ(Map(130), (std::array<uint32_t, 4>{131, 130, 130, 130}));
    EXPECT_EQ(Map(500), (std::array<uint32_t, 4>{500, 500, 500, 500}));
    EXPECT_EQ(Map(300)[0], 0xFFFFFFFFu);  // in no partition
    EXPECT_EQ(Map(2047), (std::array<uint32_t, 4>{2046, 2047, 2047, 2047}));
    EXPECT_EQ(Map(2046), (std::array<uint32_t, 4>{2045, 2046, 2046, 2046}));

    // Four bad blocks fit: the partition maps fully.
    rig.state.failed_masks.clear();
    SetActive(0xF);
    mgr->NewDevicesNotify();
    EXPECT_FALSE(PowerUp({{}, {}, {}, {1, 2, 3, 4}}));
    EXPECT_TRUE(rig.state.failed_masks.empty());
    EXPECT_EQ(Map(95)[3], 99u);

    // The last socket failing ends the power-up.
    SetActive(0x8);
    mgr->NewDevicesNotify();
    EXPECT_TRUE(PowerUp({{}, {}, {}, {1, 2, 3, 4, 5}}));
}

TEST_F(SgBbtTest, PartitionSettingsRefused244) {
    struct Case {
        const char* name;
        int n;
        uint32_t start, end, length;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"End past the device", 2, 0xFFFFFFFFu, 2049, 0, 553, "Partition End Address exceeds device size."},
        {"negative Start", 2, 0x80000000u, 100, 0, 553, "Partition Start Address is invalid value."},
        {"Start past the device", 2, 2049, 2048, 0, 553, "Partition Start Address is invalid value."},
        {"data past the device", 2, 2000, 2047, 49, 553, "Partition Length is invalid value."},
        {"Length wraps", 2, 300, 400, 0xFFFFFFFFu, 553, "Partition Length is invalid value."},
        {"Length too long", 2, 300, 309, 11, 553, "Partition Length is invalid value."},
        {"overlap", 3, 150, 250, 10, 553, "Partition 2 overlaps partition 3."},
        {"overlap out of order", 3, 0, 100, 10, 553, "Partition 2 overlaps partition 3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartitionsUnused();
        Partition(2, 100, 199, 50);
        Partition(c.n, c.start, c.end, c.length);
        const Raised r = RaisedBy([&] { Sg(244); });
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, c.message);
    }
    // Out of order but apart: fine.
    PartitionsUnused();
    Partition(1, 300, 399, 10);
    Partition(2, 100, 199, 50);
    EXPECT_EQ(RaisedBy([&] { Sg(244); }).code, -1);
    // A missing setting, even of an unused partition.
    rig.state.settings.erase("QMP Partition 16 Attribute");
    Raised r = RaisedBy([&] { Sg(244); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "Missing parameter: QMP Partition 16 Attribute");
    // An End equal to the device's block count passes Initialize; the
    // power-up asserts.
    PartitionsUnused();
    Partition(1, 2000, 2048, 5);
    Sg(244);
    r = RaisedBy([&] { PowerUp({{}, {}, {}, {}}); });
    EXPECT_EQ(r.code, 32);
    EXPECT_EQ(r.message, "assert failed: endPart<m_dev_blocks");
}

}  // namespace
