// Pure pieces of the iMX boot schemes: the top-down rule, the Hamming codes
// as the MX31 table reuses them, the two BCH sector codes against their
// known answers and a bit-serial reference, the boot-table reader and
// patcher, the table-block rule and ParseBlockNum.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBByteOrder.h"
#include "BBSkipRule.h"
#include "schemes/partition/TwoBitBBTPage.h"
#include "schemes/relocation/BBMgr_Skip_iMX51_2Kpage.h"
#include "schemes/relocation/ImxBootTable.h"
#include "schemes/relocation/ImxSectorCodes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 3)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// ---- top-down rule -----------------------------------------------------------

// The (N - logical)-th good block counted from the top, by walking down.
uint32_t TopDownOracle(const std::set<uint32_t>& bad, uint32_t n, uint32_t logical) {
    uint32_t need = n - logical;
    for (uint32_t b = n; b-- > 0;)
        if (!bad.count(b) && --need == 0) return b;
    return 0xFFFFFFFFu;
}

TEST(ImxTopDownRule, PlacesTheLastBlocksOnTheHighestGoodBlocks) {
    struct Case {
        std::vector<uint32_t> bad;      // any order
        std::array<uint32_t, 4> place;  // logical 2044 .. 2047
    };
    const Case cases[] = {
        {{}, {2044, 2045, 2046, 2047}},
        {{2046}, {2043, 2044, 2045, 2047}},
        {{2047, 2040, 2045, 2044}, {2041, 2042, 2043, 2046}},
        {{2047, 2046, 2045, 2044}, {2040, 2041, 2042, 2043}},
        {{3, 2043, 5000}, {2044, 2045, 2046, 2047}},  // below the four, past the device: not counted
    };
    for (const Case& c : cases)
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(TopDownRuleBlock(c.bad.data(), static_cast<uint32_t>(c.bad.size()), 2048, 2044 + k), c.place[k])
                << "logical " << 2044 + k << ", case with " << c.bad.size() << " bad blocks";

    // The list entries of a scheme give the same answers.
    const BadBlockMgr::BadBlkTable list[] = {{2046, 0}, {2047, 0}};
    EXPECT_EQ(TopDownRuleBlock(list, 2, 2048, 2047), 2045u);
    EXPECT_EQ(TopDownRuleBlock(list, 2, 2048, 2044), 2042u);

    // No such block: every block bad, or a block past the device.
    const uint32_t all[] = {0, 1, 2, 3};
    EXPECT_EQ(TopDownRuleBlock(all, 4, 4, 3), 0xFFFFFFFFu);
    EXPECT_EQ(TopDownRuleBlock(all, 3, 4, 2), 0xFFFFFFFFu);
    EXPECT_EQ(TopDownRuleBlock(all, 3, 4, 3), 3u);
    EXPECT_EQ(TopDownRuleBlock(all, 0, 2048, 2048), 0xFFFFFFFFu);
}

TEST(ImxTopDownRule, AgreesWithCountingGoodBlocksDown) {
    std::mt19937 rng(134);
    for (int round = 0; round < 200; ++round) {
        const uint32_t n = 16 + rng() % 64;
        std::set<uint32_t> bad;
        const uint32_t count = rng() % (n / 2);
        while (bad.size() < count) bad.insert(n / 2 + rng() % (n - n / 2));  // crowded at the top
        std::vector<uint32_t> list(bad.rbegin(), bad.rend());                // descending order
        for (uint32_t logical = 0; logical < n; ++logical)
            ASSERT_EQ(TopDownRuleBlock(list.data(), static_cast<uint32_t>(list.size()), n, logical),
                      TopDownOracle(bad, n, logical))
                << "n " << n << " logical " << logical;
    }
}

// ---- Hamming codes as the MX31 table uses them --------------------------------

TEST(ImxHamming, ZeroSectorAndZeroSpare) {
    Bytes sector(528, 0);
    EXPECT_EQ(make_ecc_512byte(sector.data()), 0xFFFFFFu);
    EXPECT_EQ(make_ecc_3byte(sector.data()), 0x3FFu);
    TwoBitBBTPage::CodeSectorHamming(sector.data(), sector.data() + 512);
    EXPECT_EQ(Bytes(sector.begin() + 518, sector.begin() + 523), Hex("FF FF FF FF 03"));
    // Spare bytes 0 to 5 and 11 on are not the code's.
    EXPECT_EQ(Bytes(sector.begin() + 512, sector.begin() + 518), Bytes(6, 0));
    EXPECT_EQ(Bytes(sector.begin() + 523, sector.end()), Bytes(5, 0));
}

// ---- BCH sector codes ----------------------------------------------------------

// The bit-serial encoder as described: generator text (character i = x^i),
// message as complemented 16-bit little-endian words, most significant bit
// first; output NOT r(n-1) .. NOT r0, `ones` 1 bits, 0 bits to `words` words,
// each word stored little-endian.
Bytes SerialCode(const char* gen_text, const Bytes& msg, uint32_t ones, uint32_t words) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(gen_text)) - 1;
    std::vector<int> g(n + 1), r(n, 0);
    for (uint32_t i = 0; i <= n; ++i) g[i] = gen_text[i] == '1';
    for (size_t w = 0; w + 1 < msg.size(); w += 2) {
        const uint32_t word = static_cast<uint32_t>(~(msg[w] | msg[w + 1] << 8)) & 0xFFFFu;
        for (int bit = 15; bit >= 0; --bit) {
            const int fb = ((word >> bit) & 1) ^ r[n - 1];
            for (uint32_t i = n - 1; i > 0; --i) r[i] = r[i - 1] ^ (g[i] & fb);
            r[0] = fb & g[0];
        }
    }
    std::vector<int> stream;
    for (uint32_t i = n; i-- > 0;) stream.push_back(!r[i]);
    for (uint32_t i = 0; i < ones; ++i) stream.push_back(1);
    stream.resize(16 * words, 0);
    Bytes out;
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t v = 0;
        for (uint32_t b = 0; b < 16; ++b) v = v << 1 | static_cast<uint32_t>(stream[16 * w + b]);
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

constexpr const char* kGenT8 =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";
constexpr const char* kGenT4 = "11010101011000011101010111000010000011000100101000101";

Bytes Mx51Code(const Bytes& msg) {
    Bytes out(kMx51CodeBytes);
    ECC_Skip_MX51_14BYTE(msg.data(), out.data());
    return out;
}
Bytes Imx51Code(const Bytes& msg) {
    Bytes out(kImx51CodeBytes);
    ECC_Skip_iMX51_8BYTE(msg.data(), out.data());
    return out;
}

TEST(ImxBchCodes, Mx51KnownAnswersAndReference) {
    EXPECT_EQ(Mx51Code(Bytes(524, 0xFF)), Bytes(14, 0xFF));
    EXPECT_EQ(Mx51Code(Bytes(524, 0x00)), Hex("34 C6 10 DA 92 29 EC 4C 8F FE A0 EC FF 1D"));
    // A message that is not the same in both bytes of a word pins the word order.
    for (uint32_t seed : {1u, 7u, 100u}) {
        Bytes msg(524);
        for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * seed + (i >> 3) + seed);
        Bytes ref = SerialCode(kGenT8, msg, 8, 8);
        ref.resize(14);
        EXPECT_EQ(Mx51Code(msg), ref) << seed;
        EXPECT_EQ(ref[12], 0xFF);
    }
}

TEST(ImxBchCodes, Imx51KnownAnswersAndReference) {
    EXPECT_EQ(Imx51Code(Bytes(520, 0xFF)), Bytes(8, 0xFF));
    Bytes main(520, 0xFF), mirror(520, 0xFF);
    const Bytes main_sig = Hex("42 62 74 30 01 FF FF FF"), mirror_sig = Hex("31 74 62 42 01 FF FF FF");
    std::copy(main_sig.begin(), main_sig.end(), main.begin() + 512);
    std::copy(mirror_sig.begin(), mirror_sig.end(), mirror.begin() + 512);
    EXPECT_EQ(Imx51Code(main), Hex("53 63 F5 8A C1 18 FF 8F"));
    EXPECT_EQ(Imx51Code(mirror), Hex("25 50 13 AD 3D 2D FF 4F"));
    Bytes msg(520);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 29 + 3);
    EXPECT_EQ(Imx51Code(msg), SerialCode(kGenT4, msg, 12, 4));
}

TEST(ImxBchCodes, Imx51TablePageOfASocketWithoutBadBlocks) {
    Bytes page(kImx51BbtPageBytes, 0);
    Imx51BbtPageBlank(page.data(), Imx51BbtCopy::Main);
    Imx51BbtPageCode(page.data());
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 512), Bytes(512, 0xFF));
    EXPECT_EQ(Bytes(page.begin() + 512, page.begin() + 528), Hex("42 62 74 30 01 FF FF FF 53 63 F5 8A C1 18 FF 8F"));
    EXPECT_EQ(Bytes(page.begin() + 528, page.end()), Bytes(2112 - 528, 0xFF));
    Imx51BbtPageBlank(page.data(), Imx51BbtCopy::Mirror);
    Imx51BbtPageCode(page.data());
    EXPECT_EQ(Bytes(page.begin() + 512, page.begin() + 528), Hex("31 74 62 42 01 FF FF FF 25 50 13 AD 3D 2D FF 4F"));
}

TEST(ImxBbtTable, ParseBlockNumMasks) {
    struct Case {
        uint32_t block, byte, mask;
    };
    const Case cases[] = {{0, 0, 0xFC}, {1, 0, 0xF3}, {2, 0, 0xCF}, {3, 0, 0x3F}, {6, 1, 0xCF}, {2047, 511, 0x3F}};
    for (const Case& c : cases) {
        uint32_t byte = 99, mask = 99;
        BBMgr_Skip_iMX51_2Kpage::ParseBlockNum(c.block, byte, mask);
        EXPECT_EQ(byte, c.byte) << c.block;
        EXPECT_EQ(mask, c.mask) << c.block;
    }
}

// ---- boot tables -----------------------------------------------------------------

// A table of the layout with the signature, entry e tagged tags[e] and
// naming blocks[e]; every other byte a pattern.
Bytes Table(const imxboot::Layout& l, const std::array<uint32_t, 16>& tags, const std::array<uint32_t, 16>& blocks) {
    Bytes t(l.bytes);
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 11 + 5);
    std::memcpy(t.data(), imxboot::kSignature, 4);
    for (uint32_t e = 0; e < 16; ++e) {
        PutLE32(&t[imxboot::EntryOffset(l, e) + 4], tags[e]);
        PutLE32(&t[imxboot::EntryOffset(l, e) + 8], blocks[e]);
    }
    return t;
}

TEST(ImxBootTable, EntryOffsetsOfBothLayouts) {
    EXPECT_EQ(imxboot::EntryOffset(imxboot::kMx31Layout, 0), 96u);
    EXPECT_EQ(imxboot::EntryOffset(imxboot::kMx31Layout, 8), 480u);
    EXPECT_EQ(imxboot::EntryOffset(imxboot::kMx31Layout, 9), 544u);  // past sector 0's 16 spare bytes
    EXPECT_EQ(imxboot::EntryOffset(imxboot::kMx51Layout, 9), 554u);  // past its 26
    EXPECT_EQ(imxboot::EntryOffset(imxboot::kMx51Layout, 15), 842u);
}

TEST(ImxBootTable, ReaderVerdicts) {
    using imxboot::ReadResult;
    // 2048 blocks, K = 40: D = 2004; reserve without placement 2008 to 2043.
    struct Case {
        const char* what;
        uint32_t entry, tag, block;
        ReadResult result;
    };
    const Case cases[] = {
        {"data block", 3, 1, 2003, ReadResult::Ok},
        {"reserve with placement", 3, 1, 2007, ReadResult::Ok},
        {"first boot-table block", 15, 1, 2044, ReadResult::Ok},
        {"empty entry past the device", 9, 255, 70000, ReadResult::Ok},
        {"empty entry in the reserve", 2, 255, 2010, ReadResult::Ok},
        {"past the device", 9, 0, 2048, ReadResult::BlockOffDevice},
        {"far past the device", 15, 7, 0xFFFFFFFF, ReadResult::BlockOffDevice},
        {"first reserve block without placement", 0, 1, 2008, ReadResult::BlockInReserve},
        {"last reserve block", 12, 254, 2043, ReadResult::BlockInReserve},
    };
    for (const imxboot::Layout& l : {imxboot::kMx31Layout, imxboot::kMx51Layout})
        for (const Case& c : cases) {
            std::array<uint32_t, 16> tags{}, blocks{};
            for (uint32_t e = 0; e < 16; ++e) blocks[e] = e * 10;
            tags[c.entry] = c.tag;
            blocks[c.entry] = c.block;
            const Bytes t = Table(l, tags, blocks);
            imxboot::Entry entries[16] = {};
            const imxboot::ReadVerdict v = imxboot::BootTableRead(t.data(), t.size(), l, 2048, 40, entries);
            EXPECT_EQ(v.result, c.result) << c.what << " (layout of " << l.bytes << " bytes)";
            if (c.result == ReadResult::Ok) {
                EXPECT_EQ(entries[c.entry].tag, c.tag) << c.what;
                EXPECT_EQ(entries[c.entry].logical, c.block) << c.what;
            } else {
                EXPECT_EQ(v.entry, c.entry) << c.what;
                EXPECT_EQ(v.block, c.block) << c.what;
                EXPECT_EQ(entries[c.entry].logical, 0u) << "entries are written only when the table is accepted";
            }
        }

    std::array<uint32_t, 16> none{};
    Bytes t = Table(imxboot::kMx31Layout, none, none);
    imxboot::Entry entries[16];
    EXPECT_EQ(imxboot::BootTableRead(t.data(), t.size() - 1, imxboot::kMx31Layout, 2048, 40, entries).result,
              ReadResult::Short);
    EXPECT_EQ(imxboot::BootTableRead(nullptr, 0, imxboot::kMx31Layout, 2048, 40, entries).result, ReadResult::Short);
    t[3] = 0x41;
    EXPECT_EQ(imxboot::BootTableRead(t.data(), t.size(), imxboot::kMx31Layout, 2048, 40, entries).result,
              ReadResult::NoSignature);
}

TEST(ImxBootTable, PatchWritesTheSocketFieldsAndUsedEntriesOnly) {
    const imxboot::Layout& l = imxboot::kMx51Layout;
    std::array<uint32_t, 16> tags{}, blocks{};
    for (uint32_t e = 0; e < 16; ++e) blocks[e] = 100 + e;
    tags[4] = 255;
    Bytes t = Table(l, tags, blocks);
    imxboot::Entry entries[16];
    ASSERT_EQ(imxboot::BootTableRead(t.data(), t.size(), l, 2048, 40, entries).result, imxboot::ReadResult::Ok);
    std::vector<uint32_t> map(2048);
    for (uint32_t i = 0; i < 2048; ++i) map[i] = i + 1000;
    const Bytes before = t;
    imxboot::BootTablePatch(t.data(), l, entries, map.data(), 2048, 2005, 3);
    EXPECT_EQ(GetLE32(&t[52]), 2005u);
    EXPECT_EQ(GetLE32(&t[68]), 3u);
    std::set<size_t> written = {52, 53, 54, 55, 68, 69, 70, 71};
    for (uint32_t e = 0; e < 16; ++e) {
        const uint32_t at = imxboot::EntryOffset(l, e) + 8;
        EXPECT_EQ(GetLE32(&t[at]), e == 4 ? 104u : 1100u + e) << e;
        if (e != 4)
            for (size_t i = 0; i < 4; ++i) written.insert(at + i);
    }
    for (size_t i = 0; i < t.size(); ++i) {
        if (!written.count(i)) {
            ASSERT_EQ(t[i], before[i]) << i;
        }
    }
}

TEST(ImxBootTable, TableBlockFromTheEntryList) {
    struct Case {
        std::vector<uint32_t> blocks;  // entries 0 .. n - 1, the rest 0
        uint32_t bbt;
    };
    const Case cases[] = {
        {{10, 20, 30, 0, 0}, 30},
        {{}, imxboot::kNoBlock},
        {{0, 5, 0, 7, 0}, 7},                                                          // the last one counts
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, imxboot::kNoBlock},  // no entry names 0
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}, 15},
    };
    for (const Case& c : cases) {
        imxboot::Entry entries[16] = {};
        for (size_t e = 0; e < c.blocks.size(); ++e) entries[e] = {255, c.blocks[e]};  // tags do not matter
        EXPECT_EQ(imxboot::BbtBlockFind(entries), c.bbt) << c.blocks.size();
    }
}

TEST(ImxBootTable, BadtPage) {
    Bytes page(4320, 0x77);
    std::memcpy(page.data(), imxboot::kBbtSignature, 4);
    EXPECT_EQ(imxboot::BbtSignatureMismatch(page.data()), 0u);
    const uint32_t bad[] = {100, 200};
    imxboot::BbtPageFill(page.data(), bad, 2);
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 16), Hex("42 41 44 54 02 00 00 00 64 00 00 00 C8 00 00 00"));
    EXPECT_EQ(page[16], 0x77);
    EXPECT_EQ(Bytes(page.begin() + 524, page.begin() + 538), Mx51Code(Bytes(page.begin(), page.begin() + 524)));
    EXPECT_EQ(page[538], 0x77);
    page[0] = 'b';
    page[3] = 0;
    EXPECT_EQ(imxboot::BbtSignatureMismatch(page.data()), 0x9u);
}

}  // namespace
