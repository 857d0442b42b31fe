// PalmOne table scheme: the early-bad rule, the table page handed out for
// page 15 of block 0, the pages around it, and the refusals at Initialize.
#include "SkipSchemePages.h"
#include "scheme_skip_rig.h"

namespace {

using skiprig::RaisedBy;

// Adds nothing to the shared fixture and only groups the tests of scheme 39. Each test calls Build
// first, since PowerUp, Map and Page then work on the manager it made. Bad lists, masks and mapped
// addresses are all indexed by DUT, while the log counts the other way: DUT 0 is Skt4 and DUT 3 is
// Skt1.
class PalmOne : public skiprig::SchemeTest {};

uint32_t Bzip2(const uint8_t* p, uint32_t len) {
    uint32_t r = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < len; ++i) {
        // The CRC runs from the top bit down, so each byte enters at bits 24 to 31 and the loop
        // tests bit 31 before shifting.
        r ^= static_cast<uint32_t>(p[i]) << 24;
        for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    }
    return ~r;
}
// The page's CRC: CRC-32/BZIP2 of all but the last four data bytes, XOR
// those four read big-endian.
uint32_t PageCrc(const uint8_t* d, uint32_t len) {
    // Needs len of at least 4, or the pointer lands before the buffer. At exactly 4 nothing is
    // hashed, the CRC part is ~0xFFFFFFFF = 0, and the result is the four bytes themselves.
    const uint8_t* t = d + len - 4;
    return Bzip2(d, len - 4) ^ (uint32_t{t[0]} << 24 | uint32_t{t[1]} << 16 | uint32_t{t[2]} << 8 | t[3]);
}
// Only the top byte needs the cast: shifted by 24 as a plain int, a value of 0x80 or more would
// reach the sign bit.
uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

TEST_F(PalmOne, Identity) { skiprig::ExpectIdentity(39, "Skip PalmOne", "..\\BBMgr_Skip_PalmOne"); }

TEST_F(PalmOne, EarlyBadBlocksAndDefaultChecks) {
    struct Case {
        std::vector<uint32_t> lists[4];
        std::vector<std::string> log;
        std::vector<uint8_t> failed;
    };
    // The limit is two early bad blocks, and each further one logs again: {0, 1, 2} gives one "Too
    // many" line, {0, 1, 2, 3} gives two. In {1, 2, 3, 9} only block 3 exceeds it, so 9 does not
    // count as early. Every log line has its own entry in the failed masks, with bit n for DUT n.
    const Case cases[] = {
        {{{}, {5, 300}, {1, 3}, {}}, {}, {}},
        {{{}, {0, 1, 2}, {}, {}}, {"Block 0 is bad on Skt3", "Too many early bad blocks on Skt3"}, {0x2, 0x2}},
        {{{1, 2, 3, 9}, {}, {}, {}}, {"Too many early bad blocks on Skt4"}, {0x1}},
        {{{}, {}, {}, {0, 1, 2, 3}},
         {"Block 0 is bad on Skt1", "Too many early bad blocks on Skt1", "Too many early bad blocks on Skt1"},
         {0x8, 0x8, 0x8}},
    };
    for (const Case& c : cases) {
        // A failed socket drops out, so all four are switched on again and the recorded masks
        // emptied before the next case.
        SetActive(0xF);
        rig.state.failed_masks.clear();
        Build(39);
        // False means the job goes on, as three sockets are still left when one fails.
        EXPECT_FALSE(PowerUp(c.lists));
        EXPECT_EQ(rig.state.evtlog, c.log);
        EXPECT_EQ(rig.state.failed_masks, c.failed);
    }
}

TEST_F(PalmOne, TablePageOfBlock0Page15) {
    BadBlockMgr& m = Build(39);
    EXPECT_EQ(m.NumBlocksProgGet(), 2008u);
    EXPECT_FALSE(PowerUp({{}, {5, 300}, {}, {}}));
    EXPECT_EQ(Map(5)[1], 6u);
    // Both bad blocks shift this one: skipping 5 moves logical 299 from 299 to 300, which is bad
    // and becomes 301, so logical 300 lands on 302.
    EXPECT_EQ(Map(300)[1], 302u);

    const PageData d = Page(0, 15);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    const std::vector<uint8_t> clean{0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA};
    // The count sits at byte 4 and the entries follow at byte 8, each four bytes wide with the low
    // byte first: 0x2C, 1 is 44 + 256 = 300. The closing four bytes come right after the last
    // entry, so their place moves with the count.
    const std::vector<uint8_t> two{0xCE, 0xFA, 0xAD, 0xBA, 2, 0, 0, 0, 5, 0, 0, 0, 0x2C, 1, 0, 0,
                                   0xAF, 0xDE, 0xFE, 0xCA};
    for (int dut = 0; dut < 4; ++dut) {
        const uint8_t* p = d.ptr[dut];
        const std::vector<uint8_t>& head = dut == 1 ? two : clean;
        EXPECT_EQ(std::vector<uint8_t>(p, p + head.size()), head) << dut;
        for (size_t i = head.size(); i < 2048; ++i) ASSERT_EQ(p[i], 0xFF) << dut << " byte " << i;
        // The CRC takes bytes 2049 to 2052 and leaves the first spare byte at 0xFF, where
        // large-page NAND commonly carries its bad block mark.
        EXPECT_EQ(p[2048], 0xFF);
        EXPECT_EQ(LE32(p + 2049), PageCrc(p, 2048)) << dut;
        for (size_t i = 2053; i < 2112; ++i) ASSERT_EQ(p[i], 0xFF) << dut << " byte " << i;
    }
    // Block and page must both match: the neighbours in block 0 and page 15 of block 1 still come
    // from the image.
    for (auto [blk, page] : {std::array<uint32_t, 2>{0, 14}, {0, 16}, {1, 15}}) {
        const PageData o = Page(blk, page);
        EXPECT_EQ(o.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_TRUE(IsImagePage(o.ptr[0], page));
    }
    uint8_t* read = nullptr;
    // The read side gets the image page even at block 0, page 15; only the programming side is
    // given the table.
    mgr->PageDataGetRead(0, 15, read, Window(0));
    EXPECT_TRUE(IsImagePage(read, 15));
}

TEST_F(PalmOne, CrcAtSpareStartOnSmallPages) {
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(4096, 4096, 20);
    p.page_words = 512;
    p.spare_words = 16;
    p.pages_per_block = 32;
    Build(39, p);
    EXPECT_EQ(mgr->GetBadBlockMarkOffset(), 5u);
    PowerUp({{7}, {}, {}, {}});
    // One block of 32 pages with 512 + 16 = 528 bytes each, enough to hold page 15.
    std::vector<uint8_t> image(528 * 32, 0);
    ImagePageInfo w{};
    w.beg_data_p = image.data();
    // The end pointer is inclusive and names the last byte, hence the - 1.
    w.end_data_p = image.data() + image.size() - 1;
    BadBlockMgr::DATA_MODE_E mode{};
    uint8_t* ptr[4] = {};
    mgr->PageDataGet(0, 15, mode, ptr, w);
    EXPECT_EQ(LE32(ptr[0] + 4), 1u);
    EXPECT_EQ(LE32(ptr[0] + 512), PageCrc(ptr[0], 512));
    for (size_t i = 516; i < 528; ++i) EXPECT_EQ(ptr[0][i], 0xFF) << i;
}

TEST_F(PalmOne, GeometryAndAllocationRefused) {
    struct Case {
        uint8_t width;
        uint32_t max, spare_words;
        bool refused;
    };
    // At 508 entries the table ends at 12 + 4 * 508 = 2044, which keeps the last four data bytes
    // free. With four spare bytes the page ends at byte 2051, but the CRC would need byte 2052.
    // The 16-bit bus is refused even with a small list.
    const Case cases[] = {
        {8, 508, 64, false}, {8, 509, 64, true},  // (2048 - 16) / 4 = 508
        {16, 40, 64, true},  {8, 40, 4, true},
    };
    for (const Case& c : cases) {
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(2048, 2048, c.max);
        p.data_width = c.width;
        p.spare_words = c.spare_words;
        const skiprig::Raised r = RaisedBy([&] { Build(39, p); });
        // RaisedBy reports -1 when nothing was raised, so accepted cases are checked by the same
        // line.
        EXPECT_EQ(r.code, c.refused ? 553 : -1) << r.message;
        if (c.refused) {
            EXPECT_EQ(r.file, "..\\BBMgr_Skip_PalmOne");
        }
    }
    // Counted on from the allocations made so far, so the failure falls inside this Build. The
    // 2112 bytes in the message are one page, 2048 data plus 64 spare.
    fail_alloc_at = allocs + 3;
    const skiprig::Raised r = RaisedBy([&] { Build(39); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "HostMemoryAlloc of 2112 bytes failed");
}

TEST_F(PalmOne, CrcCheckValueAndReference) {
    const uint8_t check[] = "123456789";
    // Length 9 leaves out the string's terminator. The CRC part covers "12345" and the last four
    // characters enter as 0x36373839.
    EXPECT_EQ(skippages::PalmOneCrc(check, 9), 0x74527081u);
    EXPECT_EQ(PageCrc(check, 9), 0x74527081u);
    std::vector<uint8_t> d(2048);
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 37 + 11);
    // Length 4 hashes nothing and 5 hashes a single byte, the two edges of the split before the
    // last four bytes.
    for (uint32_t len : {4u, 5u, 64u, 2048u}) EXPECT_EQ(skippages::PalmOneCrc(d.data(), len), PageCrc(d.data(), len)) << len;
}

TEST_F(PalmOne, PageBuilderWithEntriesAndCrcAtSpareStart) {
    const uint32_t blocks[2] = {5, 300 + 0x10000};  // only the low 16 bits are kept
    // Filled with zeros, so each 0xFF found later must have been written by the builder.
    std::vector<uint8_t> page(512 + 16, 0x00);
    skippages::BuildPalmOnePage(blocks, 2, page.data(), 512, 16, 512);
    const std::vector<uint8_t> expect{0xCE, 0xFA, 0xAD, 0xBA, 2, 0, 0, 0, 5, 0, 0, 0, 0x2C, 1, 0, 0,
                                      0xAF, 0xDE, 0xFE, 0xCA};
    EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 20), expect);
    for (size_t i = 20; i < 512; ++i) ASSERT_EQ(page[i], 0xFF) << i;
    EXPECT_EQ(LE32(&page[512]), PageCrc(page.data(), 512));
    for (size_t i = 516; i < page.size(); ++i) ASSERT_EQ(page[i], 0xFF) << i;
}

}  // namespace
