// Chip storage: sparse memory and the memory-mapped raw image with its facts
// file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "chip_store.h"
#include "nand_chip.h"

namespace {

TEST(ChipStore, SparseMemoryGrowsOnlyWithBlocksWritten) {
    sim::ChipStore s;
    EXPECT_EQ(s.bytes_held(), 0u);
    EXPECT_EQ(s.page(100, 3)[0], 0xFF);
    EXPECT_EQ(s.bytes_held(), 0u) << "reading costs nothing";
    s.page_w(100, 3)[5] = 0x12;
    s.page_w(100, 63)[2111] = 0x34;
    EXPECT_EQ(s.bytes_held(), 64u * 2112);
    EXPECT_EQ(s.page(100, 3)[5], 0x12);
    EXPECT_EQ(s.page(100, 63)[2111], 0x34);
    s.erase_block(100);
    EXPECT_EQ(s.bytes_held(), 0u);
    EXPECT_EQ(s.page(100, 3)[5], 0xFF);
    EXPECT_EQ(s.erases(100), 1u);
}

TEST(ChipStore, FileImagePersistsWithItsFacts) {
    const std::string path = std::filesystem::temp_directory_path() /
                             ("chip_store_test_" + std::to_string(::getpid()) + ".bin");
    {
        sim::ChipClock clock;
        sim::ChipConfig cfg;
        cfg.factory_bad = {7, 300};
        sim::NandChip chip(clock, cfg, {}, sim::ChipStore::open_file(path));
        uint8_t* p = chip.store().page_w(2, 1);
        p[0] = 0xA5;
        p[2048] = 0x3C;
        chip.store().count_program(2, 1);
        chip.store().erase_block(9);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 276824064u);
    {
        // Every page is 2048 data bytes then 64 spare, block after block.
        std::ifstream f(path, std::ios::binary);
        auto byte_at = [&f](size_t off) {
            f.seekg(off);
            return f.get();
        };
        const size_t page = 2112, block = 64 * page;
        EXPECT_EQ(byte_at(2 * block + 1 * page), 0xA5);
        EXPECT_EQ(byte_at(2 * block + 1 * page + 2048), 0x3C);
        EXPECT_EQ(byte_at(7 * block + 2048), 0x00) << "factory mark";
        EXPECT_EQ(byte_at(7 * block + 2047), 0xFF);
        std::ifstream facts(path + ".facts");
        std::stringstream text;
        text << facts.rdbuf();
        EXPECT_NE(text.str().find("factory_bad 7 300\n"), std::string::npos) << text.str();
        EXPECT_NE(text.str().find("erases 9 1\n"), std::string::npos);
        EXPECT_NE(text.str().find("programs 2 1 1\n"), std::string::npos);
    }
    {
        sim::ChipClock clock;
        sim::ChipConfig cfg;  // no factory list: the image's facts hold
        sim::NandChip chip(clock, cfg, {}, sim::ChipStore::open_file(path));
        EXPECT_TRUE(chip.is_factory_bad(300));
        EXPECT_EQ(chip.store().page(2, 1)[0], 0xA5);
        EXPECT_EQ(chip.store().programs(2, 1), 1);
        EXPECT_EQ(chip.store().erases(9), 1u);
    }
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".facts");
}

// The facts file is outside input: lines it cannot use are skipped, numbers
// past the geometry ignored, whatever the line endings.
TEST(ChipStore, FactsFileReadsWhatItCanUse) {
    const std::string path = std::filesystem::temp_directory_path() /
                             ("chip_store_facts_" + std::to_string(::getpid()) + ".bin");
    { sim::ChipStore::open_file(path); }  // a fresh, erased image
    std::ofstream(path + ".facts", std::ios::trunc | std::ios::binary)
        << "# comment\nfactory_bad 5 9000 12 x 14\r\n"
           "erases 3 7\nerases 4\nerases 99999 1\nerases -1 2\n"
           "programs 2 1 300\r\nprograms 2 64 1\nprograms 2 3\nbogus 1 2 3\n  erases 6 2";
    auto s = sim::ChipStore::open_file(path);
    EXPECT_EQ(s->factory_bad(), (std::vector<uint32_t>{5, 12}));
    EXPECT_EQ(s->erases(3), 7u);
    EXPECT_EQ(s->erases(4), 0u);
    EXPECT_EQ(s->erases(6), 2u) << "leading blanks, no final newline";
    EXPECT_EQ(s->programs(2, 1), 255) << "saturates";
    EXPECT_EQ(s->programs(2, 3), 0);
    s.reset();
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".facts");
}

TEST(ChipStore, RefusesAnImageOfTheWrongSize) {
    const std::string path = std::filesystem::temp_directory_path() /
                             ("chip_store_bad_" + std::to_string(::getpid()) + ".bin");
    std::ofstream(path) << "short";
    EXPECT_THROW(sim::ChipStore::open_file(path), std::runtime_error);
    std::filesystem::remove(path);
}

}  // namespace
