// Job settings of a QMP-style partition scheme: the scheme ID and the 48
// "QMP Partition N ..." settings, partitions 1.. from a list, the rest unused;
// and the placement check of such a job.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scheme_job_rig.h"
#include "support/skip_oracle.h"

namespace partjob {

struct Part {
    uint32_t start, end, length;
};

std::map<std::string, uint32_t> QmpSettings(int id, const std::vector<Part>& parts);

// Each socket passed and holds the partitions' data on its region's good
// blocks, and nothing else was programmed (apart from its bad blocks when
// they are zero-filled). Body in partition_job_settings.cpp.
void ExpectPartitionsPlaced(skip2job::SchemeJob& job, const skip2job::JobResult& r, const std::vector<Part>& parts,
                            const std::map<int, std::vector<uint32_t>>& bad_by_socket, bool bad_written);

}  // namespace partjob
