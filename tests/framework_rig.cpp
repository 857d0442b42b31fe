#include "framework_rig.h"

namespace fwtest {

MockHost::MockHost() {
    using ::testing::_;
    using ::testing::Invoke;
    using ::testing::Return;
    ON_CALL(*this, RegisterAddrGet(_)).WillByDefault(Invoke(RegAddr));
    ON_CALL(*this, ExceptionThrow(_, _, _, _))
        .WillByDefault(Invoke([](uint32_t code, uint16_t line, const char* file, const char* msg) {
            throw HostError{code, line, file, msg};
        }));
    ON_CALL(*this, SFValueGet(_, _)).WillByDefault(Return(0));
}

MockHost::~MockHost() = default;

}  // namespace fwtest

template class ::testing::NiceMock<fwtest::MockHost>;
template class ::testing::StrictMock<fwtest::MockHost>;
