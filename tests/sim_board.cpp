// The simulated board: processor memory-controller presets and the numbered
// board registers, all reached through the bus as the module reaches them.
#include <gtest/gtest.h>

#include "programmer.h"

namespace {

// Drives the simulated programmer through its bus and compares the results with the state of the
// simulation behind it. The preset tests search the memory controller for the FPGA's chip select
// on each board type, while the others access numbered registers at addresses obtained from the
// host. Wrong accesses do not stop a test: they are added to a violation list, whose length is
// checked at the end to show both that the deliberate ones were noticed and that the rest were
// accepted.
struct Preset {
    sim::BoardType type;
    int fpga_cs;  // -1: none
    uint32_t ws;
};

class BoardPresets : public ::testing::TestWithParam<Preset> {};

TEST_P(BoardPresets, FpgaChipSelectIsFoundThroughSpr638) {
    sim::Programmer prog(GetParam().type);
    plat::Cpu& cpu = prog.cpu();
    plat::Bus& bus = prog.bus();
    uint32_t base = cpu.spr_read(638) & 0xFFFF0000u;
    int found = -1;
    for (int cs : {3, 0}) {
        // Each chip select has two registers, 8 bytes from the next pair: for 3 they are at 0x118
        // and 0x11C. Only the top 12 bits of the first are compared, as its low bits are not part
        // of the address match.
        if ((bus.read32(base + 0x100 + 8 * cs) & 0xFFF00000u) == 0xFA400000u) {
            found = cs;
            break;
        }
    }
    EXPECT_EQ(found, GetParam().fpga_cs);
    if (found >= 0) {
        uint32_t orr = bus.read32(base + 0x104 + 8 * found);
        EXPECT_EQ((orr >> 4) & 0xF, GetParam().ws);
        // Clears the four bits just compared, then asks the controller object itself, which shows
        // that the bus write reached it.
        bus.write32(base + 0x104 + 8 * found, orr & ~0xF0u);
        EXPECT_EQ(prog.memory_controller().orr(found), orr & ~0xF0u);
    }
    bus.read16(base + 0x100);  // the memory controller has 32-bit registers only
    // Exactly one entry also proves that the search and the write above raised none.
    EXPECT_EQ(prog.violations().list().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sim, BoardPresets,
                         ::testing::Values(Preset{sim::BoardType::Type1, 3, 3},
                                           Preset{sim::BoardType::Type2, 0, 5},
                                           Preset{sim::BoardType::Unknown, -1, 0}),
                         [](const auto& info) {
                             // The chip select differs in every preset, so it is enough to give
                             // each a distinct test name.
                             return std::string(info.param.fpga_cs == 3   ? "Type1"
                                                : info.param.fpga_cs == 0 ? "Type2"
                                                                          : "Unknown");
                         });

TEST(SimBoard, NumberedRegistersAreBigEndianAndMapped) {
    sim::Programmer prog;
    plat::Bus& bus = prog.bus();
    sim::SimHost& host = prog.host();
    plat::BusAddr r21 = host.RegisterAddrGet(21);
    bus.write32(r21, 0x12345678);
    EXPECT_EQ(bus.read16(r21), 0x1234);  // upper half, as on the target
    EXPECT_EQ(bus.read16(r21 + 2), 0x5678);
    bus.write16(r21, 0xABCD);
    // A 16-bit write replaces the upper half and must leave 0x5678 below it untouched.
    EXPECT_EQ(bus.read32(r21), 0xABCD5678u);

    plat::BusAddr r6 = host.RegisterAddrGet(6);
    EXPECT_EQ(bus.read16(r6) >> 12, 0xF);
    host.SocketFail(AlgorithmTypes::ERASE, 0x1, 0, 0);  // socket 4
    // Mask bit 0 appears as bit 12 of the register, so failing that socket turns 0xF into 0xE.
    EXPECT_EQ(bus.read16(r6) >> 12, 0xE);
    // The scope register: register 6's address with its low half 0x000C.
    bus.write16((r6 & 0xFFFF0000u) | 0x000C, 0x80);
    EXPECT_EQ(prog.scope_reg().value, 0x80);
    EXPECT_EQ(bus.read32(host.RegisterAddrGet(12)) & 0xFFFF, 0xF110u);
    EXPECT_EQ(host.RegisterAddrGet(4) & 0xFFFF0000u, sim::kFpgaBase);
    // Must come before the deliberate errors, so that the count of 3 below belongs to them alone.
    EXPECT_TRUE(prog.violations().empty());

    bus.read32(r6);              // register 6 is 16-bit
    bus.read16(0x10000000);      // nothing there
    // Asking for this address is itself recorded, without any bus access.
    host.RegisterAddrGet(40);
    EXPECT_EQ(prog.violations().list().size(), 3u);
}

TEST(SimBoard, HookedRegisterSeesWritesAndAnswersReads) {
    sim::Programmer prog;
    std::vector<uint32_t> written;
    // The read hook's answer replaces the stored value, so reading after writing 0x1234 gives
    // 0x00A5. The write hook keeps its second argument, the value after the write.
    prog.regs().hook(13, [](uint32_t) { return 0x00A5u; },
                     [&](uint32_t, uint32_t after) { written.push_back(after); });
    plat::BusAddr a = prog.host().RegisterAddrGet(13);
    prog.bus().write16(a, 0x1234);
    EXPECT_EQ(prog.bus().read16(a), 0x00A5);
    // Checked after the read, so it also shows that reading does not call the write hook.
    EXPECT_EQ(written, (std::vector<uint32_t>{0x1234}));
}

}  // namespace
