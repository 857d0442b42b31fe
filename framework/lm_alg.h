// The load module's entry, its hand-shake with the host, and its
// configuration block and build record.
//
// Signals (every buffer starts with its signal number, bytes 0-3,
// big-endian):
//   LM_SIG_API_PTR (3), host to module: 16 bytes; a native ProgAPI* at
//     offset 8 (the target's 8-byte signal with its pointer word widened to
//     this build's pointer, naturally aligned).
//   LM_SIG_API_PTR (3), reply: 16 bytes; the algorithm object's PTAlgorithm*
//     at offset 8.
//   LM_SIG_DESTRUCT (4), host to module: any size; only the number is read.
//   LM_SIG_DESTRUCT (4), reply: 4 bytes, the number alone.
#pragma once

#include <cstddef>
#include <cstdint>

class PTAlgorithm;

inline constexpr uint32_t LM_SIG_API_PTR = 3;
inline constexpr uint32_t LM_SIG_DESTRUCT = 4;
inline constexpr uint32_t kLmSigApiPtrSize = 16;
inline constexpr size_t kLmSigPtrOffset = 8;
inline constexpr uint32_t kLmSigDestructSize = 4;

// The OS load-module configuration block, in the target's byte order. Offset
// 20 holds the low 32 bits of the block's own address, written when the
// module is loaded.
inline constexpr size_t kLmConfigBlockSize = 4164;
struct LmConfigBlock {
    uint8_t bytes[kLmConfigBlockSize];
};
// The build record: maker line, OS and compiler lines, build date. Nothing in
// the module reads it.
inline constexpr size_t kLmBuildRecordSize = 1052;
struct LmBuildRecord {
    uint8_t bytes[kLmBuildRecordSize];
};

extern "C" {
__attribute__((visibility("default"))) extern LmConfigBlock lm_config_block;
__attribute__((visibility("default"))) extern LmBuildRecord lm_build_record;
// Entry of the main process. Never returns; should the service loop end, the
// process stops itself.
__attribute__((visibility("default"))) void lm_alg_main(void);
}

// Builds the algorithm object, then serves the hand-shake and the loop.
void LmAlgInit();
// The hand-shake (skipped when alg is null) and the service loop for an
// already built object. Leaves only by an exception from the OS layer.
[[noreturn]] void LmAlgServe(PTAlgorithm* alg);

// Builds the module's one algorithm object in LM_Phapi's pool; null when it
// cannot be built.
PTAlgorithm* AlgoCreate();
