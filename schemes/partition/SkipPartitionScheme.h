// Shared part of the skip-partition schemes (the SkipMPF family and the
// fixed two-partition scheme): four per-socket maps logical -> device block
// in host memory, and the per-partition mapping step every member runs at
// power-up: count the socket's listed bad blocks in the partition, fail the
// socket when they exceed the partition's allowance, walk the partition.
//
// Maps hold m_dev_blocks entries; kNoBlock (all ones) = no device block on
// that socket. They are allocated once (a later Initialize reuses them) and
// rebuilt at every power-up.
#pragma once

#include <cstdint>

#include "BBMgr_Skip.h"
#include "SkipPartitionWalk.h"

class SkipPartitionScheme : public BBMgr_Skip {
public:
    // Texts and file of one member (printf formats take the partition index
    // counted from 0 and the host socket number).
    struct Texts {
        const char* file_name;     // errors carry it
        const char* not_enough;    // "Not enough blocks in partition %d on ..."
        const char* assert_end;    // error 32 when the partition ends at or beyond the device
        const char* assert_start;  // error 32 when the first logical block is negative
    };

    // Map lookup on all four sockets; a block beyond the maps has no device block.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    ~SkipPartitionScheme() override;

protected:
    SkipPartitionScheme(const Texts& texts, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                        uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                        uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                        uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_Skip(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                     die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
          m_texts(texts) {}

    // Allocates the missing maps (checked) and fills new ones with kNoBlock.
    void MapsAlloc();

    // DUT d's listed bad blocks, ascending without repeats, in the shared
    // word table (valid until the next GetBadBlockTable); answers the count.
    uint32_t SortedBadBlocks(uint32_t d, uint32_t** blocks);

    // One partition of DUT d: listed bad blocks in [start, end] above
    // `allowance` fail the socket (event-log line, READ failure); so does a
    // walk that puts one of the first `data_blocks` logical blocks beyond
    // `end`. Then the two assertions and the walk. Sets *bad_count; answers
    // true when the host answered that no socket is left.
    bool MapPartition(uint32_t d, uint32_t index, const uint32_t* blocks, uint32_t n, uint32_t start, uint32_t end,
                      uint32_t allowance, uint32_t data_blocks, const partwalk::Walk& walk, uint32_t* bad_count);

    const Texts& m_texts;

public:
    uint32_t* m_blk_map_p[MAX_SOCKET_NUM] = {};  // per DUT, m_dev_blocks entries
};
