#include "xsr_job_rig.h"

#include <set>

using namespace skip2job;

namespace xsrjob {

std::map<uint32_t, uint32_t> OneToOne(uint32_t n, uint32_t uba, const std::map<uint32_t, uint32_t>& repl,
                                      uint32_t from) {
    std::map<uint32_t, uint32_t> m;
    for (uint32_t b = from; b < n; ++b) m[b] = repl.count(b + uba) ? repl.at(b + uba) : b + uba;
    return m;
}

std::map<int, std::vector<uint32_t>> BadBlocks(const std::vector<SocketWant>& sockets) {
    std::map<int, std::vector<uint32_t>> bad;
    for (const SocketWant& s : sockets) bad[s.socket] = s.bad;
    return bad;
}

const SixBlockJob& SixBlocksUbaAtZero() {
    static const SixBlockJob job{
        {8, 2032, 16, 0},
        {
            {1, {3, 12}, {16, 17, 18, 19, 2047, 2046}, OneToOne(16, 0, {{3, 2045}, {12, 20}}), {{12, 4}}, {{3, 2029}}},
            {2, {16, 2047}, {17, 18, 19, 20, 2046, 2045}, OneToOne(16, 0, {}), {}, {}},
            {3, {}, {16, 17, 18, 19, 2047, 2046}, OneToOne(16, 0, {}), {}, {}},
            {4, {5, 17, 2046}, {16, 18, 19, 20, 2047, 2045}, OneToOne(16, 0, {{5, 2044}}), {}, {{5, 2028}}},
        }};
    return job;
}

const SixBlockJob& SixBlocksUbaAbove() {
    static const SixBlockJob job{
        {2006, 32, 2016, 2000},
        {
            {1, {2003, 2010}, {2016, 2017, 2018, 2019, 2047, 2046}, OneToOne(16, 2000, {{2003, 2045}, {2010, 2020}}),
             {{2010, 4}}, {{2003, 29}}},
            {2, {2016, 2047}, {2017, 2018, 2019, 2020, 2046, 2045}, OneToOne(16, 2000, {}), {}, {}},
            {3, {100}, {2016, 2017, 2018, 2019, 2047, 2046}, OneToOne(16, 2000, {}), {}, {{100, 29}}},
            {4, {}, {2016, 2017, 2018, 2019, 2047, 2046}, OneToOne(16, 2000, {}), {}, {}},
        }};
    return job;
}

void WholeDeviceImage(SchemeJob& job, uint32_t blocks) {
    job.Image(blocks);
    std::filesystem::resize_file(job.dir / "image.bin", uint64_t{2048} * kBlockBytes);
}

void ExpectPlaced(SchemeJob& job, const JobResult& r, const SocketWant& s) {
    EXPECT_TRUE(r.report["sockets"][std::to_string(s.socket)]["passed"].get<bool>());
    std::set<uint32_t> want(s.ctrl.begin(), s.ctrl.end());
    for (const auto& [logical, phys] : s.placed) {
        want.insert(phys);
        for (uint32_t pg : {0u, kPages - 1})
            EXPECT_EQ(job.ChipPage(s.socket, phys, pg), ImagePage(logical, pg)) << logical;
    }
    std::set<uint32_t> written;
    for (const auto& [at, times] : job.ChipFacts(s.socket).programs) {
        written.insert(at.first);
        EXPECT_EQ(times, 1) << at.first << "/" << at.second;
    }
    EXPECT_EQ(written, want);
}

}  // namespace xsrjob
