// Scheme utilities: settings, the image-size check, width conversions, the
// 3-byte Hamming code, CRCs and byte writers.
#include <array>
#include <cstring>

#include "BBByteOrder.h"
#include "BBCrc.h"
#include "BBHammingEcc.h"
#include "BBMgr_Skip.h"
#include "bbmgr_rig.h"

using bbrig::BBMgrRig;
using bbrig::RaisedCode;
using bbrig::SchemeHolder;

namespace {

// Member order matters: the rig and its host exist before Params stores a pointer to that host,
// and destruction runs the other way, so the scheme goes back through DeleteObj while both are
// still there.
class Utils : public ::testing::Test {
protected:
    BBMgrRig rig;
    BadBlockMgr::BB_SCHEME_PARAMS params = rig.Params();
    SchemeHolder mgr{BBMgr_Skip::Construct(&params)};
};

std::string Bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

}  // namespace

TEST_F(Utils, RequiredSettingReportsTheCallersPlace) {
    rig.state.settings["QMP Partition 1 Start"] = 12;
    uint32_t v = 0;
    mgr->SFValueGetPrivate("QMP Partition 1 Start", &v, 77, "..\\BBMgr_Caller");
    EXPECT_EQ(v, 12u);
    // With the 19 characters of prefix the message comes to 269, and the comparison below wants
    // all of it, so a name cut to fit a shorter buffer would show.
    const std::string name(250, 'n');
    try {
        mgr->SFValueGetPrivate(name.c_str(), &v, 77, "..\\BBMgr_Caller");
        FAIL() << "no error";
    } catch (const HostError& e) {
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.line, 77);
        EXPECT_STREQ(e.file, "..\\BBMgr_Caller");
        EXPECT_EQ(std::string(e.message), "Missing parameter: " + name);
    }
    // A missing setting leaves the output as the first call set it.
    EXPECT_EQ(v, 12u);
}

TEST_F(Utils, ImageSizeCheck) {
    // A code of -1 means nothing is raised. With whole_max 0 and empty die ranges, the size is
    // measured against max alone.
    struct Case {
        const char* size;
        uint32_t whole_max, die_start, die_end, image_die_start, image_die_end, max;
        int code;
        const char* message;
    };
    // The rows fix the order of the checks: 3000 breaks both the whole limit of 2000 and max, and
    // reports the first. Next, the image's die range of 700 - 100 = 600 is held against the die's
    // 600 - 100 = 500. Last, the die range is held against max, so 1500 is reported although the
    // image covers 1200. Cut to 32 bits, 5000000000 would be 705032704 and pass.
    const Case cases[] = {
        {"1000", 0, 0, 0, 0, 0, 1000, -1, nullptr},
        {"1001", 0, 0, 0, 0, 0, 1000, 41,
         "User data image size exceeds maximum available size (1001 bytes provided, 1000 bytes max)"},
        {"5000000000", 0, 0, 0, 0, 0, 0xFFFFFFFFu, 41,
         "User data image size exceeds maximum available size (5000000000 bytes provided, 4294967295 bytes max)"},
        {"3000", 2000, 0, 0, 0, 0, 1000, 41,
         "Whole user data image size exceeds whole maximum available size on the devic (3000 bytes provided, 2000 "
         "bytes max)"},
        {"2000", 2000, 100, 600, 100, 700, 1000, 41,
         "User data image size for the Die exceeds maximum available size on the Die (600 bytes provided, 500 bytes "
         "max)"},
        {"2000", 2000, 0, 1500, 0, 1200, 1000, 41,
         "User data image size exceeds maximum available size on the Die for the requirement of the BadBlockScheme "
         "(1500 bytes provided, 1000 bytes max)"},
        {"2000", 2000, 0, 1000, 0, 1000, 1000, -1, nullptr},  // the image itself may exceed max here
        {"", 0, 0, 0, 0, 0, 1000, 553, "JobStringGet failed"},
        {"size", 0, 0, 0, 0, 0, 1000, 553, "JobStringGet failed"},
    };
    for (const Case& c : cases) {
        params.whole_max = c.whole_max;
        params.die_start = c.die_start;
        params.die_end = c.die_end;
        params.image_die_start = c.image_die_start;
        params.image_die_end = c.image_die_end;
        SchemeHolder s(BBMgr_Skip::Construct(&params));
        rig.state.image_size = c.size;
        std::string msg;
        EXPECT_EQ(RaisedCode([&] { s->UserDataSizeCheck(c.max); }, &msg), c.code) << c.size;
        if (c.message != nullptr) {
            EXPECT_EQ(msg, c.message);
        }
    }
    // This answer outranks the rig's own for the rest of the test, so it has to follow the table.
    // A null string ends in the same error as an empty or non-numeric one.
    ON_CALL(rig.host, JobStringGet(18)).WillByDefault(::testing::Return(nullptr));
    std::string msg;
    EXPECT_EQ(RaisedCode([&] { mgr->UserDataSizeCheck(1); }, &msg), 553);
    EXPECT_EQ(msg, "JobStringGet failed");
}

TEST_F(Utils, SwapEndian) {
    struct Case {
        const char* in;
        uint8_t width;
        const char* out;
    };
    // Width 16 exchanges neighbours, 32 reverses each group of four, and 8 leaves the bytes alone.
    // The eight-byte row shows that the reversal works word by word, not across the whole buffer.
    for (const Case c : {Case{"ABCD", 16, "BADC"}, Case{"ABCD", 32, "DCBA"}, Case{"ABCD", 8, "ABCD"},
                         Case{"ABCDEFGH", 32, "DCBAHGFE"}}) {
        uint8_t buf[8];
        memcpy(buf, c.in, strlen(c.in));
        mgr->BBMgr_SwapEndian(buf, static_cast<uint32_t>(strlen(c.in)), nullptr, c.width);  // in place
        EXPECT_EQ(Bytes(buf, strlen(c.in)), c.out) << c.in << " " << int{c.width};
        uint8_t src[8];
        uint8_t dst[8] = {};
        memcpy(src, c.in, strlen(c.in));
        mgr->BBMgr_SwapEndian(src, static_cast<uint32_t>(strlen(c.in)), dst, c.width);
        EXPECT_EQ(Bytes(dst, strlen(c.in)), c.out);
        EXPECT_EQ(Bytes(src, strlen(c.in)), c.in);
    }

    // Width 0 is the bus width; count 0 is one page with spare.
    BadBlockMgr::BB_SCHEME_PARAMS wide = rig.Params();
    wide.data_width = 16;
    wide.page_words = 4;
    wide.spare_words = 1;
    SchemeHolder s16(BBMgr_Skip::Construct(&wide));
    uint8_t page[12] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'x', 'y'};
    // Page and spare make 4 + 1 = 5 bus words, or 10 bytes at 16 bits. The 12-byte buffer leaves x
    // and y beyond the end, and they must stay as they are.
    s16->BBMgr_SwapEndian(page, 0, nullptr, 0);
    EXPECT_EQ(Bytes(page, 12), "1032547698xy");

    std::string msg;
    uint8_t buf[8] = {};
    // The count has to fill whole words: 3 is odd, and 6 is even but no multiple of 4. The message
    // tells a bad count (A) from an unknown width (2) and a null source (1).
    EXPECT_EQ(RaisedCode([&] { mgr->BBMgr_SwapEndian(buf, 3, nullptr, 16); }, &msg), 553);
    EXPECT_EQ(msg, "wrong parameters A\n");
    EXPECT_EQ(RaisedCode([&] { mgr->BBMgr_SwapEndian(buf, 6, nullptr, 32); }, &msg), 553);
    EXPECT_EQ(msg, "wrong parameters A\n");
    EXPECT_EQ(RaisedCode([&] { mgr->BBMgr_SwapEndian(buf, 8, nullptr, 24); }, &msg), 553);
    EXPECT_EQ(msg, "wrong parameters 2\n");
    EXPECT_EQ(RaisedCode([&] { mgr->BBMgr_SwapEndian(nullptr, 8, nullptr, 16); }, &msg), 553);
    EXPECT_EQ(msg, "wrong parameters 1\n");
    EXPECT_EQ(RaisedCode([&] { mgr->BBMgr_SwapEndian(nullptr, 8, buf, 16); }, &msg), 553);
    EXPECT_EQ(msg, "wrong parameters 1\n");
}

// The count is in table words, not bytes. An 8-bit copy keeps the low half of each word, so 0x1234
// becomes 0x34 and two words fill two bytes; a 16-bit copy moves all four bytes as they lie in
// memory.
TEST_F(Utils, TableCopyByWidth) {
    // The table is 16-bit words as the engine holds them (page bus words).
    uint16_t words[] = {0x1234, 0x5678};
    auto* src = reinterpret_cast<uint8_t*>(words);
    uint8_t dst[4] = {};
    mgr->BBTable_Flexmemcpy(dst, src, 2, 8);
    EXPECT_EQ(dst[0], 0x34);
    EXPECT_EQ(dst[1], 0x78);
    mgr->BBTable_Flexmemcpy(dst, src, 2, 16);
    EXPECT_EQ(Bytes(dst, 4), Bytes(src, 4));

    // Width 0 is the bus width (8 here); count 0 is a page of words.
    std::vector<uint16_t> table(2112);
    // 0xA5 fills the upper half so that taking the wrong half shows: word 100 is 0xA52C and must
    // give 0x2C. The 2112 words are 2048 of page and 64 of spare.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(0xA500 | ((i * 3) & 0xFF));
    std::vector<uint8_t> out(2112, 0xEE);
    mgr->BBTable_Flexmemcpy(out.data(), reinterpret_cast<uint8_t*>(table.data()), 0, 0);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<uint8_t>(i * 3)) << i;

    std::string msg;
    EXPECT_EQ(RaisedCode([&] { mgr->BBTable_Flexmemcpy(dst, src, 2, 32); }, &msg), 553);
    EXPECT_EQ(msg, "BBTable_Flexmemcpy Error\n");
}

// Known answers computed by hand and, for the longer sectors, from the
// parities of the bit addresses (8 * byte + bit) rather than of byte indices.
TEST(HammingEcc3, KnownAnswers) {
    struct Case {
        const char* what;
        std::array<uint8_t, 512> sector;
        std::array<uint8_t, 3> gen3, gen3_inverted, ecc512;
    };
    auto filled = [](auto f) {
        std::array<uint8_t, 512> s{};
        for (uint32_t i = 0; i < 512; ++i) s[i] = f(i);
        return s;
    };
    auto single = [](uint32_t byte, int bit) {
        std::array<uint8_t, 512> s{};
        s[byte] = static_cast<uint8_t>(1u << bit);
        return s;
    };
    uint32_t x = 1;
    const auto lcg = filled([&](uint32_t) {
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return static_cast<uint8_t>(x >> 16);
    });
    // A single set bit puts 01 or 10 into each of 12 bit pairs, 10 where its address has a one.
    // Byte 300 has low address bits 0x2C, giving 0xA5 and 0x59; bit number 5 and address bit 8
    // give 0x9A. In these rows ecc512 differs from gen3 by a flipped low nibble in its first byte;
    // in the others the two agree.
    const Case cases[] = {
        {"zeros", filled([](uint32_t) { return 0; }), {0, 0, 0}, {0xFF, 0xFF, 0xFF}, {0, 0, 0}},
        {"ones", filled([](uint32_t) { return 0xFF; }), {0, 0, 0}, {0xFF, 0xFF, 0xFF}, {0, 0, 0}},
        {"byte 0 bit 0", single(0, 0), {0x55, 0x55, 0x55}, {0xAA, 0xAA, 0xAA}, {0x5A, 0x55, 0x55}},
        {"byte 511 bit 0", single(511, 0), {0xAA, 0xAA, 0x56}, {0x55, 0x55, 0xA9}, {0xA5, 0xAA, 0x56}},
        {"byte 0 bit 7", single(0, 7), {0x55, 0x55, 0xA9}, {0xAA, 0xAA, 0x56}, {0x5A, 0x55, 0xA9}},
        {"byte 300 bit 5", single(300, 5), {0xA5, 0x59, 0x9A}, {0x5A, 0xA6, 0x65}, {0xAA, 0x59, 0x9A}},
        {"pattern", filled([](uint32_t i) { return static_cast<uint8_t>(i * 37 + (i >> 3)); }), {0x0C, 0x0F, 0x03},
         {0xF3, 0xF0, 0xFC}, {0x0C, 0x0F, 0x03}},
        {"lcg", lcg, {0x33, 0x3F, 0x3C}, {0xCC, 0xC0, 0xC3}, {0x33, 0x3F, 0x3C}},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 512> s = c.sector;
        // Both functions leave their result in the shared ecc_gen, so it is copied out and
        // compared before the next call overwrites it.
        EccGen3(s.data(), false);
        EXPECT_EQ((std::array<uint8_t, 3>{ecc_gen[0], ecc_gen[1], ecc_gen[2]}), c.gen3) << c.what;
        EccGen3(s.data(), true);
        EXPECT_EQ((std::array<uint8_t, 3>{ecc_gen[0], ecc_gen[1], ecc_gen[2]}), c.gen3_inverted) << c.what;
        make_ecc_512(s.data());
        EXPECT_EQ((std::array<uint8_t, 3>{ecc_gen[0], ecc_gen[1], ecc_gen[2]}), c.ecc512) << c.what;
        EXPECT_EQ(s, c.sector);  // the sector is only read
    }
}

TEST(Crc, CheckValues) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(CrcCompute(kCrc32, check, 9), 0xCBF43926u);
    EXPECT_EQ(CrcCompute(kCrc32Mpeg2, check, 9), 0x0376E6E7u);
    EXPECT_EQ(CrcCompute(kCrc16CcittFalse, check, 9), 0x29B1u);
    EXPECT_EQ(CrcCompute(kCrc16Xmodem, check, 9), 0x31C3u);
    EXPECT_EQ(CrcCompute(kCrc16Arc, check, 9), 0xBB3Du);
    EXPECT_EQ(CrcCompute(kCrc16Mcrf4xx, check, 9), 0x6F91u);
    // With no input the all-ones start value meets the all-ones final XOR and cancels to 0.
    EXPECT_EQ(CrcCompute(kCrc32, check, 0), 0u);
}

// Raw bytes are compared as well as round trips, because a writer and a reader with the same
// mistake would agree with each other.
TEST(ByteOrder, WritersAndReaders) {
    uint8_t b[4];
    PutBE32(b, 0x11223344u);
    EXPECT_EQ(Bytes(b, 4), "\x11\x22\x33\x44");
    EXPECT_EQ(GetBE32(b), 0x11223344u);
    EXPECT_EQ(GetLE32(b), 0x44332211u);
    PutLE32(b, 0x11223344u);
    EXPECT_EQ(Bytes(b, 4), "\x44\x33\x22\x11");
    PutBE16(b, 0xABCD);
    EXPECT_EQ(GetBE16(b), 0xABCD);
    EXPECT_EQ(GetLE16(b), 0xCDAB);
    PutLE16(b, 0xABCD);
    EXPECT_EQ(b[0], 0xCD);
    EXPECT_EQ(b[1], 0xAB);
}
