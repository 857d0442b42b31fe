#include "mtk_wct_layouts.h"

namespace wctjob {

void Layout::Put32(uint64_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Layout::PutData32(uint64_t a, uint32_t v) {
    for (int i = 0; i < 4; ++i, ++a)
        image[a + a / kDataBytes * (kPageBytes - kDataBytes)] = static_cast<uint8_t>(v >> (8 * i));
}

void Layout::Part(uint32_t i, uint32_t start, uint32_t size, uint32_t attr, uint32_t max_blks) {
    const std::string p = "MTK Partition " + std::to_string(i) + " ";
    settings[p + "Start"] = start;
    settings[p + "Size"] = size;
    settings[p + "Attribute"] = attr;
    settings[p + "Max Blks"] = max_blks;
}

void Layout::Region(uint32_t block, uint32_t lead, uint32_t groups, uint32_t data, uint32_t rvd,
                    uint32_t table_size, const std::vector<uint32_t>& entries) {
    const uint64_t at = block * kBlockBytes;
    const uint32_t header[8] = {lead, groups, static_cast<uint32_t>(entries.size()), data, 0, rvd, 0, table_size};
    for (uint32_t i = 0; i < 8; ++i) Put32(at + 4 * i, header[i]);
    for (size_t i = 0; i < entries.size(); ++i) Put32(at + 48 + 4 * i, entries[i]);
}

Layout Mode1Fmd5() {
    Layout l;
    l.blocks = 20;
    l.settings = {{"Bad block handling type", 178}, {"FMD Version", 0x500},        {"Feature set", 1},
                  {"ECC Version", 0},               {"Map Table Offset", 256},      {"Ex-Header Block", 4 | 5 << 16},
                  {"Ex-Header Addr", 2032},         {"Max Partitions", 7}};
    l.Part(0, 1, 3);
    l.Part(1, 4, 2);
    l.Part(2, 6, 1);
    l.Part(3, 7, 2, 0x2, 4);
    l.Part(4, 9, 2, 0x1 | 0x8);
    l.Part(5, 11, 1, 0x10);
    l.Part(6, 12, 8, 0x4);
    l.Put32(256, 40);
    l.PutData32(260, 2);
    for (uint32_t j = 1; j < 40; ++j) l.PutData32(260 + 4 * j, 20 + j);
    const uint32_t groups[12] = {0, 5, 0, 1, 0, 5, 0, 1, 5, 0, 0, 3};
    std::vector<uint32_t> r0;
    for (uint32_t i = 0; i < 12; ++i) r0.push_back((40 + i) << 8 | groups[i]);
    l.Region(12, 1, 6, 4, 4, 2056, r0);
    l.Region(18, 1, 1, 0, 0, 16, {52u << 8, 53u << 8, 54u << 8});
    return l;
}

Layout Mode2Fmd4() {
    Layout l;
    l.blocks = 25;
    const uint32_t table = static_cast<uint32_t>(2 * kBlockBytes + kPageBytes);
    l.settings = {{"Bad block handling type", 178},
                  {"FMD Version", 0x400},
                  {"Feature set", 2},
                  {"Map Table Offset", table},
                  {"FielSystem Start Block", 20},
                  {"FielSystem Start Physical Block", 30},
                  {"FileSystem Physical number of Blocks", 512},
                  {"Max Partitions", 5}};
    l.Part(0, 3, 2);
    l.Part(1, 5, 1);
    l.Part(2, 6, 2);
    l.Part(3, 8, 3, 0x1, 5);
    l.Part(4, 13, 2, 0x10);
    l.Put32(table, 3);
    const uint32_t values[3] = {0, 1, 250};
    for (uint32_t j = 0; j < 3; ++j) l.Put32(table + 4 + 4 * j, values[j]);
    return l;
}

Layout Mode1Fmd5V306() {
    Layout l = Mode1Fmd5();
    l.settings["Bad block handling type"] = 185;
    l.settings["MTK Partition 3 Attribute"] = 0x2 | 0x10;
    l.settings["MTK Partition 4 Attribute"] = 0x1 | 0x8 | 0x40;
    l.settings["MTK Partition 5 Attribute"] = 0x80;
    return l;
}

}  // namespace wctjob
