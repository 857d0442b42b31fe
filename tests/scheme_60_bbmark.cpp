// Mark-mask skip scheme: the special mark list by bus width and settings,
// its one-time build, the offset limit and the plain skip mapping.
#include "scheme_skip_rig.h"

namespace {

using skiprig::RaisedBy;

// Groups the tests of scheme 60, which takes its mark list from the host settings. Those must be
// in place before Build, because the list is made there and kept.
class BBMark : public skiprig::SchemeTest {};

TEST_F(BBMark, Identity) {
    skiprig::ExpectIdentity(60, "Skip with Specail Bad Block Mark", "..\\BBMgr_Skip_BBMark");
}

TEST_F(BBMark, MarkListBySettings) {
    struct Case {
        uint8_t width;
        uint32_t offset;
        int masks;  // -1: absent
        std::vector<std::pair<uint32_t, uint16_t>> codes;  // entries other than 0 before the end code
    };
    // Offsets 0 and 5 are checked along with the configured one, and at offset 0 two of the three
    // fall together. On the 16-bit bus the masks setting selects the code: absent or 0 gives 1, 1
    // gives 3, 2 gives 5, and 7 leaves the list without any. On the 8-bit bus the code is 3 in
    // these cases, with or without the setting.
    const Case cases[] = {
        {8, 2, -1, {{0, 3}, {2, 3}, {5, 3}}},
        {8, 0, 2, {{0, 3}, {5, 3}}},
        {8, 4, -1, {{0, 3}, {4, 3}, {5, 3}}},
        {8, 30, -1, {{0, 3}, {5, 3}, {30, 3}}},
        {16, 10, 2, {{0, 5}, {5, 5}, {10, 5}}},
        {16, 10, -1, {{0, 1}, {5, 1}, {10, 1}}},
        {16, 12, 1, {{0, 3}, {5, 3}, {12, 3}}},
        {16, 3, 0, {{0, 1}, {5, 1}}},  // offsets 1 to 4 are cleared again on a 16-bit bus
        {16, 10, 7, {}},               // no checked entry at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.width) << " offset " << c.offset << " masks " << c.masks);
        rig.state.settings["Bad Block Marker Offset"] = c.offset;
        if (c.masks >= 0)
            rig.state.settings["Bad Block Mark Masks"] = static_cast<uint32_t>(c.masks);
        else
            rig.state.settings.erase("Bad Block Mark Masks");
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
        p.data_width = c.width;
        // The sizes are in bus words, so both widths describe the same 2048 + 64 byte page.
        p.page_words = c.width == 16 ? 1024 : 2048;
        p.spare_words = c.width == 16 ? 32 : 64;
        BadBlockMgr& m = Build(60, p);
        ASSERT_EQ(m.HasSpecialBBmark(), 1);
        const uint16_t* list = m.GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        std::vector<uint16_t> expect(32, 0);
        // The last of the 32 slots holds the end code, which is why an offset has to stay below
        // 31.
        expect[31] = 15;
        for (auto [i, code] : c.codes) expect[i] = code;
        EXPECT_EQ(std::vector<uint16_t>(list, list + 32), expect);
    }
}

TEST_F(BBMark, ListIsBuiltOnceAndTheMappingIsPlainSkip) {
    rig.state.settings["Bad Block Marker Offset"] = 2;
    BadBlockMgr& m = Build(60);
    const uint16_t* list = m.GetSpecialBBmark();
    // 40 is over the limit and would raise an error if it were read, so a quiet second Initialize
    // shows that the setting was not looked at.
    rig.state.settings["Bad Block Marker Offset"] = 40;  // not read again
    m.Initialize();
    EXPECT_EQ(m.GetSpecialBBmark(), list);
    EXPECT_EQ(list[2], 3);

    EXPECT_EQ(m.NumBlocksProgGet(), 2008u);
    EXPECT_EQ(m.NumBlocksReadGet(), 2008u);
    PowerUp({{}, {}, {3}, {}});
    // Only DUT 2 has block 3 bad, so it alone moves on to 4; blocks below the bad one keep their
    // number.
    EXPECT_EQ(Map(3), (std::array<uint32_t, 4>{3, 3, 4, 3}));
    EXPECT_EQ(Map(2), (std::array<uint32_t, 4>{2, 2, 2, 2}));
}

TEST_F(BBMark, RefusedSettingsAndAllocation) {
    rig.state.settings.erase("Bad Block Marker Offset");
    skiprig::Raised r = RaisedBy([&] { Build(60); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "Missing parameter: Bad Block Marker Offset");
    EXPECT_EQ(r.file, "..\\BBMgr_Skip_BBMark");

    // 31 is the lowest offset refused; 30 passes in the mark list test.
    for (uint32_t off : {31u, 200u}) {
        rig.state.settings["Bad Block Marker Offset"] = off;
        r = RaisedBy([&] { Build(60); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, "Invalid setting for \"Bad Block Marker Offset\": " + std::to_string(off) +
                                 " (must be below 31)");
    }

    rig.state.settings["Bad Block Marker Offset"] = 2;
    // The message's 64 bytes are the list itself, 32 entries of two bytes.
    fail_alloc_at = allocs + 1;
    r = RaisedBy([&] { Build(60); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "HostMemoryAlloc of 64 bytes failed");
}

}  // namespace
