// A synthetic IM image for the MTK WCT V310 scheme (ID 232) and its
// expected layout: the header, boot, image and control tables in image block
// 0, code images with every flag, one file-system image with one region.
//
// Standard() on a socket without bad blocks (virtual index = control-table
// position; the control table lists blocks 0 to 39):
//   image block:  0     1 2   3 4   5 6   7  8  9   10 11 12  13  14  16  17  18  19  20
//   physical:     2047  0 1   5 6   8 9   11 12 13  18 16 17  20  21  -   108 107 100 101
//   boot entry 0 (1..2, reserve 4), 1 (3..4, reserve 3): A = 320, B = 512;
//   code images 0 (5..6, reserve 3: CBR, list, space pages), 1 (7..9, flag
//   0x01, reserve 5), 2 (10..12, flags 0x40 | 0x20, reserve 4), 3 (13, the
//   U-image), 4 (14, the B-image, reserve 2): F = 8, L = 10;
//   file system 16..20: one region, header block 16, data blocks 17 and 18
//   (131172 bytes), reserve blocks 19 and 20, kinds 0 and 1, first table
//   index 2; table entries 100|0, 101|1, 102|0, 103|1, 104|0, 105|1,
//   106|0, 107|0, 108|0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "schemes/mtk/MtkImFile.h"

namespace v310rig {

inline constexpr uint32_t kData = 2048;
inline constexpr uint32_t kPageBytes = 2112;
inline constexpr uint32_t kPages = 64;
inline constexpr uint32_t kBlockBytes = kPageBytes * kPages;

struct Region {
    uint32_t header_blocks, kinds, reserve_blocks, first_index, data_bytes;
    std::vector<uint32_t> table;
    std::optional<uint32_t> entries;  // N as written, when not the table's size
};

struct ImRecipe {
    uint32_t blocks = 21;  // image blocks
    std::vector<mtk::ImEntry> boot, images;
    std::vector<uint32_t> ctrl;
    std::vector<Region> regions;  // one after the other from the first file-system image's start
    // Header fields.
    uint32_t page = kData, block_kb = 128, io = 8, feature = 0, fdm = 0x500, ecc = 3, imex = 1;
    uint32_t boot_at = 64, image_at = 256, ctrl_at = 1024;  // raw image offsets
    std::optional<uint32_t> nboot, nimage, ctrl_size;       // counts as written, when not the tables' sizes
};

ImRecipe Standard();

// Every page's bytes: a pattern of (block, page), spare bytes 0 and 1 0xFF;
// then the IM fields.
std::vector<uint8_t> BuildImage(const ImRecipe& recipe);
uint8_t PatternByte(uint32_t block, uint32_t page, uint32_t i);

inline mtk::ImGeometry Geometry() { return {2048, kPages, kData, 64, 8}; }

// A device page in sector layout back to the image's layout.
std::vector<uint8_t> FromSectors(const std::vector<uint8_t>& device_page);
// `page` (image layout) as the scheme sends it: sector layout, with fresh
// codes when `coded`.
std::vector<uint8_t> ToDevice(const std::vector<uint8_t>& page, bool coded);

inline uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline uint32_t Le32(const std::vector<uint8_t>& p, size_t at) { return Le32(p.data() + at); }

}  // namespace v310rig
