// Fixture for the QMP partition schemes: the skip-scheme fixture plus the
// 48 partition settings from a short list, the host's program-list calls
// recorded in order, and views of the socket maps and the mark table.
#pragma once

#include <string>
#include <vector>

#include "scheme_skip_rig.h"
#include "schemes/partition/BBMgr_QualcommMPF.h"

namespace qmprig {

inline constexpr uint32_t kNone = 0xFFFFFFFFu;
inline constexpr int64_t kCommit = -1;  // a BlockUsageCommit in the recorded sequence

struct Part {
    uint32_t start, end, length;
};

class QmpTest : public skiprig::SchemeTest {
protected:
    // Records the program-list calls (body in partition_qmp_rig.cpp).
    QmpTest();
    ~QmpTest() override;

    // Partitions 1.. from `parts`, the rest unused (Start -1, End 0, Length 0).
    void Parts(const std::vector<Part>& parts, const std::string& prefix = "QMP") {
        for (uint32_t n = 0; n < 16; ++n) {
            const Part p = n < parts.size() ? parts[n] : Part{kNone, 0, 0};
            const std::string base = prefix + " Partition " + std::to_string(n + 1) + " ";
            rig.state.settings[base + "Start"] = p.start;
            rig.state.settings[base + "End"] = p.end;
            rig.state.settings[base + "Length"] = p.length;
        }
    }

    BBMgr_QualcommMPF& Qmp() { return *dynamic_cast<BBMgr_QualcommMPF*>(mgr.get()); }

    std::vector<uint32_t> MapOf(uint32_t d) {
        const uint32_t* m = Qmp().m_blk_map_p[d];
        return std::vector<uint32_t>(m, m + mgr->m_dev_blocks);
    }

    // The mark table up to and including its end code (at most `limit` entries).
    std::vector<uint16_t> Marks(size_t limit = 512) {
        std::vector<uint16_t> v;
        const uint16_t* t = mgr->GetSpecialBBmark();
        for (size_t i = 0; t && i < limit; ++i) {
            v.push_back(t[i]);
            if (t[i] == SPBM_END) break;
        }
        return v;
    }

    std::vector<int64_t> usage;
};

// Blocks hi - 1 down to lo, as the gap rule clears them.
inline std::vector<int64_t> Down(uint32_t hi, uint32_t lo) {
    std::vector<int64_t> v;
    for (uint32_t b = hi; b-- > lo;) v.push_back(b);
    return v;
}

// A mark table of `n` entries: skips, the end code last, `set` entries with `code`.
inline std::vector<uint16_t> MarkList(size_t n, std::vector<size_t> set, uint16_t code) {
    std::vector<uint16_t> v(n, SPBM_SKIP);
    v.back() = SPBM_END;
    for (size_t i : set) v[i] = code;
    return v;
}

}  // namespace qmprig
