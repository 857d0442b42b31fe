// Chip storage: sparse memory and the memory-mapped raw image with its facts
// file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "chip_store.h"
#include "nand_chip.h"

namespace {

// Memory is held per block: the two writes go to the first and last page area of block 100 yet
// cost one block, 64 pages of 2112 bytes, or 135168 bytes. Erasing gives that memory back and the
// page reads 0xFF again, but the erase count has to outlive the contents.
TEST(ChipStore, SparseMemoryGrowsOnlyWithBlocksWritten) {
    sim::ChipStore s;
    EXPECT_EQ(s.bytes_held(), 0u);
    EXPECT_EQ(s.page(100, 3)[0], 0xFF);
    EXPECT_EQ(s.bytes_held(), 0u) << "reading costs nothing";
    s.page_w(100, 3)[5] = 0x12;
    // Page 63 and byte 2111 are the last of the block, so this write also shows that the one
    // allocation reaches its far end.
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
    // The process number in the name keeps test processes running at the same time off each
    // other's image.
    const std::string path = std::filesystem::temp_directory_path() /
                             ("chip_store_test_" + std::to_string(::getpid()) + ".bin");
    {
        // The chip and its store live only in this scope, so the checks further down read what is
        // left on disk once both are destroyed.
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
    // 2048 blocks of 64 pages of 2112 bytes give 276824064, so the file has its full size although
    // only a few pages were touched.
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
        // Offset 7 * 135168 + 2048 = 948224 is the first spare byte of block 7, page 0. The byte
        // just before it, the last data byte, must stay blank.
        EXPECT_EQ(byte_at(7 * block + 2048), 0x00) << "factory mark";
        EXPECT_EQ(byte_at(7 * block + 2047), 0xFF);
        std::ifstream facts(path + ".facts");
        std::stringstream text;
        text << facts.rdbuf();
        // The newline in each searched text makes the last number match whole: "erases 9 1" alone
        // would also be found in "erases 9 10".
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

// A file-backed store reads pages as they are first needed and writes the
// blocks it changed back at sync: a page read alone, a block read whole,
// erases (whole and partial) and writes all reach the file.
TEST(ChipStore, FileBlocksReadWhenNeededAndWrittenBackAtSync) {
    const std::string path = std::filesystem::temp_directory_path() /
                             ("chip_store_lazy_" + std::to_string(::getpid()) + ".bin");
    auto fill = [](uint32_t b, uint32_t p) { return uint8_t(b * 7 + p); };
    {
        auto s = sim::ChipStore::open_file(path);
        for (uint32_t b : {5u, 6u, 7u})
            for (uint32_t p = 0; p < 64; ++p) std::memset(s->page_w(b, p), fill(b, p), 2112);
    }
    auto s = sim::ChipStore::open_file(path);
    EXPECT_EQ(s->bytes_held(), 0u) << "nothing read yet";
    for (uint32_t p : {0u, 1u, 63u, 2u, 3u, 0u}) EXPECT_EQ(s->page(5, p)[2111], fill(5, p)) << p;
    EXPECT_EQ(s->page(8, 0)[0], 0xFF);
    s->erase_block(5);
    EXPECT_EQ(s->page(5, 3)[0], 0xFF);
    s->erase_pages(6, 0, 2);  // an aborted erase: the rest of the block stays
    EXPECT_EQ(s->page(6, 1)[0], 0xFF);
    EXPECT_EQ(s->page(6, 2)[0], fill(6, 2));
    s->page_w(7, 4)[10] = 0x00;
    s->sync();
    s->page_w(7, 4)[11] = 0x00;  // written after a sync: written again by the next
    s.reset();
    std::ifstream f(path, std::ios::binary);
    auto byte_at = [&f](uint32_t b, uint32_t p, uint32_t i) {
        f.seekg(std::streamoff(b) * 64 * 2112 + p * 2112 + i);
        return f.get();
    };
    EXPECT_EQ(byte_at(5, 3, 0), 0xFF);
    EXPECT_EQ(byte_at(5, 63, 2111), 0xFF);
    EXPECT_EQ(byte_at(6, 1, 5), 0xFF);
    EXPECT_EQ(byte_at(6, 2, 5), fill(6, 2));
    EXPECT_EQ(byte_at(6, 63, 5), fill(6, 63));
    EXPECT_EQ(byte_at(7, 4, 9), fill(7, 4));
    EXPECT_EQ(byte_at(7, 4, 10), 0x00);
    EXPECT_EQ(byte_at(7, 4, 11), 0x00);
    EXPECT_EQ(byte_at(9, 0, 0), 0xFF) << "a new chip's file is erased";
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
    // The unnamed stream is closed at the end of this statement, so the five bytes are in the file
    // before open_file looks at its size.
    std::ofstream(path) << "short";
    EXPECT_THROW(sim::ChipStore::open_file(path), std::runtime_error);
    std::filesystem::remove(path);
}

}  // namespace
