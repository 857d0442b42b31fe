// NANDHardwareAPI: creation, identification by version and revision, the
// register map, the register and block-RAM self-tests, hardware defaults.
#include "nandapi_rig.h"

namespace {

using apitest::ApiRig;

// The low 16 bits of reg are the version and the top byte is the revision. For accepted rows a
// null message means that no identifying line is expected. The three flags are compared on
// accepted rows only, since a refused one leaves the loop body early.
struct VersionCase {
    uint32_t reg;
    uint32_t error;        // 0: accepted
    const char* message;   // error text, or the identifying event-log line
    bool accelerated;
    bool dut_ce;
    bool sv;
};

// Neighbouring rows bracket the limits: version 7 is refused and 8 accepted, 0xF111 is refused at
// revision 2 and accepted at 3, 0xF112 is refused at 1 and accepted at 2. A wrong version raises
// 553, an obsolete revision 32.
const VersionCase kVersions[] = {
    {0x00000007, 553, "wrong FPGA version", false, false, false},
    {0x00000008, 0, "Using standard FPGA (0x8)\n", false, false, false},
    {0x00001000, 0, nullptr, false, false, false},
    {0x0000F019, 0, "Using Nandx16 TSOP FPGA (0xF019)\n", false, false, false},
    {0x0300F111, 0, "Using Nand accelerated FPGA (0xF111; revision 3)\n", true, false, false},
    {0x0200F111, 32, "obsolete FPGA revision 0x2", true, false, false},
    {0x0500F110, 0, "Using Nand accelerated FPGA (0xF110; revision 5)\n", true, true, false},
    {0x0200F112, 0, "Using Nand-SV FPGA (0xF112; revision 2)\n", true, false, true},
    {0x0100F112, 32, "obsolete FPGA revision 0x1", true, false, true},
};

TEST(NandApiIdentify, VersionTable) {
    for (const VersionCase& k : kVersions) {
        ApiRig r(k.reg);
        const auto rec = r.init();
        SCOPED_TRACE(testing::Message() << std::hex << k.reg);
        char line[64];
        // For 0x0300F111 this gives "FPGA version (0xF111; revision 3)". The line is expected
        // before the error check because it must be logged for refused controllers too.
        std::snprintf(line, sizeof line, "FPGA version (0x%X; revision %d)\n", k.reg & 0xFFFF, int(k.reg >> 24));
        EXPECT_TRUE(r.logged(line));
        if (k.error != 0) {
            ASSERT_TRUE(rec.raised);
            EXPECT_EQ(rec.error.code, k.error);
            EXPECT_EQ(rec.error.message, k.message);
            EXPECT_EQ(rec.error.file, "..\\NANDAPI");
            continue;
        }
        ASSERT_FALSE(rec.raised) << rec.error.message;
        EXPECT_EQ(rec.answer, 0);
        if (k.message) EXPECT_TRUE(r.logged(k.message));
        else EXPECT_EQ(r.host().event_log().size(), 1u) << "nothing but the version line";
        EXPECT_EQ(r.api->SpeedUpInstalled(), k.accelerated);
        EXPECT_EQ(r.api->IsDUTSpecificCESupported(), k.dut_ce);
        EXPECT_EQ(r.api->IsSVSupported(), k.sv);
        // Each self-test leaves its name in the debug text, which is how the test sees that it
        // ran.
        const bool tested = r.debug().find("FPGARegisterTest\n") != std::string::npos &&
                            r.debug().find("FPGATest_BRAM\n") != std::string::npos;
        EXPECT_EQ(tested, k.accelerated) << "self-tests run on accelerated controllers only";
    }
}

TEST(NandApiIdentify, TooOldVersionIsExplainedFirst) {
    ApiRig r(0x00000007);
    // The raised error comes back in the returned record, which is ignored here, so the log can
    // still be read afterwards.
    r.init();
    EXPECT_TRUE(r.logged("I expect to see a standard FPGA version 8 or higher, but this is version 0x7\n"));
}

TEST(NandApiIdentify, NullHostAnswersOne) {
    ApiRig r(0x0010);
    // A null host is answered with 1 before anything is logged.
    EXPECT_EQ(r.call([&] { return r.api->Initialize(nullptr, true); }).answer, 1);
    EXPECT_TRUE(r.host().event_log().empty());
}

TEST(NandApiIdentify, RegisterMapFromTheControlRegistersPage) {
    ApiRig r(0x0200F112);
    ASSERT_FALSE(r.init().raised);
    const plat::BusAddr b = sim::kFpgaBase;
    EXPECT_EQ(r.api->m_DataPort.addr(), sim::kGangSktPort);
    EXPECT_EQ(r.api->m_SingleSktPort.addr(), sim::kSingleSktPort);
    EXPECT_EQ(r.api->m_ComparePort.addr(), sim::kComparePort);
    EXPECT_EQ(r.api->m_DutReadReg[3].addr(), sim::board_reg_addr(16));
    EXPECT_EQ(r.api->m_SM_CTRL_REG.addr(), b + 0x80);
    EXPECT_EQ(r.api->m_SM_BUSYWAIT_REG.addr(), b + 0xAC);
    EXPECT_EQ(r.api->m_SV_BRAM_ADDR_REG.addr(), b + 0x250);
    EXPECT_EQ(r.api->m_AddrListBuf, b + 0x12000);
    EXPECT_EQ(r.api->m_PageBuf1, b + 0x18000);
    // The distance between the buffers is 0x2400 bytes, or 2304 words.
    EXPECT_EQ(r.api->m_PageBuf2, b + 0x1A400) << "half the SV page RAM behind buffer 1";
    // On this controller the revision from the top byte goes to m_SVRevision, and m_FPGARevision
    // stays 0.
    EXPECT_EQ(r.api->m_FPGARevision, 0);
    EXPECT_EQ(r.api->m_SVRevision, 2);
}

TEST(NandApiIdentify, CreateObjTakesThisBuildsSizeFromThePool) {
    ApiRig r(0x0010);
    // The next block from the pool shows how much room the object was given. If less than its size
    // had been reserved, this block would overlap the object.
    void* next = LM_Phapi::AlignedBufGet(4);
    EXPECT_GE(static_cast<char*>(next) - reinterpret_cast<char*>(r.api), long(sizeof(NANDHardwareAPI)));
    LM_Phapi::AlignedBufFree(next);
    // These are the values before Initialize has run.
    EXPECT_EQ(r.api->m_BusWidth, 8);
    EXPECT_FALSE(r.api->SpeedUpInstalled());
}

// --- self-tests ----------------------------------------------------------------

TEST(NandApiSelfTest, RegisterMismatchCodes) {
    // Each fault is an address and a mask of bits to flip when it is read back. With two faults a
    // single code is reported: the compare port and register 7 together give 6.
    struct {
        std::vector<std::pair<plat::BusAddr, uint32_t>> faults;
        int code;  // 0: passes
    } cases[] = {
        {{{sim::board_reg_addr(2), 0x0001}}, 4},
        {{{sim::kComparePort, 0x8000}, {sim::board_reg_addr(7), 0x0100}}, 6},  // the last in test order
        {{{sim::board_reg_addr(9), 0x0100}}, 0},                               // only its low byte counts
        {{{sim::board_reg_addr(9), 0x0001}}, 7},
    };
    for (const auto& k : cases) {
        ApiRig r(0x0500F110);
        for (const auto& [a, x] : k.faults) r.ctrl().inject_readback(a, x);
        // Register 1 gets a known value before the test overwrites it. The check at the end of the
        // loop applies to passing and failing cases alike, so the restore must also happen before
        // the error is raised.
        r.prog.bus().write16(sim::board_reg_addr(1), 0x4321);
        const auto rec = r.init();
        if (k.code == 0) {
            EXPECT_FALSE(rec.raised) << rec.error.message;
        } else {
            ASSERT_TRUE(rec.raised);
            EXPECT_EQ(rec.error.code, 32u);
            EXPECT_EQ(rec.error.message, "FPGARegisterTest failed - code " + std::to_string(k.code) + "\n");
            // A failed register test ends the initialisation before the block RAM is tried.
            EXPECT_EQ(r.debug().find("FPGATest_BRAM"), std::string::npos);
        }
        EXPECT_EQ(r.ctrl().reg(1), 0x4321u) << "saved values are restored";
    }
}

TEST(NandApiSelfTest, BlockRamMismatchCodes) {
    const plat::BusAddr b = sim::kFpgaBase;
    // A stuck top bit passes the address test (i x s stays below 2^23) and
    // fails the copy test's patterns.
    constexpr uint32_t kTop = 0x80000000;
    // xor_mask flips bits in whatever is read back, while stuck_low holds bits at 0 and so shows
    // only after a value with those bits set was written. On 0xF110 and 0xF111 the copy test
    // reports 50, 51 and 52 for the areas at 0x10000, 0x12000 and 0x14000. On 0xF112 it reports 3,
    // even for word 4090, which lies beyond the start of buffer 2.
    struct {
        uint32_t version;
        plat::BusAddr word;
        uint32_t xor_mask, stuck_low;
        int code;
    } cases[] = {
        {0x0500F110, b + 0x10000 + 4 * 5, 0x00010000, 0, 1},
        {0x0500F110, b + 0x14000 + 4 * 2047, 0x00010000, 0, 2},
        {0x0300F111, b + 0x12000 + 4 * 15, 0x00010000, 0, 51},  // the address list is only in the copy test
        {0x0200F112, b + 0x1A400 + 4 * 7, 0x00010000, 0, 2},     // buffer 2 is the second half of the ring
        {0x0500F110, b + 0x10000 + 4 * 10, 0, kTop, 50},  // word 10: pattern 0xFFFFFFFF
        {0x0500F110, b + 0x14000 + 4 * 10, 0, kTop, 52},
        {0x0300F111, b + 0x10000 + 4 * 2047, 0, kTop, 50},
        {0x0200F112, b + 0x18000 + 4 * 4090, 0, kTop, 3},
    };
    for (const auto& k : cases) {
        ApiRig r(k.version);
        r.ctrl().inject_readback(k.word, k.xor_mask, k.stuck_low);
        const auto rec = r.init();
        ASSERT_TRUE(rec.raised) << std::hex << k.word;
        EXPECT_EQ(rec.error.code, 32u);
        EXPECT_EQ(rec.error.message, "Reset to solve: BRAM failed - code " + std::to_string(k.code));
        // The error path must free the host buffer and clear the page buffer too, as every case
        // here fails.
        EXPECT_EQ(r.host().live_blocks(), 0u) << "the test buffer is returned";
        EXPECT_EQ(r.ctrl().bram()[0], 0) << "page buffer 1 cleared";
    }
}

TEST(NandApiSelfTest, RefusedTestBufferRaises553) {
    ApiRig r(0x0500F110);
    r.host().fail_alloc_at(1);
    const auto rec = r.init();
    ASSERT_TRUE(rec.raised);
    // A refused allocation has its own code, 553, unlike the 32 of a test that ran and found a
    // mismatch.
    EXPECT_EQ(rec.error.code, 553u);
    EXPECT_NE(rec.error.message.find("FPGATest_BRAM"), std::string::npos) << rec.error.message;
}

TEST(NandApiSelfTest, SecondInitializeRunsThemAgain) {
    ApiRig r(0x0500F110);
    // The first value each run writes to DUT write register 0 is the
    // pattern table's entry 1: the second run starts 1000 steps on.
    std::vector<uint32_t> firsts;
    bool armed = false;
    // The hook fires on every write to register 0. The armed flag, set just before each init, lets
    // it record the first one and then ignore the rest.
    r.prog.regs().hook(0, nullptr, [&](uint32_t, uint32_t after) {
        if (armed) firsts.push_back(after);
        armed = false;
    });
    armed = true;
    ASSERT_FALSE(r.init().raised);
    armed = true;
    ASSERT_FALSE(r.init().raised);
    ASSERT_EQ(firsts.size(), 2u);
    // The register is 16 bits wide, so the expected value wraps: 0xFF00 + 1000 becomes 0x02E8.
    EXPECT_EQ(firsts[1], (firsts[0] + 1000) & 0xFFFF) << "the table keeps its changes";
    size_t runs = 0;
    // The search restarts one character past the last hit, because the debug text of both runs
    // accumulates in one string.
    for (size_t at = r.debug().find("FPGATest_BRAM\n"); at != std::string::npos;
         at = r.debug().find("FPGATest_BRAM\n", at + 1))
        ++runs;
    EXPECT_EQ(runs, 2u);
}

TEST(NandApiDefaults, DeleteObjRestoresTheHardwareDefaults) {
    ApiRig r(0x0500F110);
    ASSERT_FALSE(r.init(true).raised);
    ASSERT_FALSE(r.call([&] { r.api->InitPins(8, 166, 167, 165, 164); }).raised);
    // Both bits are seen set before the object is deleted, so finding them clear later proves that
    // DeleteObj did it. The 0xFF written to 0x90 serves the same purpose.
    EXPECT_EQ(r.ctrl().reg(26) & 0x110, 0x110u);
    r.prog.bus().write32(sim::kFpgaBase + 0x90, 0xFF);
    ASSERT_FALSE(r.call([&] { NANDHardwareAPI::DeleteObj(r.api); }).raised);
    // The object is gone after DeleteObj, so the rig must not keep the old pointer.
    r.api = nullptr;
    EXPECT_EQ(r.ctrl().reg(26) & 0x110, 0u) << "legacy mode and legacy pin routing off";
    EXPECT_EQ(r.host().bus_timings().back(), 0u);
    EXPECT_EQ(r.ctrl().machine().reg(0x90), 0u) << "switch masks reset";
}

}  // namespace
