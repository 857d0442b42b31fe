// Body of the iMX scheme fixture (see imx_scheme_rig.h).
#include "imx_scheme_rig.h"

#include <algorithm>
#include <cstring>

namespace imxrig {

ImxSchemeTest::ImxSchemeTest() {
    using ::testing::_;
    using ::testing::Invoke;
    ON_CALL(rig.host, ScratchBufferGet(_)).WillByDefault(Invoke([this](void** p) {
        if (p) *p = workspace.data();
        return static_cast<uint32_t>(workspace.size());
    }));
    ON_CALL(rig.host, ImageBufGet(_, _, _))
        .WillByDefault(Invoke([this](uint32_t off, uint8_t** buf, uint32_t n) -> uint32_t {
            ++image_reads;
            if (off < image_offset || off - image_offset >= image.size()) return 0;
            const size_t at = off - image_offset;
            const uint32_t k = static_cast<uint32_t>(std::min<size_t>(n, image.size() - at));
            std::memcpy(*buf, image.data() + at, k);
            return k;
        }));
    ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault(Invoke([this](int list, uint32_t b, int on) {
        if (list == 1) program[b] = on;
    }));
    ON_CALL(rig.host, BlockUsageFlagGet(_, _)).WillByDefault(Invoke([this](int list, uint32_t b) {
        return list == 1 ? ProgramFlag(b) == 1 : 0;
    }));
    ON_CALL(rig.host, BlockUsageCommit()).WillByDefault(Invoke([this] { ++commits; }));
}

}  // namespace imxrig
