// The chip definition: the record the host reads byte for byte, the pin and
// sector tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "MTI_29F2G08AAAWG_TSOP48_Logger.h"
#include "chip_adapters.h"

namespace {

// The comparison covers the whole record, so a field that moves, changes width or is written low
// byte first fails here. For example, 2112 is 0x0840 and has to appear as 08 40.
TEST(EngineChipDef, DevParmsSerialisesToTheTargetsBigEndianRecord) {
    const std::array<uint8_t, kDevParmsBytes> expected = {
        0x00, 0x00, 0x00, 0x01,  // 0: host word
        0x00, 0x00, 0x01, 0x3D,  // 4: adapter 317
        0x64, 0x00,              // 8
        0x00, 0x2C,              // 10: maker ID
        0x00, 0xDA,              // 12: device ID
        0x08, 0x00,              // 14: 8-bit bus
        0x10, 0x80, 0x08, 0x40,  // 16: 4224, 2112
        0x00, 0x00, 0x08, 0x01,  // 20: 2049 sectors
        0x00, 0x30,              // 24: 48 pins
        0x01, 0x4A, 0x03, 0x20, 0x01, 0x2C,  // 26: supplies 330, 800, 300
        0x00, 0x00, 0x00, 0x00,  // 32
        0x00, 0x00, 0x75, 0x30,  // 36: erase polls 30000
        0x00, 0x00, 0x02, 0xEE,  // 40: program polls 750
        0x00, 0x00, 0x00, 0x03,  // 44
        0x00, 0x00, 0x80, 0x00,  // 48: mark at spare offset 0
        0x00, 0x00, 0x00, 0x01,  // 52: two-cycle read
        0x00, 0x00, 0x00, 0x00,  // 56
        0x00, 0x00, 0x00, 0x00,  // 60
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::array<uint8_t, kDevParmsBytes> got{};
    // The fill replaces the zeros of the initialiser: much of the expected record is zero, and a
    // byte the serialiser skipped would otherwise pass unnoticed.
    got.fill(0xAA);
    DevParmsSerialize(g_MT29F2G08_DevParms, got.data());
    EXPECT_EQ(got, expected);
}

// The record announces 2049 sectors but the table is checked only up to entry 2047. Code that
// walks the table must take its limit from the block count, not from NumSectors.
TEST(EngineChipDef, SectorTableListsOneBlockPerSectorAndOneLessThanAnnounced) {
    const DEVSECTORS* s = MT29F2G08_DevSectors();
    EXPECT_EQ(g_MT29F2G08_DevParms.NumSectors, kChipBlocks + 1);
    EXPECT_EQ(s[0].FirstAddr, 0u);
    // A block is 64 * 2112 = 135168 bytes (0x21000), spare bytes included, so sector 0 ends at
    // 135167 and sector 1 starts at 0x21000.
    EXPECT_EQ(s[0].LastAddr, 135167u);
    EXPECT_EQ(s[1].FirstAddr, 0x21000u);
    EXPECT_EQ(s[kChipBlocks - 1].FirstAddr, 2047u * 0x21000u);
    // 2048 * 0x21000 is 0x10800000, so the last byte of the last sector is one below that.
    EXPECT_EQ(s[kChipBlocks - 1].LastAddr, 0x107FFFFFu);
}

TEST(EngineChipDef, PinTableNamesTheControlAndDataPins) {
    struct Row {
        int pin;  // package pin, from 1
        uint32_t signal, type;
    };
    // Package pins count from 1 and the table from 0, hence the r.pin - 1 below. Rows of type 0
    // are the pins that count as not connected.
    const Row rows[] = {{1, 0x1F, 0},  {7, 0x0F, 1},   {8, 0xA7, 4},   {9, 0x100A0, 1}, {12, 0x01, 10},
                        {13, 0x03, 11}, {16, 0xA4, 1},  {17, 0xA5, 1},  {18, 0xA6, 4},   {19, 0x0C, 1},
                        {29, 0x20, 4}, {32, 0x23, 4},  {36, 0x03, 11}, {37, 0x01, 10},  {41, 0x24, 4},
                        {44, 0x27, 4}, {45, 0x1F, 0},  {48, 0x1F, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(g_MT29F2G08_DevPins[r.pin - 1].Signal, r.signal) << "pin " << r.pin;
        EXPECT_EQ(g_MT29F2G08_DevPins[r.pin - 1].PinType, r.type) << "pin " << r.pin;
    }
    int connected = 0;
    for (const DEVPINS& p : g_MT29F2G08_DevPins) connected += p.PinType != 0;
    // Fifteen of the rows above have a nonzero type. The total of 19 also takes in the pins not
    // listed there, so a stray or lost connection shows.
    EXPECT_EQ(connected, 19);
}

// The adapter number ties several constants together: it has to be in the legacy list and agree
// with the spare enable pin in the parameters. Changing one of them alone breaks this test.
TEST(EngineChipDef, AdapterNeedsLegacyPinsAndSpareEnable169) {
    EXPECT_EQ(g_MT29F2G08_DevParms.AdapterNo, kAdapterNeedsSpareEnable169);
    bool legacy = false;
    for (uint32_t a : kLegacyPinAdapters) legacy |= a == g_MT29F2G08_DevParms.AdapterNo;
    EXPECT_TRUE(legacy);
    EXPECT_EQ(g_MT29F2G08_Params.PinSE, kPinSpareEnable169);
    for (uint32_t a : kLegacyPinAdapters) EXPECT_NE(a, kAdapterWithoutPin179);
}

}  // namespace
