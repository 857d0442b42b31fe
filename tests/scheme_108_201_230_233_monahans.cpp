// The relocation-table schemes (IDs 108, 201, 230, 233) through the registry:
// settings and their errors, the host's program list, replacements and the
// table page per DUT, the skipped pages and the spare area of each member.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "scheme_variant_rig.h"
#include "schemes/relocation/MonahansEcc.h"

namespace {

using namespace skip2test;
using ::testing::_;

// Builds each of the four schemes through the registry against a mocked host and checks what the
// manager answers. A test sets the rig's settings first, then calls Build, then PowerUp with one
// bad-block list per DUT, and only then asks for translations with Map or page data with Page.
// Block 0's page 63 is the special one: its data differs per DUT because it carries that DUT's
// table. The schemes share the table and differ in the spare code laid over it and in their
// on-chip ECC answers.
constexpr int kFamily[] = {108, 201, 230, 233};

class MonahansTest : public SchemeTest {
protected:
    // The setting is mandatory, so a default of 16 lets each test build a manager without further
    // setup.
    MonahansTest() { rig.state.settings["MON: Number of Reserved blocks"] = 16; }

    // Halves the counts because a word is now two bytes: 1024 and 32 words are still 2048 data and
    // 64 spare bytes.
    static BadBlockMgr::BB_SCHEME_PARAMS Wide(BadBlockMgr::BB_SCHEME_PARAMS p) {
        p.data_width = 16;
        p.page_words = 1024;
        p.spare_words = 32;
        return p;
    }
    std::vector<uint8_t> Bytes(const uint8_t* p, size_t from, size_t n) { return {p + from, p + from + n}; }
};

TEST_F(MonahansTest, SettingErrors) {
    struct Case {
        const char* name;
        int64_t reserved;  // -1: absent
        uint32_t spare_words;
        const char* message;
    };
    // With 511 reserved blocks the table takes 4 + 4 * 511 = 2048 bytes, the whole data area, and
    // is refused.
    const Case cases[] = {
        {"missing", -1, 64, "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {"over the device", 2049, 64, "the value of 'MON: Number of Reserved blocks' is over range!"},
        {"table fills the page", 511, 64, "No Enough space for the BB table\n"},
        {"small page", 16, 16, "Only Large page devices supportted by this BBM now"},
    };
    for (int id : kFamily)
        for (const Case& c : cases) {
            // Settings stay in the rig from one case to the next, so the absent case has to remove
            // the key.
            if (c.reserved < 0)
                rig.state.settings.erase("MON: Number of Reserved blocks");
            else
                rig.state.settings["MON: Number of Reserved blocks"] = static_cast<uint32_t>(c.reserved);
            BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
            p.spare_words = c.spare_words;
            std::string msg;
            EXPECT_EQ(bbrig::RaisedCode([&] { Build(id, p); }, &msg), 553) << id << " " << c.name;
            EXPECT_EQ(msg, c.message) << id << " " << c.name;
        }
    // The largest table that leaves room, and 64 spare bytes on a 16-bit bus.
    rig.state.settings["MON: Number of Reserved blocks"] = 510;
    // 510 blocks need 2044 bytes and still fit. RaisedCode gives -1 when nothing is raised.
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(108); }), -1);
    // 32 spare words pass here though 16 were refused above, because the page size check has to
    // count bytes.
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(108, Wide(rig.Params())); }), -1);
}

TEST_F(MonahansTest, ReserveLeavesProgramListAndBlockCounts) {
    for (uint32_t b = 2032; b < 2048; ++b) EXPECT_CALL(rig.host, BlockUsageFlagSet(1, b, 0));
    EXPECT_CALL(rig.host, BlockUsageFlagSet(1, 2031, _)).Times(0);
    EXPECT_CALL(rig.host, BlockUsageCommit()).Times(::testing::AtLeast(1));
    // The removed range is the device end even when N lies lower (above a
    // shorter image).
    rig.state.settings["MON: Next Block of Reserved Area"] = 1500;
    Build(108, rig.Params(2048, 1000));
    ::testing::Mock::VerifyAndClearExpectations(&rig.host);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 1000u);
    rig.state.settings.erase("MON: Next Block of Reserved Area");
    Build(108);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2032u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 2032u);
    Build(108, rig.Params(2048, 100));
    EXPECT_EQ(mgr->NumBlocksProgGet(), 100u);
}

TEST_F(MonahansTest, TablePagePerDutAndTranslation) {
    for (int id : kFamily) {
        Build(id);
        ImageWindow w(0, 2);
        // Replacements are counted separately per DUT. DUT 0 gets 2047, 2046 and 2045 for its
        // three blocks; DUT 2 starts at 2046 because its own block 2047 is bad.
        const Lists lists = {{5, 700, 2040}, {}, {5, 2047}, {}};
        ASSERT_FALSE(PowerUp(lists));
        EXPECT_EQ(Map(5), (Phys{2047, 5, 2046, 5})) << id;
        EXPECT_EQ(Map(700), (Phys{2046, 700, 700, 700})) << id;
        EXPECT_EQ(Map(6), (Phys{6, 6, 6, 6})) << id;

        const PageAnswer a = Page(0, 63, w);
        ASSERT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        // Count 3, then pairs of bad block and replacement, low byte first. Block 2040 lies in the
        // reserve, which starts at 2032, so its entry holds 0xFFFF instead of 2045.
        const std::vector<uint8_t> t0 = {0x4E, 0x52, 3,    0,    5,    0,    0xFF, 0x07,
                                         0xBC, 0x02, 0xFE, 0x07, 0xF8, 0x07, 0xFF, 0xFF};
        const std::vector<uint8_t> t1 = {0x4E, 0x52, 0, 0};
        const std::vector<uint8_t> t2 = {0x4E, 0x52, 2, 0, 5, 0, 0xFE, 0x07, 0xFF, 0x07, 0xFF, 0xFF};
        const std::vector<uint8_t>* want[4] = {&t0, &t1, &t2, &t1};
        for (int d = 0; d < 4; ++d) {
            ASSERT_NE(a.data[d], nullptr);
            EXPECT_EQ(Bytes(a.data[d], 0, want[d]->size()), *want[d]) << id << " DUT " << d;
            // The table area is sized for 16 reserved blocks, 4 + 4 * 16 = 68 bytes, and its
            // unused part must be 0xFF whatever the image holds there.
            for (size_t i = want[d]->size(); i < 68; ++i) ASSERT_EQ(a.data[d][i], 0xFF) << id << " " << d << " " << i;
            // "Spare area" is absent: the image's bytes from 68 on, spare included.
            EXPECT_EQ(std::memcmp(a.data[d] + 68, w.Page(0, 63) + 68, 2112 - 68), 0) << id << " " << d;
        }
        // Other pages of block 0 and other blocks are the image's, for all sockets.
        const PageAnswer b = Page(0, 62, w);
        EXPECT_EQ(b.mode, BadBlockMgr::DATA_MODE_COMMON);
        // A pointer comparison: ordinary pages are handed out straight from the window without a
        // copy.
        EXPECT_EQ(b.data[0], w.Page(0, 62));
        EXPECT_EQ(Page(1, 63, w).data[0], w.Page(1, 63));
    }
}

TEST_F(MonahansTest, TooManyBadBlocksFailsOnlyThatSocket) {
    rig.state.settings["MON: Number of Reserved blocks"] = 3;
    Build(108);
    ImageWindow w(0, 1);
    // Three bad blocks are exactly as many as the reserve holds; the fourth on DUT 1 is one too
    // many.
    const Lists lists = {{1, 2, 3}, {1, 2, 3, 4}, {}, {}};
    EXPECT_FALSE(PowerUp(lists));
    // Bit 1 stands for DUT 1. The log line below calls it DUT3, since DUT 1 is socket 3.
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x2}));
    EXPECT_THAT(LogAfterSelection(), ::testing::Contains("Found too many bad blocks: 4, on DUT3, max allowed is 3 \n"));
    EXPECT_EQ(Map(1), (Phys{2047, 1, 1, 1}));  // the failed DUT keeps no replacements
    const PageAnswer a = Page(0, 63, w);
    EXPECT_NE(a.data[0], nullptr);
    EXPECT_EQ(a.data[1], nullptr);  // and gets no table page

    // With the host answering 0 to the failure report, the same lists make PowerUp return true.
    rig.state.socket_fail_answer = 0;
    EXPECT_TRUE(PowerUp(lists));
}

TEST_F(MonahansTest, ReserveOutsideTheDeviceOrAmongTheImageIsRefused) {
    struct Case {
        uint32_t next, image_blocks;
        const char* message;  // null: accepted
    };
    const Case cases[] = {
        {3000, 2048, "'MON: Next Block of Reserved Area' 3000 lies past the 2048 device blocks"},
        {2049, 100, "'MON: Next Block of Reserved Area' 2049 lies past the 2048 device blocks"},
        {2040, 2048, "'MON: Next Block of Reserved Area' 2040 puts the 16-block reserve (from block 2024) among the "
                     "image's 2032 blocks"},
        {10, 100, "'MON: Next Block of Reserved Area' 10 puts the 16-block reserve (from block -6) among the image's "
                  "100 blocks"},
        {2048, 2048, nullptr},
        {116, 100, nullptr},  // the reserve right above a short image
        {115, 100, "'MON: Next Block of Reserved Area' 115 puts the 16-block reserve (from block 99) among the "
                   "image's 100 blocks"},
    };
    for (int id : kFamily)
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << id << " N " << c.next);
            rig.state.settings["MON: Next Block of Reserved Area"] = c.next;
            std::string msg;
            const int code = bbrig::RaisedCode([&] { Build(id, rig.Params(2048, c.image_blocks)); }, &msg);
            EXPECT_EQ(code, c.message ? 553 : -1) << msg;
            EXPECT_EQ(msg, c.message ? c.message : "");
        }
    // Bad blocks inside the reserve take ranks, yet every image block's
    // replacement stays in the reserve: eight image and eight reserve blocks bad.
    rig.state.settings.erase("MON: Next Block of Reserved Area");
    Build(108);
    std::vector<uint32_t> bad = {1, 2, 3, 4, 5, 6, 7, 8};
    for (uint32_t b = 2040; b < 2048; ++b) bad.push_back(b);
    ASSERT_FALSE(PowerUp({bad, {}, {}, {}}));
    EXPECT_TRUE(rig.state.failed_masks.empty());
    for (uint32_t b = 1; b <= 8; ++b) EXPECT_EQ(Map(b)[0], 2040 - b) << b;
}

TEST_F(MonahansTest, PageRangeAndForcedErasedPages) {
    rig.state.settings["MON: Force filling FF to reserved bad block tables"] = 1;
    Build(108, rig.Params(2048, 3));
    ImageWindow w(0, 3);
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    for (uint32_t page = 0; page < 64; ++page) {
        const PageAnswer a = Page(0, page, w);
        // Pages 40 to 62 of block 0 are answered with null data pointers when the setting is 1.
        const bool erased = page >= 40 && page <= 62;
        // The table page is answered per socket, so the common-mode check does not apply to it.
        if (page == 63) continue;
        EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON) << page;
        for (int d = 0; d < 4; ++d) EXPECT_EQ(a.data[d], erased ? nullptr : w.Page(0, page)) << page;
    }
    // The forced range applies to block 0 alone; page 50 of block 1 keeps its image data.
    EXPECT_EQ(Page(1, 50, w).data[0], w.Page(1, 50));
    // The image has blocks 0 to 2 and pages run from 0 to 63, so block 3 and page 64 are each the
    // first value out of range.
    EXPECT_EQ(bbrig::RaisedCode([&] { Page(3, 0, w); }), 40);
    EXPECT_EQ(bbrig::RaisedCode([&] { Page(0, 64, w); }), 40);

    // Only the value 1 turns it on.
    rig.state.settings["MON: Force filling FF to reserved bad block tables"] = 2;
    Build(108, rig.Params(2048, 3));
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    EXPECT_EQ(Page(0, 50, w).data[0], w.Page(0, 50));
}

// Expected spare of a table page: the image's spare with each sector's code
// (or 0xFF run) laid over it, computed from the finished data area.
std::vector<uint8_t> ExpectedSpare(const uint8_t* page, const uint8_t* image_spare, int code, bool exchange,
                                   uint8_t type) {
    std::vector<uint8_t> spare(image_spare, image_spare + 64);
    for (int s = 0; s < 4; ++s) {
        uint8_t ecc[6];
        if (code == 0) {
            // These eight bytes are the second half of each 16-byte group: 8 to 15, 24 to 31, 40
            // to 47 and 56 to 63. The rest of the image's spare stays.
            std::memset(spare.data() + 8 + 16 * s, 0xFF, 8);
            continue;
        }
        if (code == 6)
            ECC_Monahans_6BYTE(page + 512 * s, ecc, type);
        else
            ECC_Monahans_2_3BByte(page + 512 * s, ecc);
        // The codes fill spare bytes 40 to 63, six per sector. With exchange on, k ^ 1 swaps
        // neighbours, so bytes 0 1 2 3 4 5 are stored as 1 0 3 2 5 4.
        for (int k = 0; k < 6; ++k) spare[40 + 6 * s + k] = ecc[exchange ? k ^ 1 : k];
    }
    return spare;
}

TEST_F(MonahansTest, SpareAreaPerMember) {
    struct Case {
        int id;
        bool wide;
        std::map<std::string, uint32_t> extra;
        int code;       // 6: 6-byte code, 3: paired 3-byte code, 0: 0xFF runs, -1: image untouched
        bool exchange;  // code bytes exchanged in pairs
    };
    // For 201, "ECC Byte Swap Enable" changes nothing on the 8-bit bus but cancels the exchange on
    // the 16-bit one. For 233, a block count of 0 or 0xFFFFFFFF turns the code into 0xFF runs.
    const Case cases[] = {
        {108, false, {}, 6, false},
        {108, true, {}, 6, true},
        {108, false, {{"Spare area", 0}}, -1, false},
        {201, false, {}, 3, false},
        {201, false, {{"ECC Byte Swap Enable", 1}}, 3, false},
        {201, true, {}, 3, true},
        {201, true, {{"ECC Byte Swap Enable", 1}}, 3, false},
        {230, false, {}, 0, false},
        {230, true, {}, 0, false},
        {233, false, {}, 6, false},
        {233, true, {}, 6, true},
        {233, false, {{"OMAP ECC Block Cnt", 0}}, 0, false},
        {233, false, {{"OMAP ECC Block Cnt", 0xFFFFFFFFu}}, 0, false},
    };
    for (const Case& c : cases) {
        // Clears what the previous case left behind. The defaults must be set before the extras,
        // because one case overrides "Spare area" with 0.
        rig.state.settings.erase("ECC Byte Swap Enable");
        rig.state.settings.erase("OMAP ECC Block Cnt");
        rig.state.settings["Spare area"] = 1;
        for (const auto& [k, v] : c.extra) rig.state.settings[k] = v;
        Build(c.id, c.wide ? Wide(rig.Params()) : rig.Params());
        ImageWindow w(0, 1);
        // Neighbouring bytes differ, so image bytes that are shifted or wrongly overwritten show
        // up in the comparison.
        for (size_t i = 0; i < 2112; ++i) w.Page(0, 63)[i] = static_cast<uint8_t>(i * 13 + 1);
        ASSERT_FALSE(PowerUp({{9}, {}, {}, {}}));
        const PageAnswer a = Page(0, 63, w);
        const uint8_t* img_spare = w.Page(0, 63) + 2048;
        for (int d = 0; d < 4; ++d) {
            // The expected code is computed from the page the manager returned, not from the
            // image, because the table header has already replaced the first 68 bytes.
            const std::vector<uint8_t> want =
                c.code < 0 ? std::vector<uint8_t>(img_spare, img_spare + 64)
                           : ExpectedSpare(a.data[d], img_spare, c.code, c.exchange, c.wide ? 2 : 1);
            EXPECT_EQ(Bytes(a.data[d], 2048, 64), want) << c.id << " wide " << c.wide << " DUT " << d;
        }
        // The code covers the generated header: DUT 0's table differs from DUT 1's.
        if (c.code > 0) {
            // The image is the same for both, but DUT 0 lists block 9 and DUT 1 lists nothing, so
            // sector 0 differs and its code at 2048 + 40 must too.
            EXPECT_NE(Bytes(a.data[0], 2088, 6), Bytes(a.data[1], 2088, 6)) << c.id;
        }
    }
}

TEST_F(MonahansTest, WideTablePageCarriesExchangedCode) {
    rig.state.settings["Spare area"] = 1;
    Build(108, Wide(rig.Params()));
    ImageWindow w(0, 1);
    std::memset(w.Page(0, 63), 0, 2112);
    ASSERT_FALSE(PowerUp({{}, {}, {}, {}}));
    const PageAnswer a = Page(0, 63, w);
    // Sector 0 holds 52 4E 00 00 then 0xFF to byte 67, zeros after; sectors
    // 1 to 3 are all zero and give a zero code.
    EXPECT_EQ(Bytes(a.data[0], 0, 5), (std::vector<uint8_t>{0x52, 0x4E, 0, 0, 0xFF}));
    uint8_t ecc[6];
    ECC_Monahans_6BYTE(a.data[0], ecc, 2);
    EXPECT_EQ(Bytes(a.data[0], 2048 + 40, 6), (std::vector<uint8_t>{ecc[1], ecc[0], ecc[3], ecc[2], ecc[5], ecc[4]}));
    // Three sectors of six code bytes, up to the end of the spare at 2111.
    EXPECT_EQ(Bytes(a.data[0], 2048 + 46, 18), std::vector<uint8_t>(18, 0));
}

TEST_F(MonahansTest, OnChipEccAnswers) {
    struct Case {
        int id;
        int64_t count;  // "OMAP ECC Block Cnt", -1: absent
        uint8_t block0, block1, block5;
    };
    // For 233, blocks below the count answer 0 and the others 15: a count of 5 gives 0 for blocks
    // 0 and 1 and 15 for block 5. Without the setting it behaves like a count of 1. The other
    // three give one answer for all the blocks asked.
    const Case cases[] = {
        {108, -1, 0, 0, 0},   {201, -1, 0, 0, 0}, {230, -1, 15, 15, 15},
        {233, -1, 0, 15, 15}, {233, 5, 0, 0, 15}, {233, 0, 15, 15, 15},
    };
    for (const Case& c : cases) {
        rig.state.settings.erase("OMAP ECC Block Cnt");
        if (c.count >= 0) rig.state.settings["OMAP ECC Block Cnt"] = static_cast<uint32_t>(c.count);
        Build(c.id);
        EXPECT_EQ(mgr->QueryExpOnChipECCState(0), c.block0) << c.id << " " << c.count;
        EXPECT_EQ(mgr->QueryExpOnChipECCState(1), c.block1) << c.id << " " << c.count;
        EXPECT_EQ(mgr->QueryExpOnChipECCState(5), c.block5) << c.id << " " << c.count;
    }
}

TEST_F(MonahansTest, DestructorReturnsBuffersAndTraces) {
    int allocs = 0, frees = 0;
    // The mock counts calls but still hands out real, zeroed memory, so the manager can work with
    // it.
    ON_CALL(rig.host, HostMemoryAlloc(_)).WillByDefault(::testing::Invoke([&](uint32_t n) {
        ++allocs;
        return std::calloc(n, 1);
    }));
    ON_CALL(rig.host, HostMemoryFree(_)).WillByDefault(::testing::Invoke([&](void* p) {
        ++frees;
        std::free(p);
    }));
    const int before = allocs;
    Build(201);
    const int mine = allocs - before;
    EXPECT_GE(mine, 8);
    // Taken after Build, so only frees made by the destructor are compared with this manager's
    // allocations.
    const int freed_before = frees;
    mgr.reset(nullptr);
    EXPECT_EQ(frees - freed_before, mine);
    // The derived destructor traces before its base, as C++ destroys them in that order.
    EXPECT_NE(rig.Debug().find("BBMgr_Monahans_AtmelECC: dtor\nBadBlockMgr: dtor\n"), std::string::npos);

    // A host that has no memory for the tables.
    ON_CALL(rig.host, HostMemoryAlloc(_)).WillByDefault(::testing::Return(nullptr));
    std::string msg;
    // A null allocation has to end in a raised 553 with its own message during Build, before a
    // table could be written through the null pointer.
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(108); }, &msg), 553);
    EXPECT_EQ(msg, "No Enough memory allocated\n");
}

}  // namespace
