// Host-side services shared by the skip-variant schemes: the skip rule over a
// scheme's own lists with its two end checks, socket failures with their
// event-log line, checked host allocations, required settings, special-mark
// lists in host memory and pages inside the host's window.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"

enum class SkipCheck {
    AllDuts,     // a result at or beyond the device raises 40 on every DUT
    ActiveDuts,  // only on active DUTs; an inactive DUT keeps its out-of-range block
};

// Physical block of `logical` on DUT d: its listed bad blocks at or after
// `start` are passed over (saturates at 0xFFFFFFFF).
uint32_t SkipPlaceOnDut(const BadBlockMgr& mgr, uint32_t d, uint32_t logical, uint32_t start);

// The skip rule on all four DUTs; error 40 (no message, `file`) as `check` says.
void SkipTranslate(const BadBlockMgr& mgr, uint32_t logical, uint32_t* phys, uint32_t start, SkipCheck check,
                   const char* file);

// Whether DUT d's list holds `block`.
bool DutListed(const BadBlockMgr& mgr, uint32_t d, uint32_t block);

// Posts `line` (when not null) to the event log, then reports DUT d failed:
// SocketFail (READ, 1 << d, address, data). True when the host answers that
// no socket is left.
bool SchemeSocketFail(FlashProgAPI* api, uint32_t d, const char* line, uint32_t address, uint16_t data);

// Host memory; a null answer raises 553 "HostMemoryAlloc of %u bytes failed".
void* SchemeHostAlloc(FlashProgAPI* api, uint32_t bytes, const char* file, uint16_t line);

// A numeric setting the scheme requires; absent: 553 with `missing`.
uint32_t RequiredSetting(FlashProgAPI* api, const char* name, const char* missing, const char* file, uint16_t line);

// "Bad Block Marker Offset" 1 on pages of 2048 data words selects the mark
// offset 48 (answered); 1 with any other page size raises 553 "Invalid
// setting for "BB Marker Offset""; any other value, or no setting, answers
// `keep`. Read by constructors, so the engine takes the offset.
uint32_t LargePageMarkOffset(const BadBlockMgr& mgr, const char* file, uint32_t keep);

// Raises 553 "Only Large page devices supportted by this BBM now" unless the
// page has 64 spare words.
void LargePageOnlyCheck(const BadBlockMgr& mgr, const char* file);

// A special bad-block mark list of `entries` codes in host memory (checked),
// filled as skiprules::MarkListFill does. The owner returns it with
// HostMemoryFree.
uint16_t* MarkListBuild(FlashProgAPI* api, uint32_t entries, uint32_t end_from, const uint32_t* positions,
                        uint32_t npos, uint16_t code, const char* file, uint16_t line);

// The `bytes` bytes at image offset `off` in the host's window; error 40 (no
// message, `file`) unless they lie wholly inside it. 64-bit arithmetic.
uint8_t* WindowPage(const ImagePageInfo& info, uint64_t off, uint32_t bytes, const char* file);
// The same test without the error: true and *page set when they do.
bool WindowPageFind(const ImagePageInfo& info, uint64_t off, uint32_t bytes, uint8_t** page);

// One formatted event-log line (at most 255 characters).
void SchemePostf(FlashProgAPI* api, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
