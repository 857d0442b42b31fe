// IDs 210 and 212: the 3.0 map pages with a status byte and sector codes
// (210) or spare byte 3 cleared and on-die ECC from a block count (212).
#include <gmock/gmock.h>

#include "scheme_variant_rig.h"
#include "schemes/filesystem/DatalightBlockMapPage.h"

using namespace skip2test;

namespace {

class SchemeV41 : public SchemeTest {
protected:
    // Reads DUT 1's map page from block 2000 or 2001, one block per copy. The bytes are copied out
    // before the local window goes away.
    std::vector<uint8_t> Spare(uint32_t copy, uint32_t spare_bytes = 64, uint32_t data_bytes = 2048) {
        ImageWindow w(0, 1);
        const uint8_t* p = Page(2000 + copy, 0, w).data[1] + data_bytes;
        return {p, p + spare_bytes};
    }
    // The same 2048 + 64 bytes as the 8-bit page, counted in 16-bit words, so Spare needs no other
    // offsets.
    BadBlockMgr::BB_SCHEME_PARAMS Wide() {
        auto p = rig.Params();
        p.data_width = 16;
        p.page_words = 1024;
        p.spare_words = 32;
        return p;
    }
};

// Lays the given bytes over 64 FF bytes without a bounds check, so position plus length must stay
// within 64.
std::vector<uint8_t> FfWith(std::initializer_list<std::pair<uint32_t, std::vector<uint8_t>>> at) {
    std::vector<uint8_t> v(64, 0xFF);
    for (const auto& [i, bytes] : at) std::copy(bytes.begin(), bytes.end(), v.begin() + i);
    return v;
}

TEST_F(SchemeV41, StatusAndCodesBySetting) {
    const std::vector<uint8_t> code = {0xFC, 0xFF, 0xF3};  // sector 0 of the map page
    struct Case {
        std::map<std::string, uint32_t> settings;
        bool wide;
        std::vector<uint8_t> spare;
    };
    // On the 16-bit bus the two bytes of a word change places: FC FF F3 FF is expected as FF FC FF
    // F3. A second position of 62 leaves no room for three code bytes in 64 and falls back to 12.
    // Turning the codes off by either setting drops the status byte as well. A status position of
    // 64 is past the spare, and 65536 + 7 is not cut down to 7, so neither writes a status byte.
    const Case cases[] = {
        {{}, false, FfWith({{7, {0x0F}}, {8, code}, {12, code}})},
        {{}, true, FfWith({{7, {0x0F}}, {8, {0xFF, 0xFC, 0xFF, 0xF3, 0xFF, 0xFC, 0xFF, 0xF3}}})},
        // 22 apart: all four sectors; the all-FF sectors give FF FF FF.
        {{{"ECC1 store from", 30}}, false, FfWith({{7, {0x0F}}, {8, code}, {30, code}})},
        {{{"ECC1 store from", 62}}, false, FfWith({{7, {0x0F}}, {8, code}, {12, code}})},
        {{{"Hardware ECC", 1}}, false, FfWith({})},
        {{{"FlashFX: Header ECC", 0}}, false, FfWith({})},
        {{{"Block Status Position", 64}}, false, FfWith({{8, code}, {12, code}})},
        {{{"Block Status Position", 65536 + 7}}, false, FfWith({{8, code}, {12, code}})},
    };
    for (const Case& c : cases) {
        rig.state.settings = c.settings;
        Build(210, c.wide ? Wide() : rig.Params());
        // Only DUT 0 has a bad block; Spare reads DUT 1, so the expected code is the same in all
        // cases.
        ASSERT_FALSE(PowerUp({{10}, {}, {}, {}}));
        for (uint32_t copy = 0; copy < 2; ++copy) {
            EXPECT_EQ(Spare(copy), c.spare) << c.settings.size() << " " << c.wide;
            // Asking for the page again must give the same bytes, so status and codes must not
            // change the result when applied twice.
            EXPECT_EQ(Spare(copy), c.spare) << "repeated call";
        }
    }
    rig.state.settings = {{"ECC1 store from", 30}};
    rig.state.evtlog.clear();
    Build(210);
    EXPECT_THAT(LogAfterSelection(),
                ::testing::IsSupersetOf(
                    {std::string("Two copies of ECC result stored from #30 and #8 of spare area, 0 based.\n"),
                     std::string("Block Status is stored at #7th byte of spare area, 0 based. will be updated\n")}));
}

TEST_F(SchemeV41, CodesOfAPageWithData) {
    // Sector 0 of DUT 0's map carries its entries; check the stored code
    // against the codec, in both copies.
    Build(210);
    ASSERT_FALSE(PowerUp({{10, 11, 2046}, {}, {}, {}}));
    ImageWindow w(0, 1);
    const uint8_t* p = Page(2000, 0, w).data[0];
    const uint32_t e = dlbmp::DclEccGenerate(p, 512);
    // The code is 22 bits wide and stored from the top: bits 21 to 14, bits 13 to 6, then bits 5
    // to 0 moved up by two with the low two bits set.
    const std::vector<uint8_t> c = {static_cast<uint8_t>(e >> 14), static_cast<uint8_t>(e >> 6),
                                    static_cast<uint8_t>((e & 0x3F) << 2 | 3)};
    EXPECT_EQ(std::vector<uint8_t>(p + 2048 + 8, p + 2048 + 11), c);
    EXPECT_EQ(std::vector<uint8_t>(p + 2048 + 12, p + 2048 + 15), c);
    // Guards the test itself: if the code equalled the one for an empty map, the checks above
    // would not show that the entries were coded.
    EXPECT_NE(c, (std::vector<uint8_t>{0xFC, 0xFF, 0xF3}));
}

TEST_F(SchemeV41, OmapSpareByteAndOnDieEcc) {
    for (bool wide : {false, true}) {
        rig.state.settings.clear();
        Build(212, wide ? Wide() : rig.Params());
        ASSERT_FALSE(PowerUp({}));
        // The cleared byte is spare byte 3 on the 8-bit bus and byte 2 on the 16-bit bus, the two
        // halves of one word swapped.
        for (uint32_t copy = 0; copy < 2; ++copy) EXPECT_EQ(Spare(copy), FfWith({{wide ? 2u : 3u, {0x00}}}));
        // Without a setting the ECC state changes at block 4: 0 for block 3, 15 from block 4.
        EXPECT_EQ(mgr->QueryExpOnChipECCState(3), 0);
        EXPECT_EQ(mgr->QueryExpOnChipECCState(4), 15);
    }
    // The count acts as -1 in a signed comparison, so blocks -1 and 0 both give 15. Taken as
    // unsigned it would lie above block 0 and give 0 there.
    rig.state.settings = {{"ECC store from", 52}, {"OMAP ECC Block Cnt", 0xFFFFFFFFu}};
    rig.state.evtlog.clear();
    Build(212);
    EXPECT_EQ(mgr->QueryExpOnChipECCState(-1), 15);
    EXPECT_EQ(mgr->QueryExpOnChipECCState(0), 15);
    EXPECT_THAT(LogAfterSelection(),
                ::testing::IsSupersetOf(
                    {std::string("WARNNING! The value 52 of [ECC store from] is invalid, max #51 allowed\n"),
                     std::string("OMAP ECC result store from #2 byte of spare area, 0 based.\n")}));
}

}  // namespace
