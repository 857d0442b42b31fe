#include "partition_skip_rig.h"

namespace partrig {

PartitionTest::PartitionTest() {
    using ::testing::_;
    using ::testing::Invoke;
    program.assign(2049, 1);
    ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault(Invoke([this](int list, uint32_t b, int on) {
        ASSERT_EQ(list, 1);
        ASSERT_LT(b, program.size());
        program[b] = static_cast<uint8_t>(on ? 1 : 0);
    }));
    ON_CALL(rig.host, BlockUsageFlagGet(_, _)).WillByDefault(Invoke([this](int list, uint32_t b) {
        return list == 1 && b < program.size() ? program[b] : 0;
    }));
    ON_CALL(rig.host, BlockUsageCommit()).WillByDefault(Invoke([this] { ++commits; }));
}

PartitionTest::~PartitionTest() = default;

void PartitionTest::SmpParts(const std::vector<Part>& parts) {
    auto& s = rig.state.settings;
    s["SMP Partition Number"] = static_cast<uint32_t>(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string n = "SMP Partition " + std::to_string(i + 1);
        s[n + " Start"] = parts[i].start * kPages;
        s[n + " End"] = parts[i].end * kPages + kPages - 1;
        s[n + " Length"] = parts[i].length * kPages;
    }
}

std::vector<uint32_t> Span(uint32_t first, uint32_t last, std::vector<uint32_t> extra) {
    std::vector<uint32_t> v;
    for (uint32_t b = first; b <= last; ++b) v.push_back(b);
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
}

}  // namespace partrig
