// Engine-side chip description records: NAND geometry, control pins, dies.
//
// Units: every count is 32-bit (the target's word). "Words" are bus words
// (bytes on an 8-bit bus, 16-bit words on a 16-bit bus); blocks are device
// (physical) blocks unless named logical.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_api.h"

// The older record without pins (first nine words of StdNandParamsPins).
struct StdNandParams {
    uint32_t DevBlocks;
    uint32_t ImageBlocks;
    uint32_t PagesPerBlock;
    uint32_t BlkBadMax;
    uint32_t PageWords;
    uint32_t SpareWords;
    uint32_t AleStyle;  // 0: 3 cycles; 1, 2, 4: 4; 3, 5, 6, 7: 5
    uint32_t ReadPollCount;
    uint32_t ResetPollCount;
};

// The engine's parameter record: 18 words.
struct StdNandParamsPins {
    uint32_t DevBlocks;
    uint32_t ImageBlocks;
    uint32_t PagesPerBlock;
    uint32_t BlkBadMax;
    uint32_t PageWords;
    uint32_t SpareWords;
    uint32_t AleStyle;
    uint32_t ReadPollCount;
    uint32_t ResetPollCount;
    uint32_t PinWE;
    uint32_t PinRE;
    uint32_t PinALE;
    uint32_t PinCLE;
    uint32_t PinCE;
    uint32_t PinSE;
    const char* BBTypeSFName;  // null: "Bad block handling type"
    uint32_t BlockOffset;      // added to logical blocks in block-usage queries
    uint8_t Reserved68;
    uint8_t WaitStates;        // byte 69: FPGA wait states for the state machine
    uint8_t Reserved70[2];
};

// One die of a chip: its device ID, chip-enable pin and device block range.
struct NandDieInfo {
    uint16_t DeviceId;
    PIN_NAME_E PinCE;
    uint32_t FirstBlock;
    uint32_t LastBlock;  // inclusive
};

// One-time-programmable sectors; this chip has none (opaque to the engine
// until a chip definition lists any).
struct NAND_OTP_Info;
