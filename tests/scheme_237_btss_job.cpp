// Skip MPF BTSS (ID 237) end to end: on four simulated chips with different
// bad blocks, pages 0 to 2 of block 0 hold each socket's list page and page
// 3 its status page (data and spare), the rest of the image lands by the
// partition walk, and nothing outside block 0 and the data is written.
#include <set>

#include "scheme_job_rig.h"
#include "schemes/partition/BBMgr_Skip_MPF_BTSS.h"
#include "schemes/partition/Bch8192Encoder.h"
#include "support/skip_oracle.h"

using namespace skip2job;

namespace {

struct Part {
    uint32_t start, end, length;
};

// Writes the parity of each 512-byte sector into the spare. It has to run last, since the sectors
// include the CRC bytes and a later change would leave the parity stale. The page needs at least
// 2107 bytes, as the last group starts at 2094.
void Seal(std::vector<uint8_t>& page) {
    for (uint32_t k = 0; k < 4; ++k) bch8192::BchRemainder(&page[512 * k], 512, &page[2048 + 4 + 14 * k]);
}

std::vector<uint8_t> ListPage(const std::vector<uint32_t>& bad) {
    std::vector<uint8_t> p(kPageBytes, 0xFF);
    const uint8_t head[6] = {0xBA, 0xDD, 0xB1, 0x0C, 0, static_cast<uint8_t>(bad.size())};
    std::copy(head, head + 6, p.begin());
    size_t at = 6;
    // High byte first for each entry. The count in the head is a single byte here, so the helper
    // suits lists of fewer than 256 blocks.
    for (uint32_t b : bad) p[at++] = static_cast<uint8_t>(b >> 8), p[at++] = static_cast<uint8_t>(b);
    // Covers everything written so far and lands right behind it: for the list {300} the CRC runs
    // over 8 bytes and is stored at 8 and 9.
    const uint16_t crc = BBMgr_MPF_BTTS::Crc16Btss(p.data(), at);
    p[at] = static_cast<uint8_t>(crc), p[at + 1] = static_cast<uint8_t>(crc >> 8);
    Seal(p);
    return p;
}

std::vector<uint8_t> StatusPage(size_t count) {
    std::vector<uint8_t> p(kPageBytes, 0xFF);
    const uint8_t head[16] = {'S', 'T', 'A', 'T', 0, static_cast<uint8_t>(count), 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    std::copy(head, head + 16, p.begin());
    std::fill(p.begin() + 1266, p.begin() + 1270, 0);
    // Computed after the zero field is filled, because the CRC covers all 2020 bytes before it,
    // the 0xFF filler included.
    const uint16_t crc = BBMgr_MPF_BTTS::Crc16Btss(p.data(), 2020);
    p[2020] = static_cast<uint8_t>(crc), p[2021] = static_cast<uint8_t>(crc >> 8);
    Seal(p);
    return p;
}

}  // namespace

TEST(BtssJob, ListAndStatusPagesInBlockZeroAndDataByTheWalk) {
    const std::vector<Part> parts = {{0, 11, 8}, {12, 23, 8}};
    std::map<std::string, uint32_t> settings{{"Bad block handling type", 237}};
    // All 16 partitions get their settings; those beyond the two in use are marked with start
    // 0xFFFFFFFF.
    for (uint32_t n = 0; n < 16; ++n) {
        const Part p = n < parts.size() ? parts[n] : Part{0xFFFFFFFFu, 0, 0};
        const std::string base = "QMP Partition " + std::to_string(n + 1) + " ";
        settings[base + "Start"] = p.start;
        settings[base + "End"] = p.end;
        settings[base + "Length"] = p.length;
        settings[base + "Attribute"] = 0;
    }
    // Keyed by socket number from 1. Socket 2 skips in the first partition, socket 3 in the
    // second, and block 300 on socket 4 lies outside both, so it changes the list and status pages
    // but moves no data.
    const std::map<int, std::vector<uint32_t>> bad = {{1, {}}, {2, {3}}, {3, {13, 14}}, {4, {300}}};
    SchemeJob job;
    job.Image(24);
    const JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, bad));
    ASSERT_EQ(r.status, 0) << r.output;
    for (const auto& [s, list] : bad) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>());
        for (uint32_t pg = 0; pg < 3; ++pg) EXPECT_EQ(job.ChipPage(s, 0, pg), ListPage(list)) << pg;
        EXPECT_EQ(job.ChipPage(s, 0, 3), StatusPage(list.size()));
        EXPECT_EQ(job.ChipPage(s, 0, 4), ImagePage(0, 4));
        std::set<uint32_t> want;
        for (const Part& p : parts)
            for (uint32_t j = 0; j < p.length; ++j) {
                // The expected place counts bad blocks from the partition's own start. On socket 3
                // block 12 stays, 13 moves to 15 and the last one, 19, moves to 21.
                const uint32_t phys = skiporacle::Place(list, p.start + j, p.start);
                want.insert(phys);
                // Block 0 is left out of this comparison, since its special pages and page 4 were
                // compared above, but it still counts as a block to be written.
                if (p.start + j != 0) {
                    EXPECT_EQ(job.ChipPage(s, phys, kPages - 1), ImagePage(p.start + j, kPages - 1));
                }
            }
        std::set<uint32_t> written;
        for (const auto& [bp, count] : job.ChipFacts(s).programs) written.insert(bp.first);
        // Comparing the two sets finds both a block that was missed and a stray write, for example
        // into a skipped bad block or an unused spare.
        EXPECT_EQ(written, want);
    }
}
