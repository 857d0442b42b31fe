// How the host reaches the parts of the algorithm object it was handed.
//
// The hand-shake delivers the PTAlgorithm view. The module is loaded
// RTLD_LOCAL with hidden symbols, so run-time type information is not shared
// and dynamic_cast cannot cross the boundary. Instead the host uses the fixed
// conversions of the class layout, compiled from the module's own headers:
// PTAlgorithm is the first base of FlashAlg; FlashAlg64 derives from
// AlgImagePaging (first), FlashAlg and Alg64. Both are pure pointer
// adjustments, valid for an object of kind ALGO_TYPE_FLASH64.
//
// Trap: only virtual operations may be called through these views. A call
// to a non-virtual member (or a static one such as AlgorithmDestruct) would
// run this binary's copy of the code, not the loaded module's.
#pragma once

#include "include/FlashAlg64.h"

namespace sim {

// The kind word's low 16 bits name the algorithm family.
inline bool is_flash64(PTAlgorithm* alg) {
    return alg != nullptr && (alg->AlgoTypeGet() & 0xFFFFu) == AlgorithmTypes::ALGO_TYPE_FLASH64;
}

// The flash device operations of a kind-2 or kind-5 object.
inline FlashAlg* flash_view(PTAlgorithm* alg) { return static_cast<FlashAlg*>(alg); }

// The complete object of a kind-5 object; null for any other kind.
inline FlashAlg64* flash64_view(PTAlgorithm* alg) {
    return is_flash64(alg) ? static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg)) : nullptr;
}

// The image-paging part of a kind-5 object; null for any other kind.
inline AlgImagePaging* image_paging_view(PTAlgorithm* alg) {
    FlashAlg64* whole = flash64_view(alg);
    return whole ? static_cast<AlgImagePaging*>(whole) : nullptr;
}

}  // namespace sim
