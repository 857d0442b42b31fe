// The framework-only AlgoCreate (framework/AlgoCreateFramework.cpp); these
// tests go with that file when the device engine's AlgoCreate replaces it.
#include "FlashAlg64.h"
#include "framework_rig.h"
#include "lm_alg.h"

using ::testing::NiceMock;
using namespace fwtest;

TEST(AlgCreate, FrameworkObjectLivesInThePoolAndAnswersItsKind) {
    Rig rig;
    NiceMock<MockHost> host;
    LM_Phapi::LMRegisterAPI(&host);
    PTAlgorithm* alg = AlgoCreate();
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(alg->AlgoTypeGet(), uint32_t{AlgorithmTypes::ALGO_TYPE_FLASH64});
    EXPECT_EQ(alg->APITypeGet(), PROG_API_TYPE_FLASH);
    auto* paging = static_cast<AlgImagePaging*>(static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg)));
    ImagePageInfo w{};
    alg->ProgApiPtrSet(&host);
    EXPECT_EQ(RaisedBy([&] { paging->Program(w); }).code, 33u);
    PTAlgorithm::AlgorithmDestruct(alg);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(8), static_cast<void*>(paging));
}
