// The skip rule: where a logical block lands on one socket when the listed
// bad blocks at or after a start block are passed over. Pure functions over
// a socket's list (any order; every entry is examined).
//
// With a list free of duplicates and logical >= start, the answer is the
// smallest block p that is not listed and has exactly (logical - start)
// non-listed blocks in start..p - 1; blocks below `start` map to themselves. The answer may lie at or beyond the
// device end: the caller decides whether that is an error. It saturates at
// 0xFFFFFFFF instead of wrapping.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

// Over the scheme's own list entries (the first `n` of `list`).
uint32_t SkipRuleBlock(const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t logical, uint32_t start);
// Over plain block words, as GetBadBlockTable hands them out.
uint32_t SkipRuleBlock(const uint32_t* blocks, uint32_t n, uint32_t logical, uint32_t start);
