// One-time-programmable sectors with a test chip definition that lists two
// (sectors 2047 and 2048, one page each, in the OTP area of the simulated
// chips; the chip definition stops at device block 2046 so the host's 2049
// sectors cover them) on four chips.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MTI_29F2G08AAAWG_TSOP48_Logger.h"
#include "stdnand_otp.h"
#include "sv_rig.h"

namespace {

using Op = AlgorithmTypes::DEV_OP_E;
constexpr uint32_t kBlocks = kChipBlocks - 1;
constexpr uint32_t kOtpSector = kBlocks;  // first OTP sector; the second follows
constexpr uint32_t kItemBytes = sim::kPageBytes;

// The test chip: the real one with two more sectors, each an OTP page.
struct OtpChip {
    DEVPARMS parms = g_MT29F2G08_DevParms;
    StdNandParamsPins params = g_MT29F2G08_Params;
    std::vector<DEVSECTORS> sectors;
    NandOtpItem items[2] = {{kOtpSector, 0, 2, 0}, {kOtpSector + 1, 0, 3, 0}};
    NAND_OTP_Info otp{};

    OtpChip() {
        sectors.assign(MT29F2G08_DevSectors(), MT29F2G08_DevSectors() + kBlocks);
        for (uint32_t i = 0; i < 2; ++i) {
            const uint32_t first = kBlocks * kChipSectorBytes + i * kItemBytes;
            sectors.push_back({first, first + kItemBytes - 1});
        }
        parms.NumSectors = kBlocks + 2;
        params.DevBlocks = params.ImageBlocks = kBlocks;
        otp.OtpSectorCount = 2;
        otp.EnterCmdLen = 2;
        otp.EnterCmds[0] = 0x29;
        otp.EnterCmds[1] = 0x17;
        otp.Flags = NAND_OTP_Info::kReadConfirm | NAND_OTP_Info::kProgConfirm;
        otp.ReadConfirmCmd = 0x30;
        otp.ProgConfirmCmd = 0x10;
        otp.Items = items;
    }
};

struct OtpRig : svtest::Rig {
    OtpChip chip_def;
    std::vector<uint8_t> buf;  // the OTP window's bytes
    ImagePageInfo win{};

    OtpRig() : svtest::Rig(svtest::Variant::PageList) {
        sim::ChipConfig c;
        c.otp = {true, {0x29, 0x17}, 0x30, 0x10};
        for (int d = 0; d < 4; ++d) ctrl().install_chip(d, c);
        eng = StdNand::CreateObj(&chip_def.parms, g_MT29F2G08_DevPins, chip_def.sectors.data(), &chip_def.params,
                                 &chip_def.otp, 0, 0, 0, 0, 0, false);
        EXPECT_NE(eng, nullptr);
        eng->ProgApiPtrSet(&host());
        buf.resize(2 * kItemBytes);
        for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i * 7 + 3);
        win.beg_data_p = buf.data();
        win.end_data_p = buf.data() + buf.size() - 1;
        win.beg_addr = chip_def.sectors[kOtpSector].FirstAddr;
        win.start_sector = kOtpSector;
        win.num_sectors = 2;
        win.stream_pos_hi = win.stream_pos_lo = ~0u;
    }
    // The host's program list: the image blocks and these OTP sectors.
    void list(std::vector<uint32_t> otp) {
        std::vector<uint32_t> v = {0, 1, 2, 3, 4, 5};
        v.insert(v.end(), otp.begin(), otp.end());
        host().set_block_usage(1, v);
    }
    sim::CallRecord run(const char* name, Op op) {
        return host().call(name, op, [&]() -> int {
            switch (op) {
                case Op::PROGRAM: return eng->Program(win);
                case Op::VERIFY: return eng->Verify(win);
                case Op::READ: return eng->Read(win);
                default: return eng->BlankCheck();
            }
        });
    }
    // OTP page `page` of block 0 on DUT d, or empty when never programmed.
    std::vector<uint8_t> otp_page(int d, uint32_t page) {
        const auto* p = chip(d).otp_page(page);
        return p ? *p : std::vector<uint8_t>{};
    }
};

TEST(OtpSector, ProgramVerifyReadOnlyTheListedItemsInTheWindow) {
    OtpRig rig;
    rig.start();
    rig.list({kOtpSector});  // the second item is not in the program list
    auto r = rig.run("BlankCheck", Op::BLANKCHECK);
    ASSERT_FALSE(r.raised) << r.error.message;
    EXPECT_EQ(r.answer, 0);
    EXPECT_TRUE(enginetest::contains(rig.debug(), "StdNand::BlankCheck()  BlankCheck OTP pages finished\n"));

    r = rig.run("Program", Op::PROGRAM);
    ASSERT_FALSE(r.raised) << r.error.message;
    EXPECT_EQ(r.answer, 0);
    const std::vector<uint8_t> item0(rig.buf.begin(), rig.buf.begin() + kItemBytes);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(rig.otp_page(d, 2), item0) << "DUT " << d;
        EXPECT_TRUE(rig.otp_page(d, 3).empty());
        EXPECT_FALSE(rig.chip(d).otp_mode());  // left by the closing reset
    }
    EXPECT_TRUE(enginetest::contains(rig.debug(), "StdNand::ProgramOTP() sector #0\n"));
    EXPECT_FALSE(enginetest::contains(rig.debug(), "StdNand::ProgramOTP() sector #1\n"));

    r = rig.run("Verify", Op::VERIFY);
    ASSERT_FALSE(r.raised) << r.error.message;
    EXPECT_EQ(r.answer, 0);

    std::fill(rig.buf.begin(), rig.buf.end(), 0x5A);
    const uint64_t t0 = rig.prog.os().clock_us();
    r = rig.run("Read", Op::READ);
    ASSERT_FALSE(r.raised) << r.error.message;
    EXPECT_EQ(r.answer, 0);
    EXPECT_GE(rig.prog.os().clock_us() - t0, 50000000u);  // DelayLong(50000) before the first item
    EXPECT_TRUE(std::equal(item0.begin(), item0.end(), rig.buf.begin()));
    EXPECT_TRUE(std::all_of(rig.buf.begin() + kItemBytes, rig.buf.end(), [](uint8_t b) { return b == 0x5A; }));
    EXPECT_TRUE(rig.fails().empty());
}

TEST(OtpSector, MismatchesReportTheItemPageAddressPlusTheWord) {
    OtpRig rig;
    rig.start();
    rig.list({kOtpSector});
    ASSERT_EQ(rig.run("Program", Op::PROGRAM).answer, 0);
    rig.buf[5] ^= 0x01;
    auto r = rig.run("Verify", Op::VERIFY);
    ASSERT_FALSE(r.raised) << r.error.message;
    EXPECT_EQ(r.answer, 11);  // every socket differs: none is left
    ASSERT_FALSE(rig.fails().empty());
    EXPECT_EQ(rig.fails()[0].op, Op::VERIFY);
    EXPECT_EQ(rig.fails()[0].mask, 0xF);
    EXPECT_EQ(rig.fails()[0].address, (0u << 12 | 2) + 5);
}

// The blank check covers listed items, and every item when forced.
TEST(OtpSector, BlankCheckOfProgrammedItemAndForcedCheck) {
    for (bool force : {false, true}) {
        SCOPED_TRACE(force);
        OtpRig rig;
        if (force) rig.host().set_setting("Force OTP Blank Check", 1);
        rig.start();
        rig.list({kOtpSector + 1});
        ASSERT_EQ(rig.run("Program", Op::PROGRAM).answer, 0);  // only the second item
        rig.list({});
        const auto r = rig.run("BlankCheck", Op::BLANKCHECK);
        ASSERT_FALSE(r.raised) << r.error.message;
        EXPECT_EQ(r.answer, force ? 3 : 0);
        if (force) {
            ASSERT_FALSE(rig.fails().empty());
            EXPECT_EQ(rig.fails()[0].op, Op::BLANKCHECK);
            EXPECT_EQ(rig.fails()[0].address, 0u << 12 | 3);  // item 1's first word (0x03)
        }
    }
}

// A window shorter than the sectors it names is refused before any access.
TEST(OtpSector, ItemOutsideTheWindowIsRefused) {
    OtpRig rig;
    rig.start();
    rig.list({kOtpSector, kOtpSector + 1});
    rig.win.end_data_p = rig.buf.data() + kItemBytes + 100;
    const auto r = rig.run("Program", Op::PROGRAM);
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.error.code, 40u);
    for (int d = 0; d < 4; ++d) EXPECT_TRUE(rig.otp_page(d, 2).empty());
}

}  // namespace
