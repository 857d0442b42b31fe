// One-time-programmable area of a chip definition: how it is entered and
// which image sectors live in it.
//
// Contract for a chip definition that hands one to the engine: its DEVSECTORS
// table lists every sector DEVPARMS announces (NumSectors entries), the OTP
// sectors included; an item's length is its sector's length in bus words.
#pragma once

#include <cstdint>

// One item: the image sector holding its data (the number the host's lists
// use), and where it lives in the area (the same block on every DUT).
struct NandOtpItem {
    uint32_t Sector;
    uint32_t Block;
    uint32_t Page;
    uint32_t Column;  // first column, bus words
};

struct NAND_OTP_Info {
    static constexpr uint8_t kReadConfirm = 0x1;  // Flags: ReadConfirmCmd after a read address
    static constexpr uint8_t kProgConfirm = 0x2;  // Flags: ProgConfirmCmd after the program data
    static constexpr int kMaxEnterCmds = 14;

    uint32_t OtpSectorCount;
    uint8_t EnterCmdLen;  // 0 to 14
    uint8_t EnterCmds[kMaxEnterCmds];
    uint8_t Flags;
    uint8_t ReadConfirmCmd;
    uint8_t ProgConfirmCmd;
    uint8_t Reserved[2];  // not used by the engine
    NandOtpItem* Items;
};
