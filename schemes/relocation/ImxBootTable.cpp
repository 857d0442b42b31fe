// Boot tables of the iMX boot-table schemes (see ImxBootTable.h).
#include "ImxBootTable.h"

#include <cstring>

#include "BBByteOrder.h"
#include "ImxSectorCodes.h"

namespace imxboot {

ReadVerdict BootTableRead(const uint8_t* table, size_t bytes, const Layout& layout, uint32_t dev_blocks,
                          uint32_t blk_bad_max, Entry* entries) {
    ReadVerdict v;
    // Every entry lies inside the table's first two sectors; the size check
    // covers them for any layout the schemes use.
    if (table == nullptr || bytes < layout.bytes || EntryOffset(layout, kEntries - 1) + 12 > layout.bytes) {
        v.result = ReadResult::Short;
        return v;
    }
    if (std::memcmp(table, kSignature, sizeof kSignature) != 0) {
        v.result = ReadResult::NoSignature;
        return v;
    }
    // Reserve blocks without a placement: dev_blocks - blk_bad_max to dev_blocks - 5.
    const uint64_t reserve_lo = dev_blocks > blk_bad_max ? uint64_t{dev_blocks} - blk_bad_max : 0;
    const uint64_t reserve_hi = uint64_t{dev_blocks} - 5;  // inclusive; below reserve_lo when empty
    Entry read[kEntries];
    for (uint32_t e = 0; e < kEntries; ++e) {
        const uint32_t q = EntryOffset(layout, e);
        read[e] = Entry{GetLE32(table + q + 4), GetLE32(table + q + 8)};
        if (read[e].tag == kTagEmpty) continue;
        const uint32_t b = read[e].logical;
        if (b >= dev_blocks) {
            v = ReadVerdict{ReadResult::BlockOffDevice, e, b};
            return v;
        }
        if (dev_blocks >= 5 && b >= reserve_lo && b <= reserve_hi) {
            v = ReadVerdict{ReadResult::BlockInReserve, e, b};
            return v;
        }
    }
    std::memcpy(entries, read, sizeof read);
    return v;
}

uint32_t BbtBlockFind(const Entry* entries) {
    uint32_t block = kNoBlock;
    for (uint32_t e = 1; e < kEntries; ++e)
        if (entries[e].logical == 0 && entries[e - 1].logical != 0) block = entries[e - 1].logical;
    return block;
}

void BootTablePatch(uint8_t* copy, const Layout& layout, const Entry* entries, const uint32_t* map, uint32_t map_blocks,
                    uint32_t first_after_data, uint32_t listed) {
    PutLE32(copy + kFieldFirstAfterData, first_after_data);
    PutLE32(copy + kFieldListed, listed);
    for (uint32_t e = 0; e < kEntries; ++e) {
        if (entries[e].tag == kTagEmpty || entries[e].logical >= map_blocks) continue;
        PutLE32(copy + EntryOffset(layout, e) + 8, map[entries[e].logical]);
    }
}

uint32_t BbtSignatureMismatch(const uint8_t* page) {
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < sizeof kBbtSignature; ++i)
        if (page[i] != kBbtSignature[i]) wrong |= 1u << i;
    return wrong;
}

void BbtPageFill(uint8_t* page, const uint32_t* bad, uint32_t n) {
    PutLE32(page + 4, n);
    const uint32_t written = n < kBbtMaxBlocks ? n : kBbtMaxBlocks;
    for (uint32_t i = 0; i < written; ++i) PutLE32(page + 8 + 4 * i, bad[i]);
    ECC_Skip_MX51_14BYTE(page, page + kBbtCoveredBytes);
}

}  // namespace imxboot
