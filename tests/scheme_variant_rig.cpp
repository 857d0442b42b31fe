#include "scheme_variant_rig.h"

namespace skip2test {

SchemeTest::SchemeTest() {
    using ::testing::_;
    using ::testing::Invoke;
    ON_CALL(rig.host, HostMemoryAlloc(_)).WillByDefault(Invoke([](uint32_t n) { return std::calloc(n, 1); }));
    ON_CALL(rig.host, HostMemoryFree(_)).WillByDefault(Invoke([](void* p) { std::free(p); }));
}

SchemeTest::~SchemeTest() = default;

}  // namespace skip2test
