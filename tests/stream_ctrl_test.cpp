// The simulated streaming controller and the host's image stream.
#include <gtest/gtest.h>

#include "pagelist_rig.h"

namespace {

using pltest::kB;
using pltest::Rig;
using S = sim::StreamCtrl;
using M = sim::PageListMachine;

// Exercises the simulated controller by raw register writes, without the module, and compares the
// ring in chip memory with the image. A load starts with a strobe written to the control register,
// copies 512-byte units from the stream to the ring address and advances both positions; wait_done
// then polls the same register for the outcome. Position changes go through mass_storage_ctrl and
// refill the current half by themselves.
constexpr plat::BusAddr kSv = S::kRegBase;

std::vector<uint8_t> image(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i ^ (i >> 8));
    return v;
}

uint32_t wait_done(Rig& r) {
    uint32_t v = 0;
    // The poll is bounded, so a controller that stays busy cannot hang the test. The caller then
    // gets a value with the busy bit still set.
    for (int i = 0; i < 100 && ((v = r.bus.read32(kSv)) & S::kLoadBusy); ++i) {
    }
    return v;
}

TEST(StreamCtrl, PositionChangesPreloadSixteenUnitsIntoTheCurrentHalf) {
    for (bool half : {false, true}) {
        Rig r({true, true, 0});
        r.stream.set_half(half);
        auto img = image(0x10000);
        r.stream.open(img);
        const uint8_t* ring = r.chips.bram.data() + M::kRing;
        const uint32_t at = half ? 0x2000 : 0;
        EXPECT_EQ(ring[at + 0x1FFF], img[0x1FFF]);
        // Sixteen units of 512 bytes are 0x2000, so the read pointer stands that far beyond the
        // position set. After the move to 0x3000 it is 0x5000.
        EXPECT_EQ(r.stream.read_pointer(), 0x2000u);

        uint32_t a = 0, c = 0;
        uint64_t pos = 0x3000;
        EXPECT_EQ(r.stream.mass_storage_ctrl(3, &a, &pos, &c), 1);
        EXPECT_EQ(ring[at], img[0x3000]);
        EXPECT_EQ(r.stream.read_pointer(), 0x5000u);
        pos = 0x4000;
        EXPECT_EQ(r.stream.mass_storage_ctrl(2, &a, &pos, &c), 1);
        EXPECT_EQ(ring[at + 5], img[0x4005]);
        uint64_t q = 0;
        EXPECT_EQ(r.stream.mass_storage_ctrl(1, &a, &q, &c), 1);
        EXPECT_EQ(a, 1u);
        // The position reported is the one set, not the read pointer that the preload moved on.
        EXPECT_EQ(q, 0x4000u);
        EXPECT_EQ((r.bus.read32(kSv) & S::kHalf) != 0, half);
    }
}

TEST(StreamCtrl, LoadsWrapInWrapModeAndFlagAnOverrunWithout) {
    Rig r({true, true, 0});
    auto img = image(0x20000);
    r.stream.open(img);
    const uint8_t* ring = r.chips.bram.data() + M::kRing;
    r.bus.write32(kB + M::kSvBram, 0x4600 * 2);
    // Without wrap mode: two units past the end load nothing.
    r.bus.write32(kSv, (1u << 24) | S::kStrobe);
    EXPECT_EQ(wait_done(r) & S::kErrors, 0x800u);
    EXPECT_EQ(r.stream.read_pointer(), 0x2000u);
    // With it: the second unit lands at the ring's start.
    r.bus.write32(kSv, S::kWrap | (1u << 24) | S::kStrobe);
    EXPECT_NE(r.bus.read32(kSv) & S::kLoadBusy, 0u);
    EXPECT_EQ(wait_done(r) & S::kErrors, 0u);
    EXPECT_EQ(ring[0x4600], img[0x2000]);
    EXPECT_EQ(ring[0x01FF], img[0x23FF]);
    // One unit filled 0x4600 to 0x47FF and the other 0 to 0x1FF, so the next address is 0x200,
    // doubled in the register.
    EXPECT_EQ(r.bus.read32(kB + M::kSvBram), 0x200u * 2);
    EXPECT_EQ(r.stream.read_pointer(), 0x2400u);
    // The window reads the ring in bus order.
    EXPECT_EQ(r.bus.read32(S::kWindow + 0x4600),
              uint32_t(img[0x2000]) << 24 | img[0x2001] << 16 | img[0x2002] << 8 | img[0x2003]);
}

// On the device clock a preload takes its bytes' time at once, a load from
// its strobe to the status read that shows it done (polls meanwhile free).
TEST(StreamCtrl, TransfersLastTheirBytesOnTheDeviceClock) {
    Rig r({true, true, 0});
    sim::DeviceClock clock;
    clock.count_bus(&r.bus, 100);
    r.stream.set_device_clock(&clock);
    r.stream.open(image(0x10000));
    EXPECT_EQ(clock.now_ns(), 0x2000 * S::kByteNs);
    r.bus.write32(kSv, (1u << 24) | S::kStrobe);  // two units
    const uint64_t t = clock.now_ns();
    EXPECT_EQ(wait_done(r) & S::kErrors, 0u);
    EXPECT_EQ(clock.now_ns(), t + 2 * S::kUnit * S::kByteNs);
    r.bus.read32(kSv);
    EXPECT_EQ(clock.now_ns(), t + 2 * S::kUnit * S::kByteNs + 100);
}

// Loads copied byte by byte into a model ring: one that wraps twice (64
// units, more than the ring holds) and one that reaches past the image's end
// (read as erased).
TEST(StreamCtrl, LoadsMatchAByteByByteRing) {
    struct Case {
        size_t image_bytes;
        uint32_t at, units;
    };
    for (const Case c : {Case{0x20000, 0x4600, 64}, Case{0x2100, 0x100, 1}, Case{0x2000, 0, 3}}) {
        Rig r({true, true, 0});
        auto img = image(c.image_bytes);
        r.stream.open(img);
        const uint8_t* ring = r.chips.bram.data() + M::kRing;
        std::vector<uint8_t> want(ring, ring + S::kRingSize);
        const uint64_t from = r.stream.read_pointer();
        for (uint32_t k = 0; k < c.units * S::kUnit; ++k)
            want[(c.at + k) % S::kRingSize] = from + k < img.size() ? img[from + k] : 0xFF;
        r.bus.write32(kB + M::kSvBram, c.at * 2);
        r.bus.write32(kSv, S::kWrap | (c.units - 1) << 24 | S::kStrobe);
        EXPECT_EQ(wait_done(r) & S::kErrors, 0u) << c.units;
        EXPECT_EQ(std::vector<uint8_t>(ring, ring + S::kRingSize), want) << c.units;
        EXPECT_EQ(r.stream.read_pointer(), from + c.units * S::kUnit);
        EXPECT_EQ(r.bus.read32(kB + M::kSvBram), (c.at + c.units * S::kUnit) % S::kRingSize * 2);
    }
}

TEST(StreamCtrl, InjectedFaults) {
    Rig r({true, true, 0});
    r.stream.open(image(0x4000));
    r.stream.faults.error_flag = 0x1000;
    r.bus.write32(kSv, S::kStrobe);
    EXPECT_EQ(wait_done(r) & S::kErrors, 0x1000u);
    r.bus.write32(kSv, S::kStrobe);
    EXPECT_EQ(wait_done(r) & S::kErrors, 0u);  // one load only

    r.stream.faults.invalid = true;
    r.stream.faults.seek_fails = true;
    // Starts at a value other than 0 or 1, so the 0 below must have been written by the call.
    uint32_t a = 7;
    uint64_t pos = 0;
    EXPECT_EQ(r.stream.mass_storage_ctrl(1, &a, &pos, nullptr), 1);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(r.stream.mass_storage_ctrl(3, &a, &pos, nullptr), 0);

    r.stream.faults.busy_forever = true;
    EXPECT_NE(wait_done(r) & S::kLoadBusy, 0u);
    // Past the image's end the stream reads erased bytes.
    r.stream.faults = {};
    pos = 0x3F00;
    r.stream.mass_storage_ctrl(2, &a, &pos, nullptr);
    // 0x100 image bytes remain from 0x3F00, so padding starts at that offset in the ring.
    EXPECT_EQ(r.chips.bram[M::kRing + 0x100], 0xFF);
}

}  // namespace
