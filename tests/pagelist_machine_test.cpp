// The simulated page-list machine, driven by bus accesses as the module
// makes them.
#include <gtest/gtest.h>

#include "pagelist_rig.h"

namespace {

using pltest::kB;
using pltest::Rig;
using M = sim::PageListMachine;

constexpr uint32_t kParam8 = 0x315;  // 5 address bytes, two-byte read, 8-bit bus

// Writing kSwitch1 hands the bus to the machine; a start without it is recorded as a violation.
void setup(Rig& r, uint32_t param = kParam8) {
    r.bus.write32(kB + M::kParam, param);
    r.bus.write32(kB + M::kSwitch1, 0xFF);
}

// Five address words whose byte d is DUT d's: word k = 0xDdCcBbAa + k.
void put_addr(Rig& r, uint32_t set_off) {
    // DUT 0 takes the low byte of each word, so DUT 2 gets 0x30, 0x31, 0x32, 0x33, 0x34. With k
    // below 5 no byte carries into its neighbour. set_off is 0 for the first address set and 0x20
    // for the second.
    for (uint32_t k = 0; k < 5; ++k) r.put32(M::kAddrList + set_off + 4 * k, 0x40302010u + k * 0x01010101u);
}

// The scripted chips count their busy time in polls, so repeated status reads are what let them
// finish. A status that stays nonzero ends the loop after 100 reads and is returned as it is,
// which the stuck-chip and fault tests rely on.
uint32_t wait_idle(Rig& r) {
    uint32_t st = 0;
    for (int i = 0; i < 100; ++i)
        if (((st = r.bus.read32(kB + M::kCtrl)) & 0xFF) == 0) break;
    return st;
}

TEST(PagelistMachine, ProgramSendsEachDutItsAddressBytesAndTheBuffer) {
    Rig r({});
    setup(r);
    put_addr(r, 0);
    for (uint32_t i = 0; i < 0x840; ++i) r.chips.bram[M::kBuf1 + i] = uint8_t(i * 7);
    r.bus.write32(kB + M::kStart, 0x840);
    r.bus.write32(kB + M::kCtrl, M::kStartProg);
    // The chips stay busy for three polls after C10, so this first read still finds bits 4 to 7
    // set, one for each DUT.
    EXPECT_EQ(r.bus.read32(kB + M::kCtrl) & 0xFF, 0xF0u);  // all four busy
    EXPECT_EQ(wait_idle(r) & 0xFF, 0u);
    for (int d = 0; d < 4; ++d) {
        const auto& c = r.chips.chip[d];
        // The trace holds commands and addresses; data cycles go to written. The 0x840 data bytes
        // between the last address and C10 therefore leave no entry here.
        std::vector<std::string> want{"C80"};
        for (uint32_t k = 0; k < 5; ++k) {
            char t[8];
            std::snprintf(t, sizeof t, "A%02X", (0x10 + 0x10 * d + k) & 0xFF);
            want.push_back(t);
        }
        want.push_back("C10");
        EXPECT_EQ(c.trace, want) << "DUT " << d;
        ASSERT_EQ(c.written.size(), 0x840u);
        EXPECT_EQ(c.written[0x83F], uint8_t(0x83F * 7));
    }
    EXPECT_TRUE(r.violations.empty());
}

TEST(PagelistMachine, OnlySelectedDutsAreDrivenAndAStuckOneKeepsItsBusyBit) {
    Rig r({});
    setup(r);
    // Selects DUTs 0 and 2. DUT 0 finishes, while DUT 2 keeps bit 4 + 2, so the status settles at
    // 0x40.
    r.chips.selected = 0x5;
    r.chips.chip[2].stuck = true;
    r.bus.write32(kB + M::kStart, 16);
    r.bus.write32(kB + M::kCtrl, M::kStartProg);
    EXPECT_EQ(wait_idle(r) & 0xFF, 0x40u);
    EXPECT_TRUE(r.chips.chip[1].trace.empty());
    EXPECT_TRUE(r.chips.chip[3].trace.empty());
    r.bus.write32(kB + M::kCtrl, M::kReset);
    EXPECT_EQ(r.bus.read32(kB + M::kCtrl), M::kReset);  // held: no status
}

struct BankCase {
    bool streaming;
    uint8_t revision;
    bool bank2;
    uint32_t sv_page;
    uint32_t source;  // block-RAM offset of the first data byte
};

// The block RAM starts at zero and one byte at the expected source is set to 0x5A, so a fetch from
// another place shows as 0. The address set is told apart by its first byte, 0x10 or 0xA0.
TEST(PagelistMachine, BankAndAddressSetFollowBit29OnEveryRevision) {
    const BankCase cases[] = {
        {false, 3, false, 0, M::kBuf1},
        {false, 3, true, 0, M::kBuf1 + 0x1000},
        {false, 4, false, 0, M::kBuf1},
        {false, 4, true, 0, M::kBuf2},
        {true, 0, false, 0, M::kRing},
        {true, 0, true, 0x2400, M::kRing + 0x2400},  // bit 29 alone does not move it
    };
    for (const BankCase& c : cases) {
        Rig r({true, c.streaming, c.revision});
        setup(r);
        put_addr(r, 0);
        for (uint32_t k = 0; k < 5; ++k) r.put32(M::kAddrList + 0x20 + 4 * k, 0xA0A0A0A0u);
        r.chips.bram[c.source] = 0x5A;
        r.bus.write32(kB + M::kSvPage, c.sv_page);
        // Bit 29 picks the address set in every case, but it picks the data buffer only without
        // streaming, where kSvPage gives the source instead. Bit 30 is set in all cases and must
        // not disturb either choice.
        r.bus.write32(kB + M::kStart, 4 | (c.bank2 ? 0x20000000u : 0u) | 0x40000000u);
        r.bus.write32(kB + M::kCtrl, M::kStartProg);
        const auto& c0 = r.chips.chip[0];
        ASSERT_EQ(c0.written.size(), 4u);
        EXPECT_EQ(c0.written[0], 0x5A) << "rev " << int(c.revision) << " bank2 " << c.bank2;
        EXPECT_EQ(c0.trace[1], c.bank2 ? "AA0" : "A10");
        EXPECT_TRUE(r.violations.empty());
    }
}

TEST(PagelistMachine, StreamingSourceWrapsAtTheRingEnd) {
    Rig r({true, true, 0});
    setup(r, 0x415);  // 16-bit bus: the page address counts words
    for (uint32_t k = 0; k < 4; ++k) r.chips.bram[M::kRing + 0x47FC + k] = uint8_t(0xC0 + k);
    r.chips.bram[M::kRing + 0] = 0xD0;
    r.chips.bram[M::kRing + 1] = 0xD1;
    // On the 16-bit bus both this address and the length count words. Three words from byte 0x47FC
    // take 0x47FC and 0x47FE, then continue at ring offset 0; the byte at the lower address
    // becomes the high half of each word.
    r.bus.write32(kB + M::kSvPage, 0x47FC / 2);
    r.bus.write32(kB + M::kStart, 3);
    r.bus.write32(kB + M::kCtrl, M::kStartProg);
    EXPECT_EQ(r.chips.chip[3].written, (std::vector<uint16_t>{0xC0C1, 0xC2C3, 0xD0D1}));
}

TEST(PagelistMachine, CompareSetsFailingDutsAndSaturatingBitCountsUnderTheMask) {
    Rig r({});
    setup(r);
    r.chips.mask = 0xFF01;  // bit 0 and the upper byte not compared
    for (uint32_t i = 0; i < 64; ++i) r.chips.bram[M::kBuf1 + i] = 0xFF;
    r.chips.chip[0].page.assign(64, 0xFF);
    r.chips.chip[1].page.assign(64, 0xFE);  // masked difference only
    r.chips.chip[2].page.assign(64, 0xFF);
    r.chips.chip[2].page[9] = 0xE1;         // 4 bits outside the mask
    r.chips.chip[3].page.assign(64, 0x00);  // 7 bits a byte: saturates
    r.bus.write32(kB + M::kStart, 64);
    r.bus.write32(kB + M::kCtrl, M::kStartCmp1);
    EXPECT_EQ(r.chips.chip[0].trace.back(), "C30");
    EXPECT_EQ(r.chips.chip[0].trace.front(), "C00");
    wait_idle(r);
    // Bits 2 and 3 name the failing DUTs. In the count register each DUT has a nibble: DUT 2 has
    // 0xFF ^ 0xE1 = 0x1E, four bits, and DUT 3 has 64 * 7 = 448, held at 15.
    EXPECT_EQ(r.bus.read32(kB + M::kCompQ), 0xCu);
    EXPECT_EQ(r.bus.read32(kB + M::kBitErr), 0xF400u);
    // Both results clear at the next start.
    r.bus.write32(kB + M::kCtrl, M::kStartProg);
    EXPECT_EQ(r.bus.read32(kB + M::kCompQ), 0u);
    EXPECT_EQ(r.bus.read32(kB + M::kBitErr), 0u);
}

TEST(PagelistMachine, InterleavedVerifyReadsThePageBackAfterProgramming) {
    Rig r({});
    // Parameter bit 0x20 makes a program start go on to read the page back and compare it.
    setup(r, kParam8 | 0x20);
    r.chips.selected = 0x2;
    r.chips.chip[1].page.assign(8, 0xFF);
    // The scripted chip does not store what is programmed; reads answer from page. This one
    // cleared bit is therefore the whole mismatch, giving 0x2 for DUT 1 and a count of 1 in its
    // nibble.
    r.chips.chip[1].page[0] = 0x7F;
    for (uint32_t i = 0; i < 8; ++i) r.chips.bram[M::kBuf1 + i] = 0xFF;
    r.bus.write32(kB + M::kStart, 8);
    r.bus.write32(kB + M::kCtrl, M::kStartProg);
    wait_idle(r);
    const auto& t = r.chips.chip[1].trace;
    // Seven entries for the program (C80, five addresses, C10) and seven for the read back (C00,
    // five addresses, C30).
    ASSERT_EQ(t.size(), 14u);
    EXPECT_EQ(t[6], "C10");
    EXPECT_EQ(t[7], "C00");
    EXPECT_EQ(t[13], "C30");
    EXPECT_EQ(r.bus.read32(kB + M::kCompQ), 0x2u);
    EXPECT_EQ(r.bus.read32(kB + M::kBitErr), 0x10u);
}

TEST(PagelistMachine, ResetAbortsAndClearsResults) {
    Rig r({});
    setup(r);
    // Chip 0 matches the zeroed buffer. The other three have an empty page and answer 0xFF, which
    // provides the nonzero result that the reset must clear.
    r.chips.chip[0].page.assign(4, 0);
    r.bus.write32(kB + M::kStart, 4);
    r.bus.write32(kB + M::kCtrl, M::kStartCmp1);
    wait_idle(r);
    ASSERT_NE(r.bus.read32(kB + M::kCompQ), 0u);
    r.bus.write32(kB + M::kCtrl, M::kReset | M::kDataInput);
    EXPECT_EQ(r.bus.read32(kB + M::kCompQ), 0u);
    EXPECT_EQ(r.bus.read32(kB + M::kBitErr), 0u);
    EXPECT_EQ(r.bus.read32(kB + M::kCtrl), M::kReset | M::kDataInput);
    EXPECT_FALSE(r.machine.running());
}

TEST(PagelistMachine, InjectedFaultsShowInTheRegisters) {
    Rig r({});
    setup(r);
    // The first compare runs normally and the second one hangs with status bit 0 set, until the
    // reset releases it.
    r.machine.faults.after_starts = 1;  // the second start on
    r.machine.faults.stuck_phase = true;
    r.bus.write32(kB + M::kStart, 4);
    r.bus.write32(kB + M::kCtrl, M::kStartCmp1);
    EXPECT_EQ(wait_idle(r) & 0xFF, 0u);
    EXPECT_EQ(r.bus.read32(kB + M::kCompQ), 0xFu);  // chips answer 0xFF, buffer holds 0
    r.bus.write32(kB + M::kCtrl, M::kStartCmp1);
    EXPECT_EQ(wait_idle(r) & 0x1, 0x1u);
    r.bus.write32(kB + M::kCtrl, M::kReset);
    EXPECT_EQ(r.bus.read32(kB + M::kCtrl) & 0xFF, 0u);

    r.machine.faults = {};
    r.machine.faults.status_bits = 0x6;
    r.machine.faults.param_readback_xor = 0x1;
    r.machine.faults.stuck_reg = M::kSwitch2;
    r.bus.write32(kB + M::kSwitch2, 0x30);
    // The stuck register takes the first write but keeps 0x30 when 0 is written.
    r.bus.write32(kB + M::kSwitch2, 0);
    EXPECT_EQ(r.bus.read32(kB + M::kSwitch2), 0x30u);
    EXPECT_EQ(r.bus.read32(kB + M::kParam), kParam8 ^ 1);
    // Takes the machine out of the reset written earlier, so that the following start runs.
    r.bus.write32(kB + M::kCtrl, 0);
    r.bus.write32(kB + M::kCtrl, M::kStartProg);
    // The injected bits remain after the chips are ready, so the wait uses up all its polls and
    // returns them.
    EXPECT_EQ(wait_idle(r) & 0xFF, 0x6u);
}

TEST(PagelistMachine, StartsWithoutTheBusAreRecorded) {
    Rig r({});
    // Written directly instead of through setup, which would also give the machine the bus and so
    // prevent the violation.
    r.bus.write32(kB + M::kParam, kParam8);
    r.bus.write32(kB + M::kCtrl, M::kStartProg);
    ASSERT_EQ(r.violations.list().size(), 1u);
    EXPECT_NE(r.violations.list()[0].find("switch mask 1"), std::string::npos);
}

// With the machine configured out, a control write reads back whole and starts no chip cycle, and
// kCompQ takes a written value instead of reporting a compare.
TEST(PagelistMachine, WithoutTheMachineTheRegistersAreStorage) {
    Rig r({false, false, 0});
    r.bus.write32(kB + M::kCtrl, 0x123);
    r.bus.write32(kB + M::kCompQ, 0x5);
    EXPECT_EQ(r.bus.read32(kB + M::kCtrl), 0x123u);
    EXPECT_EQ(r.bus.read32(kB + M::kCompQ), 0x5u);
    EXPECT_TRUE(r.chips.chip[0].trace.empty());
}

}  // namespace
