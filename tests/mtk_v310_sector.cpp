// The MTK WCT V310 sector format: the 4-error code of bytes 0..519 and where
// its 52 bits go, on the 8-bit bus and on the exchanged 16-bit page; the
// image page to sector layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "schemes/mtk/MtkV310Sector.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct CodeCase {
    const char* name;
    Bytes (*message)();  // bytes 0..519
    Bytes code;          // bytes 520..525 and the low four bits of 526
};

// Worked out bit by bit from the code's definition, apart from this build.
const CodeCase kCodeCases[] = {
    {"all_ff", [] { return Bytes(520, 0xFF); }, {0x26, 0x20, 0x98, 0x1B, 0x87, 0x6E, 0x0C}},
    {"all_zero", [] { return Bytes(520, 0x00); }, {0, 0, 0, 0, 0, 0, 0}},
    {"ramp",
     [] {
         Bytes b(520);
         for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i);
         return b;
     },
     {0x92, 0xCD, 0x50, 0xF2, 0x9B, 0x42, 0x00}},
    // The highest coefficient alone: bit 0 of byte 0.
    {"byte0_bit0",
     [] {
         Bytes b(520, 0);
         b[0] = 0x01;
         return b;
     },
     {0x2E, 0xE9, 0xE9, 0x94, 0xB3, 0x1F, 0x0E}},
    // x^0 alone: bit 7 of byte 519, so r(x) = g(x) - x^52.
    {"byte519_bit7",
     [] {
         Bytes b(520, 0);
         b[519] = 0x80;
         return b;
     },
     {0xA2, 0xC4, 0x20, 0x5C, 0x1D, 0x56, 0x0D}},
    {"remark_text",
     [] {
         const char t[] = "REMARKED BLOCK";
         Bytes b(520, 0xFF);
         std::copy(t, t + sizeof t - 1, b.begin());
         return b;
     },
     {0x78, 0x62, 0x74, 0xC0, 0xFC, 0xA3, 0x0B}},
};

class SectorCode : public ::testing::TestWithParam<CodeCase> {};

}  // namespace

TEST_P(SectorCode, KnownAnswerAndItsPlacement) {
    Bytes sector = GetParam().message();
    sector.resize(528);
    sector[526] = 0xA5;  // bits 7..4 kept
    sector[527] = 0x3C;  // kept
    const Bytes before = sector;
    mtk::V310SectorCode(sector.data());
    EXPECT_EQ(Bytes(sector.begin(), sector.begin() + 520), Bytes(before.begin(), before.begin() + 520));
    EXPECT_EQ(Bytes(sector.begin() + 520, sector.begin() + 526),
              Bytes(GetParam().code.begin(), GetParam().code.begin() + 6));
    EXPECT_EQ(sector[526], 0xA0 | GetParam().code[6]);
    EXPECT_EQ(sector[527], 0x3C);

    // On a 16-bit bus the page is coded with the bytes of each word exchanged.
    Bytes page(4 * 528, 0);
    for (uint32_t s = 0; s < 4; ++s) {
        Bytes m = GetParam().message();
        for (size_t i = 0; i < m.size(); i += 2) std::swap(m[i], m[i + 1]);
        std::copy(m.begin(), m.end(), page.begin() + 528 * s);
        // Bytes 526 and 527 as the target reads them: 0xA5 (bits 7..4 kept)
        // and 0x3C, exchanged on the bus.
        page[528 * s + 526] = 0x3C;
        page[528 * s + 527] = 0xA5;
    }
    mtk::V310PageCodes(page.data(), 4, true);
    for (uint32_t s = 0; s < 4; ++s) {
        const uint8_t* c = page.data() + 528 * s + 520;
        const Bytes& want = GetParam().code;
        EXPECT_EQ((Bytes{c[1], c[0], c[3], c[2], c[5], c[4]}), Bytes(want.begin(), want.begin() + 6)) << s;
        EXPECT_EQ(c[7], 0xA0 | want[6]) << s;
        EXPECT_EQ(c[6], 0x3C) << s;
    }
}
INSTANTIATE_TEST_SUITE_P(Vectors, SectorCode, ::testing::ValuesIn(kCodeCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(SectorLayout, DataThenSpareOfEachSector) {
    EXPECT_EQ(mtk::V310Sectors(2048, 64), 4u);
    EXPECT_EQ(mtk::V310Sectors(512, 16), 1u);
    EXPECT_EQ(mtk::V310Sectors(2048, 128), 0u);
    EXPECT_EQ(mtk::V310Sectors(2000, 64), 0u);
    EXPECT_EQ(mtk::V310Sectors(0, 0), 0u);

    Bytes page(2112);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    Bytes out(2112, 0);
    mtk::ConvertFormat(page.data(), 2048, 64, out.data());
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(Bytes(out.begin() + 528 * s, out.begin() + 528 * s + 512),
                  Bytes(page.begin() + 512 * s, page.begin() + 512 * s + 512));
        EXPECT_EQ(Bytes(out.begin() + 528 * s + 512, out.begin() + 528 * s + 528),
                  Bytes(page.begin() + 2048 + 16 * s, page.begin() + 2048 + 16 * s + 16));
    }
    // Image data byte 2000 lands in the factory-mark column; spare bytes 0
    // and 1 at the BI word, byte 512.
    EXPECT_EQ(out[2048], page[2000]);
    EXPECT_EQ(out[512], page[2048]);
    EXPECT_EQ(out[513], page[2049]);
}
