// XSR/GBBM control pages as pure byte functions: every page kind, the map
// sectors, the spare layouts by page size and bus, the 16-bit exchange and
// the chunk code of composed pages, against bytes written out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "schemes/pcb/XsrControlPages.h"

using namespace xsr;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Head(const uint8_t* p, size_t n) { return Bytes(p, p + n); }

// True when bytes [from, to) are all `v`.
bool AllAre(const uint8_t* p, size_t from, size_t to, uint8_t v) {
    for (size_t i = from; i < to; ++i)
        if (p[i] != v) return false;
    return true;
}

// A sector whose EccGen3 is known: the header-only map sector gives
// 0C 00 0C (inverted F3 FF F3), byte 0 = 0x01 gives 55 55 55, byte 511 =
// 0x80 gives AA AA AA, zeros and 0xFF give 00 00 00.
Bytes HeaderOnly() {
    Bytes s(512, 0xFF);
    s[0] = 0xFE, s[1] = 0xFC, s[2] = 0x01, s[3] = 0x00;
    return s;
}

constexpr SpareGeometry kSmall8{4096, 32, 512, 16, 1, 2000};

}  // namespace

TEST(XsrPages, SignaturePagesOfBothKinds) {
    Bytes page(2048, 0);
    BuildSignaturePage(page.data(), 2048, kUpcbSignature, 0x12345);
    EXPECT_EQ(Head(page.data(), 20), (Bytes{'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H', 0x01, 0x00, 0x45, 0x23, 0, 0, 0, 0,
                                            0, 0, 0, 0}));
    EXPECT_TRUE(AllAre(page.data(), 20, 2048, 0xFF));
    BuildSignaturePage(page.data(), 2048, kLpcbSignature, 2047);
    EXPECT_EQ(Head(page.data(), 12), (Bytes{'L', 'O', 'C', 'K', 'P', 'C', 'H', 'D', 0x01, 0x00, 0xFF, 0x07}));
    // A main area shorter than the page content gets only what fits.
    Bytes tiny(16, 0);
    BuildSignaturePage(tiny.data(), 10, kUpcbSignature, 7);
    EXPECT_EQ(Head(tiny.data(), 12), (Bytes{'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H', 0x01, 0x00, 0, 0}));
}

TEST(XsrPages, MapSectorsFillInListOrderAndKeepTheirHeaders) {
    // 150 unlocked-area entries between blocks outside the area.
    std::vector<BadBlockMgr::BadBlkTable> list;
    list.push_back({5, 3990});  // below U: locked area
    for (uint32_t i = 0; i < 150; ++i) list.push_back({100 + i, 2004 + i});
    list.push_back({2001, 2001});  // in the RBA: no map
    Bytes page(2048, 0);
    EXPECT_EQ(BuildMapPage(page.data(), 2048, 4, list.data(), list.size(), {100, 2000}, 2000), 150u);
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(Head(page.data() + 512 * s, 4), (Bytes{0xFE, 0xFC, 0x01, 0x00})) << s;
    EXPECT_EQ(Head(page.data() + 4, 8), (Bytes{0x64, 0x00, 0x04, 0x00, 0x65, 0x00, 0x05, 0x00}));
    EXPECT_EQ(Head(page.data() + 508, 4), (Bytes{0xE2, 0x00, 0x82, 0x00}));  // entry 126: block 226, offset 130
    EXPECT_EQ(Head(page.data() + 516, 4), (Bytes{0xE3, 0x00, 0x83, 0x00}));  // entry 127 opens sector 1
    EXPECT_EQ(Head(page.data() + 604, 4), (Bytes{0xF9, 0x00, 0x99, 0x00}));  // entry 149, the 23rd of sector 1
    EXPECT_TRUE(AllAre(page.data(), 608, 1024, 0xFF));
    EXPECT_TRUE(AllAre(page.data(), 1028, 1536, 0xFF));
    EXPECT_TRUE(AllAre(page.data(), 1540, 2048, 0xFF));

    // No entry: four header-only sectors; one sector: entries stop at 127.
    BuildMapPage(page.data(), 2048, 4, list.data(), list.size(), {3000, 3001}, 2000);
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(Bytes(page.begin() + 512 * s, page.begin() + 512 * (s + 1)), HeaderOnly());
    EXPECT_EQ(BuildMapPage(page.data(), 2048, 1, list.data(), list.size(), {100, 2000}, 2000), 127u);
    EXPECT_TRUE(AllAre(page.data(), 512, 2048, 0xFF));
    // Only the sectors inside a smaller main area are built (two here).
    Bytes small(1024 + 8, 0x11);
    EXPECT_EQ(BuildMapPage(small.data(), 1024, 4, list.data(), list.size(), {100, 2000}, 2000), 150u);
    EXPECT_EQ(Head(small.data() + 512, 4), (Bytes{0xFE, 0xFC, 0x01, 0x00}));
    EXPECT_TRUE(AllAre(small.data(), 1024, 1032, 0x11));
    // The locked-area map takes the block below U with its offset from R.
    BuildMapPage(page.data(), 2048, 1, list.data(), list.size(), {0, 100}, 2000);
    EXPECT_EQ(Head(page.data(), 12), (Bytes{0xFE, 0xFC, 0x01, 0x00, 0x05, 0x00, 0xC6, 0x07, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(XsrPages, PartitionInformationAndEpiaPages) {
    Bytes page(2048, 0);
    BuildPartInfoPage(page.data(), 2048, kPartInfoVersion11, nullptr, 0);
    EXPECT_EQ(Head(page.data(), 16),
              (Bytes{'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(AllAre(page.data(), 16, 2048, 0xFF));

    PartEntry e[31];
    for (uint32_t j = 0; j < 31; ++j) e[j] = {0x10 + j, 1, 5 * j, 100};
    BuildPartInfoPage(page.data(), 2048, kPartInfoVersion10, e, 31);
    EXPECT_EQ(Head(page.data() + 8, 24), (Bytes{0x00, 0x00, 0x01, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
                                                0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Head(page.data() + 496, 16), (Bytes{0x2E, 0, 0, 0, 1, 0, 0, 0, 0x96, 0, 0, 0, 0x64, 0, 0, 0}));
    EXPECT_TRUE(AllAre(page.data(), 512, 2048, 0xFF));

    uint8_t info[504];
    for (uint32_t i = 0; i < 504; ++i) info[i] = static_cast<uint8_t>(i);
    BuildEpiaPage(page.data(), 2048, 0x01020304, 0x0A0B0C0D, info);
    EXPECT_EQ(Head(page.data(), 10), (Bytes{0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x00, 0x01}));
    EXPECT_EQ(page[8 + 503], 503 & 0xFF);
    EXPECT_TRUE(AllAre(page.data(), 512, 2048, 0xFF));
}

TEST(XsrSpare, SmallPageLayoutByKind) {
    const Bytes ho = HeaderOnly();
    Bytes one(512, 0);
    one[0] = 0x01;
    struct Case {
        uint8_t kind;
        const Bytes* data;
        Bytes spare;
    };
    const Case cases[] = {
        // Kind 3: R x P + 2 = 64002.
        {3, &ho, {0x02, 0xFA, 0x00, 0xFE, 0xFF, 0xFF, 0x0C, 0x00, 0x0C, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // Kind 0: R x P = 64000; kind 2: (D - 1) x P = 131040, whatever block the page lands in.
        {0, &one, {0x00, 0xFA, 0x00, 0xFE, 0xFF, 0xFF, 0x55, 0x55, 0x55, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {2, &one, {0xE0, 0xFF, 0x01, 0xFE, 0xFF, 0xFF, 0x55, 0x55, 0x55, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // Kinds 4 to 6: no page address; kind 1 untouched.
        {4, &ho, {0xFE, 0xFF, 0xFF, 0x0C, 0x00, 0x0C, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {6, &one, {0xFE, 0xFF, 0xFF, 0x55, 0x55, 0x55, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {1, &one, Bytes(16, 0xFF)},
    };
    for (const Case& c : cases) {
        Bytes page = *c.data;
        page.resize(512 + 16, 0xAA);
        EXPECT_EQ(WriteSpare({X16Spare::kAllFF, nullptr, 6, true}, kSmall8, page.data(), c.kind), SpareResult::kOk);
        EXPECT_EQ(Bytes(page.begin() + 512, page.end()), c.spare) << int(c.kind);
    }
}

TEST(XsrSpare, LayoutsBySizeAndBus) {
    auto code = [](const uint8_t* data, uint32_t word_size, uint8_t* out, uint32_t room) {
        out[0] = data[0];
        out[1] = static_cast<uint8_t>(word_size);
        out[2] = static_cast<uint8_t>(room);
    };
    Bytes x16(21, 0xFF);
    x16[5] = 0xFE;
    x16.push_back(0xFE);
    x16.resize(32, 0xFF);
    Bytes small16 = {0xFE, 0xFF, 0xFF, 0x55, 0x55, 0x55, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    small16.resize(32, 0xFF);
    Bytes large = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    large.resize(64, 0xFF);
    Bytes coded = large;
    coded[8] = 0x01, coded[9] = 0x01, coded[10] = 56;
    struct Case {
        const char* name;
        SpareGeometry g;
        SpareRule rule;
        uint8_t kind;
        SpareResult result;
        Bytes spare;  // empty: nothing written
    };
    const Case cases[] = {
        {"x16 all FF", {4096, 32, 512, 16, 2, 2000}, {X16Spare::kAllFF, nullptr, 4, true}, 4, SpareResult::kOk, Bytes(32, 0xFF)},
        {"x16 small page", {4096, 32, 512, 16, 2, 2000}, {X16Spare::kSmallPage, nullptr, 4, true}, 4, SpareResult::kOk, small16},
        {"x16 pattern", {4096, 32, 512, 16, 2, 2000}, {X16Spare::kPattern, nullptr, 4, true}, 0, SpareResult::kOk, x16},
        {"large 2048", {2048, 64, 2048, 64, 1, 2000}, {X16Spare::kPattern, nullptr, 4, true}, 1, SpareResult::kOk, large},
        {"large 1024 x16", {2048, 64, 1024, 32, 2, 2000}, {X16Spare::kPattern, nullptr, 4, true}, 4, SpareResult::kOk, large},
        {"own code", {2048, 64, 2048, 64, 1, 2000}, {X16Spare::kPattern, code, 4, true}, 0, SpareResult::kOk, coded},
        {"kind check", {2048, 64, 2048, 64, 1, 2000}, {X16Spare::kPattern, nullptr, 4, true}, 5, SpareResult::kNotSpecialBlock, {}},
        {"no kind check", {2048, 64, 2048, 64, 1, 2000}, {X16Spare::kPattern, nullptr, 4, false}, 5, SpareResult::kOk, large},
        {"W 256", {2048, 64, 256, 8, 1, 2000}, {X16Spare::kPattern, nullptr, 4, true}, 0, SpareResult::kUnderDevelopment, {}},
        {"W 4096", {2048, 64, 4096, 128, 1, 2000}, {X16Spare::kPattern, nullptr, 4, true}, 0, SpareResult::kNotDefined, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t main = c.g.page_words * c.g.word_size, spare = c.g.spare_words * c.g.word_size;
        Bytes page(main + spare, 0xAA);
        std::fill_n(page.begin(), main, 0);
        page[0] = 0x01;
        EXPECT_EQ(WriteSpare(c.rule, c.g, page.data(), c.kind), c.result);
        EXPECT_EQ(Bytes(page.begin() + main, page.end()), c.spare.empty() ? Bytes(spare, 0xAA) : c.spare);
    }
}

TEST(XsrSpare, ExchangeAndChunkCode) {
    Bytes page(2048, 0);
    BuildSignaturePage(page.data(), 2048, kUpcbSignature, 0x0102);
    Exchange16(page.data(), 2048);
    EXPECT_EQ(Head(page.data(), 12), (Bytes{0x4C, 0x55, 0x43, 0x4F, 0x50, 0x4B, 0x48, 0x43, 0x00, 0x01, 0x01, 0x02}));

    // Chunk c carries the inverted code of sector c at its bytes 8 to 10.
    Bytes composed(2048 + 64, 0xFF);
    std::fill_n(composed.begin() + 512, 512, 0);
    composed[512] = 0x01;
    const Bytes ho = HeaderOnly();
    std::copy(ho.begin(), ho.end(), composed.begin() + 1536);
    WriteChunkEcc(composed.data(), 2048, 1);
    WriteChunkEcc(composed.data(), 2048, 3);
    WriteChunkEcc(composed.data(), 2048, 0);
    Bytes want(64, 0xFF);
    for (uint32_t i = 8; i < 11; ++i) want[i] = 0xFF, want[16 + i] = 0xAA;  // 0xFF sector: FF FF FF
    want[48 + 8] = 0xF3, want[48 + 9] = 0xFF, want[48 + 10] = 0xF3;
    EXPECT_EQ(Bytes(composed.begin() + 2048, composed.end()), want);
}

namespace {

// The ADI code from its definition: S has bit 2j = E_j and bit 2j + 1 = O_j
// (parities of the data bits whose position p has bit j clear or set), and
// the code is ~S rotated left by `rotate` bits within 24.
Bytes AdiByDefinition(const Bytes& data, uint32_t rotate) {
    uint32_t s = 0;
    for (uint32_t j = 0; j < 12; ++j) {
        uint32_t even = 0, odd = 0;
        for (uint32_t p = 0; p < 4096; ++p) {
            const uint32_t bit = (data[p / 8] >> (p % 8)) & 1;
            (((p >> j) & 1) != 0 ? odd : even) ^= bit;
        }
        s |= even << (2 * j) | odd << (2 * j + 1);
    }
    const uint32_t n = ~s & 0xFFFFFF;
    const uint32_t c = ((n << rotate) | (n >> (24 - rotate))) & 0xFFFFFF;
    return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
}

}  // namespace

TEST(XsrSpare, PiaAndAdiSectorCodes) {
    Bytes zeros(512, 0), ones(512, 0xFF), first(512, 0), last(512, 0), mixed(512, 0);
    first[0] = 0x01;
    last[511] = 0x80;
    for (uint32_t i = 0; i < 512; ++i) mixed[i] = static_cast<uint8_t>(i * 37 + 11);
    struct Case {
        const char* name;
        const Bytes* data;
        Bytes pia, adi8;
    };
    const Bytes ho = HeaderOnly();
    const Case cases[] = {
        {"zeros", &zeros, {0xFF, 0xFF, 0xFF, 0xF0}, {0xFF, 0xFF, 0xFF}},
        {"0xFF", &ones, {0xFF, 0xFF, 0xFF, 0xF0}, {0xFF, 0xFF, 0xFF}},
        {"byte 0 = 0x01", &first, {0xAA, 0xAA, 0xAA, 0xA0}, {0xAA, 0xAA, 0xAA}},
        {"byte 511 = 0x80", &last, {0x55, 0x55, 0x55, 0xA0}, {0x55, 0x55, 0x55}},
        {"header-only map sector", &ho, {0xF3, 0xFF, 0xF3, 0xF0}, {0xFF, 0x3F, 0x3F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pia(4), adi(3);
        PiaSectorCode(c.data->data(), pia.data());
        EXPECT_EQ(pia, c.pia);
        AdiSectorCode(c.data->data(), 1, adi.data());
        EXPECT_EQ(adi, c.adi8);
        EXPECT_EQ(adi, AdiByDefinition(*c.data, 14));
    }
    // The 16-bit bus rotates by 12; the data buffer is left as it was.
    for (const Bytes* d : std::initializer_list<const Bytes*>{&first, &last, &ho, &mixed}) {
        const Bytes before = *d;
        Bytes adi(3);
        AdiSectorCode(d->data(), 2, adi.data());
        EXPECT_EQ(adi, AdiByDefinition(*d, 12));
        AdiSectorCode(d->data(), 1, adi.data());
        EXPECT_EQ(adi, AdiByDefinition(*d, 14));
        EXPECT_EQ(*d, before);
    }
    // As large-page codes: spare bytes 8 to 11 (PIA) and 8 to 10 (ADI), the rest 0xFF.
    const SpareGeometry g{2048, 64, 2048, 64, 1, 2000};
    Bytes page(2048 + 64, 0);
    page[0] = 0x01;
    ASSERT_EQ(WriteSpare({X16Spare::kPattern, PiaLargePageCode, 4, true}, g, page.data(), 4), SpareResult::kOk);
    Bytes want = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xA0};
    want.resize(64, 0xFF);
    EXPECT_EQ(Bytes(page.begin() + 2048, page.end()), want);
    ASSERT_EQ(WriteSpare({X16Spare::kPattern, AdiLargePageCode, 5, false}, g, page.data(), 9), SpareResult::kOk);
    want[11] = 0xFF;
    EXPECT_EQ(Bytes(page.begin() + 2048, page.end()), want);
}
