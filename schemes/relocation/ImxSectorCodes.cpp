// Sector codes of the iMX51 targets (see ImxSectorCodes.h).
#include "ImxSectorCodes.h"

#include <cstring>

#include "BBBch.h"
#include "schemes/partition/TwoBitBBTPage.h"

namespace {

constexpr uint32_t kMaxMessageBytes = kMx51CodeMessageBytes;
constexpr uint32_t kMaxStreamBytes = 16;

// The framing of ImxSectorCodes.h over `len` (even) message bytes; the
// first `keep` bytes of the packed words go to out.
void ImxBchCode(const Gf2Divisor& g, const uint8_t* src, uint32_t len, uint32_t ones, uint32_t keep, uint8_t* out) {
    // Word w = src[2w] | src[2w + 1] << 8 taken from bit 15 down: its high
    // byte first, each byte most significant bit first.
    uint8_t msg[kMaxMessageBytes];
    for (uint32_t i = 0; i + 1 < len; i += 2) {
        msg[i] = static_cast<uint8_t>(~src[i + 1]);
        msg[i + 1] = static_cast<uint8_t>(~src[i]);
    }
    uint8_t rem[kGf2MaxRemainderBytes] = {};
    Gf2Remainder(g, msg, len, Gf2BitOrder::kMsbFirst, rem);

    // The stream, bit k at bit 7 - k % 8 of byte k / 8.
    uint8_t stream[kMaxStreamBytes] = {};
    const uint32_t n = g.Degree();
    for (uint32_t k = 0; k < n + ones; ++k) {
        const bool bit = k < n ? ((rem[k / 8] >> (7 - k % 8)) & 1u) == 0 : true;
        if (bit) stream[k / 8] |= static_cast<uint8_t>(0x80u >> (k % 8));
    }
    // 16-bit words stored little-endian: the two bytes of each pair exchanged.
    for (uint32_t i = 0; i < keep; ++i) out[i] = stream[i ^ 1u];
}

}  // namespace

void ECC_Skip_MX51_14BYTE(const uint8_t* src, uint8_t* out) {
    ImxBchCode(kBchDivisorT8, src, kMx51CodeMessageBytes, 8, kMx51CodeBytes, out);
}

void ECC_Skip_iMX51_8BYTE(const uint8_t* src, uint8_t* out) {
    ImxBchCode(kBchDivisorT4, src, kImx51CodeMessageBytes, 12, kImx51CodeBytes, out);
}

void Imx51BbtPageBlank(uint8_t* page, Imx51BbtCopy copy) {
    const auto which = copy == Imx51BbtCopy::Main ? TwoBitBBTPage::Copy::Main : TwoBitBBTPage::Copy::Mirror;
    TwoBitBBTPage::Build(page, kImx51BbtPageBytes, which, TwoBitBBTPage::kVersion, nullptr, 0);
}

void Imx51BbtPageCode(uint8_t* page) { ECC_Skip_iMX51_8BYTE(page, page + kImx51CodeMessageBytes); }
