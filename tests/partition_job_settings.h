// Job settings of a QMP-style partition scheme: the scheme ID and the 48
// "QMP Partition N ..." settings, partitions 1.. from a list, the rest unused.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace partjob {

struct Part {
    uint32_t start, end, length;
};

inline std::map<std::string, uint32_t> QmpSettings(int id, const std::vector<Part>& parts) {
    std::map<std::string, uint32_t> s{{"Bad block handling type", static_cast<uint32_t>(id)}};
    for (uint32_t n = 0; n < 16; ++n) {
        const Part p = n < parts.size() ? parts[n] : Part{0xFFFFFFFFu, 0, 0};
        const std::string base = "QMP Partition " + std::to_string(n + 1) + " ";
        s[base + "Start"] = p.start;
        s[base + "End"] = p.end;
        s[base + "Length"] = p.length;
    }
    return s;
}

}  // namespace partjob
