// Pages programmed and compared on four simulated chips through the
// page-list machine and through the streaming ring, with faults injected into
// the chips.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pagelist_power_up.h"

namespace {

constexpr uint32_t kPage = 2112;
const uint32_t kBlocks[4] = {10, 11, 12, 13};  // DUT d writes block 10 + d

// The term i * 29 repeats after 256 bytes, so i >> 10 is added to make each 1024-byte stretch
// differ. Two seeds differ at every byte: pages(1, 77) is off by 76 everywhere from the first page
// of pages(3, 1), which is what lets the compare test fail on all DUTs.
std::vector<uint8_t> pages(uint32_t n, uint8_t seed) {
    std::vector<uint8_t> v(size_t(n) * kPage);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 29 + seed + (i >> 10));
    return v;
}

struct ChipsRig {
    // A faulty chip has to be installed before power_up, because that sequence powers the chips
    // and sends the reset command that a fresh chip needs. With faulty below 0 the controller
    // keeps its own chips and plan is ignored.
    explicit ChipsRig(uint32_t version_reg, int faulty = -1, sim::FaultPlan plan = {}) {
        prog.fit_controller(sim::CtrlConfig{version_reg});
        if (faulty >= 0) prog.controller().install_chip(faulty, {}, plan);
        api = pltest::power_up(prog);
    }
    // Undoes the Bind made in power_up. The destructor body runs before prog is destroyed, so the
    // binding is gone while its platform still exists.
    ~ChipsRig() { plat::Bind(nullptr); }

    // The engine's page pipeline: set up page p in the bank, collect page
    // p - 1, start page p. Answers the OR of the collected results.
    uint32_t run(const std::vector<uint8_t>& data, uint32_t n, bool compare) {
        api->SM_Clear();
        api->SM_SetSwitchMask(2, 1);
        uint32_t results = 0;
        bool bank = false;
        // The loop makes n + 1 passes because a page's result is collected one pass after its
        // start. The extra pass collects page n - 1 and leaves before starting anything.
        for (uint32_t p = 0; p <= n; ++p) {
            if (p < n) {
                uint32_t words[5];
                pltest::address_words(kBlocks, p, words);
                api->SM_SetNandAddr(words, bank);
                api->CopyData2BRAM(data.data() + size_t(p) * kPage, bank, kPage);
            }
            // The next start clears the machine's compare results, so the previous page has to be
            // collected before it.
            results |= compare ? api->SM_VerData_GetResult() : api->SM_ProgData_GetResult();
            if (p == n) break;
            if (compare) {
                api->SM_DataCompareBuff8(kPage, bank, true);
            } else {
                api->SM_DataWriteBuff8(kPage, bank);
            }
            // Alternating banks keeps the setup of the next page out of the buffer and address set
            // that the running page uses.
            bank = !bank;
        }
        api->SM_ResetSwitchMask();
        return results;
    }
    bool holds(int d, uint32_t page, const uint8_t* want) {
        return std::memcmp(prog.controller().chip(d)->store().page(kBlocks[d], page), want, kPage) == 0;
    }

    sim::Programmer prog;
    NANDHardwareAPI* api = nullptr;
};

TEST(PagelistChips, ProgramAndCompareOnFourChips) {
    ChipsRig r(0x0400F111);
    const auto data = pages(3, 1);
    EXPECT_EQ(r.run(data, 3, false), 0u);

    for (int d = 0; d < 4; ++d)
        for (uint32_t p = 0; p < 3; ++p) EXPECT_TRUE(r.holds(d, p, data.data() + p * kPage)) << d << " " << p;
    EXPECT_EQ(r.run(data, 3, true), 0u);
    // Other data: every DUT fails, its count saturated.
    const auto other = pages(1, 77);
    EXPECT_EQ(r.run(other, 1, true), 0xFu);
    EXPECT_EQ(r.api->m_SM_BITERR_REG.read(), 0xFFFFu);
    EXPECT_TRUE(r.prog.violations().empty()) << r.prog.violations().list()[0];
}

TEST(PagelistChips, DirectBusWhileTheMachineHoldsItIsRecorded) {
    ChipsRig r(0x0400F111);
    r.api->SM_SetSwitchMask(2, 1);
    r.api->m_DataPort.read();
    r.api->m_DataPort.write(0);
    r.api->SM_ResetSwitchMask();
    r.api->SM_DataWriteBuff8(16, false);
    const auto& v = r.prog.violations().list();
    // One entry for each access in the order made: the read and the write under the switch mask,
    // then the start after the mask was given back.
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NE(v[0].find("read"), std::string::npos);
    EXPECT_NE(v[1].find("write"), std::string::npos);
    EXPECT_NE(v[2].find("switch mask 1"), std::string::npos);
}

TEST(PagelistChips, ProgramFailureShowsOnlyInTheCompare) {
    sim::FaultPlan plan;
    plan.program_fail(kBlocks[1], 0, 3);
    ChipsRig r(0x0400F111, 1, plan);
    const auto data = pages(1, 5);
    EXPECT_EQ(r.run(data, 1, false), 0u);
    // DUT 1 owns result bit 1 and the second nibble of the error count, so three failed bits read
    // as 0x2 and 0x30.
    EXPECT_EQ(r.run(data, 1, true), 0x2u);
    EXPECT_EQ(r.api->m_SM_BITERR_REG.read(), 0x30u);
}

TEST(PagelistChips, InterleavedVerifyComparesAfterTheProgram) {
    sim::FaultPlan plan;
    // The fault sits on page 1, the last one run. On page 0 its compare result would be cleared by
    // the start of page 1 before the test reads it.
    plan.program_fail(kBlocks[2], 1, 2);
    ChipsRig r(0x0400F111, 2, plan);
    r.api->SM_SetInterleavedVerify(true);
    const auto data = pages(2, 9);
    EXPECT_EQ(r.run(data, 2, false), 0u);
    // The compare of the last page stays readable until the next start.
    EXPECT_EQ(r.api->SM_VerData_GetResult(), 0x4);
    EXPECT_EQ(r.api->m_SM_BITERR_REG.read(), 0x200u);
}

TEST(PagelistChips, ChipThatStaysBusyTimesOut) {
    sim::FaultPlan plan;
    plan.stuck_busy(sim::ChipOp::Program, 0);
    ChipsRig r(0x0400F111, 3, plan);
    // DUT 3 shows in both nibbles, as bit 3 (0x08) and bit 7 (0x80).
    EXPECT_EQ(r.run(pages(1, 0), 1, false), 0x88u);
}

TEST(StreamChips, ProgramAndVerifyOutOfTheRing) {
    ChipsRig r(0x0200F112);
    const uint32_t n = 12;  // past the ring's end
    // Loads are rounded up to 512-byte units, so the feed reads beyond the last page: 12 pages are
    // 25344 bytes and the fill ends 256 bytes later. The extra pages supply that data.
    const auto image = pages(n + 8, 3);
    for (auto op : {AlgorithmTypes::PROGRAM, AlgorithmTypes::VERIFY}) {
        r.prog.controller().stream().open(image);
        NANDHardwareAPI& a = *r.api;
        a.SM_Clear();
        pltest::RingFeed ring;
        ring.start(a);
        a.SM_SetSwitchMask(2, 0);
        // One page is requested before the loop and one more in each pass but the last, so page p
        // + 1 is requested before page p starts. The first 0x2000 bytes are already there, so the
        // first three calls load nothing.
        ring.load_ahead(a, kPage);
        uint32_t results = 0;
        bool bank = false;
        for (uint32_t p = 0; p < n; ++p) {
            if (p + 1 < n) ring.load_ahead(a, kPage);
            uint32_t words[5];
            pltest::address_words(kBlocks, p, words);
            a.SM_SetNandAddr(words, bank);
            results |= a.SM_VerData_GetResult();
            a.SV_StartOp(op, kPage, ring.offset, true, p == 0, bank);
            // The offset is left to grow past the ring's end. Counted from 0, page 8 covers 16896
            // to 19008 and straddles the end at 0x4800 (18432).
            ring.offset += kPage;
            bank = !bank;
        }
        results |= a.SM_VerData_GetResult();
        a.SD_MassStorageWaitDone();
        a.SV_Reset();
        EXPECT_EQ(results, 0u);
    }
    for (int d = 0; d < 4; ++d)
        for (uint32_t p = 0; p < n; ++p) EXPECT_TRUE(r.holds(d, p, image.data() + p * kPage)) << d << " " << p;
    EXPECT_TRUE(r.prog.violations().empty()) << r.prog.violations().list()[0];
}

}  // namespace
