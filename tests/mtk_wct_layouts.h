// Job layouts of the MTK WCT scheme (ID 178) shared by the scheme tests and
// the end-to-end jobs: the settings and the image bytes laid over a test
// image (map table, FMD 5 region headers and tables).
//
// Mode 1, FMD 5 (Mode1Fmd5): H = 1; partitions {start, size}: 0 {1, 3},
// 1 {4, 2} (the ex-header blocks 4 and 5, its 128 bytes at data address
// 2032: 16 on page 0, 112 on page 1), 2 {6, 1} (FOTA table block), 3 {7, 2}
// ("RESB", Max Blks 4), 4 {9, 2} (block-map, repeated in list slot 0),
// 5 {11, 1} (U-Image), 6 {12, 8} (file system). Map table at image byte 256:
// 40 entries, T[0] = 2, T[j] = 20 + j. Region 0 at block 12: one lead block,
// map block 13, data blocks 14..17 on physical 40..43 (groups 0, 5, 0, 1),
// reserve entries 4..11 on 44..51 (groups 0, 5, 0, 1, 5, 0, 0, 3), six
// groups, a 2056-byte mapping table (group entries from byte 2040). Region 1
// at block 18: map block 19, no data blocks, entries 52..54 in group 0.
// Image: 20 blocks.
//
// Mode 2, FMD 4 (Mode2Fmd4): H = 3; partitions 0 {3, 2}, 1 {5, 1} (FOTA
// table block), 2 {6, 2}, 3 {8, 3} (block-map, Max Blks 5), 4 {13, 2}
// (U-Image bit); file system from image block 20: NL = 3 blocks (map-table
// values 0, 1, 250), two regions from physical block 30, pattern blocks 23
// and 24; the map table behind block 2's page 0, the pattern page. Image: 25
// blocks.
//
// Mode 1, FMD 5 for ID 185 (Mode1Fmd5V306): Mode1Fmd5 with partition 3 a
// U-Image (bit 4, besides "RESB"), partition 4 rotated (bit 6, besides its
// block-map and list slot 0) and partition 5 a B-Image (bit 7).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wctjob {

inline constexpr uint32_t kPageBytes = 2112;
inline constexpr uint32_t kDataBytes = 2048;
inline constexpr uint32_t kPages = 64;
inline constexpr uint64_t kBlockBytes = uint64_t{kPageBytes} * kPages;

struct Layout {
    std::map<std::string, uint32_t> settings;
    std::map<uint64_t, uint8_t> image;  // bytes laid over the test image
    uint32_t blocks = 0;                // image blocks

    void Put32(uint64_t offset, uint32_t v);
    // At data address a: image byte a + (a / 2048) * 64.
    void PutData32(uint64_t data_addr, uint32_t v);
    void Part(uint32_t i, uint32_t start, uint32_t size, uint32_t attr = 0, uint32_t max_blks = 0);
    // An FMD 5 region header and its table in the first bytes of `block`.
    void Region(uint32_t block, uint32_t lead, uint32_t groups, uint32_t data, uint32_t rvd, uint32_t table_size,
                const std::vector<uint32_t>& entries);
};

Layout Mode1Fmd5();
Layout Mode2Fmd4();
Layout Mode1Fmd5V306();

}  // namespace wctjob
