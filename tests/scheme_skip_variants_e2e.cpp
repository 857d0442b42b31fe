// One job per scheme of the table-block, PalmOne, mark-mask, zone, DPS, PAN
// no-map and HCC EFFS skip variants through nandprog on simulated chips:
// the job passes and the chips hold the image and the generated pages where
// the scheme puts them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "SkipSchemePages.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using testsupport::quoted;
using testsupport::TempDir;

// Runs one program-and-verify job per scheme in a table and reads the chip files back to see where
// image blocks and generated pages ended up. Each table entry gives the scheme ID, image size, bad
// blocks and a check function; the loop writes the job file, runs nandprog, and calls the check
// for each listed socket once the run has succeeded. The checks compare chip bytes with slices of
// the same image that was programmed, so the expected block numbers in them state each scheme's
// placement rule.
constexpr size_t kPage = 2112, kBlock = kPage * 64;

// Data bytes of a recognisable pattern per block and page, the spare erased
// (no bad-block mark at any position a scheme checks).
std::string Image(uint32_t blocks) {
    // Here p counts pages across the whole image. Going one block further adds 64 * 7 + 13 = 461,
    // or 205 modulo 256, to each data byte, so neighbouring blocks differ and a placement off by
    // one is caught.
    std::string s(blocks * kBlock, '\xFF');
    for (size_t p = 0; p < blocks * 64u; ++p)
        for (size_t i = 0; i < 2048; ++i) s[p * kPage + i] = char((i * 131 + p * 7 + p / 64 * 13) & 0xFF);
    return s;
}

struct Chip {
    std::filesystem::path path;
    // A failed or short read leaves zeros in the result, which cannot match an image page because
    // its spare bytes are 0xFF. A larger n runs on into the following pages, which is how a whole
    // block is read.
    std::string Page(uint32_t block, uint32_t page, size_t n = kPage) const {
        std::ifstream in(path, std::ios::binary);
        in.seekg(std::streamoff(block * kBlock + page * kPage));
        std::string s(n, '\0');
        in.read(s.data(), std::streamsize(n));
        return s;
    }
    std::string Block(uint32_t block) const { return Page(block, 0, kBlock); }
};

// Keeps zero bytes, at which a string built from a plain literal would end.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += char(v);
    return s;
}

struct Job {
    int id;
    // Either 4 or 2048: the loop takes any value other than 4 to mean the big image.
    uint32_t image_blocks;
    // Must end in a newline when not empty, because the first socket table header is appended
    // straight after it.
    std::string settings;                           // extra [settings] lines
    // The list is the text between the brackets, so an empty string gives a socket without bad
    // blocks.
    std::vector<std::pair<int, std::string>> sockets;  // socket, factory_bad list
    std::string socket_keys;                        // further keys of every socket
    // Called once per listed socket, and only after the run has exited with 0.
    std::function<void(const std::string& image, const Chip& chip, int socket)> check;
};

std::string ImageBlock(const std::string& image, uint32_t b) { return image.substr(b * kBlock, kBlock); }
std::string ImagePage(const std::string& image, uint32_t b, uint32_t p) {
    return image.substr(b * kBlock + p * kPage, kPage);
}

// One test per scheme, so the whole-device jobs run side by side.
const std::vector<Job>& Jobs() {
    static const std::vector<Job> jobs = {
        {53, 2048, "", {{2, "5"}}, "",
         [](const std::string& img, const Chip& c, int) {
             EXPECT_EQ(c.Page(0, 0).substr(0, 24),
                       "NAND128MMODE4" + Bytes({0, 0xFF, 0xFF, 2, 0, 0, 5, 0}) + std::string(3, '\xFF'));
             EXPECT_EQ(c.Page(0, 63), c.Page(0, 0));
             EXPECT_EQ(c.Block(1), ImageBlock(img, 0));
             EXPECT_EQ(c.Block(6), ImageBlock(img, 4));  // good block 5 behind the bad block 5
         }},
        {72, 2048, "", {{3, ""}}, "",
         [](const std::string& img, const Chip& c, int) {
             EXPECT_EQ(c.Page(0, 10).substr(0, 22),
                       "NAND002GMODE5" + Bytes({0, 0xFF, 0xFF, 1, 0, 0, 0}) + std::string(2, '\xFF'));
             EXPECT_EQ(c.Block(2008), ImageBlock(img, 2007));
         }},
        {39, 4, "", {{1, "2"}}, "",
         [](const std::string& img, const Chip& c, int) {
             EXPECT_EQ(c.Page(0, 15).substr(0, 17),
                       Bytes({0xCE, 0xFA, 0xAD, 0xBA, 1, 0, 0, 0, 2, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA, 0xFF}));
             const std::string t = c.Page(0, 15);
             const uint32_t crc = skippages::PalmOneCrc(reinterpret_cast<const uint8_t*>(t.data()), 2048);
             EXPECT_EQ(t.substr(2048, 6), Bytes({0xFF, int(crc & 0xFF), int(crc >> 8 & 0xFF), int(crc >> 16 & 0xFF),
                                                 int(crc >> 24), 0xFF}));
             EXPECT_EQ(c.Page(0, 14), ImagePage(img, 0, 14));
             EXPECT_EQ(c.Block(3), ImageBlock(img, 2));
         }},
        {60, 4, "\"Bad Block Marker Offset\" = 2\n", {{4, ""}}, "",
         [](const std::string& img, const Chip& c, int) {
             for (uint32_t b = 0; b < 4; ++b) EXPECT_EQ(c.Block(b), ImageBlock(img, b)) << b;
         }},
        {21, 4, "", {{1, "1"}}, "",
         [](const std::string& img, const Chip& c, int) {
             EXPECT_EQ(c.Block(0), ImageBlock(img, 0));
             EXPECT_EQ(c.Block(2), ImageBlock(img, 1));
             EXPECT_EQ(c.Block(4), ImageBlock(img, 3));
         }},
        {54, 4, "", {{2, "3"}}, "",
         [](const std::string& img, const Chip& c, int) {
             EXPECT_EQ(c.Block(2), ImageBlock(img, 2));
             EXPECT_EQ(c.Block(4), ImageBlock(img, 3));
         }},
        {84, 2048, "", {{1, "5, 2047"}}, "mark_pages = \"pages01zero\"\n",  // both checked mark bytes set
         [](const std::string& img, const Chip& c, int) {
             // Boot block 1 (image block 2007) on the last good block, its
             // record's count rewritten and its sector codes recomputed.
             const std::string p0 = c.Page(2046, 0);
             EXPECT_EQ(p0.substr(68, 4), Bytes({2, 0, 0, 0}));
             for (uint32_t s = 0; s < 4; ++s) {
                 const uint32_t ecc = skippages::DpsSectorEcc(reinterpret_cast<const uint8_t*>(p0.data()) + 528 * s);
                 EXPECT_EQ(p0.substr(528 * s + 518, 3), Bytes({int(ecc & 0xFF), int(ecc >> 8 & 0xFF), int(ecc >> 16)}));
             }
             EXPECT_EQ(c.Page(2046, 1), ImagePage(img, 2007, 1));
             EXPECT_EQ(c.Page(2043, 1), ImagePage(img, 2004, 1));  // boot block 4
             EXPECT_EQ(c.Block(2004), ImageBlock(img, 2003));
         }},
        {127, 4, "", {{1, "1"}}, "",
         [](const std::string& img, const Chip& c, int) {
             EXPECT_EQ(c.Block(511), ImageBlock(img, 1));
             EXPECT_EQ(c.Block(2), ImageBlock(img, 2));
         }},
        {169, 4, "", {{3, "1, 2"}}, "",
         [](const std::string& img, const Chip& c, int) {
             EXPECT_EQ(c.Block(511), ImageBlock(img, 1));
             EXPECT_EQ(c.Block(510), ImageBlock(img, 2));
             EXPECT_EQ(c.Block(0), ImageBlock(img, 0));
             EXPECT_EQ(c.Block(3), ImageBlock(img, 3));
         }},
        {166, 4, "", {{1, "2"}}, "",
         [](const std::string& img, const Chip& c, int) {
             EXPECT_EQ(c.Page(0, 63).substr(0, 4), Bytes({0x42, 0x23, 0x1A, 0xBB}));
             EXPECT_EQ(c.Page(0, 63).substr(8, 5), Bytes({1, 0, 2, 0, 0xFF}));
             EXPECT_EQ(c.Page(0, 63).substr(2056, 4), Bytes({0x53, 0x74, 0x98, 0x78}));
             EXPECT_EQ(c.Page(0, 62), ImagePage(img, 0, 62));
             EXPECT_EQ(c.Block(3), ImageBlock(img, 2));
         }},
    };
    return jobs;
}

class SchemeSkipVariantsEndToEnd : public ::testing::TestWithParam<size_t> {};

TEST_P(SchemeSkipVariantsEndToEnd, OneJobPerScheme) {
    const Job& j = Jobs()[GetParam()];
    {
        SCOPED_TRACE(j.id);
        TempDir d;
        const std::string image = Image(j.image_blocks);
        d.write("image.bin", image);
        std::string job = "image = \"image.bin\"\noperations = [\"program\", \"verify\"]\n[settings]\n"
                          "\"Bad block handling type\" = " + std::to_string(j.id) + "\n" + j.settings;
        for (const auto& [s, bad] : j.sockets)
            job += "[sockets." + std::to_string(s) + "]\nfactory_bad = [" + bad + "]\n" + j.socket_keys;
        d.write("job.toml", job);
        const auto r = testsupport::run_command(std::string(NANDPROG_PATH) + " run " + quoted((d / "job.toml").string()) +
                                                " --quiet --report " + quoted((d / "report.json").string()));
        ASSERT_EQ(r.status, 0) << r.output;
        const nlohmann::json rep = nlohmann::json::parse(d.read("report.json"));
        EXPECT_EQ(rep["scheme"]["id"], j.id);
        for (const auto& [s, bad] : j.sockets) {
            EXPECT_TRUE(rep["sockets"][std::to_string(s)]["passed"]);
            j.check(image, Chip{d / ("chips/socket" + std::to_string(s) + ".nand")}, s);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, SchemeSkipVariantsEndToEnd, ::testing::Range<size_t>(0, Jobs().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "Id" + std::to_string(Jobs()[info.param].id);
                         });

}  // namespace
