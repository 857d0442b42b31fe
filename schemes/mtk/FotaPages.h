// The table pages an MTK target's update loader reads to find its moved
// partitions: header, space and list pages, generated per socket into a
// buffer that already holds the image page (data then spare). Every number
// is little-endian, built byte by byte. The spare fill is the caller's.
#pragma once

#include <cstdint>

namespace mtk {

inline constexpr uint32_t kFotaSpaceSlots = 14;
inline constexpr uint32_t kFotaListSlots = 10;
// Data bytes a page needs for any of the three formats.
inline constexpr uint32_t kFotaPageBytes = 272;

// Space-page slot: a partition's physical first and last block and the end
// of its reserve; `used` false writes 12 zero bytes.
struct FotaSpaceSlot {
    bool used;
    uint32_t first;
    uint32_t last;
    uint32_t reserve_end;
};

// List-page slot: physical first block (0 when not used) and a 4-character
// tag; a null tag leaves the image's 4 bytes.
struct FotaListSlot {
    bool used;
    uint32_t first;
    const char* tag;
};

// One half of the space page's special slot: {first, last} when `used`,
// else 8 x FF. The second half is 8 x FF unless a scheme names one.
struct FotaSpecialSlot {
    bool used;
    uint32_t first;
    uint32_t last;
};

// "MTK_FOTA_SUPER_BLOCK_HEADER_V01" at bytes 0..30, no terminator.
void FotaHeaderPage(uint8_t* page);
// Count at 4, slots 0..9 from 8, the special slot at 128 (`special` in
// bytes 0..7, `second` in 8..15), slots 10..13 at 144, zeros at 192..267,
// then the sum of the 67 words 0..267 at 268.
void FotaSpacePage(uint8_t* page, uint32_t count, const FotaSpaceSlot (&slots)[kFotaSpaceSlots],
                   const FotaSpecialSlot& special, const FotaSpecialSlot& second = {false, 0, 0});
// Slot k at 8 + 16k (first, tag), the count at 160: 4 bytes, or 2 bytes
// (bytes 162..163 kept) when `count_u16`.
void FotaListPage(uint8_t* page, uint32_t count, bool count_u16, const FotaListSlot (&slots)[kFotaListSlots]);
// Sum modulo 2^32 of the 67 little-endian words at bytes 0..267.
uint32_t MtkSpaceChecksum(const uint8_t* page);

}  // namespace mtk
