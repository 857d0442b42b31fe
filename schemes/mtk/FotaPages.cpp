#include "schemes/mtk/FotaPages.h"

#include <cstring>
#include <initializer_list>

#include "BBByteOrder.h"

namespace mtk {

namespace {
constexpr char kHeader[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";
constexpr uint32_t kHeaderLen = sizeof(kHeader) - 1;  // 31
static_assert(kHeaderLen == 31);
constexpr uint32_t kChecksumAt = 268;

uint8_t* PutSpaceSlot(uint8_t* p, const FotaSpaceSlot& s) {
    if (s.used) {
        PutLE32(p, s.first);
        PutLE32(p + 4, s.last);
        PutLE32(p + 8, s.reserve_end);
    } else {
        std::memset(p, 0, 12);
    }
    return p + 12;
}
}  // namespace

void FotaHeaderPage(uint8_t* page) { std::memcpy(page, kHeader, kHeaderLen); }

uint32_t MtkSpaceChecksum(const uint8_t* page) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kChecksumAt / 4; ++i) sum += GetLE32(page + 4 * i);
    return sum;
}

void FotaSpacePage(uint8_t* page, uint32_t count, const FotaSpaceSlot (&slots)[kFotaSpaceSlots],
                   const FotaSpecialSlot& special, const FotaSpecialSlot& second) {
    PutLE32(page + 4, count);
    uint8_t* p = page + 8;
    for (uint32_t k = 0; k < kFotaSpaceSlots; ++k) {
        if (k == 10) {
            std::memset(p, 0xFF, 16);
            for (const FotaSpecialSlot* half : {&special, &second}) {
                if (half->used) {
                    PutLE32(p, half->first);
                    PutLE32(p + 4, half->last);
                }
                p += 8;
            }
        }
        p = PutSpaceSlot(p, slots[k]);
    }
    std::memset(p, 0, page + kChecksumAt - p);  // 192..267
    PutLE32(page + kChecksumAt, MtkSpaceChecksum(page));
}

void FotaListPage(uint8_t* page, uint32_t count, bool count_u16, const FotaListSlot (&slots)[kFotaListSlots]) {
    for (uint32_t k = 0; k < kFotaListSlots; ++k) {
        uint8_t* p = page + 8 + 16 * k;
        PutLE32(p, slots[k].used ? slots[k].first : 0);
        // The tag is written even for an unused slot. Slot 9's tag ends at byte 159, right before
        // the count.
        if (slots[k].tag) std::memcpy(p + 4, slots[k].tag, 4);
    }
    if (count_u16)
        PutLE16(page + 160, count);
    else
        PutLE32(page + 160, count);
}

}  // namespace mtk
