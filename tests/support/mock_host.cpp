#include "support/mock_host.h"

namespace testsupport {

template <int N>
MockFlashProgAPIT<N>::MockFlashProgAPIT() = default;
template <int N>
MockFlashProgAPIT<N>::~MockFlashProgAPIT() = default;

template class MockFlashProgAPIT<0>;

}  // namespace testsupport

template class ::testing::NiceMock<testsupport::MockFlashProgAPI>;
