// MTK WCT (ID 178) generated pages per socket: the boot record with the
// ex-header's XOR, the ex-header pages, the FOTA pages per mode, block-map
// pages, the FMD 4 pattern page and the FMD 5 mapping-table pages, with
// their spare fill; the 16-bit exchange (layouts in mtk_wct_layouts.h).
#include "BBByteOrder.h"
#include "mtk_wct_rig.h"
#include "schemes/mtk/MtkSpareLayout.h"

using namespace wctrig;

namespace {

constexpr uint32_t kU = 0xFFFFFFFFu;

class MtkWctPages : public WctTest {
protected:
    // Mode 1, FMD 5 with DUT 0 clean and DUT 1 listing 22 (a map-table
    // entry), 41 and 45 (data block 1 of region 0, then its first reserve).
    void Mode1(uint32_t ex_addr = 2032, uint32_t part4_attr = 0x9) {
        wctjob::Layout l = wctjob::Mode1Fmd5();
        l.settings["Ex-Header Addr"] = ex_addr;
        l.settings["MTK Partition 4 Attribute"] = part4_attr;
        Use(l);
        Build178();
        ASSERT_FALSE(PowerUp({{}, {22, 41, 45}, {}, {}}));
    }
    // Mode 2 (or 3), FMD 4 with DUT 1 listing 4 (code area) and 30 (region
    // 0's first block).
    void Mode2(uint32_t feature = 2) {
        wctjob::Layout l = wctjob::Mode2Fmd4();
        l.settings["Feature set"] = feature;
        Use(l);
        Build178();
        ASSERT_FALSE(PowerUp({{}, {4, 30}, {}, {}}));
    }

    // The image page with `edit` applied and the spare filled as the scheme
    // fills it (FMD 5: no 32-bit value).
    std::vector<uint8_t> Expected(uint32_t blk, uint32_t page, void (*edit)(std::vector<uint8_t>&, uint32_t d),
                                  uint32_t d, bool fs = false, uint32_t value = 0, bool fmd5 = true) {
        std::vector<uint8_t> p = ImagePage(blk, page);
        if (edit) edit(p, d);
        mtk::SetSpareAreaValues({true, 4, !fmd5, 64}, p.data(), p.data() + 2048, fs, value);
        return p;
    }
    std::vector<uint8_t> Out(const PageData& pd, uint32_t d) const {
        return {pd.ptr[d], pd.ptr[d] + wctjob::kPageBytes};
    }

    // Socket d's ex-header: block 4's 128 bytes at data address `addr`,
    // V(4) and V(5) at 32 and 36, V(5) at 72.
    std::vector<uint8_t> ExHeader(uint32_t d, uint32_t addr) const {
        std::vector<uint8_t> h;
        for (uint32_t a = addr; a < addr + 128; ++a) h.push_back(ImagePage(4, a / 2048)[a % 2048]);
        const uint32_t v4 = 1, v5 = d == 1 ? 3 : 2;
        PutLE32(&h[32], v4);
        PutLE32(&h[36], v5);
        PutLE32(&h[72], v5);
        return h;
    }
};

}  // namespace

TEST_F(MtkWctPages, BootRecordCarriesPhysAndTheExHeaderXor) {
    Mode1();
    const PageData pd = Gen(1, 0);
    ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (uint32_t d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        const std::vector<uint8_t> h = ExHeader(d, 2032);
        uint32_t x = 0;
        for (uint32_t i = 0; i < 32; ++i) x ^= Le32(&h[4 * i]);
        std::vector<uint8_t> want = ImagePage(1, 0);
        for (uint32_t r = 0; r < 8; ++r) {
            uint8_t* rec = &want[64 * r];
            PutLE32(rec + 24, Le32(rec + 24) ^ x);
            // Partition 0 of three blocks: Phys(2) and Phys(3), then zeros.
            const uint8_t entries[12] = {1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            std::copy(entries, entries + 12, rec + 50);
        }
        mtk::SetSpareAreaValues({true, 4, false, 64}, want.data(), want.data() + 2048, false, 0);
        EXPECT_EQ(Out(pd, d), want);
    }
    EXPECT_EQ(Gen(1, 1).mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST_F(MtkWctPages, ExHeaderSplitOverTwoPagesOfBothBlocks) {
    Mode1();
    for (uint32_t d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        const std::vector<uint8_t> h = ExHeader(d, 2032);
        for (uint32_t blk : {4u, 5u}) {
            SCOPED_TRACE(blk);
            // 16 bytes at the end of page 0, 112 from the start of page 1.
            std::vector<uint8_t> p0 = ImagePage(blk, 0), p1 = ImagePage(blk, 1);
            std::copy(h.begin(), h.begin() + 16, p0.begin() + 2032);
            std::copy(h.begin() + 16, h.end(), p1.begin());
            mtk::SetSpareAreaValues({true, 4, false, 64}, p0.data(), p0.data() + 2048, false, 0);
            mtk::SetSpareAreaValues({true, 4, false, 64}, p1.data(), p1.data() + 2048, false, 0);
            EXPECT_EQ(Out(Gen(blk, 0), d), p0);
            EXPECT_EQ(Out(Gen(blk, 1), d), p1);
            EXPECT_EQ(Gen(blk, 2).mode, BadBlockMgr::DATA_MODE_COMMON);
        }
    }
}

TEST_F(MtkWctPages, ExHeaderEndingAtAPageEndChangesThatPageOnly) {
    Mode1(1920);
    const std::vector<uint8_t> h = ExHeader(1, 1920);
    std::vector<uint8_t> p0 = ImagePage(5, 0);
    std::copy(h.begin(), h.end(), p0.begin() + 1920);
    mtk::SetSpareAreaValues({true, 4, false, 64}, p0.data(), p0.data() + 2048, false, 0);
    EXPECT_EQ(Out(Gen(5, 0), 1), p0);
    EXPECT_EQ(Gen(5, 1).mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST_F(MtkWctPages, Mode1FotaPages) {
    Mode1();
    // Header page: the 31 characters, the rest and the spare as the image has them.
    std::vector<uint8_t> header = ImagePage(6, 0);
    const std::string magic = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";
    std::copy(magic.begin(), magic.end(), header.begin());
    const PageData h = Gen(6, 0);  // the buffers hold one page at a time
    EXPECT_EQ(Out(h, 0), header);
    EXPECT_EQ(Out(h, 3), header);

    // Space page: partitions 3.. below L = 5 (partition 5, the U-Image, is
    // announced in the special slot); partition 3's reserve of 4.
    struct Space {
        uint32_t slot0[3], slot1[3], special;
    };
    const Space spaces[2] = {{{9, 10, 12}, {13, 14, 14}, 15}, {{10, 11, 13}, {14, 15, 15}, 16}};
    for (uint32_t d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        std::vector<uint8_t> want = ImagePage(6, 1);
        PutLE32(&want[4], 2);
        std::fill(want.begin() + 8, want.begin() + 268, 0);
        for (uint32_t i = 0; i < 3; ++i) {
            PutLE32(&want[8 + 4 * i], spaces[d].slot0[i]);
            PutLE32(&want[20 + 4 * i], spaces[d].slot1[i]);
        }
        std::fill(want.begin() + 128, want.begin() + 144, 0xFF);
        PutLE32(&want[128], spaces[d].special);
        PutLE32(&want[132], spaces[d].special);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 67; ++i) sum += Le32(&want[4 * i]);
        PutLE32(&want[268], sum);
        mtk::SetSpareAreaValues({true, 4, false, 64}, want.data(), want.data() + 2048, false, 0);
        EXPECT_EQ(Out(Gen(6, 1), d), want);

        // List page: partitions 2..; slot 0 always 0, overwritten by
        // partition 4's first block (attribute bit 3); tags by bits 0 and 1.
        std::vector<uint8_t> list = ImagePage(6, 2);
        const uint32_t v9 = d == 1 ? 14 : 13, v7 = d == 1 ? 10 : 9;
        const uint32_t values[10] = {v9, v7, v9, 0, 0, 0, 0, 0, 0, 0};
        for (uint32_t k = 0; k < 10; ++k) PutLE32(&list[8 + 16 * k], values[k]);
        std::copy_n("RESB", 4, &list[12 + 16]);
        std::copy_n("ENFB", 4, &list[12 + 32]);
        PutLE32(&list[160], 3);
        mtk::SetSpareAreaValues({true, 4, false, 64}, list.data(), list.data() + 2048, false, 0);
        EXPECT_EQ(Out(Gen(6, 2), d), list);
    }
}

TEST_F(MtkWctPages, BlockMapPagesListTheBlocksBehindTheFirst) {
    Mode1();
    // Partition 4 (blocks 9, 10): V(10) and V(11); page 1 would start past its size.
    for (uint32_t d = 0; d < 2; ++d)
        EXPECT_EQ(Out(Gen(9, 0), d), Expected(9, 0, [](auto& p, uint32_t dd) {
                      PutLE32(&p[0], dd == 1 ? 15 : 14);
                      PutLE32(&p[4], dd == 1 ? 16 : 15);
                  }, d));
    EXPECT_EQ(Gen(9, 1).mode, BadBlockMgr::DATA_MODE_COMMON);

    // Bit 5: page 0 stays the image's, the block-map moves to page 1.
    mgr.reset(nullptr);
    Mode1(2032, 0x29);
    EXPECT_EQ(Gen(9, 0).mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(Out(Gen(9, 1), 0), Expected(9, 1, [](auto& p, uint32_t) {
                  PutLE32(&p[0], 14);
                  PutLE32(&p[4], 15);
              }, 0));

    // A block-map page whose first entry is the partition's size: the image
    // page with a fresh spare. Mode 3, partition 2 of 512 blocks from block 6.
    mgr.reset(nullptr);
    wctjob::Layout l = wctjob::Mode2Fmd4();
    l.settings["Feature set"] = 3;
    l.settings["FielSystem Start Block"] = 0xFFFFFFFFu;
    l.settings["Max Partitions"] = 3;
    l.Part(2, 6, 512, 0x1);
    Use(l);
    Build178();
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    const PageData p0 = Gen(6, 0);
    for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(Le32(p0.ptr[0] + 4 * i), 4 + i) << i;  // V(7 + i) = skip(4 + i)
    EXPECT_EQ(Out(Gen(6, 1), 0), Expected(6, 1, nullptr, 0, false, 0, false));
    EXPECT_EQ(Gen(6, 2).mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST_F(MtkWctPages, MappingTablePagesFromTheSocketsRecords) {
    Mode1();
    // DUT 1 replaced data block 1 (group 5) twice: positions 5 and 8 of six
    // groups. Data entry 1 at table bytes 2..3: 8 / 6 = 1; group 5's entry at
    // 2056 - 16 + 10 = 2050, on page 1: 8 / 6 + 1 = 2.
    EXPECT_EQ(Out(Gen(13, 0), 1), Expected(13, 0, [](auto& p, uint32_t) { PutLE16(&p[2], 1); }, 1, true));
    EXPECT_EQ(Out(Gen(13, 1), 1), Expected(13, 1, [](auto& p, uint32_t) { PutLE16(&p[2], 2); }, 1, true));
    EXPECT_EQ(Out(Gen(13, 0), 0), Expected(13, 0, nullptr, 0, true));
    EXPECT_EQ(Gen(13, 2).mode, BadBlockMgr::DATA_MODE_COMMON);
    // Region 1: a 16-byte table, no records.
    EXPECT_EQ(Out(Gen(19, 0), 1), Expected(19, 0, nullptr, 1, true));
    EXPECT_EQ(Gen(19, 1).mode, BadBlockMgr::DATA_MODE_COMMON);
    // Data blocks are the image's.
    EXPECT_EQ(Gen(14, 0).mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST_F(MtkWctPages, EccVersion2SpareLayout) {
    wctjob::Layout l = wctjob::Mode1Fmd5();
    l.settings["ECC Version"] = 2;
    Use(l);
    Build178();
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    for (const auto& [blk, page, fs] : {std::tuple{9u, 0u, false}, std::tuple{13u, 0u, true}}) {
        std::vector<uint8_t> want = ImagePage(blk, page);
        if (!fs) {
            PutLE32(&want[0], 14);
            PutLE32(&want[4], 15);
        }
        mtk::SetSpareAreaValues_Ver2({true, 4, false, 64}, want.data(), want.data() + 2048, fs);
        EXPECT_EQ(Out(Gen(blk, page), 2), want) << blk;
    }
}

TEST_F(MtkWctPages, Mode2FotaBlockMapAndPatternPages) {
    Mode2();
    // V = Phys with FMD 4. DUT 0: 6 -> 3, 7 -> 4, 8 -> 5, 10 -> 7, 13 -> 10,
    // 14 -> 11; DUT 1 (block 4 bad): 6 -> 3, 7 -> 5, 8 -> 6, 10 -> 8,
    // 13 -> 11, 14 -> 12.
    struct Want {
        uint32_t space[3][3], special[2], list[3], map[2];
    };
    const Want wants[2] = {{{{3, 4, 4}, {5, 7, 9}, {10, 11, 11}}, {10, 11}, {3, 5, 10}, {6, 7}},
                           {{{3, 5, 5}, {6, 8, 10}, {11, 12, 12}}, {11, 12}, {3, 6, 11}, {7, 8}}};
    for (uint32_t d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        const Want& w = wants[d];
        std::vector<uint8_t> space = ImagePage(5, 1);
        PutLE32(&space[4], 3);
        std::fill(space.begin() + 8, space.begin() + 268, 0);
        for (uint32_t k = 0; k < 3; ++k)
            for (uint32_t i = 0; i < 3; ++i) PutLE32(&space[8 + 12 * k + 4 * i], w.space[k][i]);
        std::fill(space.begin() + 128, space.begin() + 144, 0xFF);
        PutLE32(&space[128], w.special[0]);
        PutLE32(&space[132], w.special[1]);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 67; ++i) sum += Le32(&space[4 * i]);
        PutLE32(&space[268], sum);
        mtk::SetSpareAreaValues({true, 4, true, 64}, space.data(), space.data() + 2048, false, 0);
        EXPECT_EQ(Out(Gen(5, 1), d), space);

        std::vector<uint8_t> list = ImagePage(5, 2);
        for (uint32_t k = 0; k < 10; ++k) PutLE32(&list[8 + 16 * k], k < 3 ? w.list[k] : 0);
        std::copy_n("ENFB", 4, &list[12 + 16]);
        PutLE32(&list[160], 3);
        mtk::SetSpareAreaValues({true, 4, true, 64}, list.data(), list.data() + 2048, false, 0);
        EXPECT_EQ(Out(Gen(5, 2), d), list);

        // Partition 3's block-map: V(9), V(10), V(11) (unmapped).
        std::vector<uint8_t> map = ImagePage(8, 0);
        PutLE32(&map[0], w.map[0]);
        PutLE32(&map[4], w.map[1]);
        PutLE32(&map[8], kU);
        mtk::SetSpareAreaValues({true, 4, true, 64}, map.data(), map.data() + 2048, false, 0);
        EXPECT_EQ(Out(Gen(8, 0), d), map);

        // Pattern pages: the page before the map table with 12 + the
        // region's bad blocks, also as the FS spare value.
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t value = 12 + (d == 1 && k == 0 ? 1 : 0);
            std::vector<uint8_t> pat = ImagePage(2, 0);
            PutLE32(&pat[64], value);
            PutLE32(&pat[320], value);
            mtk::SetSpareAreaValues({true, 4, true, 64}, pat.data(), pat.data() + 2048, true, value);
            EXPECT_EQ(Out(Gen(23 + k, 0), d), pat) << k;
        }
    }
    EXPECT_EQ(Gen(23, 1).mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(Gen(5, 3).mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST_F(MtkWctPages, Mode3ListPageInTheLastPageOfPartition1) {
    Mode2(3);
    // Partitions 1..4 skip-mapped from H = 3 (DUT 1: block 4 bad).
    const uint32_t values[2][4] = {{2, 3, 5, 10}, {2, 3, 6, 11}};
    for (uint32_t d = 0; d < 2; ++d) {
        std::vector<uint8_t> list = ImagePage(5, 63);
        for (uint32_t k = 0; k < 10; ++k) PutLE32(&list[8 + 16 * k], k < 4 ? values[d][k] : 0);
        std::copy_n("ENFB", 4, &list[12 + 32]);
        PutLE32(&list[160], 4);
        mtk::SetSpareAreaValues({true, 4, true, 64}, list.data(), list.data() + 2048, false, 0);
        EXPECT_EQ(Out(Gen(5, 63), d), list) << d;
    }
    for (uint32_t page : {0u, 1u, 2u}) EXPECT_EQ(Gen(5, page).mode, BadBlockMgr::DATA_MODE_COMMON) << page;
}

TEST_F(MtkWctPages, SixteenBitBusBuildsInTheExchangedLayout) {
    wctjob::Layout l = wctjob::Mode2Fmd4();
    l.settings["Feature set"] = 3;
    l.settings["FielSystem Start Block"] = 0xFFFFFFFFu;
    Use(l);
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.page_words = 1024;
    p.spare_words = 32;
    p.data_width = 16;
    Build(178, p);
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    // Boot record: Phys(4) = 1 written little-endian in the exchanged page.
    std::vector<uint8_t> want = ImagePage(3, 0);
    auto swap = [](std::vector<uint8_t>& v) {
        for (size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
    };
    swap(want);
    for (uint32_t r = 0; r < 8; ++r) {
        const uint8_t entries[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        std::copy(entries, entries + 12, &want[64 * r + 50]);
    }
    mtk::SetSpareAreaValues({true, 4, true, 32}, want.data(), want.data() + 2048, false, 0);
    swap(want);
    EXPECT_EQ(Out(Gen(3, 0), 0), want);
}

TEST_F(MtkWctPages, ListedBlocksNoSocketMapsMustBeErased) {
    // Image blocks 20 and 21 lie behind the file-system partition: mapped on
    // no socket.
    wctjob::Layout l = wctjob::Mode1Fmd5();
    l.blocks = 22;
    const uint64_t at = 21 * wctjob::kBlockBytes + 3 * wctjob::kPageBytes;
    for (uint32_t i = 0; i < wctjob::kPageBytes; ++i) l.image[at + i] = 0xFF;
    Use(l);
    Build178();
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    const PageData erased = Gen(21, 3);
    EXPECT_EQ(erased.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(erased.ptr, (std::array<uint8_t*, 4>{}));
    const skiprig::Raised r = skiprig::RaisedBy([&] { Gen(20, 0); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.file, "..\\BBMgr_MTK_WCT");
    EXPECT_EQ(r.message, "image data in block 20, which must be empty");
    // A mapped image page is handed out as it is.
    EXPECT_TRUE(IsImagePage(Gen(14, 3).ptr[0], 3));
}
