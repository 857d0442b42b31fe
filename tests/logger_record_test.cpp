// Result records and chip-ID capture of the module's algorithm object, end to
// end on four simulated chips.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "StdNand_Logger.h"
#include "sv_rig.h"

namespace {

using svtest::Rig;
using svtest::Variant;

// Lies inside the two-sector window that starts at sector 2 and outside the one that starts at 0;
// the capture test needs both.
constexpr uint32_t kChipIdSector = 3;
// 32 bytes, each printed as two hex digits and a space, so the text ends in a space just as a
// captured ID does.
const std::string kZeroId =
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";

// "%d.%02d" of a span of the simulated clock, the fraction cut off.
std::string seconds(uint64_t us) {
    // The value passes through float before it is cut. 1234567 us becomes 1.234567: the whole part
    // is 1, and 123.4567 cut to 123 leaves 23 after the remainder, giving "1.23".
    const float t = static_cast<float>(us / 1e6);
    char s[32];
    std::snprintf(s, sizeof s, "%d.%02d", static_cast<int>(t), static_cast<int>(t * 100) % 100);
    return s;
}

// A record without its four time lines (for the tests about other lines).
std::string without_times(std::string text) {
    for (const char* key : {"EraseTime=", "BlankcheckTime=", "ProgramTime=", "VerifyTime="}) {
        const size_t at = text.find(std::string("\n") + key);
        if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at);
    }
    return text;
}

// Turns record writing on and supplies the strings the records and the log show: job string 17
// comes back as AlgorithmID, string 2 as the raw part number. All of it is set in the constructor,
// before start(), so a test can still override a value in between.
struct LogRig : Rig {
    explicit LogRig(Variant v = Variant::PageList) : Rig(v) {
        host().set_setting("ChipID-Programming", 1);
        host().set_setting("ChipID-Sector", kChipIdSector);
        host().set_job_string(2, std::string("PN1"));
        host().set_job_string(17, std::string("ALG-7"));
    }
    // Times each call on the simulated clock.
    template <typename F>
    sim::CallRecord timed(uint64_t& us, F f) {
        // Adds to `us` instead of overwriting it, so several calls can share one total; the caller
        // has to start it at zero.
        const uint64_t t0 = prog.os().clock_us();
        sim::CallRecord r = f();
        us += prog.os().clock_us() - t0;
        return r;
    }
    // Finds the first record of a socket by its number, not its position. The fallback is static
    // because a reference is returned; a missing record then shows up as a readable mismatch.
    const std::string& record(int socket) {
        for (const auto& r : host().result_records())
            if (r.socket == socket) return r.text;
        static const std::string none = "(no record)";
        return none;
    }
    // Builds the complete record text, so a comparison also pins the order of the lines and their
    // spacing. The defaults describe an enabled socket with an all-zero ID and no elapsed time;
    // the tail carries the device error and the bad-block lines.
    std::string expected(int socket, const std::string& tail, const std::string& raw = kZeroId,
                         const std::string& id = "Invalid ChipID", const std::string& times = "",
                         const std::string& state = "SKT_ENABLE") {
        return "Socket=" + std::to_string(socket) + "\nSktStatus=" + state + "\nAlgorithmID=ALG-7\nChipID-Raw=" + raw +
               "\nChipID=" + id + "\n" +
               (times.empty() ? "EraseTime=0.00\nBlankcheckTime=0.00\nProgramTime=0.00\nVerifyTime=0.00\n" : times) +
               tail;
    }
};

// Runs a whole job on a moving clock and compares complete records.
TEST(LoggerRecord, PassingSocketsWithTimesFromTheClock) {
    LogRig rig;
    // The uneven step makes totals that are whole hundredths unlikely, so cutting and rounding
    // tend to give different text.
    rig.use_scheme({.clock = &rig.prog.os(), .us_per_call = 123457});
    // Devices are counted from 0 and sockets run the other way: device 1 shows up in the record of
    // socket 3, device 0 in that of socket 4.
    rig.fit(1, {50, 100});  // outside the scheme's blocks
    rig.start();
    uint64_t erase = 0, blank = 0, prog = 0, ver = 0;
    ASSERT_EQ(rig.timed(erase, [&] { return rig.erase(); }).answer, 0);
    ASSERT_EQ(rig.timed(blank, [&] { return rig.blank_check(); }).answer, 0);
    for (uint32_t first : {0u, 4u}) {  // program and verify times add up
        ASSERT_EQ(rig.timed(prog, [&] { return rig.program(first, 2, false); }).answer, 0);
        ASSERT_EQ(rig.timed(ver, [&] { return rig.verify(first, 2, false); }).answer, 0);
    }
    // On a clock that stands still all times would read 0.00 and the comparison below would prove
    // little.
    ASSERT_GT(prog, 1000000u);  // the clock moved
    const auto r = rig.power_down();
    ASSERT_FALSE(r.raised) << r.error.message;

    const std::string times = "EraseTime=" + seconds(erase) + "\nBlankcheckTime=" + seconds(blank) +
                              "\nProgramTime=" + seconds(prog) + "\nVerifyTime=" + seconds(ver) + "\n";
    // One record per socket, socket 1 first.
    const auto& recs = rig.host().result_records();
    ASSERT_EQ(recs.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(recs[i].socket, i + 1);
        EXPECT_EQ(recs[i].record_type, 1);
        EXPECT_EQ(recs[i].capacity, 600u);
    }
    EXPECT_EQ(rig.record(4), rig.expected(4, "DeviceError=None\nBadBlockCount=  0\nBadBlockList=\n", kZeroId,
                                          "Invalid ChipID", times));
    // Same times as socket 4, since an operation's time covers all sockets at once. Each list
    // entry is a number padded to five characters plus a comma, and the count is padded to three.
    EXPECT_EQ(rig.record(3), rig.expected(3, "DeviceError=None\nBadBlockCount=  2\nBadBlockList=   50,  100,\n",
                                          kZeroId, "Invalid ChipID", times));
    EXPECT_TRUE(enginetest::contains(rig.log(), "ChipID dummy sector: #3\n"));
    // 50 4E 31 are the character codes of "PN1".
    EXPECT_TRUE(enginetest::contains(rig.log(), "Using RawChipPartNumber 50 4E 31  \"PN1\"\n"));
}

// A small job on four sockets, by hand from the chips' busy times: each call
// lasts its chip operations (the four sockets in parallel) plus its bus
// accesses, less those made while a chip was busy (at most all of them).
TEST(LoggerRecord, TimesFollowTheChipsBusyTimes) {
    using Times = sim::ChipTimes;
    using Op = sim::ChipOp;
    LogRig rig(Variant::Standard);
    rig.start();
    sim::NandChip& chip = *rig.ctrl().chip(0);
    auto busy_so_far = [&] {
        return chip.operations(Op::Reset) * Times::kResetNs + chip.operations(Op::Read) * Times::kReadNs +
               chip.operations(Op::Program) * Times::kProgramNs + chip.operations(Op::Erase) * Times::kEraseNs;
    };
    uint64_t busy0 = busy_so_far(), acc0 = rig.prog.bus().accesses();
    auto check = [&](const sim::CallRecord& r, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(r.raised) << r.error.message;
        const uint64_t busy = busy_so_far() - busy0, acc = rig.prog.bus().accesses() - acc0;
        EXPECT_GT(r.device_ns, busy);
        EXPECT_LE(r.device_ns, busy + acc * sim::NandCtrl::kCycleNs);
        busy0 = busy_so_far(), acc0 = rig.prog.bus().accesses();
    };
    const uint32_t erases = chip.operations(Op::Erase);
    check(rig.erase(), "erase");
    EXPECT_EQ(chip.operations(Op::Erase) - erases, 2048u);
    check(rig.program(0, 2, false), "program");
    check(rig.verify(0, 2, false), "verify");
    ASSERT_FALSE(rig.power_down().raised);
    // 2048 x 0.7 ms and the accesses; 128 x 0.2 ms and 4 MB of data cycles.
    EXPECT_TRUE(enginetest::contains(rig.record(1), "\nEraseTime=1.4")) << rig.record(1);
    EXPECT_TRUE(enginetest::contains(rig.record(1), "\nProgramTime=0.05\n")) << rig.record(1);
}

// The device error of a failing socket, on each path.
TEST(LoggerRecord, FailingSocketShowsItsOperationAndAddressOnEveryPath) {
    struct Case {
        Variant variant;
        bool mass;
        sim::FaultPlan fault;
        const char* error;
    };
    const Case cases[] = {
        {Variant::Standard, false, sim::FaultPlan{}.read_flip(2, 9, 40, 0x04), "VERIFY 0x0000000000002009"},
        {Variant::PageList, false, sim::FaultPlan{}.read_flip(2, 9, 40, 0x04), "VERIFY 0x0000000000002009"},
        {Variant::Streaming, true, sim::FaultPlan{}.read_flip(2, 9, 40, 0x04), "VERIFY 0x0000000000002009"},
        // Standard path: a page's program status is read when the next starts.
        {Variant::Standard, false, sim::FaultPlan{}.program_fail(1, 30), "PROGRAM 0x000000000000101F"},
        {Variant::PageList, false, sim::FaultPlan{}.erase_fail(3), "ERASE 0x0000000000003000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(enginetest::variant_name(c.variant)) + " " + c.error);
        LogRig rig(c.variant);
        rig.fit(1, {}, c.fault);
        rig.start();
        ASSERT_EQ(rig.erase().answer, 0);
        rig.program_and_verify(0, 4, c.mass);
        ASSERT_FALSE(rig.power_down().raised);
        // A failed socket sits the rest of the job out.
        EXPECT_EQ(without_times(rig.record(3)),
                  without_times(rig.expected(3, std::string("DeviceError=") + c.error +
                                                    "\nBadBlockCount=  0\nBadBlockList=\n",
                                             kZeroId, "Invalid ChipID", "", "SKT_DEV_OP_DISABLE")));
        EXPECT_TRUE(enginetest::contains(rig.record(4), "DeviceError=None\n"));
    }
}

// A blank-check failure is forgotten when the next blank check starts.
TEST(LoggerRecord, BlankCheckFailureForgottenByTheNextBlankCheck) {
    LogRig rig;
    rig.fit(2, {}, sim::FaultPlan{}.read_flip(4, 10, 7, 0x01, 1));  // the first read only
    rig.start();
    // The flipped bit is reported through fails(), not through the answer. The second check reads
    // good data, and the record written at power-down then has to say None.
    ASSERT_EQ(rig.blank_check().answer, 0);
    EXPECT_EQ(rig.fails().size(), 1u);
    ASSERT_EQ(rig.blank_check().answer, 0);
    ASSERT_FALSE(rig.power_down().raised);
    EXPECT_TRUE(enginetest::contains(rig.record(2), "DeviceError=None\n")) << rig.record(2);
}

TEST(LoggerRecord, BadBlockListStopsBelowTheCapacity) {
    LogRig rig;
    // Raised so that the 120 bad blocks fitted below stay within the limit.
    rig.host().set_setting("BB: max allowed", 200);
    std::vector<uint32_t> bad;
    // Numbers from 1000 to 1119 all have four digits, so every entry has the same width: a space,
    // the number and a comma.
    for (uint32_t b = 0; b < 120; ++b) bad.push_back(1000 + b);
    rig.fit(0, bad);
    rig.start();
    ASSERT_FALSE(rig.power_down().raised);
    const std::string& t = rig.record(4);
    ASSERT_TRUE(enginetest::contains(t, "BadBlockCount=120\nBadBlockList= 1000, 1001,"));
    // Entries of 6 characters while the text is below 590.
    const size_t list = t.find("BadBlockList=") + 13;
    // The 1 taken off is the closing newline; 13 above is the length of "BadBlockList=".
    const size_t entries = (t.size() - 1 - list) / 6;
    EXPECT_EQ(t.back(), '\n');
    EXPECT_EQ((t.size() - 1 - list) % 6, 0u);
    // The last entry was started below 590 and, by the next check but one, ended at 590 or above.
    // The list therefore ends between 590 and 595, and with the newline the text has at most 596
    // characters.
    EXPECT_LT(list + 6 * (entries - 1), 590u);
    EXPECT_GE(list + 6 * entries, 590u);
    EXPECT_LT(t.size(), 600u);
}

// With one socket active, the window covering the chip-ID sector is not
// programmed: its chip ID goes into that socket's record.
TEST(LoggerRecord, ChipIdCaptureWithOneSocketActive) {
    LogRig rig;
    rig.host().set_populated({2});  // DUT 2
    std::vector<uint8_t> img = svtest::make_image(6);
    const char id[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    std::memcpy(img.data() + kChipIdSector * sim::kBlockBytes, id, 32);
    rig.host().set_image(img);
    rig.start();
    auto r = rig.program(2, 2, false);
    ASSERT_FALSE(r.raised) << r.error.message;
    EXPECT_EQ(r.answer, 0);
    r = rig.verify(2, 2, false);
    EXPECT_EQ(r.answer, 0);
    EXPECT_TRUE(rig.block_erased(2, 2));
    EXPECT_TRUE(rig.block_erased(2, 3));
    EXPECT_TRUE(enginetest::contains(rig.debug(), "Programming SecSi sector Skt2 (Sector# 2)\n"));
    EXPECT_TRUE(enginetest::contains(rig.debug(), "Skipping Verify of SecSi Sector\n"));
    std::string raw;
    for (char ch : std::string(id)) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned char>(ch));
        raw += b;
    }
    EXPECT_TRUE(enginetest::contains(rig.log(), "ChipID programmed in Skt2: " + raw + "\n"));
    // Other windows are programmed as usual.
    ASSERT_EQ(rig.program(0, 2, false).answer, 0);
    EXPECT_TRUE(rig.holds_image_block(2, 1));
    ASSERT_FALSE(rig.power_down().raised);
    EXPECT_EQ(without_times(rig.record(2)),
              without_times(rig.expected(2, "DeviceError=None\nBadBlockCount=  0\nBadBlockList=\n", raw, id)));
}

// Checks which captured bytes count as a readable ID. Zero and 0xFF both end the text, so padding
// of either kind is dropped; a space or hyphen inside it, or no characters at all, makes it
// invalid.
TEST(LoggerRecord, ChipIdText) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;
    };
    // Pads to 32 bytes, the amount copied below, so the copy never reads past the vector.
    auto bytes = [](const std::string& s, size_t n = 32, uint8_t fill = 0) {
        std::vector<uint8_t> v(s.begin(), s.end());
        v.resize(n, fill);
        return v;
    };
    // The literal "\xFF" "ABC" is split because A, B and C are hex digits and would otherwise be
    // taken into the escape.
    const Case cases[] = {
        {bytes("A1B2"), "A1B2"},
        {bytes("A1B2", 32, 0xFF), "A1B2"},
        {bytes("\xFF" "ABC"), "Invalid ChipID"},
        {bytes("AB CD"), "Invalid ChipID"},
        {bytes("AB-CD"), "Invalid ChipID"},
        {bytes(""), "Invalid ChipID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogRig rig;
        rig.start();
        // Written straight into the module's table after start(), with no programming involved.
        // Entry 0 belongs to socket 4, whose record is checked.
        std::memcpy(ChipID_Data[0], c.bytes.data(), 32);
        ASSERT_FALSE(rig.power_down().raised);
        EXPECT_TRUE(enginetest::contains(rig.record(4), std::string("\nChipID=") + c.text + "\n")) << rig.record(4);
    }
}

TEST(LoggerRecord, TimeHundredthsAreCutOff) {
    LogRig rig;
    rig.start();
    // 12.349 would round to 12.35, so 12.34 shows that the digits are cut. The value is put in
    // after start() and before power_down(), which writes the records.
    static_cast<StdNand_Logger*>(rig.eng)->m_ProgramTime = 12.349f;
    ASSERT_FALSE(rig.power_down().raised);
    EXPECT_TRUE(enginetest::contains(rig.record(1), "\nProgramTime=12.34\n"));
}

// The record's text is cut at its capacity whatever the job strings hold; an
// unknown socket state prints as unknown.
TEST(LoggerRecord, LongAlgorithmIdAndUnknownStateStayInsideTheRecord) {
    LogRig rig;
    // Longer by itself than the record's capacity of 600.
    rig.host().set_job_string(17, std::string(700, 'X'));
    rig.start();
    // 9 stands for a state without a printable name; it is set once the job is running and only
    // for socket 1.
    rig.host().SktStatusSet(static_cast<SKT_STAT_E>(9), 1);
    ASSERT_FALSE(rig.power_down().raised);
    for (int s = 1; s <= 4; ++s) {
        // One below the capacity of 600, so the text was cut and not dropped.
        EXPECT_EQ(rig.record(s).size(), 599u);
        EXPECT_TRUE(enginetest::contains(rig.record(s), "AlgorithmID=XXXX"));
    }
    // Socket and state come before the long ID, so the cut cannot reach them.
    EXPECT_TRUE(enginetest::contains(rig.record(1), "Socket=1\nSktStatus=Unknown\n")) << rig.record(1);
}

TEST(LoggerRecord, NoRecordsWithoutChipIdProgramming) {
    LogRig rig;
    // Overrides the constructor's value before start(). Socket and window are those of the capture
    // test, but here sector 3 gets programmed like any other.
    rig.host().set_setting("ChipID-Programming", 0);
    rig.host().set_populated({2});
    rig.start();
    ASSERT_EQ(rig.program(2, 2, false).answer, 0);
    EXPECT_TRUE(rig.holds_image_block(2, 3));
    ASSERT_FALSE(rig.power_down().raised);
    EXPECT_TRUE(rig.host().result_records().empty());
}

// Setting errors surface in init() with code 552. The missing algorithm ID is noticed only when
// the records are written, so it raises 553 at power-down.
TEST(LoggerRecord, JobErrors) {
    struct Case {
        const char* name;
        void (*set)(sim::SimHost&);
        bool at_power_down;
        uint32_t code;
        const char* message;
    };
    // Sectors count from 0, so with 2049 sectors the highest valid number is 2048 and 2049 is the
    // first one refused.
    const Case cases[] = {
        {"no sector", [](sim::SimHost& h) { h.remove_setting("ChipID-Sector"); }, false, 552,
         "Missing SF: ChipID-Sector"},
        {"sector 2049", [](sim::SimHost& h) { h.set_setting("ChipID-Sector", 2049); }, false, 552,
         "Invalid SF: ChipID-Sector 2049 (the device has 2049 sectors)"},
        {"long description", [](sim::SimHost& h) { h.set_job_string(2, std::string(80, 'D')); }, false, 552,
         "Invalid JOB_DESCRIPTION"},
        {"no algorithm id", [](sim::SimHost& h) { h.set_job_string(17, std::string()); }, true, 553,
         "JobStringGet failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRig rig;
        c.set(rig.host());
        // The test calls init() itself to look at the error it raises.
        auto r = rig.init();
        if (c.at_power_down) {
            // The job has to get through init and power-up cleanly, or the error would come from
            // the wrong step.
            ASSERT_FALSE(r.raised) << r.error.message;
            ASSERT_FALSE(rig.power_up().raised);
            r = rig.power_down();
        }
        ASSERT_TRUE(r.raised);
        EXPECT_EQ(r.error.code, c.code);
        EXPECT_EQ(r.error.message, c.message);
    }
}

// The announced sector the table does not list follows the table's rule; the
// chip-ID bytes must lie inside the window.
TEST(LoggerRecord, ChipIdSectorBeyondTheTableAndOutsideTheWindow) {
    LogRig rig;
    // The last sector of the device, and still accepted.
    rig.host().set_setting("ChipID-Sector", 2048);
    rig.host().set_populated({4});
    rig.start();
    rig.host().set_block_usage(1, {2048});
    std::vector<uint8_t> buf(sim::kBlockBytes, 0xFF);
    std::memcpy(buf.data(), "SN2048", 6);
    ImagePageInfo w{};
    w.beg_data_p = buf.data();
    // The end pointer names the last byte, not the one past it.
    w.end_data_p = buf.data() + buf.size() - 1;
    w.beg_addr = 2048u * sim::kBlockBytes;
    w.start_sector = 2048;
    w.num_sectors = 1;
    w.stream_pos_hi = w.stream_pos_lo = ~0u;
    auto r = rig.host().call("Program", AlgorithmTypes::PROGRAM, [&] { return rig.eng->Program(w); });
    ASSERT_FALSE(r.raised) << r.error.message;
    EXPECT_EQ(r.answer, 0);
    // The two 0xFF bytes come from the buffer's fill: the bytes are captured as they stand, and
    // the text is only cut when the record is made.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ChipID_Data[0]), 8), std::string("SN2048\xFF\xFF"));
    // The same sector claimed by a window whose bytes start past it.
    w.beg_addr += 16;
    r = rig.host().call("Program", AlgorithmTypes::PROGRAM, [&] { return rig.eng->Program(w); });
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.error.code, 552u);
}

}  // namespace
