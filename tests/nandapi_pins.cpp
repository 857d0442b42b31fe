// NANDHardwareAPI: pin set-up in legacy and non-legacy mode, PinSet, data
// pins, per-DUT pins, and bus cycles, data and compare against four chips.
#include <cstring>

#include "nandapi_rig.h"

namespace {

using apitest::ApiRig;

// Runs NANDHardwareAPI's pin set-up, pin drive, data bus, bus cycle and compare calls on a
// simulated programmer and checks what reaches its registers, host and chips. A test builds a rig,
// runs Initialize, then wraps calls that may raise in call(), which turns an error into a record
// to inspect. The pin table feeds InitPins one row at a time, each on a fresh rig. ChipsRig adds
// the steps that four chips need before a command: pins, supply, chip enable low and a reset; its
// helpers then build whole NAND sequences out of single cycles.
struct PinCase {
    const char* name;
    uint32_t version;
    bool legacy;
    PIN_NAME_E ce, we, oe, ale, cle;
    // 0 means InitPins must succeed; any other value is the code it must raise.
    uint32_t error;
    const char* message;  // null: no message
    // Read only in rows whose error is 0, so refused rows leave them at their defaults.
    uint32_t ale_mask = 0, cle_mask = 0, sw2 = 0, sw3 = 0, pin_select = 0;
};

// The five numbers after the legacy flag are CE, WE, OE, ALE and CLE. In the accepted rows from
// pin 160 up, a mask is bit (pin - 160): ALE 178 gives bit 18, 0x40000. Switch mask 2 joins the
// bits of the routed pins: WE 186, OE 187, ALE 188 and CLE 189 give bits 26 to 29, while WE 6 and
// OE 5 add nothing there.
const PinCase kPins[] = {
    {"legacy, CE not checked", 0x0010, true, 12, 166, 167, 165, 164, 0, nullptr, 0x20, 0x10, 0xF0, 0, 0},
    {"legacy, WE 6", 0x0010, true, 8, 6, 167, 165, 164, 32, nullptr, 0, 0, 0, 0, 0},
    {"standard, ALE 160", 0x0010, false, 8, 6, 5, 160, 191, 0, nullptr, 0x1, 0x80000000, 0, 0x3, 0},
    {"standard, ALE 192", 0x0010, false, 8, 6, 5, 192, 164, 33, "unsupported setting for ALE pin"},
    {"standard, CLE 8", 0x0010, false, 8, 10, 9, 165, 8, 33, "unsupported setting for CLE pin"},
    {"OE 3", 0x0010, false, 8, 6, 3, 165, 164, 33, "unsupported setting for OE pin"},
    {"WE 7", 0x0010, false, 8, 7, 5, 165, 164, 33, "unsupported setting for WE pin"},
    {"accelerated, routed OE and WE", 0x0500F110, false, 8, 186, 187, 188, 189, 0, nullptr, 0x10000000,
     0x20000000, 0x08000000 | 0x04000000 | 0x10000000 | 0x20000000, 0, 0x00400000 | 0x02000000 | 0x0C000000},
    {"accelerated, ALE 178 CLE 177", 0x0500F110, false, 8, 6, 5, 178, 177, 0, nullptr, 0x40000, 0x20000,
     0x40000 | 0x20000, 0x3, 0},
    {"accelerated, ALE 190", 0x0500F110, false, 8, 6, 5, 190, 177, 0, nullptr, 0x40000000, 0x20000,
     0x40000000 | 0x20000, 0x3, 0x20000000},
    {"accelerated, CLE 164", 0x0500F110, false, 8, 6, 5, 178, 164, 33, "unsupported setting for CLE pin"},
};

TEST(NandApiPins, InitPinsTable) {
    for (const PinCase& k : kPins) {
        SCOPED_TRACE(k.name);
        ApiRig r(k.version);
        // A non-zero start shows which upper bits the set-up replaces: with routed OE and WE,
        // 0xABCD must end as 0xA900.
        r.prog.bus().write32(sim::board_reg_addr(21), 0xABCD0000);
        // All ones, so the later check that CLE and ALE end low can't pass on a register that
        // merely started at zero.
        r.prog.bus().write32(sim::board_reg_addr(4), 0xFFFFFFFF);
        ASSERT_FALSE(r.init(k.legacy).raised);
        // Counted after Initialize, so entries it may have made are not taken for those of
        // InitPins.
        const size_t pins_before = r.host().pins().size();
        const auto rec = r.call([&] { r.api->InitPins(k.ce, k.we, k.oe, k.ale, k.cle); });
        // Stands before the error branch, so the count of one holds for refused pins as well.
        EXPECT_EQ(r.host().pins_init_calls(), 1);
        if (k.error != 0) {
            ASSERT_TRUE(rec.raised);
            EXPECT_EQ(rec.error.code, k.error);
            // A null message is recorded apart from its text: legacy WE 6 raises 32 with no
            // message at all.
            EXPECT_EQ(rec.error.null_message, k.message == nullptr);
            if (k.message) {
                EXPECT_EQ(rec.error.message, k.message);
            }
            continue;
        }
        ASSERT_FALSE(rec.raised) << rec.error.message;
        EXPECT_EQ(r.api->m_AleMask, k.ale_mask);
        EXPECT_EQ(r.api->m_CleMask, k.cle_mask);
        EXPECT_EQ(r.api->m_SwitchMask2, k.sw2);
        EXPECT_EQ(r.api->m_SwitchMask3, k.sw3);
        EXPECT_EQ(r.ctrl().machine().reg(0xA0), k.pin_select);
        EXPECT_EQ(r.ctrl().reg(4) & (k.ale_mask | k.cle_mask), 0u) << "CLE and ALE end low";
        const auto& pins = r.host().pins();
        if (k.legacy) {
            EXPECT_EQ(pins.size(), pins_before) << "no host pin configuration";
            EXPECT_EQ(r.ctrl().reg(26) & 0x110, 0x110u);
            EXPECT_EQ(r.ctrl().reg(8) & 0xFF, 0x3Fu & ~0xC0u);
            EXPECT_EQ(r.ctrl().reg(9) & 0x3, 0u);
            continue;
        }
        ASSERT_EQ(pins.size(), pins_before + 5);
        // InitPins must configure the pins in exactly this order, latch enables before CE, WE and
        // OE.
        const PIN_NAME_E order[5] = {k.ale, k.cle, k.ce, k.we, k.oe};
        // CE, WE and OE are active low on a NAND chip, so they idle high; ALE and CLE are active
        // high and idle low.
        const int levels[5] = {0, 0, 1, 1, 1};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(pins[pins_before + i].pin, order[i]);
            EXPECT_EQ(pins[pins_before + i].level, levels[i]);
        }
        if (k.oe == 187) {
            EXPECT_EQ(r.ctrl().reg(21) >> 16, 0xA900u) << "OE then WE routing bits";
        }
    }
}

TEST(NandApiPins, PinSetDrivesChipEnableInLegacyMode) {
    ApiRig r(0x0010);
    ASSERT_FALSE(r.init(true).raised);
    // 0x5 makes DUTs 0 and 2 active. Clearing their bits in 0xF leaves 0xA, so the enables of DUTs
    // 1 and 3 stay high.
    r.ctrl().set_active_duts(0x5);
    r.prog.bus().write32(sim::board_reg_addr(4), 0xF);
    ASSERT_FALSE(r.call([&] { r.api->PinSet(8, PIN_LOW); }).raised);
    EXPECT_EQ(r.ctrl().reg(4) & 0xF, 0xAu) << "CE low on the active DUTs only";
    r.call([&] { r.api->PinSet(8, PIN_HIGH); });
    EXPECT_EQ(r.ctrl().reg(4) & 0xF, 0xFu);
    // 2 is neither low nor high: the call raises 553 with no message.
    const auto bad = r.call([&] { r.api->PinSet(8, PIN_LEVEL_E(2)); });
    EXPECT_EQ(bad.error.code, 553u);
    EXPECT_TRUE(bad.error.null_message);
    r.call([&] { r.api->PinSet(12, PIN_HIGH); });
    EXPECT_EQ(r.host().write_protect_level(), 1) << "other pins go to the host";
}

// One rig at a time: the module's platform binding and pool are process-wide.
TEST(NandApiPins, SetDataPinsOnlyInLegacyMode) {
    {
        // The inner scope destroys this non-legacy rig before the legacy one below is built.
        ApiRig r(0x0010);
        ASSERT_FALSE(r.init(false).raised);
        const uint64_t before = r.prog.bus().accesses();
        EXPECT_FALSE(r.api->SetDataPins(0xFFFF, true));
        EXPECT_EQ(r.prog.bus().accesses(), before) << "touches nothing";
    }
    ApiRig l(0x0010);
    ASSERT_FALSE(l.init(true).raised);
    ASSERT_FALSE(l.call([&] { l.api->InitPins(8, 166, 167, 165, 164); }).raised);
    EXPECT_TRUE(l.api->SetDataPins(0x1234, true));
    EXPECT_EQ(l.ctrl().bus_hold(), 0x1234);
    EXPECT_EQ(l.ctrl().reg(4) & 0x40, 0x40u) << "control bit 0x40 stays set";
    EXPECT_EQ(l.ctrl().reg(8) & 0x40, 0u);
}

TEST(NandApiPins, PerDutPins) {
    {
    ApiRig r(0x0500F110);
    ASSERT_FALSE(r.init().raised);
    r.prog.bus().write16(sim::board_reg_addr(5), 0x4 | 0x10 | 0x8000);
    ASSERT_FALSE(r.call([&] { r.api->ExtPinEnable(true); }).raised);
    // ExtPinEnable sets whole groups of four bits, one bit per DUT, in register 0xA8.
    EXPECT_EQ(r.ctrl().machine().reg(0xA8), 0xF0000u | 0xF0u | 0xF00000u);
    EXPECT_EQ(r.ctrl().reg(5) & 0x4000, 0x4000u);
    // Pin 227 owns bits 8 to 11, so DUT mask 0x5 shows up as 0x500.
    r.call([&] { r.api->ExtPinSet(227, PIN_HIGH, 0x5); });
    EXPECT_EQ(r.ctrl().machine().reg(0xA8) & 0xF00, 0x500u);
    // Pin 226 owns bits 4 to 7, all high after the enable. Taking DUTs 0 and 1 low clears 0x30 and
    // leaves 0xC0.
    r.call([&] { r.api->ExtPinSet(226, PIN_LOW, 0x3); });
    EXPECT_EQ(r.ctrl().machine().reg(0xA8) & 0xF0, 0xC0u);
    // An unknown pin and, below, an unknown level both raise 39.
    EXPECT_EQ(r.call([&] { r.api->ExtPinSet(99, PIN_HIGH, 1); }).error.code, 39u);
    EXPECT_EQ(r.call([&] { r.api->ExtPinSet(8, PIN_LEVEL_E(3), 1); }).error.code, 39u);
    r.call([&] { r.api->ExtPinEnable(false); });
    EXPECT_EQ(r.ctrl().reg(5) & 0x4000, 0u);
    }

    ApiRig old(0x0400F110);
    ASSERT_FALSE(old.init().raised);
    // This controller version refuses the call even when it asks to disable.
    const auto rec = old.call([&] { old.api->ExtPinEnable(false); });
    EXPECT_EQ(rec.error.code, 32u);
    EXPECT_EQ(rec.error.message, "assert failed: IsDUTSpecificCESupported()==true");
}

// --- bus cycles against the four chips ----------------------------------------

// The engine's sequences, in legacy mode on an accelerated controller.
struct ChipsRig : ApiRig {
    ChipsRig() : ApiRig(0x0500F110) {
        // ASSERT macros return from the function and can't be used in a constructor, hence EXPECT.
        EXPECT_FALSE(init(true).raised);
        EXPECT_FALSE(call([&] { api->InitPins(8, 166, 167, 165, 164); }).raised);
        host().Supply1Set(33, 1);
        host().PinSet(12, 1, 0, 0);
        // Chip enable stays low from here on; no helper below raises it again.
        call([&] { api->PinSet(8, PIN_LOW); });
        reset();
    }
    void cmd(uint8_t c) {
        // CLE is high only around this one write, so the chips latch the byte as a command and
        // later bytes as address or data.
        api->SetCLE(true);
        api->m_DataPort.write(c);
        api->SetCLE(false);
    }
    // Ready polls of every active DUT; answers the DUTs still busy.
    uint16_t wait(int polls = 750) {
        // The compare port expects 0x40, the ready bit of the NAND status, and the mask excludes
        // the other bits. Each data port read then answers one bit per DUT that differs, so 0
        // means all are ready.
        api->m_ComparePort.write(0x40);
        plat::Reg16(sim::kCompareMaskPort).write(uint16_t(~0x40));
        cmd(0x70);
        uint16_t m = 0;
        for (int i = 0; i < polls; ++i)
            if ((m = api->m_DataPort.read()) == 0) break;
        // Without this, later compares would still look at bit 6 only.
        plat::Reg16(sim::kCompareMaskPort).write(0);
        return m;
    }
    void reset() {
        cmd(0xFF);
        EXPECT_EQ(wait(), 0);
    }
    // Five address cycles, row of DUT d = rows[d].
    void address(const uint32_t (&rows)[4]) {
        // Two column cycles of zero start at byte 0 of the page. Three row cycles follow, low byte
        // first: row 0x1FFFF goes out as FF, FF, 01.
        api->AddrWriteSet(0, 0, 0, 0);
        api->AddrWriteSet(0, 0, 0, 0);
        for (int k = 0; k < 3; ++k)
            api->AddrWriteSet(uint16_t(rows[0] >> 8 * k & 0xFF), uint16_t(rows[1] >> 8 * k & 0xFF),
                              uint16_t(rows[2] >> 8 * k & 0xFF), uint16_t(rows[3] >> 8 * k & 0xFF));
    }
    void read(const uint32_t (&rows)[4]) {
        cmd(0x00);
        address(rows);
        cmd(0x30);
        EXPECT_EQ(wait(), 0);
        // wait() left the chips sending status; command 0x00 switches them back to page data.
        cmd(0x00);
    }
};

TEST(NandApiBus, ResetIdProgramReadAndEraseOnFourChips) {
    ChipsRig r;
    // DUT 1 gets a chip with a wrong maker byte, so the ID check has one socket to single out.
    r.ctrl().install_chip(1, {}, sim::FaultPlan{}.wrong_id(0, 0x98));
    // Cycles the supply after the chip swap; a NAND chip needs a reset after power-up before other
    // commands.
    r.host().Supply1Set(0, 1);
    r.host().Supply1Set(33, 1);
    r.reset();

    r.cmd(0x90);
    r.api->AddrWriteSet(0, 0, 0, 0);
    const uint8_t id[2] = {0x2C, 0xDA};
    EXPECT_EQ(r.api->DataCompareBuff8(id, 1), 0x2) << "maker byte of DUT 1";
    // The ID output moves on with each byte read, so this compares the second byte, which matches
    // everywhere.
    EXPECT_EQ(r.api->DataCompareBuff8(id + 1, 1), 0x0);

    std::vector<uint8_t> page(2112);
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 13 + 1);
    // A row is block * 64 + page. Each DUT gets its own block and page; DUT 3 takes the last page
    // of block 2047, row 0x1FFFF, which also needs the third row byte.
    const uint32_t rows[4] = {64 * 10, 64 * 11 + 1, 64 * 12 + 2, 64 * 2047 + 63};
    r.cmd(0x80);
    r.address(rows);
    r.api->DataWriteBuff8(page.data(), uint32_t(page.size()));
    r.cmd(0x10);
    EXPECT_EQ(r.wait(), 0);
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(std::memcmp(r.ctrl().chip(d)->store().page(rows[d] / 64, rows[d] % 64), page.data(), page.size()), 0);

    r.read(rows);
    EXPECT_EQ(r.api->DataCompareBuff8(page.data(), uint32_t(page.size())), 0);
    // An unaligned buffer compares byte by byte with the same answer.
    std::vector<uint8_t> shifted(page.size() + 1);
    std::memcpy(shifted.data() + 1, page.data(), page.size());
    // One flipped bit in the expected data differs from every chip, hence 0xF.
    shifted[1 + 7] ^= 1;
    r.read(rows);
    EXPECT_EQ(r.api->DataCompareBuff8(shifted.data() + 1, uint32_t(page.size())), 0xF);
    // Length 0 compares nothing and answers 0.
    EXPECT_EQ(r.api->DataCompareBuff8(page.data(), 0), 0);

    r.cmd(0x60);
    // Erase takes the three row cycles only, without column cycles, so address() can't be used
    // here.
    for (int k = 0; k < 3; ++k)
        r.api->AddrWriteSet(uint16_t(rows[0] >> 8 * k & 0xFF), uint16_t(rows[1] >> 8 * k & 0xFF),
                            uint16_t(rows[2] >> 8 * k & 0xFF), uint16_t(rows[3] >> 8 * k & 0xFF));
    r.cmd(0xD0);
    EXPECT_EQ(r.wait(), 0);
    r.read(rows);
    std::vector<uint8_t> erased(2112, 0xFF);
    EXPECT_EQ(r.api->DataCompareBuff8(erased.data(), uint32_t(erased.size())), 0);

    // Reading through the single-socket port and the DUT read registers.
    r.read(rows);
    r.prog.bus().write16(sim::board_reg_addr(6), uint16_t(0xF000 | 2 << 8));
    // The pages were just erased, so 0xFF is right whichever of the four sockets answers.
    EXPECT_EQ(r.api->m_SingleSktPort.read() & 0xFF, 0xFF);
    EXPECT_TRUE(r.api->SetDataPins(0xFFFF, false));
    EXPECT_EQ(r.api->m_DutReadReg[3].read(), 0xFF);
}

TEST(NandApiBus, CompareWithBitErrorAllowance) {
    struct {
        // Bit errors a DUT may have in the whole compare before it counts as failed.
        int allowance;
        int dut;
        std::vector<std::pair<uint32_t, uint8_t>> flips;  // byte, XOR
        uint16_t mask;
        // Error count in the top byte, offset of the byte that broke the allowance below it. With
        // allowance 3, flips 0x03 at byte 0 and 0x81 at byte 9 make 2 + 2 = 4, so the record is
        // 0x04000009 and byte 12 is no longer counted.
        uint32_t record;
    } cases[] = {
        {0, 2, {{5, 0x10}}, 0x4, 0x01000005},
        {3, 0, {{0, 0x03}, {9, 0x81}, {12, 0xFF}}, 0x1, 0x04000009},
        {3, 1, {{0, 0x03}, {9, 0x01}}, 0x0, 0xDEADBEEF},  // 3 bits: within the allowance
    };
    for (const auto& k : cases) {
        ChipsRig r;
        std::vector<uint8_t> page(64);
        for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(0xA0 + i);
        // Block 1, page 0 is row 64, the row that the reads below address.
        for (int d = 0; d < 4; ++d) std::memcpy(r.ctrl().chip(d)->store().page_w(1, 0), page.data(), page.size());
        for (const auto& [byte, x] : k.flips) r.ctrl().chip(k.dut)->store().page_w(1, 0)[byte] ^= x;
        r.read({64, 64, 64, 64});
        // The marker shows that a DUT within its allowance leaves its record untouched.
        uint32_t records[4] = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
        EXPECT_EQ(r.api->DataCompareBuff8(page.data(), uint32_t(page.size()), k.allowance, records), k.mask);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(records[d], d == k.dut ? k.record : 0xDEADBEEF) << d;
        // The first compare used up the page output, so the page is read again; a null record
        // pointer must give the same mask.
        r.read({64, 64, 64, 64});
        EXPECT_EQ(r.api->DataCompareBuff8(page.data(), uint32_t(page.size()), k.allowance, nullptr), k.mask);
    }
}

TEST(NandApiBus, SixteenBitCompareCountsSixteenBits) {
    ChipsRig r;
    // An 8-bit chip answers 0x00nn: a 16-bit expected word 0x01nn differs in bit 8.
    r.ctrl().chip(0)->store().page_w(1, 0)[0] = 0x34;
    for (int d = 1; d < 4; ++d) r.ctrl().chip(d)->store().page_w(1, 0)[0] = 0x34;
    r.read({64, 64, 64, 64});
    const unsigned short words[1] = {0x0134};
    uint32_t records[4] = {};
    EXPECT_EQ(r.api->DataCompareBuff16(words, 1, 0, records), 0xF);
    // One differing bit at offset 0: the count 1 sits in the top byte.
    EXPECT_EQ(records[0], 0x01000000u);
}

}  // namespace
