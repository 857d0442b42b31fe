// The skip rule and the top-down rule: where a logical block lands on one
// socket when its listed bad blocks are passed over, from a start block up
// or from the device end down. Pure functions over a socket's list (any
// order; every entry is examined).
//
// Skip rule: with a list free of duplicates and logical >= start, the answer
// is the smallest block p that is not listed and has exactly
// (logical - start) non-listed blocks in start..p - 1; blocks below `start`
// map to themselves. The answer may lie at or beyond the device end: the
// caller decides whether that is an error. It saturates at 0xFFFFFFFF
// instead of wrapping.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

// Over the scheme's own list entries (the first `n` of `list`).
uint32_t SkipRuleBlock(const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t logical, uint32_t start);
// Over plain block words, as GetBadBlockTable hands them out.
uint32_t SkipRuleBlock(const uint32_t* blocks, uint32_t n, uint32_t logical, uint32_t start);

// The top-down rule: the last logical blocks of an image, in order, on the
// highest good blocks of one socket, so logical block dev_blocks - 1 - k
// lands on the (k + 1)-th highest good block (k = 0, 1, ...).
//
// Iteration: p = logical, u = dev_blocks - 1; count the listed blocks b with
// p <= b <= u; while that count n is nonzero, u = p - 1, p = p - n and count
// again in p..u. The answer p is not listed, and with a list free of
// duplicates p..dev_blocks - 1 holds exactly dev_blocks - logical non-listed
// blocks. Listed blocks at or past dev_blocks are never counted; the list
// may be in any order.
//
// 0xFFFFFFFF when logical >= dev_blocks or fewer than dev_blocks - logical
// blocks are good (the caller decides whether that is an error; a scheme
// that allows at most `max bad` listed blocks and places its top k blocks
// this way needs dev_blocks >= max bad + k).
uint32_t TopDownRuleBlock(const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t dev_blocks, uint32_t logical);
uint32_t TopDownRuleBlock(const uint32_t* blocks, uint32_t n, uint32_t dev_blocks, uint32_t logical);
