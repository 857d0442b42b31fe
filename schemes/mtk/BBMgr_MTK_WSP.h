// Scheme 148 (WSP NAND Training): its spare code and the per-socket tables,
// as pure functions.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

inline constexpr uint32_t kWspChunkBytes = 256;

// The 22-bit parity code of one 256-byte chunk, not complemented: with
// a = 8 x byte index + bit index (bit 0 the least significant), P1 bit i is
// the parity of the set bits whose a has bit i set, P2 bit i of those whose
// a has it clear (i = 0 to 10). out[0..1] = P1, out[2..3] = P2, each a u16
// little-endian. A chunk of all 00 or all FF gives 00 00 00 00.
void WspParityEcc(const uint8_t* chunk, uint8_t* out);

// The areas of a device of `dev_blocks` blocks: the user area below
// `rba_start`, the reserve area from it to the end.
struct WspLayout {
    uint32_t dev_blocks = 0;
    uint32_t rba_start = 0;
    uint32_t bbt_bytes = 0;   // T: the table holds T / 2 u16 block numbers
    uint32_t mask_bytes = 0;  // the bit mask: at least rba_start / 8 bytes (rounded up)
};

struct WspSocketTables {
    uint32_t table_blk[2] = {};  // the highest good block, then the next good block below it
    uint32_t next_reserve = 0;   // the reserve block after the last replacement
    uint32_t user_bad = 0;       // listed bad blocks of the user area
};

// One socket from its ascending list of `count` bad blocks (at most T, so
// the reserve area holds both table blocks and every replacement): each
// entry's replacement (the next good reserve block from rba_start for a
// user block, the block itself in the reserve area), the bit mask (bit b
// clear for a listed user block b) and the table (their u16 numbers in list
// order, then FF; at most T / 2 of them).
WspSocketTables WspPlaceSocket(const WspLayout& l, BadBlockMgr::BadBlkTable* list, uint32_t count, uint8_t* mask,
                               uint8_t* bbt);
