#include "partition_qmp_rig.h"

namespace qmprig {

QmpTest::QmpTest() {
    using ::testing::_;
    using ::testing::Invoke;
    ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault(Invoke([this](int list, uint32_t b, int on) {
        EXPECT_EQ(list, 1);
        EXPECT_EQ(on, 0);
        usage.push_back(b);
    }));
    ON_CALL(rig.host, BlockUsageCommit()).WillByDefault(Invoke([this] { usage.push_back(kCommit); }));
}

QmpTest::~QmpTest() = default;

}  // namespace qmprig
