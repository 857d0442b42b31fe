// Fixture for the skip-partition schemes: the scheme rig plus the host's
// program list as plain data (every block listed at the start, as for a
// whole-device image), partition settings given in blocks, and the family's
// members reachable for their tables.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "scheme_skip_rig.h"
#include "schemes/partition/SkipMPFModel.h"

namespace partrig {

inline constexpr uint32_t kPages = 64;
inline constexpr uint32_t kAll = 0xFFFFFFFFu;

// One partition in blocks: first block, last block, data blocks.
struct Part {
    uint32_t start, end, length;
};

class PartitionTest : public skiprig::SchemeTest {
protected:
    // The program list as plain data (bodies in partition_skip_rig.cpp).
    PartitionTest();
    ~PartitionTest() override;

    // "SMP Partition ..." settings of `parts`, in pages: Start at the
    // block's first page, End at its last page.
    void SmpParts(const std::vector<Part>& parts);

    SkipMPFModel& Model() { return *static_cast<SkipMPFModel*>(mgr.get()); }

    // Blocks the scheme took out of the program list, within `limit`.
    std::vector<uint32_t> Cleared(uint32_t limit = 2048) const {
        std::vector<uint32_t> out;
        for (uint32_t b = 0; b < limit; ++b)
            if (!program[b]) out.push_back(b);
        return out;
    }

    // DUT d's map entries of logical blocks first..last.
    std::vector<uint32_t> MapRange(uint32_t d, uint32_t first, uint32_t last) {
        std::vector<uint32_t> out;
        for (uint32_t l = first; l <= last; ++l) out.push_back(Map(l)[d]);
        return out;
    }

    std::vector<uint8_t> program;
    int commits = 0;
};

// first..last, then the extra blocks.
std::vector<uint32_t> Span(uint32_t first, uint32_t last, std::vector<uint32_t> extra = {});

}  // namespace partrig
