// A framework-only algorithm object, built until the device engine provides
// AlgoCreate: every device operation answers not supported (error 33).
#include <new>

#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "lm_alg.h"

namespace {

class FrameworkAlg final : public FlashAlg64 {
public:
    FrameworkAlg() : FlashAlg64(nullptr, nullptr, nullptr) {
        m_algo_type = AlgorithmTypes::ALGO_TYPE_FLASH64 | AlgorithmTypes::ALGO_TYPE_IN_POOL;
    }
    // The kind alone, so AlgorithmDestruct recognises it; the pool bit stays
    // in the kind word.
    uint32_t AlgoTypeGet() override { return m_algo_type & 0xFFFFu; }
};

}  // namespace

PTAlgorithm* AlgoCreate() {
    void* mem = LM_Phapi::AlignedBufGet(sizeof(FrameworkAlg));
    if (mem == nullptr) return nullptr;
    FlashAlg* alg = new (mem) FrameworkAlg();
    return alg;
}
