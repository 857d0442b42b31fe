/*
 * Builds a job's settings from a partition list and, after the run, compares the chips with that
 * same list, so both calls need identical parts.
 */
#include "partition_job_settings.h"

namespace partjob {

std::map<std::string, uint32_t> QmpSettings(int id, const std::vector<Part>& parts) {
    std::map<std::string, uint32_t> s{{"Bad block handling type", static_cast<uint32_t>(id)}};
    for (uint32_t n = 0; n < 16; ++n) {
        // Slots past the list get start 0xFFFFFFFF and length 0; a seventeenth part would be
        // dropped silently.
        const Part p = n < parts.size() ? parts[n] : Part{0xFFFFFFFFu, 0, 0};
        const std::string base = "QMP Partition " + std::to_string(n + 1) + " ";
        s[base + "Start"] = p.start;
        s[base + "End"] = p.end;
        s[base + "Length"] = p.length;
    }
    return s;
}

void ExpectPartitionsPlaced(skip2job::SchemeJob& job, const skip2job::JobResult& r, const std::vector<Part>& parts,
                            const std::map<int, std::vector<uint32_t>>& bad_by_socket, bool bad_written) {
    for (const auto& [s, bad] : bad_by_socket) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(r.report["sockets"][std::to_string(s)]["passed"].get<bool>());
        std::set<uint32_t> want;
        for (const Part& p : parts)
            for (uint32_t j = 0; j < p.length; ++j) {
                // The skip starts afresh at each partition's start: with bad blocks 9 and 10, a
                // partition from 8 puts image block 9 on device block 11.
                const uint32_t phys = skiporacle::Place(bad, p.start + j, p.start);
                want.insert(phys);
                for (uint32_t pg : {0u, 1u, skip2job::kPages - 1})
                    EXPECT_EQ(job.ChipPage(s, phys, pg), skip2job::ImagePage(p.start + j, pg));
            }
        // Includes bad blocks outside the partitions, as the zero fill reaches those too.
        if (bad_written) want.insert(bad.begin(), bad.end());
        std::set<uint32_t> written;
        for (const auto& [bp, n] : job.ChipFacts(s).programs) written.insert(bp.first);
        // Set equality catches stray blocks as well as missing ones.
        EXPECT_EQ(written, want);
    }
}

}  // namespace partjob
