// Four powered, reset chips on a simulated programmer, the module's
// NANDHardwareAPI identified and set up for this chip as the engine's
// power-up leaves it (machine parameters, pins, chip enable low, the engine's
// compare mask). Shared by the page-list tests and the benchmark.
#pragma once

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "programmer.h"

namespace pltest {

inline NANDHardwareAPI* power_up(sim::Programmer& prog) {
    plat::Bind(prog.platform());
    sim::SimHost& host = prog.host();
    host.begin_chip_set();
    host.Supply1Set(330, 1);
    LM_Phapi::LMRegisterAPI(&host);  // as the hand-shake leaves it
    NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
    api->Initialize(&host, true);
    NAND_API_PARMS p{2112, 5, 8, 0, 1, 0};
    api->SetFPGADefaults();
    api->SM_InitNandParameters(&p);
    api->InitPins(8, 166, 167, 165, 164);
    api->PinSet(8, PIN_LOW);
    api->SetCLE(true);
    api->m_DataPort.write(0xFF);  // the first command after power-on: reset
    api->SetCLE(false);
    host.DelayShort(10);
    plat::Reg16(host.CompareMaskAddrGet()).write(0xFF00);
    return api;
}

// Address words of page `page` of block blocks[d] on DUT d.
inline void address_words(const uint32_t blocks[4], uint32_t page, uint32_t words[5]) {
    for (int i = 0; i < 5; ++i) words[i] = 0;
    for (uint32_t d = 0; d < 4; ++d) {
        const uint32_t row = blocks[d] * 64 + page;
        words[2] |= (row & 0xFF) << (8 * d);
        words[3] |= ((row >> 8) & 0xFF) << (8 * d);
        words[4] |= ((row >> 16) & 0xFF) << (8 * d);
    }
}

// The engine's ring bookkeeping on the streaming path (bytes): the stream is
// loaded one page ahead of the page being started.
struct RingFeed {
    uint32_t fill = 0, required = 0, offset = 0;

    // After the host set the stream's position: its first 0x2000 bytes are
    // in the current half.
    void start(NANDHardwareAPI& a) {
        a.SD_MassStorageWaitDone();
        fill = 0x2000, required = 0, offset = 0;
        if (a.SV_MassStorageGetCurrentBRAMBuffer()) fill += 0x2000, required += 0x2000, offset += 0x2000;
        a.SD_MassStorageWaitDone();
        a.SV_MassStorageSetAddrWrapMode(1);
        a.SV_MassStorageSetBRAMAddr(fill);
    }
    void load_ahead(NANDHardwareAPI& a, uint32_t page_bytes) {
        required += page_bytes;
        if (fill >= required) return;
        const uint32_t units = (required - fill + 511) / 512;
        a.SD_MassStorageWaitDone();
        a.SD_MassStorageLoad(int(units));
        fill += 512 * units;
    }
};

}  // namespace pltest
