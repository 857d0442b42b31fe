// The simulated NAND chip: command sequences, program and erase rules,
// status, write protect, timing, factory marks, injected faults, OTP, trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nand_chip.h"

namespace {

using sim::ChipOp;
using sim::NandChip;

// 2048 data bytes and 64 spare bytes; the bad-block mark is looked for at byte 2048, the first
// spare one.
constexpr uint32_t kPage = 2112;

// One chip on its own clock, driven cycle by cycle; every cycle is a tick.
struct Rig {
    // The clock has to be declared before the chip, which is constructed with it.
    sim::ChipClock clock;
    NandChip chip;

    explicit Rig(sim::ChipConfig cfg = {}, sim::FaultPlan f = {}) : chip(clock, std::move(cfg), std::move(f)) {
        chip.set_power(true);
        // True means the pin is high and the chip may be programmed and erased.
        chip.set_wp(true);
    }
    void cmd(uint8_t c) {
        ++clock.now;
        chip.command(c);
    }
    void addr(uint8_t a) {
        ++clock.now;
        chip.address(a);
    }
    // A full address is five cycles: two for the column, then three for the row, low byte first.
    // An erase sends the row part alone, so block 7, row 448, goes out as 0xC0, 0x01, 0x00.
    void row_col(uint32_t row, uint32_t col = 0) {
        addr(uint8_t(col));
        addr(uint8_t(col >> 8));
        rows(row);
    }
    void rows(uint32_t row) {
        addr(uint8_t(row));
        addr(uint8_t(row >> 8));
        addr(uint8_t(row >> 16));
    }
    void data(uint8_t v) {
        ++clock.now;
        chip.write(v);
    }
    // Read strobe; -1 when the chip does not drive the bus.
    int rd() {
        ++clock.now;
        return chip.read();
    }
    // Status polls until ready; answers the polls used (or -1 after `limit`).
    int wait(int limit = 1000) {
        cmd(0x70);
        for (int i = 0; i < limit; ++i)
            if (rd() & 0x40) return i;
        return -1;
    }
    void reset() {
        cmd(0xFF);
        wait();
    }
    // Returns right after the confirm command with the chip still busy, so that tests can look at
    // the busy state. Callers that want the result call wait() themselves; erase() works the same
    // way.
    void program(uint32_t row, const std::vector<uint8_t>& bytes, uint32_t col = 0) {
        cmd(0x80);
        row_col(row, col);
        for (uint8_t b : bytes) data(b);
        cmd(0x10);
    }
    void erase(uint32_t block) {
        cmd(0x60);
        rows(block * 64);
        cmd(0xD0);
    }
    std::vector<uint8_t> read_page(uint32_t row, uint32_t n = kPage, uint32_t col = 0) {
        cmd(0x00);
        row_col(row, col);
        cmd(0x30);
        wait();
        // The polling switched the chip to status output, and this command switches it back to the
        // page data without a new address.
        cmd(0x00);
        std::vector<uint8_t> out;
        // The cast turns -1 into 0xFF, so a chip that doesn't drive the bus looks the same as an
        // erased page.
        for (uint32_t i = 0; i < n; ++i) out.push_back(uint8_t(rd()));
        return out;
    }
    std::vector<std::string> violations() { return chip.violations().list(); }
};

std::vector<uint8_t> pattern(uint32_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // The sum wraps at 256: with seed 3, byte 40 is 283 - 256 = 27.
    for (uint32_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

// --- command sequences --------------------------------------------------------

struct SeqCase {
    const char* name;
    void (*run)(Rig&);
    const char* violation;  // substring of the one expected violation; "" = none
};

// Each case runs on a new chip that still needs its first reset, so nearly all of them begin with
// one. The exception checks that very rule.
const SeqCase kSequences[] = {
    {"reset then ID", [](Rig& r) { r.reset(); r.cmd(0x90); r.addr(0x00); }, ""},
    {"first command not reset", [](Rig& r) { r.cmd(0x90); }, "before the first reset"},
    {"engine reset: read address broken off by status", [](Rig& r) {
         r.reset();
         r.cmd(0x00);
         r.row_col(0);
         r.wait();
         r.cmd(0x00);
         r.rd();
     }, ""},
    {"0x00 alone returns to data output", [](Rig& r) {
         r.reset();
         r.read_page(5, 4);
         r.wait();
         r.cmd(0x00);
         r.rd();
     }, ""},
    {"data cycle outside a program", [](Rig& r) { r.reset(); r.data(0x12); }, "outside a program"},
    {"data beyond the page", [](Rig& r) {
         r.reset();
         r.cmd(0x80);
         // Column 2111 is the last byte of the page, so the first data cycle still fits and only
         // the second is a violation.
         r.row_col(0, kPage - 1);
         r.data(1);
         r.data(2);
     }, "beyond the page"},
    {"0x30 without an address", [](Rig& r) { r.reset(); r.cmd(0x00); r.cmd(0x30); }, "without a read address"},
    {"0x30 after a partial address", [](Rig& r) { r.reset(); r.cmd(0x00); r.addr(0); r.addr(0); r.cmd(0x30); }, "after 2 address cycles"},
    {"row beyond the device", [](Rig& r) {
         r.reset();
         r.cmd(0x00);
         // With 2048 blocks of 64 pages the last row is 131071. This is the first one past it,
         // 0x20000, the same row that the erase case uses.
         r.row_col(2048 * 64);
         r.cmd(0x30);
     }, "beyond the device"},
    {"erase row beyond the device", [](Rig& r) { r.reset(); r.cmd(0x60); r.rows(0x20000); r.cmd(0xD0); }, "beyond the device"},
    {"sixth address cycle", [](Rig& r) { r.reset(); r.cmd(0x00); r.row_col(0); r.addr(0); }, "address cycle 0x00 out of sequence"},
    {"address without a command", [](Rig& r) { r.reset(); r.addr(1); }, "out of sequence"},
    {"program confirm out of sequence", [](Rig& r) { r.reset(); r.cmd(0x10); }, "command 0x10 out of sequence"},
    {"erase confirm out of sequence", [](Rig& r) { r.reset(); r.cmd(0x60); r.addr(0); r.cmd(0xD0); }, "command 0xD0 out of sequence"},
    {"unknown command", [](Rig& r) { r.reset(); r.cmd(0x85); }, "unknown command 0x85"},
    {"read while busy", [](Rig& r) { r.reset(); r.program(3, {1}); r.cmd(0x00); }, "command 0x00 while busy"},
    {"address while busy", [](Rig& r) { r.reset(); r.erase(1); r.addr(0); }, "address cycle while busy"},
    {"status and reset while busy are legal", [](Rig& r) {
         r.reset();
         r.erase(1);
         r.cmd(0x70);
         r.rd();
         r.cmd(0xFF);
         r.wait();
     }, ""},
    {"new command ends an unfinished program", [](Rig& r) {
         r.reset();
         r.cmd(0x80);
         r.row_col(0);
         r.data(0);
         r.cmd(0x90);
     }, ""},
};

TEST(ChipSequences, TableOfLegalAndIllegalSequences) {
    for (const SeqCase& c : kSequences) {
        Rig r;
        c.run(r);
        const auto v = r.violations();
        if (*c.violation == 0) {
            EXPECT_TRUE(v.empty()) << c.name << ": " << (v.empty() ? "" : v[0]);
        } else {
            // Exactly one violation is allowed, so a mistake that sets off follow-up reports fails
            // as well. The assert also stops the test before v[0] is read from an empty list.
            ASSERT_EQ(v.size(), 1u) << c.name;
            EXPECT_NE(v[0].find(c.violation), std::string::npos) << c.name << ": " << v[0];
        }
    }
}

TEST(ChipSequences, IdBytesThenZeros) {
    Rig r;
    r.reset();
    r.cmd(0x90);
    r.addr(0x00);
    std::vector<int> id;
    // Six reads for five ID bytes: the last shows that the chip goes on with zeros after the ID.
    for (int i = 0; i < 6; ++i) id.push_back(r.rd());
    EXPECT_EQ(id, (std::vector<int>{0x2C, 0xDA, 0x90, 0x95, 0x06, 0x00}));
}

TEST(ChipSequences, NothingOnTheBusOutsideOutputStates) {
    Rig r;
    EXPECT_EQ(r.rd(), -1) << "needs reset";
    r.reset();
    r.cmd(0x80);
    EXPECT_EQ(r.rd(), -1);
    r.chip.set_power(false);
    EXPECT_EQ(r.rd(), -1);
}

// --- program, erase, status, write protect, timing ----------------------------

TEST(ChipProgram, ClearsBitsOnlyAndEraseRestores) {
    Rig r;
    r.reset();
    r.program(64 * 7 + 3, {0xF0, 0x3C});
    r.wait();
    // Programming can only clear bits, so the result is old AND new: 0xF0 & 0x0F = 0x00, 0x3C &
    // 0xFF = 0x3C, and 0xFF & 0x00 = 0x00. Programming 0xFF leaves a byte as it was.
    r.program(64 * 7 + 3, {0x0F, 0xFF, 0x00}, 0);
    r.wait();
    EXPECT_EQ(r.read_page(64 * 7 + 3, 4), (std::vector<uint8_t>{0x00, 0x3C, 0x00, 0xFF}));
    // A program at a column leaves the rest of the page erased.
    r.program(64 * 7 + 4, {0x11}, 2050);
    r.wait();
    const auto p = r.read_page(64 * 7 + 4);
    EXPECT_EQ(p[2050], 0x11);
    EXPECT_EQ(p[2049], 0xFF);
    r.erase(7);
    r.wait();
    EXPECT_EQ(r.read_page(64 * 7 + 3, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(r.chip.store().erases(7), 1u);
    EXPECT_TRUE(r.violations().empty());
}

// The fifth program of a page without an erase breaks the limit. It counts as a violation in
// strict mode and only as a warning otherwise. The factory-bad block goes through the same five
// programs and must add neither.
TEST(ChipProgram, MoreThanFourProgramsOfAPage) {
    for (bool strict : {false, true}) {
        sim::ChipConfig cfg;
        cfg.strict_reprogram = strict;
        cfg.factory_bad = {9};
        Rig r(cfg);
        r.reset();
        for (int i = 0; i < 5; ++i) {
            r.program(64 * 2, {0xFE});
            r.wait();
            r.program(64 * 9, {0xFE});  // factory-bad: exempt
            r.wait();
        }
        EXPECT_EQ(r.chip.store().programs(2, 0), 5);
        EXPECT_EQ(r.chip.warnings().size(), strict ? 0u : 1u);
        EXPECT_EQ(r.violations().size(), strict ? 1u : 0u);
    }
}

TEST(ChipStatus, ReadyBusyFailAndWriteProtect) {
    Rig r;
    r.reset();
    r.cmd(0x70);
    // Bit 7 is set while the chip is not protected, bits 6 and 5 while it is ready, and bit 0
    // after a failure. So 0xE0 is ready and writable, 0x80 busy, and 0x61 ready but protected and
    // failed.
    EXPECT_EQ(r.rd(), 0xE0);
    r.program(0, {0x00});
    r.cmd(0x70);
    EXPECT_EQ(r.rd(), 0x80) << "busy, not protected";
    r.wait();
    EXPECT_EQ(r.rd(), 0xE0);

    r.chip.set_wp(false);
    r.program(1, {0x00});
    r.wait();
    EXPECT_EQ(r.rd(), 0x61) << "protected, failed";
    r.chip.set_wp(true);
    EXPECT_EQ(r.read_page(1, 1)[0], 0xFF) << "a protected program changes nothing";
    r.chip.set_wp(false);
    // Page 0 was programmed to 0x00 above, so an erase that got through in spite of the protection
    // would show as 0xFF.
    r.erase(0);
    r.wait();
    EXPECT_EQ(r.rd(), 0x61);
    r.chip.set_wp(true);
    EXPECT_EQ(r.read_page(0, 1)[0], 0x00) << "a protected erase changes nothing";
    r.reset();
    r.cmd(0x70);
    EXPECT_EQ(r.rd(), 0xE0) << "reset clears the fail bit";
}

TEST(ChipTiming, BusyForTheConfiguredTicks) {
    sim::ChipConfig cfg;
    // The values are the ticks for reset, read, program and erase. All four differ, so an
    // operation that used another's time would fail.
    cfg.timing = {7, 11, 53, 201};
    Rig r(cfg);
    struct {
        void (*start)(Rig&);
        uint32_t ticks;
    } cases[] = {
        {[](Rig& x) { x.cmd(0xFF); }, 7},
        {[](Rig& x) { x.cmd(0x00); x.row_col(0); x.cmd(0x30); }, 11},
        {[](Rig& x) { x.program(2, {0}); }, 53},
        {[](Rig& x) { x.erase(3); }, 201},
    };
    r.reset();
    for (const auto& c : cases) {
        c.start(r);
        const uint64_t t0 = r.clock.now;
        // The clock is set by hand, because each poll would add a tick. The chip must be busy on
        // the last tick and ready on the next, which also leaves it ready for the following case.
        r.clock.now = t0 + c.ticks - 1;
        EXPECT_TRUE(r.chip.busy()) << c.ticks;
        r.clock.now = t0 + c.ticks;
        EXPECT_FALSE(r.chip.busy()) << c.ticks;
    }
}

TEST(ChipReset, WhileBusyCutsProgramAndEraseShort) {
    sim::ChipConfig cfg;
    cfg.timing.program = 100;
    cfg.timing.erase = 64;
    Rig r(cfg);
    r.reset();
    r.cmd(0x80);
    r.row_col(64);
    for (uint32_t i = 0; i < kPage; ++i) r.data(0x00);
    r.cmd(0x10);
    // The reset command adds a tick of its own, so it arrives at tick 50 of 100. For the erase
    // further down, 31 + 1 = 32 of 64.
    r.clock.now += 49;
    r.cmd(0xFF);  // one tick later: half the program done
    r.wait();
    auto page = r.read_page(64);
    const size_t zeros = std::count(page.begin(), page.end(), 0x00);
    EXPECT_GT(zeros, 0u);
    EXPECT_LT(zeros, kPage);

    // Each page of the block first gets a zero byte; otherwise pages that the cut-off erase never
    // reached would look erased too.
    for (uint32_t p = 0; p < 64; ++p) {
        r.program(128 + p, {0x00});
        r.wait();
    }
    r.erase(2);
    r.clock.now += 31;
    r.cmd(0xFF);
    r.wait();
    int erased = 0;
    for (uint32_t p = 0; p < 64; ++p) erased += r.read_page(128 + p, 1)[0] == 0xFF;
    // The test asks only that some pages were erased and some not; it doesn't fix how many or
    // which.
    EXPECT_GT(erased, 0);
    EXPECT_LT(erased, 64);
    EXPECT_TRUE(r.violations().empty());
}

TEST(ChipPower, ContentsSurviveAndResetIsRequiredAgain) {
    Rig r;
    r.reset();
    r.program(10, {0x5A});
    r.wait();
    r.chip.set_power(false);
    r.chip.set_power(true);
    // Losing power keeps the array but puts the chip back to needing a reset before any other
    // command.
    EXPECT_EQ(r.chip.state(), NandChip::State::NeedReset);
    r.reset();
    EXPECT_EQ(r.read_page(10, 1)[0], 0x5A);
    EXPECT_TRUE(r.violations().empty());
}

// --- factory bad blocks -------------------------------------------------------

TEST(ChipFactoryBad, MarkStylesAndErase) {
    struct {
        sim::MarkStyle style;
        int p0_mark, p1_mark, p0_data;
    } cases[] = {
        {sim::MarkStyle::Page0, 0x00, 0xFF, 0xFF},
        {sim::MarkStyle::Page1, 0xFF, 0x00, 0xFF},
        {sim::MarkStyle::Pages0And1, 0x00, 0x00, 0xFF},
        {sim::MarkStyle::Pages01Zero, 0x00, 0x00, 0x00},
    };
    for (const auto& c : cases) {
        // The marks must outlast the erase whether it reports failure or success; the setting
        // changes only the fail bit.
        for (bool erase_fails : {false, true}) {
            sim::ChipConfig cfg;
            cfg.factory_bad = {5};
            cfg.mark = c.style;
            cfg.bad_block_erase_fails = erase_fails;
            Rig r(cfg);
            r.reset();
            r.erase(5);
            r.wait();
            EXPECT_EQ(r.rd() & 1, erase_fails ? 1 : 0);
            const auto p0 = r.read_page(5 * 64), p1 = r.read_page(5 * 64 + 1);
            EXPECT_EQ(p0[2048], c.p0_mark);
            EXPECT_EQ(p1[2048], c.p1_mark);
            // Three of the styles write just the mark and leave the data at 0xFF. Pages01Zero
            // makes the data area zero as well. Page 2 is untouched in all four.
            EXPECT_EQ(p0[0], c.p0_data);
            EXPECT_EQ(r.read_page(5 * 64 + 2, 1)[0], 0xFF);
            EXPECT_TRUE(r.chip.is_factory_bad(5));
        }
    }
}

// --- injected faults ----------------------------------------------------------

TEST(ChipFaults, WrongIdAndAbsent) {
    // The first fault replaces ID byte 1 from the start. The second has a start count of 2, so
    // byte 3 is still 0x95 in the first ID read and becomes 0x00 in the next.
    Rig r({}, sim::FaultPlan{}.wrong_id(1, 0xDC).wrong_id(3, 0x00, 2));
    r.reset();
    r.cmd(0x90);
    r.addr(0);
    EXPECT_EQ(r.rd(), 0x2C);
    EXPECT_EQ(r.rd(), 0xDC);
    EXPECT_EQ(r.rd(), 0x90);
    EXPECT_EQ(r.rd(), 0x95) << "extra byte fault waits for its second operation";
    r.reset();
    r.cmd(0x90);
    r.addr(0);
    for (int i = 0; i < 3; ++i) r.rd();
    EXPECT_EQ(r.rd(), 0x00);

    Rig gone({}, sim::FaultPlan{}.absent(1));
    // The wait inside this reset ends at once if the chip is already gone, since an undriven bus
    // passes for ready.
    gone.reset();
    gone.cmd(0x70);
    EXPECT_EQ(gone.rd(), -1) << "vanishes once its first operation has started";
    Rig never({}, sim::FaultPlan{}.absent());
    never.cmd(0x90);
    EXPECT_TRUE(never.violations().empty()) << "an absent chip sees nothing";
}

TEST(ChipFaults, StuckBusyNeverOrAfterPolls) {
    // A poll count of 0 means the program never finishes, so wait() runs into its limit and
    // answers -1. A reset gets the chip out of it, and the page is then still erased.
    Rig never({}, sim::FaultPlan{}.stuck_busy(ChipOp::Program, 0));
    never.reset();
    never.program(0, {0});
    EXPECT_EQ(never.wait(500), -1);
    never.reset();  // reset aborts it
    EXPECT_EQ(never.read_page(0, 1)[0], 0xFF);

    Rig later({}, sim::FaultPlan{}.stuck_busy(ChipOp::Read, 25, 1));
    later.reset();
    later.cmd(0x00);
    later.row_col(0);
    later.cmd(0x30);
    // This is far longer than a normal read takes, so only the fault can be keeping the chip busy.
    // It counts status polls and not ticks: 25 polls find it busy and the next finds it ready.
    later.clock.now += 1000;
    EXPECT_EQ(later.wait(), 25);
}

TEST(ChipFaults, ProgramAndEraseFailures) {
    const auto data = pattern(kPage, 3);
    for (uint32_t bit_errors : {0u, 5u}) {
        // With no bit errors the failed program leaves the page erased. With 5 the data does
        // arrive, but with some bits wrong.
        Rig r({}, sim::FaultPlan{42, {}}.program_fail(3, 4, bit_errors).erase_fail(6));
        r.reset();
        r.program(3 * 64 + 4, data);
        r.wait();
        EXPECT_EQ(r.rd() & 1, 1);
        const auto got = r.read_page(3 * 64 + 4);
        size_t diff = 0;
        for (uint32_t i = 0; i < kPage; ++i) diff += got[i] != data[i];
        if (bit_errors == 0) EXPECT_EQ(got, std::vector<uint8_t>(kPage, 0xFF));
        else EXPECT_TRUE(diff >= 1 && diff <= bit_errors) << diff;
        r.program(3 * 64 + 5, data);
        r.wait();
        EXPECT_EQ(r.rd() & 1, 0) << "other pages program";
        // The page needs a zero in it first, or a failed erase could not be told from one that
        // worked.
        r.program(6 * 64, {0x00});
        r.wait();
        r.erase(6);
        r.wait();
        EXPECT_EQ(r.rd() & 1, 1);
        EXPECT_EQ(r.read_page(6 * 64, 1)[0], 0x00);
    }
}

TEST(ChipFaults, ReadFlipsPersistentOrOnTheNthRead) {
    Rig r({}, sim::FaultPlan{}.read_flip(1, 2, 100, 0x81).read_flip(1, 3, 7, 0x10, 2));
    r.reset();
    // The mask is XORed into the byte as it is read: 0xFF ^ 0x81 = 0x7E each time. The fault on
    // page 3 acts on its second read alone, giving 0xEF once and 0xFF before and after.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.read_page(66, 101)[100], 0x7E);
    EXPECT_EQ(r.read_page(67, 8)[7], 0xFF);
    EXPECT_EQ(r.read_page(67, 8)[7], 0xEF);
    EXPECT_EQ(r.read_page(67, 8)[7], 0xFF);
    EXPECT_EQ(r.chip.store().page(1, 2)[100], 0xFF) << "the array is untouched";
}

TEST(ChipFaults, StuckZeroSurvivesEraseAndMarkAppears) {
    Rig r({}, sim::FaultPlan{}.stuck_zero(4, 0, 10, 0x0C).stuck_zero(5, 1, 0, 0x80, 2).mark_appears(8, 3));
    r.reset();
    // The masked bits always read as 0, so 0xFF becomes 0xF3 with mask 0x0C. The same value after
    // the erase shows that erasing doesn't bring them back.
    EXPECT_EQ(r.read_page(4 * 64, 11)[10], 0xF3);
    EXPECT_EQ(r.read_page(5 * 64 + 1, 1)[0], 0x7F) << "acting from the second operation";
    r.erase(4);
    r.wait();
    EXPECT_EQ(r.read_page(4 * 64, 11)[10], 0xF3);
    EXPECT_EQ(r.chip.store().page(8, 0)[2048], 0x00) << "appeared once three operations had started";
}

TEST(ChipFaults, WriteProtectStuckLow) {
    Rig r({}, sim::FaultPlan{}.wp_stuck_low(2));
    r.reset();
    r.program(0, {0x00});
    r.wait();
    // 0x60 without the fail bit: this program succeeded and the data is in the page. Only the next
    // one meets the low pin and ends with 0x61.
    EXPECT_EQ(r.rd(), 0x60) << "done, and the pin now reads low";
    r.program(1, {0x00});
    r.wait();
    EXPECT_EQ(r.rd(), 0x61);
    EXPECT_EQ(r.read_page(0, 1)[0], 0x00);
    EXPECT_EQ(r.read_page(1, 1)[0], 0xFF);
}

// --- OTP, trace ---------------------------------------------------------------

TEST(ChipOtp, EntrySequenceProgramReadAndLeaveByReset) {
    sim::ChipConfig cfg;
    cfg.otp.enabled = true;
    cfg.otp.entry = {0x29, 0x17, 0x04};
    Rig r(cfg);
    r.reset();
    // The entry commands must be sent one after another. From then on the usual read and program
    // sequences work on the OTP pages, until a reset leads back to the main array.
    for (uint8_t c : cfg.otp.entry) r.cmd(c);
    EXPECT_TRUE(r.chip.otp_mode());
    EXPECT_EQ(r.read_page(2, 1)[0], 0xFF) << "an OTP page starts erased";
    r.program(2, {0x12, 0x34});
    r.wait();
    EXPECT_EQ(r.read_page(2, 2), (std::vector<uint8_t>{0x12, 0x34}));
    r.reset();
    EXPECT_FALSE(r.chip.otp_mode());
    EXPECT_EQ(r.read_page(2, 1)[0], 0xFF) << "the main array is another place";
    EXPECT_TRUE(r.violations().empty());

    // With both confirm codes at 0 the sequences have no closing command. A program lands when the
    // next command ends it, and a read gives data straight after the address, so there is no 0x30
    // and no waiting.
    cfg.otp.read_confirm = 0;
    cfg.otp.prog_confirm = 0;
    Rig bare(cfg);
    bare.reset();
    for (uint8_t c : cfg.otp.entry) bare.cmd(c);
    bare.cmd(0x80);
    bare.row_col(5);
    bare.data(0x0F);
    bare.reset();  // the program takes effect when its sequence ends
    // The reset that completed the program also left OTP mode, so it has to be entered again
    // before reading.
    for (uint8_t c : cfg.otp.entry) bare.cmd(c);
    bare.cmd(0x00);
    bare.row_col(5);
    EXPECT_EQ(bare.rd(), 0x0F);
    EXPECT_TRUE(bare.violations().empty());
}

TEST(ChipTrace, DecodedInTheHardwareWords) {
    Rig r;
    r.reset();
    // Drops the cycles of the reset and its polls, so the list starts with the program.
    r.chip.clear_trace();
    r.program(0x000102, {1, 2, 3});
    r.cmd(0x70);
    r.rd();
    // Row 0x000102 appears low byte first as 0x02, 0x01, 0x00 after two column cycles. Consecutive
    // data cycles are folded into one entry with a count, and reads have a count too.
    EXPECT_EQ(r.chip.trace_text(),
              (std::vector<std::string>{"command 0x80", "address 0x00", "address 0x00", "address 0x02",
                                        "address 0x01", "address 0x00", "data x3", "command 0x10",
                                        "command 0x70", "read x1"}));
}

}  // namespace
