// The module's page-list machine members against the simulated machine.
#include <gtest/gtest.h>

#include <vector>

#include "pagelist_api_rig.h"

namespace {

using pltest::ApiRig;
using pltest::kB;
using pltest::msg;
using M = sim::PageListMachine;

// Drives the page-list machine members of NANDHardwareAPI against a simulated machine with four
// chips. The usual path is init_chip, CopyData2BRAM to fill a page buffer, SM_SetNandAddr for the
// address words, a call that starts the machine, then a GetResult call that reports per DUT. Tests
// read registers, chip traces and debug output directly, and raised() turns an error into a value.
// Faults are set on the machine or the chips before the step that should notice them.
constexpr pltest::Variant kF111{0xF111, 4};

// Neighbouring bytes differ by 13 modulo 256, so a shifted or swapped copy shows up; seed 1 gives
// 1, 14, 27.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + seed);
    return v;
}

TEST(PagelistApi, ParameterAndStartWords) {
    struct Case {
        uint32_t width, addr, ws;
        uint8_t two_byte;
        uint32_t page, param;
    };
    // The parameter word adds up fields: address bytes in the low digit, 0x10 for the two-byte
    // read, 0x300 for 8 bits or 0x400 for 16, wait states from bit 12. So 16, 5, 3, 1 gives 0x3000
    // + 0x400 + 0x10 + 5 = 0x3415. In the last row 9 wait states are cut to 1.
    const Case cases[] = {
        {8, 5, 0, 1, 0x840, 0x315},   // this chip
        {16, 5, 3, 1, 0x420, 0x3415},
        {8, 4, 9, 0, 0x210, 0x1304},  // wait states and address bytes masked
    };
    for (const Case& c : cases) {
        ApiRig r(kF111);
        NAND_API_PARMS p{c.page, c.addr, c.width, c.ws, c.two_byte, 0};
        r.api->SM_InitNandParameters(&p);
        EXPECT_EQ(r.rig.machine.reg(M::kParam), c.param);
        // The page size goes unchanged into the start register.
        EXPECT_EQ(r.rig.machine.reg(M::kStart), c.page);
        EXPECT_EQ(r.api->m_BusWidth, c.width);
    }
    ApiRig r(kF111);
    r.init_chip();
    EXPECT_NE(r.os.debug.find("NandAPI params: PageSize=2112\tNumAddrBytes=5\tTwoByteReadCmd=1\tWaitStates=0\n"),
              std::string::npos);
    EXPECT_EQ(r.api->m_SwitchMask1, 0xFFu);
    EXPECT_EQ(r.api->m_BufferSize, 0x4000u);
    EXPECT_EQ(r.api->m_SVCount, 0x2400u);
}

TEST(PagelistApi, SetUpErrors) {
    NAND_API_PARMS p{0x840, 5, 8, 0, 1, 0};
    {
        ApiRig r(kF111);
        NAND_API_PARMS bad = p;
        bad.DataWidth = 12;
        HostError e = r.raised([&] { r.api->SM_InitNandParameters(&bad); });
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(msg(e), "unsupported data width");
    }
    {
        ApiRig r(kF111);
        // The member reads back what it wrote; one flipped bit in the answer must raise.
        r.rig.machine.faults.param_readback_xor = 0x4;
        EXPECT_EQ(msg(r.raised([&] { r.api->SM_InitNandParameters(&p); })), "SM_COUNT_REG verify fail");
    }
    {
        ApiRig r(kF111);
        r.rig.machine.faults.start_readback_xor = 0x10000;
        EXPECT_EQ(msg(r.raised([&] { r.api->SM_InitNandParameters(&p); })),
                  "m_SM_START_ADDR_REG verify fail");
    }
    {
        ApiRig r(kF111);
        // The register needs a non-zero value before it sticks, or it would look properly reset.
        r.rig.bus.write32(kB + M::kSwitch2, 0x30);
        r.rig.machine.faults.stuck_reg = M::kSwitch2;
        HostError e = r.raised([&] { r.api->SetFPGADefaults(); });
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(msg(e), "SetFPGADefaults: Register reset fail");
    }
}

TEST(PagelistApi, BusyPollDelayOnlyFromRevision6) {
    // The last field is the delay in microseconds. At 48 MHz, 50 become 50 * 48 = 2400 clocks.
    NAND_API_PARMS p{0x840, 5, 8, 0, 1, 50};
    ApiRig r6({0xF110, 6});
    r6.api->SM_InitNandParameters(&p);
    EXPECT_EQ(r6.rig.machine.reg(M::kBusyWait), 2400u);
    EXPECT_NE(r6.os.debug.find("*m_SM_BUSYWAIT_REG = #2400(clks at 48Mhz)\n"), std::string::npos);
    // Building this rig binds the platform anew, so all checks on r6 come before it.
    ApiRig r5({0xF111, 5});
    r5.api->SM_InitNandParameters(&p);
    // Below revision 6 the delay is not written; the call still succeeds and only leaves a warning
    // in the debug output.
    EXPECT_EQ(r5.rig.machine.reg(M::kBusyWait), 0u);
    EXPECT_NE(r5.os.debug.find("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #50!!!!!\n"),
              std::string::npos);
}

TEST(PagelistApi, ClearReportsWhatDidNotReset) {
    struct Case {
        void (*inject)(sim::PageListFaults&);
        const char* text;
    };
    const Case cases[] = {
        {[](sim::PageListFaults& f) { f.stuck_phase = true, f.reset_ignored = true; }, "Clear: SM busy fail"},
        {[](sim::PageListFaults& f) { f.control_stuck = 0x40000; }, "Clear: SM reset failed"},
        {[](sim::PageListFaults& f) { f.stuck_reg = M::kCompQ; }, "Clear: Compare result reset failed"},
        {[](sim::PageListFaults& f) { f.stuck_reg = M::kBitErr; }, "Clear: BitError result reset failed"},
    };
    for (const Case& c : cases) {
        ApiRig r(kF111);
        r.init_chip();
        // Injected after init_chip, so the set-up passes and only the later steps meet the fault.
        c.inject(r.rig.machine.faults);
        // Every chip mismatches, which leaves the result and bit error registers non-zero. A
        // register that sticks then keeps its value, and SM_Clear has something to find.
        r.api->SM_DataCompareBuff8(16, false, true);  // chips answer 0xFF, the buffer holds 0
        r.api->SM_VerData_GetResult();
        HostError e = r.raised([&] { r.api->SM_Clear(); });
        EXPECT_EQ(e.code, 32u) << c.text;
        EXPECT_EQ(msg(e), c.text);
    }
    ApiRig r(kF111);
    r.init_chip();
    r.api->SM_Clear();
    EXPECT_EQ(r.rig.machine.reg(M::kCtrl), 0u);  // data-input select dropped too
}

TEST(PagelistApi, ProgramsOnePageOnFourDutsWithTheirOwnRows) {
    ApiRig r(kF111);
    r.init_chip();
    const auto page = pattern(2112, 1);
    const uint64_t before = r.rig.bus.accesses();
    r.api->CopyData2BRAM(page.data(), false, 2112);
    // 2112 bytes go over as 32-bit words: 2112 / 4 = 528 bus accesses.
    EXPECT_EQ(r.rig.bus.accesses() - before, 528u);
    // Rows 0x012345 + d: bytes of DUT d in byte d of each word.
    const uint32_t words[5] = {0, 0, 0x48474645, 0x23232323, 0x01010101};
    r.api->SM_SetNandAddr(words, false);
    r.api->SM_DataWriteBuff8(0x840, false);
    // The first buffer starts at offset 0, so the start word is the byte count alone.
    EXPECT_EQ(r.rig.machine.reg(M::kStart), 0x840u);
    EXPECT_EQ(r.api->SM_ProgData_GetResult(), 0);
    for (int d = 0; d < 4; ++d) {
        const auto& c = r.rig.chips.chip[d];
        char row[8];
        std::snprintf(row, sizeof row, "A%02X", 0x45 + d);
        // Only the first row byte differs between DUTs: A45 on DUT 0 up to A48 on DUT 3. The two
        // column bytes are zero.
        EXPECT_EQ(c.trace, (std::vector<std::string>{"C80", "A00", "A00", row, "A23", "A01", "C10"}));
        EXPECT_EQ(c.written, std::vector<uint16_t>(page.begin(), page.end()));
    }
    EXPECT_TRUE(r.rig.violations.empty());
}

TEST(PagelistApi, SecondBankOnEveryRevision) {
    struct Case {
        pltest::Variant v;
        uint32_t start_word;  // 16 words from the second buffer
        uint32_t bram;        // where the copy landed, from B + 0x10000
        // Only the 0xF112 case expects a value here: 0x2400, the distance between its two page
        // buffers.
        uint32_t sv_page;
    };
    const Case cases[] = {
        {{0xF110, 3}, 0x30000010, 0x1000, 0},
        {{0xF111, 4}, 0x60000010, 0x4000, 0},
        {{0xF112, 2}, 0x30000010, 0x8000 + 0x2400, 0x2400},
    };
    for (const Case& c : cases) {
        ApiRig r(c.v);
        r.init_chip();
        const auto data = pattern(16, 7);
        r.api->CopyData2BRAM(data.data(), true, 16);
        // The last of the 16 bytes must lie in the second buffer, which shows both the place and
        // the full length of the copy.
        EXPECT_EQ(r.rig.chips.bram[c.bram + 15], data[15]);
        const uint32_t set1[5] = {0, 0, 0x11111111, 0, 0};
        r.api->SM_SetNandAddr(set1, true);
        r.api->SM_DataWriteBuff8(16, true);
        EXPECT_EQ(r.rig.machine.reg(M::kStart), c.start_word) << std::hex << c.v.version;
        EXPECT_EQ(r.rig.machine.reg(M::kSvPage), c.sv_page);
        EXPECT_EQ(r.rig.chips.chip[1].written, std::vector<uint16_t>(data.begin(), data.end()));
        // Entry 3 follows the command and two column bytes, so it is the first row byte and proves
        // that the second address set was used.
        EXPECT_EQ(r.rig.chips.chip[1].trace[3], "A11");
        EXPECT_EQ(r.api->SM_ProgData_GetResult(), 0);
    }
}

TEST(PagelistApi, ResultEncoding) {
    struct Case {
        const char* name;
        bool verify;
        void (*inject)(ApiRig&);
        // The low digit holds the DUTs that failed, the high digit those that timed out: DUTs 0
        // and 1 busy give 0x33, plain mismatches on DUTs 0 and 2 give 0x05. 0xFF stands for a
        // machine time-out or a failure with no DUT to blame.
        uint8_t result;
        const char* dbg;
    };
    const Case cases[] = {
        {"two DUTs stay busy", false,
         [](ApiRig& r) { r.rig.chips.chip[0].stuck = r.rig.chips.chip[1].stuck = true; }, 0x33,
         "ProgData_GetResult: DUT timeout, mask 0x3\n"},
        {"machine stuck", false, [](ApiRig& r) { r.rig.machine.faults.stuck_phase = true; }, 0xFF,
         "ProgData_GetResult: SM timeout\n"},
        {"status bits alone", false, [](ApiRig& r) { r.rig.machine.faults.status_bits = 0x4; }, 0xFF,
         "ProgData_GetResult: unexpected failure \n"},
        {"compare failures", true,
         [](ApiRig& r) { r.rig.chips.chip[0].page.assign(16, 0), r.rig.chips.chip[2].page.assign(16, 0); },
         0x05, nullptr},
        {"DUT busy on verify", true,
         [](ApiRig& r) {
             // All four pages mismatch here, yet 0x22 is expected: a time-out is reported in place
             // of the compare result.
             for (auto& c : r.rig.chips.chip) c.page.assign(16, 0);
             r.rig.chips.chip[1].stuck = true;
         },
         0x22, "VerData_GetResult: DUT timeout, mask 0x2\n"},
        {"machine stuck on verify", true, [](ApiRig& r) { r.rig.machine.faults.stuck_phase = true; }, 0xFF,
         "VerData_GetResult: SM timeout\n"},
    };
    for (const Case& c : cases) {
        ApiRig r(kF111);
        r.init_chip();
        // Pages and buffer both hold 0xFF, so a compare passes unless the case changes a chip.
        for (auto& chip : r.rig.chips.chip) chip.page.assign(16, 0xFF);
        std::vector<uint8_t> ff(16, 0xFF);
        r.api->CopyData2BRAM(ff.data(), false, 16);
        c.inject(r);
        uint8_t got;
        if (c.verify) {
            // Starting a compare answers 0 whatever the data; the DUT mask comes from
            // SM_VerData_GetResult.
            EXPECT_EQ(r.api->SM_DataCompareBuff8(16, false, true), 0);
            got = r.api->SM_VerData_GetResult();
        } else {
            r.api->SM_DataWriteBuff8(16, false);
            got = r.api->SM_ProgData_GetResult();
        }
        EXPECT_EQ(got, c.result) << c.name;
        if (c.dbg) {
            EXPECT_NE(r.os.debug.find(c.dbg), std::string::npos) << c.name;
        }
        // A time-out pulses the reset: the machine is idle, the bus still handed over.
        EXPECT_FALSE(r.rig.machine.running() && c.dbg != nullptr) << c.name;
        // A time-out must not take the bus away from the machine.
        EXPECT_EQ(r.rig.machine.reg(M::kCtrl) & M::kDataInput, M::kDataInput) << c.name;
    }
}

TEST(PagelistApi, InvalidCompareResultRaises) {
    ApiRig r(kF111);
    r.init_chip();
    // Four DUTs use bits 0 to 3, so bit 8 can't be a valid result and must raise instead of being
    // encoded.
    r.rig.machine.faults.compare_result = 0x100;
    r.api->SM_DataCompareBuff8(16, false, true);
    HostError e = r.raised([&] { r.api->SM_VerData_GetResult(); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(msg(e), "VerData_GetResult: invalid SM_COMP_Q_REG");
    EXPECT_NE(r.os.debug.find("VerData_GetResult: SM_COMP_Q_REG return 0x100\n"), std::string::npos);
}

TEST(PagelistApi, CompareModesAndInterleavedVerify) {
    ApiRig r(kF111);
    r.init_chip();
    r.api->SM_SetInterleavedVerify(true);
    // Interleaved verify adds bit 0x20 to the 0x315 that init_chip set.
    EXPECT_EQ(r.rig.machine.reg(M::kParam), 0x335u);
    const auto page = pattern(2112, 3);
    r.api->CopyData2BRAM(page.data(), false, 2112);
    for (auto& c : r.rig.chips.chip) c.page.assign(page.begin(), page.end());
    r.rig.chips.chip[2].page[100] ^= 0x81;  // two bit errors read back on DUT 2
    // With interleaved verify on, the program run also reads back and compares, so no separate
    // compare is started before the verify result below.
    r.api->SM_DataWriteBuff8(0x840, false);
    EXPECT_EQ(r.api->SM_ProgData_GetResult(), 0);  // the program result never shows it
    EXPECT_EQ(r.api->SM_VerData_GetResult(), 0x4);
    // The flip 0x81 is two wrong bits, and the count 2 appears in the third hex digit.
    EXPECT_EQ(r.rig.machine.reg(M::kBitErr), 0x200u);
    r.api->SM_SetInterleavedVerify(false);
    EXPECT_EQ(r.rig.machine.reg(M::kParam), 0x315u);
    // Mode false starts the other compare; both answer 0 at once.
    EXPECT_EQ(r.api->SM_DataCompareBuff8(0x840, false, false), 0);
    EXPECT_EQ(r.api->SM_VerData_GetResult(), 0x4);
}

TEST(PagelistApi, CopyRoundsUpWithoutReadingPastTheSource) {
    ApiRig r(kF111);
    auto* src = new uint8_t[2050];  // exact size: a read past it fails under ASan
    for (int i = 0; i < 2050; ++i) src[i] = uint8_t(i);
    const uint64_t before = r.rig.bus.accesses();
    r.api->CopyData2BRAM(src, false, 2050);
    // 2050 bytes are 512 words and two bytes more, rounded up to 513.
    EXPECT_EQ(r.rig.bus.accesses() - before, 513u);
    EXPECT_EQ(r.rig.chips.bram[2048], src[2048]);
    EXPECT_EQ(r.rig.chips.bram[2049], src[2049]);
    // The filler after the last source byte is 0xFF, which programs nothing on a NAND chip.
    EXPECT_EQ(r.rig.chips.bram[2050], 0xFF);
    delete[] src;
}

TEST(PagelistApi, SwitchMasksAndSelectors) {
    ApiRig r(kF111);
    r.init_chip();
    // Set by hand, since this rig doesn't run InitPins; SM_SetSwitchMask must copy it to the
    // register.
    r.api->m_SwitchMask2 = 0xF0;
    r.api->SM_SetSwitchMask(2, 1);
    EXPECT_EQ(r.rig.machine.reg(M::kSwitch1), 0xFFu);
    EXPECT_EQ(r.rig.machine.reg(M::kSwitch2), 0xF0u);
    // The top two bits hold a selector, here 2, and the reset below must bring it back to 0.
    EXPECT_EQ(r.rig.bus.read32(kSvCtrlAddr) & 0xC0000000u, 0x80000000u);
    r.api->SM_ResetSwitchMask();
    EXPECT_EQ(r.rig.machine.reg(M::kSwitch1) | r.rig.machine.reg(M::kSwitch2), 0u);
    EXPECT_EQ(r.rig.machine.reg(M::kCtrl) & M::kDataInput, 0u);
    EXPECT_EQ(r.rig.bus.read32(kSvCtrlAddr) & 0xC0000000u, 0u);
    EXPECT_EQ(msg(r.raised([&] { r.api->SV_DataInputSel(2); })), "assert failed: false");
    // Starts from a non-zero selector, so the zero read after the refused call must come from
    // SV_SetBRAM_Mux itself.
    r.rig.bus.write32(kSvCtrlAddr, 0x40000000);
    EXPECT_EQ(msg(r.raised([&] { r.api->SV_SetBRAM_Mux(1); })), "assert failed: false");
    EXPECT_EQ(r.rig.bus.read32(kSvCtrlAddr) & 0xC0000000u, 0u);  // cleared before the check
}

}  // namespace
