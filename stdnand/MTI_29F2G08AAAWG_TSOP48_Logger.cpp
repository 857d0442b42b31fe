// Chip definition tables and the module's algorithm factory.
#include "MTI_29F2G08AAAWG_TSOP48_Logger.h"

#include "StdNand_Logger.h"
#include "chip_adapters.h"
#include "lm_alg.h"

// Offsets the host reads.
static_assert(offsetof(DEVPARMS, AdapterNo) == 4 && offsetof(DEVPARMS, MakerId) == 10 &&
              offsetof(DEVPARMS, DeviceId) == 12 && offsetof(DEVPARMS, DataWidth) == 14 &&
              offsetof(DEVPARMS, NumSectors) == 20 && offsetof(DEVPARMS, Supply1) == 26 &&
              offsetof(DEVPARMS, Supply2) == 28 && offsetof(DEVPARMS, Supply3) == 30 &&
              offsetof(DEVPARMS, ErasePollCount) == 36 && offsetof(DEVPARMS, ProgPollCount) == 40 &&
              offsetof(DEVPARMS, BBMarkCfg) == 48 && offsetof(DEVPARMS, Flags) == 52 &&
              offsetof(DEVPARMS, Flags2) == 56 && offsetof(DEVPARMS, DieOptions) == 60,
              "DEVPARMS field offsets");
static_assert(sizeof(DEVPARMS) == kDevParmsBytes, "DEVPARMS size");
static_assert(sizeof(DEVPINS) == 8 && offsetof(DEVPINS, PinType) == 4, "DEVPINS entry layout");
static_assert(sizeof(DEVSECTORS) == 8 && offsetof(DEVSECTORS, LastAddr) == 4, "DEVSECTORS entry layout");

DEVPARMS g_MT29F2G08_DevParms = {
    /* host_0 */ 1,
    /* AdapterNo */ kAdapterW317,
    /* host_8, host_9 */ 0x64, 0x00,
    /* MakerId */ 0x2C,
    /* DeviceId */ 0xDA,
    /* DataWidth */ 8,
    /* host_15 */ 0,
    /* host_16, host_18: page with spare twice and once, bytes */ 4224, 2112,
    /* NumSectors: one more than the sector table lists */ 2049,
    /* host_24: pins */ kChipPinCount,
    /* Supply1..3 */ 330, 800, 300,
    /* host_32 */ 0,
    /* ErasePollCount */ 30000,
    /* ProgPollCount */ 750,
    /* host_44 */ 3,
    /* BBMarkCfg: mark at spare offset 0 */ 0x8000,
    /* Flags: two-cycle page read */ 1,
    /* Flags2 */ 0,
    /* DieOptions */ 0,
    /* host_64 */ {},
};

// Package pin 1 first. Signal codes: 0x0F ready/busy, 0xA7 RE, 0x100A0 CE,
// 0x01 supply, 0x03 ground, 0xA4 CLE, 0xA5 ALE, 0xA6 WE, 0x0C WP, 0x20-0x27
// data lines 0-7, 0x1F not connected.
DEVPINS g_MT29F2G08_DevPins[kChipPinCount] = {
    {0x1F, 0},    {0x1F, 0},    {0x1F, 0},  {0x1F, 0},  {0x1F, 0},  {0x1F, 0},  // 1-6
    {0x0F, 1},    {0xA7, 4},    {0x100A0, 1},                                  // 7-9
    {0x1F, 0},    {0x1F, 0},                                                   // 10-11
    {0x01, 10},   {0x03, 11},                                                  // 12-13
    {0x1F, 0},    {0x1F, 0},                                                   // 14-15
    {0xA4, 1},    {0xA5, 1},    {0xA6, 4},  {0x0C, 1},                         // 16-19
    {0x1F, 0},    {0x1F, 0},    {0x1F, 0},  {0x1F, 0},  {0x1F, 0},             // 20-24
    {0x1F, 0},    {0x1F, 0},    {0x1F, 0},  {0x1F, 0},                         // 25-28
    {0x20, 4},    {0x21, 4},    {0x22, 4},  {0x23, 4},                         // 29-32
    {0x1F, 0},    {0x1F, 0},    {0x1F, 0},                                     // 33-35
    {0x03, 11},   {0x01, 10},                                                  // 36-37
    {0x1F, 0},    {0x1F, 0},    {0x1F, 0},                                     // 38-40
    {0x24, 4},    {0x25, 4},    {0x26, 4},  {0x27, 4},                         // 41-44
    {0x1F, 0},    {0x1F, 0},    {0x1F, 0},  {0x1F, 0},                         // 45-48
};

namespace {
struct SectorTable {
    DEVSECTORS s[kChipBlocks];
};
constexpr SectorTable MakeSectors() {
    SectorTable t{};
    for (uint32_t n = 0; n < kChipBlocks; ++n)
        t.s[n] = {n * kChipSectorBytes, n * kChipSectorBytes + kChipSectorBytes - 1};
    return t;
}
constinit SectorTable g_sectors = MakeSectors();
static_assert(MakeSectors().s[kChipBlocks - 1].LastAddr == 0x107FFFFF, "sector 2047 ends the device");
}  // namespace

DEVSECTORS* MT29F2G08_DevSectors() { return g_sectors.s; }

StdNandParamsPins g_MT29F2G08_Params = {
    /* DevBlocks */ kChipBlocks,
    /* ImageBlocks */ kChipBlocks,
    /* PagesPerBlock */ 64,
    /* BlkBadMax */ 40,
    /* PageWords */ 2048,
    /* SpareWords */ 64,
    /* AleStyle: 2 column and 3 row cycles */ 3,
    /* ReadPollCount */ 30,
    /* ResetPollCount */ 500,
    /* PinWE, PinRE, PinALE, PinCLE */ 0xA6, 0xA7, 0xA5, 0xA4,
    /* PinCE */ 8,
    /* PinSE */ kPinSpareEnable169,
    /* BBTypeSFName: "Bad block handling type" */ nullptr,
    /* BlockOffset */ 0,
    /* Reserved68 */ 0,
    /* WaitStates */ 0,
    /* Reserved70 */ {0, 0},
};

void DevParmsSerialize(const DEVPARMS& p, uint8_t out[kDevParmsBytes]) {
    auto be32 = [&](size_t at, uint32_t v) {
        out[at] = static_cast<uint8_t>(v >> 24);
        out[at + 1] = static_cast<uint8_t>(v >> 16);
        out[at + 2] = static_cast<uint8_t>(v >> 8);
        out[at + 3] = static_cast<uint8_t>(v);
    };
    auto be16 = [&](size_t at, uint16_t v) {
        out[at] = static_cast<uint8_t>(v >> 8);
        out[at + 1] = static_cast<uint8_t>(v);
    };
    be32(0, p.host_0);
    be32(4, p.AdapterNo);
    out[8] = p.host_8;
    out[9] = p.host_9;
    be16(10, p.MakerId);
    be16(12, p.DeviceId);
    out[14] = p.DataWidth;
    out[15] = p.host_15;
    be16(16, p.host_16);
    be16(18, p.host_18);
    be32(20, p.NumSectors);
    be16(24, p.host_24);
    be16(26, p.Supply1);
    be16(28, p.Supply2);
    be16(30, p.Supply3);
    be32(32, p.host_32);
    be32(36, p.ErasePollCount);
    be32(40, p.ProgPollCount);
    be32(44, p.host_44);
    be32(48, p.BBMarkCfg);
    be32(52, p.Flags);
    be32(56, p.Flags2);
    be32(60, p.DieOptions);
    for (size_t i = 0; i < sizeof p.host_64; ++i) out[64 + i] = p.host_64[i];
}

PTAlgorithm* AlgoCreate() {
    // The PTAlgorithm view of the new object; null when the factory answered null.
    return StdNand_Logger::CreateObj(&g_MT29F2G08_DevParms, g_MT29F2G08_DevPins, MT29F2G08_DevSectors(),
                                     &g_MT29F2G08_Params, 0, 0, 0, 0, 0, false);
}
