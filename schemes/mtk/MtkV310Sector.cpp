/*
 * Rearranges a page from image order into 528-byte sectors and fills in the BCH code of each
 * sector in place. V310Sectors judges the geometry, and ConvertFormat copies nothing when it
 * answers 0, leaving the output untouched. V310PageCodes works on the sector layout that
 * ConvertFormat produces, so the conversion has to come first.
 */
#include "schemes/mtk/MtkV310Sector.h"

#include <cstring>

#include "BBBch.h"

namespace mtk {

namespace {

constexpr uint8_t Reverse8(uint8_t v) {
    v = static_cast<uint8_t>((v & 0xF0u) >> 4 | (v & 0x0Fu) << 4);
    v = static_cast<uint8_t>((v & 0xCCu) >> 2 | (v & 0x33u) << 2);
    return static_cast<uint8_t>((v & 0xAAu) >> 1 | (v & 0x55u) << 1);
}
static_assert(Reverse8(0x01) == 0x80 && Reverse8(0x96) == 0x69);

}  // namespace

uint32_t V310Sectors(uint32_t data_bytes, uint32_t spare_bytes) {
    if (data_bytes == 0 || data_bytes % kV310SectorData != 0) return 0;
    const uint32_t n = data_bytes / kV310SectorData;
    // The spare size must match exactly: 2048 + 64 bytes give 4 sectors, 2048 + 128 give 0.
    return spare_bytes == n * kV310SectorSpare ? n : 0;
}

void ConvertFormat(const uint8_t* image_page, uint32_t data_bytes, uint32_t spare_bytes, uint8_t* out) {
    const uint32_t n = V310Sectors(data_bytes, spare_bytes);
    for (uint32_t s = 0; s < n; ++s) {
        std::memcpy(out + kV310SectorBytes * s, image_page + kV310SectorData * s, kV310SectorData);
        std::memcpy(out + kV310SectorBytes * s + kV310SectorData, image_page + data_bytes + kV310SectorSpare * s,
                    kV310SectorSpare);
    }
}

void V310SectorCode(uint8_t* sector) {
    // Packed remainder: r51 in bit 7 of r[0] down to r0 in bit 4 of r[6].
    uint8_t r[7];
    static_assert(sizeof r == (52 + 7) / 8);
    Gf2Remainder(kBchDivisorT4, sector, kV310MessageBytes, Gf2BitOrder::kLsbFirst, r);
    // r[i] holds r(51 - 8i) .. r(44 - 8i) from bit 7 down; byte 520 + i
    // wants them from bit 0 up.
    for (uint32_t i = 0; i < 6; ++i) sector[kV310CodeAt + i] = Reverse8(r[i]);
    // Reverse8 moves r3..r0 from bits 7..4 of r[6] to bits 0..3; the masks keep the high nibble
    // already in the page.
    sector[kV310CodeAt + 6] = static_cast<uint8_t>((sector[kV310CodeAt + 6] & 0xF0u) | (Reverse8(r[6]) & 0x0Fu));
}

void SwapBytePairs(uint8_t* p, uint32_t bytes) {
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        const uint8_t t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
}

void V310PageCodes(uint8_t* page, uint32_t sectors, bool bus16) {
    const uint32_t bytes = sectors * kV310SectorBytes;
    if (bus16) SwapBytePairs(page, bytes);
    for (uint32_t s = 0; s < sectors; ++s) V310SectorCode(page + kV310SectorBytes * s);
    // The same exchange undoes itself, so the data bytes return to their places and the new code
    // bytes end up in bus order.
    if (bus16) SwapBytePairs(page, bytes);
}

}  // namespace mtk
