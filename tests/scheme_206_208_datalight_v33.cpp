// IDs 206 and 208: the reserved-area header with its CRC-32, header blocks
// and replacements from the top, and the header pages' spare codes (208).
#include <gmock/gmock.h>

#include "BBByteOrder.h"
#include "BBCrc.h"
#include "schemes/filesystem/BBMgr_Datalight_v33.h"
#include "scheme_variant_rig.h"

using namespace skip2test;

namespace {

using Bytes = std::vector<uint8_t>;

class SchemeV33 : public SchemeTest {
protected:
    const uint8_t* Header(int d, ImageWindow& w) { return Page(2046, 0, w).data[d]; }
    // Entry 0 would be the CRC field at offset 44, so block entries start at j = 1, and entry j
    // describes block 2048 - j. The value is read while the local window still exists.
    uint32_t Entry(int d, uint32_t j) {
        ImageWindow w(2046, 1);
        return GetLE32(Header(d, w) + 44 + 4 * j);
    }
};

TEST_F(SchemeV33, HeaderWithoutBadBlocks) {
    // Both expectations must be in place before Build, which makes the calls. The reserve is 48
    // blocks; 47 are switched off and 2046 stays on, because the header is programmed through it.
    EXPECT_CALL(rig.host, BlockUsageFlagSet(1, ::testing::_, 0)).Times(47);  // 2000-2047 but 2046
    EXPECT_CALL(rig.host, BlockUsageFlagSet(1, 2046u, 1));
    Build(206);
    ASSERT_FALSE(PowerUp({}));
    ImageWindow w(2046, 1);
    const uint8_t* h = Header(0, w);
    // Numbers are little-endian. Offset 20 holds 0x32 = 50, the 48 reserve blocks plus 2, and
    // offset 24 holds 0x7CE = 1998 = 2048 - 50. Offset 36 holds the other header block, 2047, and
    // the last four bytes are the CRC.
    EXPECT_EQ(Bytes(h, h + 48),
              (Bytes{0x64, 0x42, 0x42, 0x4D, 0x35, 0x2E, 0x30, 0x30, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
                     0x40, 0x00, 0x0B, 0x00, 0x32, 0x00, 0x00, 0x00, 0xCE, 0x07, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00,
                     0x01, 0x00, 0x00, 0x00, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x95, 0x4D, 0xAC, 0x20}));
    // Entries 1 and 2 are the header blocks 2047 and 2046, with bit 28 set on top of the block
    // number.
    EXPECT_EQ(Bytes(h + 48, h + 56), (Bytes{0xFF, 0x07, 0x00, 0x10, 0xFE, 0x07, 0x00, 0x10}));
    for (uint32_t i = 56; i < 2048; ++i) ASSERT_EQ(h[i], 0xFF) << i;
    // The spare bytes stay the image's.
    EXPECT_EQ(Bytes(h + 2048, h + 2112), Bytes(w.Page(2046, 0) + 2048, w.Page(2046, 0) + 2112));
    EXPECT_EQ(Page(2046, 1, w).mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(Map(2046), (Phys{2046, 2046, 2046, 2046}));
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2048u);
}

TEST_F(SchemeV33, HeaderBlocksAndReplacements) {
    Build(206);
    ASSERT_FALSE(PowerUp({{5, 2047}, {10, 2040, 2046, 2047}, {}, {}}));
    // The two header blocks are the highest good ones, and image block 2046 goes to the lower of
    // them. DUT 0 has 2047 bad and uses 2046 and 2045; DUT 1 has 2046 and 2047 bad and uses 2045
    // and 2044.
    EXPECT_EQ(Map(2046), (Phys{2045, 2044, 2046, 2046}));
    // Replacements go on downwards below the header blocks: 2044 on DUT 0, 2043 on DUT 1.
    EXPECT_EQ(Map(5), (Phys{2044, 5, 5, 5}));
    EXPECT_EQ(Map(10), (Phys{10, 2043, 10, 10}));
    EXPECT_EQ(Entry(0, 1), 0x000007FFu);
    EXPECT_EQ(Entry(0, 2), 0x100007FEu);
    EXPECT_EQ(Entry(0, 3), 0x100007FDu);
    // The entry of a replacement holds the block it stands in for: entry 4 is block 2044, which
    // replaces block 5. A bad reserve block holds its own number without bit 28, as entry 8 does
    // for 2040.
    EXPECT_EQ(Entry(0, 4), 0x00000005u);
    EXPECT_EQ(Entry(1, 5), 0x0000000Au);
    EXPECT_EQ(Entry(1, 8), 0x000007F8u);
    EXPECT_EQ(Entry(1, 3), 0x100007FDu);  // next header block 2045
    ImageWindow w(2046, 1);
    const uint8_t* h = Header(1, w);
    EXPECT_EQ(GetLE32(h + 36), 2045u);
    std::vector<uint8_t> c(h, h + 248);
    // The CRC covers 248 bytes, 48 of header and 50 entries of 4, with its own field taken as
    // zero.
    std::fill_n(c.begin() + 44, 4, 0);
    EXPECT_EQ(GetLE32(h + 44), CrcCompute(kCrc32, c.data(), c.size()));
    EXPECT_TRUE(rig.state.failed_masks.empty());
}

TEST_F(SchemeV33, SettingsAndSocketFailures) {
    rig.state.settings = {{"BB: max allowed", 100}, {"Serial Number", 0x01020304}};
    Build(206);
    ASSERT_FALSE(PowerUp({}));
    auto* v33 = dynamic_cast<BBMgrDatalight_v33*>(mgr.get());
    // The length follows the setting: 100 allowed plus 2 gives 102 entries, and 48 + 4 * 102 =
    // 456.
    EXPECT_EQ(v33->m_HeaderBytes, 456u);
    ImageWindow w(2046, 1);
    EXPECT_EQ(GetLE32(Header(0, w) + 8), 0x01020304u);
    EXPECT_EQ(GetLE16(Header(0, w) + 20), 102u);
    EXPECT_EQ(GetLE32(Header(0, w) + 24), 2048u - 102u);

    rig.state.settings = {{"BB: max allowed", 4}};
    Build(206);
    // Every reserve block above 2044 bad: no header block; 3 replacements
    // for a reserve of 4 with its two header blocks: out of room.
    ASSERT_FALSE(PowerUp({{2045, 2046, 2047}, {7, 8, 9}, {}, {}}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1, 0x2}));
    EXPECT_THAT(LogAfterSelection(), ::testing::IsSupersetOf({std::string("FAILED to found m_HeaderPhyBlockNext at dut0"),
                                                              std::string("Not enough reserved blocks for the bad blocks on dut1")}));
    // The same failure on DUT 0 as before, but with an answer of 0 PowerUp now returns true.
    rig.state.socket_fail_answer = 0;
    EXPECT_TRUE(PowerUp({{2045, 2046, 2047}, {}, {}, {}}));

    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(206, rig.Params(2048, 1)); }, &msg), 553);
}

TEST(SchemeV33Ecc, SoftwareHammingCode) {
    std::vector<uint8_t> s(512, 0);
    // All-zero and all-FF data both give code 0, because each parity then covers an even number of
    // set bits.
    EXPECT_EQ(NANDCalcSwEcc(s.data(), 512), 0u);
    s.assign(512, 0xFF);
    EXPECT_EQ(NANDCalcSwEcc(s.data(), 512), 0u);
    s.assign(512, 0);
    s[0] = 0x01;  // bit 0 of byte 0: clear-position column parities and all clear-index line parities
    // Three column parities cover the bit position and nine line parities the byte index. A lone
    // bit at position 0 of byte 0 sets the upper twelve bits of the code, and the opposite corner,
    // bit 7 of byte 511, sets the lower twelve.
    EXPECT_EQ(NANDCalcSwEcc(s.data(), 512), 0x7u << 12 | 0x1FFu << 15);
    s[0] = 0;
    s[511] = 0x80;
    EXPECT_EQ(NANDCalcSwEcc(s.data(), 512), 0x7u | 0x1FFu << 3);
}

TEST_F(SchemeV33, Bcm5892HeaderSpare) {
    Build(208);
    ASSERT_FALSE(PowerUp({}));
    ImageWindow w(2046, 1);
    // Set before the header is fetched, so the bytes the scheme leaves alone read FF and any other
    // value is its own work.
    std::fill_n(w.Page(2046, 0) + 2048, 64, 0xFF);
    const uint8_t* s = Header(0, w) + 2048;
    Bytes want(64, 0xFF);
    const Bytes sig = {0x0F, 0x42, 0x64, 0xD9, 0x12};
    std::copy(sig.begin(), sig.end(), want.begin() + 1);
    want[32] = 0x53, want[33] = 0xCF, want[34] = 0x0A;
    want[44] = 0xC2, want[45] = 0xC2;
    EXPECT_EQ(Bytes(s, s + 64), want);
    // DUTs 0 and 3 have the same bad blocks, none, so their headers and spare codes must agree.
    EXPECT_EQ(Bytes(s, s + 64), Bytes(Header(3, w) + 2048, Header(3, w) + 2112));

    auto p = rig.Params();
    p.page_words = 4096;
    p.spare_words = 128;
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Build(208, p); }, &msg), 553);
    EXPECT_EQ(msg, "Page size note supported yet!\n");
    // One above the largest position accepted. The scheme logs the warning and falls back to byte
    // 32, where the code 53 CF 0A was expected above.
    rig.state.settings = {{"ECC store from", 51}};
    rig.state.evtlog.clear();
    Build(208);
    EXPECT_THAT(LogAfterSelection(),
                ::testing::IsSupersetOf({std::string("WARNNING! The value 51 of [ECC store from] is invalid, max #50 allowed\n"),
                                         std::string("ECC result store from #32 byte of spare area, 0 based.\n")}));
}

}  // namespace
