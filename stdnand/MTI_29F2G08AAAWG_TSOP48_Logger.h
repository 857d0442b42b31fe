// Chip definition of the MT29F2G08AAAWG in its TSOP48 package: 2048 blocks
// of 64 pages of 2048 data and 64 spare bytes, 8-bit bus.
#pragma once

#include <cstddef>
#include <cstdint>

#include "StdNandParams.h"
#include "dev_types.h"

inline constexpr uint32_t kChipBlocks = 2048;
inline constexpr uint32_t kChipPinCount = 48;
inline constexpr uint32_t kChipSectorBytes = 64 * 2112;  // one block, spare bytes included

extern DEVPARMS g_MT29F2G08_DevParms;  // DeviceId may be rewritten per die
extern DEVPINS g_MT29F2G08_DevPins[kChipPinCount];
// kChipBlocks entries, sector n = block n.
DEVSECTORS* MT29F2G08_DevSectors();
extern StdNandParamsPins g_MT29F2G08_Params;

// The record as the target holds it: 84 bytes, every word big-endian.
inline constexpr size_t kDevParmsBytes = 84;
void DevParmsSerialize(const DEVPARMS& p, uint8_t out[kDevParmsBytes]);
