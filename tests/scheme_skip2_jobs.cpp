// One representative job per skip variant on four simulated chips: the
// image lands at the skip placement of each socket, pages a scheme leaves
// out stay erased, and the scheme's own socket checks fail the right socket.
#include <functional>

#include "scheme_job_rig.h"
#include "support/skip_oracle.h"

using namespace skip2job;

namespace {

// Each case runs one program-and-verify job over an eight-block image and compares what the chips
// recorded with what the case predicts. The case supplies the scheme ID, its settings and every
// socket's bad blocks; the test turns them into a job file, runs it, then checks the exit status,
// the log line and each socket's verdict in turn. On the sockets that pass, it walks all eight
// logical blocks page by page, using the oracle to find the physical block. Sockets expected to
// fail are checked for their verdict alone.
struct JobCase {
    const char* name;
    int id;
    // Holds only what the scheme needs beyond its ID, which the test adds to a copy.
    std::map<std::string, uint32_t> settings;
    std::map<int, std::vector<uint32_t>> bad;  // socket: factory-bad blocks
    const char* mark_pages;
    uint32_t programmed;                           // logical blocks written
    std::function<bool(uint32_t, uint32_t)> left;  // image pages served without data
    std::vector<int> failed;                       // sockets the scheme fails
    // Null means that the log is not checked; otherwise the whole entry must match, tabs and
    // newline included.
    const char* line;                              // event-log line of that failure
};

bool None(uint32_t, uint32_t) { return false; }
// The image has data in these pages too, so a missing program record shows that the scheme held
// them back, not that they were blank.
bool MlcSet(uint32_t b, uint32_t p) { return b == 0 && p >= 2 && p <= 5; }
bool Mlc2Set(uint32_t b, uint32_t p) { return b == 0 && p >= 4 && p <= 9; }

// Covers one bad block, none, two adjacent ones, and one in the last block of the image's range.
// On socket 3, skipping both 4 and 5 moves logical block 4 to physical 6.
const std::map<int, std::vector<uint32_t>> kBad = {{1, {2}}, {2, {}}, {3, {4, 5}}, {4, {7}}};

// In the rgb case the required area is blocks 3 and 4, so only socket 2, with bad block 4, fails;
// bad blocks 2 and 7 lie outside it.
const JobCase kCases[] = {
    {"emp",
     146,
     {},
     {{1, {3}}, {2, {1}}, {3, {}}, {4, {6}}},
     "pages01zero",
     8,
     None,
     {2},
     "\tIFBS block of DUT3\tis bad\n"},
    {"rgb",
     94,
     {{"Required good block area: Start block", 3}, {"Required good block area: Number of blocks", 2}},
     {{1, {2}}, {2, {4}}, {3, {}}, {4, {7}}},
     "page0",
     8,
     None,
     {2},
     nullptr},
    {"pra", 107, {{"Blocks of Private Area", 5}}, kBad, "page0", 5, None, {}, nullptr},
    {"mlc", 98, {}, kBad, "page0", 8, MlcSet, {}, nullptr},
    {"mlc2", 138, {}, kBad, "page0", 8, Mlc2Set, {}, nullptr},
    {"mlc4", 176, {}, kBad, "page0", 8, Mlc2Set, {}, nullptr},
    {"mlc5", 186, {}, kBad, "page0", 8, Mlc2Set, {}, nullptr},
    {"thales", 23, {}, kBad, "page0", 8, None, {}, nullptr},
    {"magellan", 150, {}, kBad, "pages01zero", 8, None, {}, nullptr},
    {"monahans", 192, {}, kBad, "page0", 8, None, {}, nullptr},
    {"atmel", 181, {}, kBad, "page0", 8, None, {}, nullptr},
    {"block0", 209, {}, {{1, {0}}, {2, {}}, {3, {4, 5}}, {4, {7}}}, "page0", 1, None, {1}, "Block 0 is bad on Skt1"},
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

class SkipVariantJob : public ::testing::TestWithParam<JobCase> {};

}  // namespace

TEST_P(SkipVariantJob, ImageAtTheSkipPlacement) {
    const JobCase& c = GetParam();
    SchemeJob job;
    job.Image(8);
    auto settings = c.settings;
    settings["Bad block handling type"] = static_cast<uint32_t>(c.id);
    JobResult r = job.Run(JobToml("[\"program\", \"verify\"]", settings, c.bad, "", c.mark_pages));
    // One failed socket is enough to make the whole run exit with 1, even though the others pass.
    ASSERT_EQ(r.status, c.failed.empty() ? 0 : 1) << r.output;
    ASSERT_EQ(r.report["scheme"]["id"], c.id);
    if (c.line) {
        EXPECT_TRUE(Logged(r.report, c.line)) << r.report["event_log"].dump(1);
    }
    for (const auto& [s, bad] : c.bad) {
        const bool failed = std::find(c.failed.begin(), c.failed.end(), s) != c.failed.end();
        EXPECT_EQ(r.report["sockets"][std::to_string(s)]["passed"].get<bool>(), !failed) << s;
        if (failed) continue;
        const auto facts = job.ChipFacts(s);
        for (uint32_t l = 0; l < 8; ++l) {
            const uint32_t phys = skiporacle::Place(bad, l);
            for (uint32_t p = 0; p < kPages; ++p) {
                const bool written = l < c.programmed && !c.left(l, p);
                // The map count is 1 or 0, so this asks whether the page was programmed at all,
                // not how often.
                EXPECT_EQ(facts.programs.count({phys, p}), written ? 1u : 0u) << s << " " << l << " " << p;
                // Content is read back only at the block's ends and just after a left-out run,
                // such as page 6 after pages 2 to 5. Testing p == 0 first keeps p - 1 from
                // wrapping.
                if (written && (p == 0 || p == 63 || c.left(l, p - 1))) {
                    EXPECT_EQ(job.ChipPage(s, phys, p), ImagePage(l, p)) << s << " " << l << " " << p;
                }
            }
        }
    }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Schemes, SkipVariantJob, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<JobCase>& i) { return std::string(i.param.name); });
