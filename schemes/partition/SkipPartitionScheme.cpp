// Skip-partition schemes, shared part (see SkipPartitionScheme.h).
#include "SkipPartitionScheme.h"

#include <cstdio>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "schemes/partition/PartitionMaps.h"

SkipPartitionScheme::~SkipPartitionScheme() { partmap::FreeHost(m_flashapi_p, m_blk_map_p); }

void SkipPartitionScheme::MapsAlloc() {
    partmap::AllocateMaps(m_flashapi_p, m_blk_map_p, m_dev_blocks, m_texts.file_name, true);
}

void SkipPartitionScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    // The engine asks below m_dev_blocks only; anything else has no block.
    partmap::MapLookup(m_blk_map_p, m_dev_blocks, logical, phys);
}

uint32_t SkipPartitionScheme::SortedBadBlocks(uint32_t d, uint32_t** blocks) {
    const uint32_t n = GetBadBlockTable(d, blocks);
    return partwalk::SortedBadList(*blocks, n);
}

bool SkipPartitionScheme::MapPartition(uint32_t d, uint32_t index, const uint32_t* blocks, uint32_t n, uint32_t start,
                                       uint32_t end, uint32_t allowance, uint32_t data_blocks,
                                       const partwalk::Walk& walk, uint32_t* bad_count) {
    bool none_left = false;
    char line[100];
    std::snprintf(line, sizeof line, m_texts.not_enough, static_cast<int>(index),
                  static_cast<int>(SocketNumChange(d + 1)));
    *bad_count = partwalk::CountInRange(blocks, n, start, end);
    const bool short_of_blocks = *bad_count > allowance;
    if (short_of_blocks) none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);

    // These tests precede the walk because it writes map entries up to logical_last, and the map
    // has m_dev_blocks of them.
    if (end >= m_dev_blocks) ExcErrorMsg(32, __LINE__, m_texts.file_name, m_texts.assert_end);
    if (static_cast<int32_t>(walk.logical_first) < 0)
        ExcErrorMsg(32, __LINE__, m_texts.file_name, m_texts.assert_start);

    uint32_t* map = m_blk_map_p[d];
    partwalk::PartitionWalk(blocks, n, walk, map);

    // Paired blocks cost two device blocks per bad block, more than the count
    // above allows for: data pushed beyond the partition would land on the
    // next partition's blocks.
    if (!short_of_blocks && data_blocks > 0) {
        // With logical_first 10 and 8 data blocks the last data block is 17; if it landed on 21
        // with end 19, the socket fails. Entries ascend, so testing the last one covers the rest.
        // A socket that failed the count is not failed twice.
        const uint32_t data_last = walk.logical_first + data_blocks - 1;
        if (data_last <= walk.logical_last && map[data_last] > end)
            none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
    }
    return none_left;
}
