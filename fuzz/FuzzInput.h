// The shared harness of the fuzz targets. A target is one file that defines
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
// takes the inputs of the routine it exercises from an Input over the
// fuzzer's bytes, calls the routine, and checks what the routine promises
// with Expect. The same file builds a libFuzzer binary (clang, NAND_FUZZ)
// and, in the ordinary builds, a replay test over its seed corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzz {

// The fuzzer's bytes as values, front to back; past the end every value is
// 0 (and every byte `fill`), so each input is a complete run.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t U8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
    uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
    bool Bool() { return U8() & 1; }
    // 0 .. n - 1 (0 when n is 0).
    uint32_t Below(uint32_t n) { return n ? U32() % n : 0; }
    // lo .. hi, inclusive.
    uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
    // `n` bytes, `fill` past the end of the input.
    std::vector<uint8_t> Bytes(size_t n, uint8_t fill = 0xFF) {
        std::vector<uint8_t> out(n, fill);
        for (size_t i = 0; i < n && m_pos < m_size; ++i) out[i] = m_data[m_pos++];
        return out;
    }
    size_t Left() const { return m_size - m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A broken promise of the routine under test: the run stops, and the fuzzer
// (or the replay) reports the input.
inline void Expect(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace fuzz
