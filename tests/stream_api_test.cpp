// The module's streaming members against the simulated streaming controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pagelist_api_rig.h"
#include "pagelist_power_up.h"

namespace {

using pltest::ApiRig;
using pltest::kB;
using pltest::msg;
using M = sim::PageListMachine;
using S = sim::StreamCtrl;

// Runs the module's streaming calls on a rig of simulated machine, controller and chips, and
// checks registers, chip traces and raised errors. Image data flows from the stream into a ring of
// 0x4800 bytes in 512-byte units, and programming takes it out of the ring a page at a time. The
// order matters: a load must be finished before the next one starts, and the stream must be opened
// after the half is chosen, because opening fills that half. Failures surface as a HostError
// caught by r.raised.
constexpr pltest::Variant kSV{0xF112, 2};
// Not a multiple of 512, so page starts drift against the load units as the stream advances.
constexpr uint32_t kPage = 2112;

std::vector<uint8_t> image(size_t n) {
    std::vector<uint8_t> v(n);
    // The first term repeats every 256 bytes; the shifted term makes neighbouring 512-byte units
    // differ, so a unit loaded to the wrong place shows up.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 7) ^ (i >> 9));
    return v;
}

TEST(StreamApi, StartOpRingAddressLengthsAndStartBits) {
    for (int width : {8, 16}) {
        ApiRig r(kSV);
        r.init_chip(width);
        r.api->SM_SetSwitchMask(2, 0);
        r.api->SV_StartOp(AlgorithmTypes::PROGRAM, 0x10, 0x4802, true, true, true);
        // The ring address is reduced by the ring size: 0x4802 - 0x4800 = 2. The register holds 2
        // for an 8-bit chip and half of that, 1, for a 16-bit chip.
        EXPECT_EQ(r.rig.machine.reg(M::kSvPage), width == 8 ? 2u : 1u);
        // The same length argument of 0x10 is doubled in both length registers at width 16.
        EXPECT_EQ(r.rig.bus.read32(kSvLen1Addr), width == 8 ? 0x10u : 0x20u);
        EXPECT_EQ(r.rig.bus.read32(kSvLen2Addr), width == 8 ? 0x10u : 0x20u);
        EXPECT_EQ(r.rig.machine.reg(M::kStart), 0x20000010u);
        EXPECT_EQ(r.rig.chips.chip[0].trace.front(), "C80");
        EXPECT_EQ(r.api->SM_VerData_GetResult(), 0);
        // Verify and blank check start the compare of the mode asked for.
        r.api->SV_StartOp(AlgorithmTypes::VERIFY, 0x10, 0, true, false, false);
        EXPECT_EQ(r.rig.chips.chip[0].trace.back(), "C30");
        EXPECT_EQ(r.rig.machine.reg(M::kStart), 0x10u);
        // The blank check below starts but never finishes, so the program start after it finds the
        // machine busy and raises.
        r.rig.machine.faults.stuck_phase = true;
        r.api->SV_StartOp(AlgorithmTypes::BLANKCHECK, 0x10, 0, false, false, false);
        HostError e = r.raised([&] { r.api->SV_StartOp(AlgorithmTypes::PROGRAM, 0x10, 0, true, false, false); });
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(msg(e), "SV_StartOp: SM is busy!");
    }
}

TEST(StreamApi, CopyOutOfTheRingWrapsAndChecksAlignment) {
    ApiRig r(kSV);
    uint8_t* ring = r.rig.chips.bram.data() + M::kRing;
    // Marks the last 8 bytes of the ring with 0xA0 and up and the first 8 with 0xB0 and up, so the
    // copy shows on which side of the wrap each byte came from.
    for (uint32_t i = 0; i < 8; ++i) ring[0x47F8 + i] = uint8_t(0xA0 + i), ring[i] = uint8_t(0xB0 + i);
    uint8_t out[16] = {};
    // 0x47F8 + 16 runs 8 bytes past the end at 0x4800; those 8 come from the ring's start.
    r.api->SV_CopyBRAMBuffer(out, 16, 0x47F8, true);
    const uint8_t want[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                              0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};
    EXPECT_EQ(0, std::memcmp(out, want, 16));
    EXPECT_EQ(r.rig.bus.read32(kSvLen1Addr), 16u);
    // Length and address are checked apart: 6 fails the first test with a good address, and
    // address 2 fails the second with a good length.
    EXPECT_EQ(msg(r.raised([&] { r.api->SV_CopyBRAMBuffer(out, 6, 0, false); })), "assert failed: (nBytes%4)==0");
    EXPECT_EQ(msg(r.raised([&] { r.api->SV_CopyBRAMBuffer(out, 8, 2, false); })),
              "assert failed: (byte_addr%4)==0");
    EXPECT_TRUE(r.rig.violations.empty());
}

TEST(StreamApi, LoadsAndTheirErrorFlags) {
    ApiRig r(kSV);
    r.rig.stream.open(image(0x40000));
    r.api->SD_MassStorageLoad(1);
    // The units field holds the count less one: 0 for one unit, 63 for 64.
    EXPECT_EQ(r.rig.bus.read32(kSvCtrlAddr) & S::kUnits, 0u);
    r.api->SD_MassStorageWaitDone();
    // 64 units are 0x8000 bytes, more than the whole ring, so this load needs wrap mode.
    r.api->SV_MassStorageSetAddrWrapMode(1);
    r.api->SD_MassStorageLoad(64);
    EXPECT_EQ(r.rig.bus.read32(kSvCtrlAddr) & S::kUnits, 63u << 24);
    // A load while the last one runs is refused.
    HostError busy = r.raised([&] { r.api->SD_MassStorageLoad(1); });
    EXPECT_EQ(busy.code, 553u);
    EXPECT_EQ(busy.message, nullptr);
    r.api->SD_MassStorageWaitDone();
    // Opening the stream already consumed 0x2000 bytes, then 1 + 64 units follow. The refused load
    // did not move the pointer.
    EXPECT_EQ(r.rig.stream.read_pointer(), 0x2000u + 65 * 512);

    // Each flag raises 553 without a message, each from its own line.
    std::vector<uint16_t> lines;
    for (uint32_t flag : {0x800u, 0x1000u, 0x2000u}) {
        r.rig.stream.faults.error_flag = flag;
        r.api->SD_MassStorageLoad(1);
        HostError e = r.raised([&] { r.api->SD_MassStorageWaitDone(); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.message, nullptr);
        lines.push_back(e.line);
    }
    r.rig.stream.faults.busy_forever = true;
    HostError e = r.raised([&] { r.api->SD_MassStorageWaitDone(); });
    EXPECT_EQ(e.code, 553u);
    // The time-out is the fourth source of 553. With no message to tell them apart, the line
    // number is the sole clue to the cause, so the four must differ.
    lines.push_back(e.line);
    std::sort(lines.begin(), lines.end());
    // After sorting, unique returns the end just when no two neighbours are equal.
    EXPECT_EQ(std::unique(lines.begin(), lines.end()), lines.end());

    // Without wrap mode a load past the ring's end is flagged.
    r.rig.stream.faults = {};
    r.api->SV_MassStorageSetAddrWrapMode(0);
    // 0x4700 + 512 = 0x4900, which is past the ring's end at 0x4800.
    r.api->SV_MassStorageSetBRAMAddr(0x4700);
    r.api->SD_MassStorageLoad(1);
    EXPECT_EQ(r.raised([&] { r.api->SD_MassStorageWaitDone(); }).code, 553u);
}

TEST(StreamApi, LoadAddressSetAndCheck) {
    ApiRig r(kSV);
    r.api->SV_MassStorageSetBRAMAddr(0x2000);
    // The register takes the address doubled.
    EXPECT_EQ(r.rig.machine.reg(M::kSvBram), 0x4000u);
    // The double's low three bits do not read back.
    HostError odd = r.raised([&] { r.api->SV_MassStorageSetBRAMAddr(0x2001); });
    EXPECT_EQ(odd.code, 553u);
    EXPECT_EQ(msg(odd), "i=000\n");
    // Flips a bit on read-back, which makes the check fail for a well-aligned address too.
    r.rig.machine.sv_bram_readback_xor = 0x100;
    EXPECT_EQ(msg(r.raised([&] { r.api->SV_MassStorageSetBRAMAddr(0x100); })), "i=000\n");
    r.rig.machine.sv_bram_readback_xor = 0;
    r.rig.stream.faults.busy_forever = true;
    EXPECT_EQ(msg(r.raised([&] { r.api->SV_MassStorageSetBRAMAddr(0x100); })), "SM_BUSY\n");
}

TEST(StreamApi, ResetAndTheCurrentHalf) {
    ApiRig r(kSV);
    r.init_chip();
    r.api->SM_SetSwitchMask(2, 0);
    r.api->SV_MassStorageSetAddrWrapMode(1);
    EXPECT_FALSE(r.api->SV_MassStorageGetCurrentBRAMBuffer());
    r.rig.stream.set_half(true);
    EXPECT_TRUE(r.api->SV_MassStorageGetCurrentBRAMBuffer());
    r.api->SV_Reset();
    const uint32_t v = r.rig.bus.read32(kSvCtrlAddr);
    EXPECT_EQ(v & (S::kWrap | S::kMux), 0u);
    // A field of 15 stands for 16 units, the size of one preload of 0x2000 bytes.
    EXPECT_EQ(v & S::kUnits, 15u << 24);
    EXPECT_EQ(r.rig.machine.switch_mask1(), 0u);
    // The second load form sets or clears the half bit with the strobe.
    r.rig.stream.open(image(0x8000));
    r.api->SD_MassStorageLoad(1, false);
    r.api->SD_MassStorageWaitDone();
    EXPECT_FALSE(r.api->SV_MassStorageGetCurrentBRAMBuffer());
}

// Streams pages of the image through the ring as the engine's streaming path
// does (seek, load one page ahead, program out of the ring), across the ring's
// end, from either half.
void stream_pages(ApiRig& r, bool half, int pages) {
    const auto img = image(0x40000);
    // Must come before the open, which preloads the half that is current at that moment.
    r.rig.stream.set_half(half);
    r.init_chip();  // writes the ring's first word: the stream opens after it
    r.rig.stream.open(img);
    uint32_t valid = 0, c = 0;
    uint64_t pos = 0;
    ASSERT_EQ(r.host.MassStorageCtrl(1, &valid, &pos, &c), 1);
    ASSERT_EQ(valid, 1u);
    pltest::RingFeed ring;
    ring.start(*r.api);
    EXPECT_EQ(ring.offset, half ? 0x2000u : 0u);
    r.api->SM_SetSwitchMask(2, 0);
    ring.load_ahead(*r.api, kPage);
    bool bank = false;
    for (int p = 0; p < pages; ++p) {
        // One page was loaded before the loop, so each pass loads the page after the one it
        // programs. The last pass has none left to fetch.
        if (p != pages - 1) ring.load_ahead(*r.api, kPage);
        // Puts the page number into all four bytes of the word, for example 3 becomes 0x03030303,
        // so that the DUTs get the same row.
        const uint32_t row = uint32_t(p) * 0x01010101u;
        const uint32_t words[5] = {0, 0, row, 0, 0};
        r.api->SM_SetNandAddr(words, bank);
        // The result of the previous page must be clean before the next one is started.
        ASSERT_EQ(r.api->SM_VerData_GetResult(), 0);
        r.api->SV_StartOp(AlgorithmTypes::PROGRAM, kPage, ring.offset, true, p == 0, bank);
        for (int d = 0; d < 4; ++d) {
            auto& w = r.rig.chips.chip[d].written;
            ASSERT_EQ(w.size(), kPage);
            EXPECT_TRUE(std::equal(w.begin(), w.end(), img.begin() + p * kPage)) << "page " << p << " DUT " << d;
            // Emptied so that the size check of the next page counts that page's bytes alone.
            w.clear();
        }
        // The offset keeps growing and is not wrapped here; SV_StartOp reduces it by the ring
        // size.
        ring.offset += kPage;
        bank = !bank;
    }
    EXPECT_EQ(r.api->SM_VerData_GetResult(), 0);
    // True just when the offset reached the ring size. Twelve pages from 0 give 25344, which
    // leaves 6912 after one round of 18432.
    EXPECT_LT(ring.offset % SV_PAGE_RAM_SIZE, ring.offset);  // went round
    EXPECT_TRUE(r.rig.violations.empty());
}

TEST(StreamApi, PagesStreamThroughTheRingFromEitherHalf) {
    {
        ApiRig r(kSV);
        stream_pages(r, false, 12);  // 12 pages: past the ring's end once
    }
    {
        ApiRig r(kSV);
        stream_pages(r, true, 6);  // from 0x2000: wraps within 4 pages
    }
}

}  // namespace
