// The chip's description records shared with the host: the parameter record
// (DEVPARMS), the package pin table (DEVPINS entries) and the block address
// table (DEVSECTORS entries).
//
// These are native structs with the host's field order and widths. DEVPARMS
// is the 84-byte record; on the target every multi-byte field is big-endian.
// Fields the module never reads carry names of the form host_<offset>.
#pragma once

#include <cstddef>
#include <cstdint>

struct DEVPARMS {
    uint32_t host_0;          // offset 0
    uint32_t AdapterNo;       // 4: the programmer's socket adapter for the package
    uint8_t host_8;           // 8
    uint8_t host_9;           // 9
    uint16_t MakerId;         // 10: expected first READ ID byte
    uint16_t DeviceId;        // 12: expected second READ ID byte (rewritten per die)
    uint8_t DataWidth;        // 14: bus width in bits, 8 or 16
    uint8_t host_15;          // 15
    uint16_t host_16;         // 16: twice the page size with spare, bytes
    uint16_t host_18;         // 18: page size with spare, bytes
    uint32_t NumSectors;      // 20: what FlashAlg::GetNumSectors answers
    uint16_t host_24;         // 24: the package's pin count (entries of DEVPINS)
    uint16_t Supply1;         // 26
    uint16_t Supply2;         // 28
    uint16_t Supply3;         // 30
    uint32_t host_32;         // 32
    uint32_t ErasePollCount;  // 36: status polls allowed for a block erase
    uint32_t ProgPollCount;   // 40: status polls allowed for a page program
    uint32_t host_44;         // 44
    uint32_t BBMarkCfg;       // 48: bad-block mark set-up
    uint32_t Flags;           // 52: bus option bits
    uint32_t Flags2;          // 56: timing option bits
    uint32_t DieOptions;      // 60: die and mark-page option bits
    uint8_t host_64[20];      // 64
};
static_assert(sizeof(DEVPARMS) == 84, "DEVPARMS is the host's 84-byte record");
static_assert(offsetof(DEVPARMS, NumSectors) == 20 && offsetof(DEVPARMS, Supply1) == 26 &&
                  offsetof(DEVPARMS, BBMarkCfg) == 48 && offsetof(DEVPARMS, host_64) == 64,
              "DEVPARMS keeps the host's field offsets");

// One package pin, pin 1 first. A table of these is what DEVPINS* points to.
struct DEVPINS {
    uint32_t Signal;   // host signal code
    uint32_t PinType;  // 0 not connected, 1 static, 4 strobe or data, 10 supply, 11 ground
};

// One sector (a block of this chip, spare bytes included), byte addresses,
// both inclusive. A table of these is what DEVSECTORS* points to.
struct DEVSECTORS {
    uint32_t FirstAddr;
    uint32_t LastAddr;
};

// 64-bit device descriptions of other algorithm families; this module has
// none, so the types stay incomplete.
struct DEVSECTORGROUPS;
struct DEVPARMS_64;
