// The IM file of MTK WCT V310 targets, read from the job image: a 48-byte
// header that points to a boot table, an image table and a control table,
// and, inside every file-system image, region headers each followed by its
// block mapping table. ParseImFile reads the file and checks every field
// where it reads it: what it answers never indexes, counts or sizes past the
// device, a page or the data it describes.
//
// Image offsets are raw: the image is stored page by page, data bytes then
// spare bytes. Data-part reads (the header and the three tables) take the
// data bytes at and after the offset and pass over every spare area (a start
// inside a spare area begins at the next page's data); plain reads (region
// headers, mapping tables, region data) take raw bytes, spare included. All
// fields are little-endian.
//
// Pure: the image comes through an ImSource; no host call, no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mtk {

// The device the image is for.
struct ImGeometry {
    uint32_t dev_blocks;
    uint32_t pages_per_block;
    uint32_t data_bytes;   // per page
    uint32_t spare_bytes;  // per page
    uint32_t bus_width;    // bits

    uint64_t PageBytes() const { return uint64_t{data_bytes} + spare_bytes; }
    uint64_t BlockBytes() const { return PageBytes() * pages_per_block; }
    uint64_t BlockDataBytes() const { return uint64_t{data_bytes} * pages_per_block; }
    // The largest image the device takes; no read reaches past it.
    uint64_t ImageBytes() const { return BlockBytes() * dev_blocks; }
};

// Entry flags of the image table.
inline constexpr uint32_t kImFlagMapPages = 0x01;     // mapping-table pages in the image's first block
inline constexpr uint32_t kImFlagFs = 0x04;           // file-system image
inline constexpr uint32_t kImFlagU = 0x10;            // U-image
inline constexpr uint32_t kImFlagMapFromPage1 = 0x20; // the mapping-table pages start at page 1
inline constexpr uint32_t kImFlagRotated = 0x40;      // mapping-table pages, and the first block rotated
inline constexpr uint32_t kImFlagB = 0x80;            // B-image

// One boot-table or image-table entry (`tImage`), in image blocks.
struct ImEntry {
    uint32_t start;
    uint32_t count;
    uint32_t flags;
    uint32_t reserve;  // 0 = none; also the bad blocks tolerated among physical blocks start .. start + count - 1
};

// One region of a file-system image (`FsRegionHeader` and its table). Its
// blocks: `header_blocks` from `start`, the data blocks, then the reserve
// blocks; every one of them lies inside its image and the device.
struct ImRegion {
    uint32_t fs_image;        // index in the image table
    uint32_t start;           // first image block: the header
    uint32_t header_blocks;   // H
    uint32_t kinds;           // K
    uint32_t reserve_blocks;  // R
    uint32_t first_index;     // first table index of every kind (below the table size)
    uint32_t data_bytes;      // D
    uint32_t data_blocks;     // ceil(D / block data bytes)
    // Entry = physical block << 8 | kind: every block below the device,
    // every kind below K; at least R entries (entry r belongs to reserve
    // block r).
    std::vector<uint32_t> table;

    uint32_t DataStart() const { return start + header_blocks; }
    uint32_t ReserveStart() const { return DataStart() + data_blocks; }
    uint32_t End() const { return ReserveStart() + reserve_blocks; }
};

struct ImFile {
    std::vector<ImEntry> boot;    // at least one entry
    std::vector<ImEntry> images;  // at least one entry
    uint32_t code_count = 0;      // entries before the first file-system image (all when none)
    uint32_t fs_count = 0;        // the entries from it on
    int32_t u_image = -1;         // the U-image among the code images, -1 when none
    std::vector<uint32_t> ctrl;   // control table: distinct physical blocks below the device
    std::vector<ImRegion> regions;  // every file-system image's regions, in image order

    bool LastCodeIsB() const { return code_count > 0 && (images[code_count - 1].flags & kImFlagB) != 0; }
};

// The verdict: `message` null when the file was accepted, else the text of
// the 553 error to raise; `detail` says what the image holds and where.
struct ImStatus {
    const char* message = nullptr;
    std::string detail;

    bool ok() const { return message == nullptr; }
};

// The texts the refusals carry.
inline constexpr const char* kImNotSupported = "IM File is not supported";
inline constexpr const char* kImUnmatch = "IM File is unmatch with device";
inline constexpr const char* kImInvalidRead = "Invalid parameter for GetImageData.\n";
inline constexpr const char* kImShortRead = "Size unmatch.\n";
inline constexpr const char* kImBNotLast = "B-Image is not the last code image";
inline constexpr const char* kImUNotLast = "U-Image is not the last code image";
inline constexpr const char* kImFileError = "IM File Error.\n";

// Bytes of the job image at raw offsets.
class ImSource {
public:
    virtual ~ImSource() = default;
    // Copies up to `bytes` bytes from raw offset `offset` into `dst`;
    // answers how many it copied (fewer past the image's end).
    virtual uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t bytes) = 0;
};

// Reads and checks the IM file; `out` holds it when the answer is ok. The
// geometry must have pages of at least 512 data bytes and
// 4 x dev_blocks x pages_per_block below 2^32, or the answer is a refusal.
ImStatus ParseImFile(ImSource& src, const ImGeometry& geo, ImFile& out);

// The same over an image held in memory (`size` bytes from raw offset 0):
// the entry point for fuzzing.
ImStatus ParseImFileBytes(const uint8_t* image, size_t size, const ImGeometry& geo, ImFile& out);

}  // namespace mtk
