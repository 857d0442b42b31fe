/*
 * Computes 104-bit BCH parity by polynomial division, one message byte per step, using a 256-entry
 * table built at compile time from the generator polynomial. BchRemainder does the division and
 * can be called directly with a message of any length. The codeparams functions wrap it:
 * initialize_BCH or build_bch_encoder must fill the structure before bch_compute_checks accepts
 * it. The table is constant, so calls share no changing state.
 */
#include "Bch8192Encoder.h"

#include <array>
#include <cstring>

namespace bch8192 {

namespace {

using Table = std::array<uint8_t, 256 * kParityBytes>;

// Entry v by bit-serial division of v(x) x^104: eight shifts of the
// 104-bit register, r(x) added whenever the bit shifted out is set.
constexpr Table BuildTable() {
    const uint8_t* r = _bgenpoly_data;
    Table t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint8_t reg[kParityBytes] = {};
        for (int bit = 7; bit >= 0; --bit) {
            // For v = 1 the first seven steps leave the register zero and the last one adds r(x),
            // which is what the static_assert below checks.
            const bool feedback = ((reg[0] >> 7) ^ (v >> bit)) & 1;
            for (uint32_t i = 0; i + 1 < kParityBytes; ++i) {
                reg[i] = static_cast<uint8_t>((reg[i] << 1) | (reg[i + 1] >> 7));
            }
            reg[kParityBytes - 1] = static_cast<uint8_t>(reg[kParityBytes - 1] << 1);
            if (feedback) {
                for (uint32_t i = 0; i < kParityBytes; ++i) reg[i] ^= r[i];
            }
        }
        for (uint32_t i = 0; i < kParityBytes; ++i) t[v * kParityBytes + i] = reg[i];
    }
    return t;
}

constexpr Table kEncodeLut = BuildTable();
static_assert(kEncodeLut[kParityBytes] == 0x15 && kEncodeLut[2 * kParityBytes - 1] == 0x23,
              "entry 1 is r(x)");

}  // namespace

const uint8_t* EncodeTable() { return kEncodeLut.data(); }

// The top register byte and the message byte select the entry to add while the register moves up
// one byte. An empty message gives all zeros. The result is copied out at the end, so parity may
// overlap msg.
void BchRemainder(const uint8_t* msg, size_t len, uint8_t* parity) {
    uint8_t reg[kParityBytes] = {};
    for (size_t n = 0; n < len; ++n) {
        const uint8_t* e = &kEncodeLut[static_cast<uint8_t>(reg[0] ^ msg[n]) * kParityBytes];
        for (uint32_t i = 0; i + 1 < kParityBytes; ++i) reg[i] = reg[i + 1] ^ e[i];
        reg[kParityBytes - 1] = e[kParityBytes - 1];
    }
    std::memcpy(parity, reg, kParityBytes);
}

}  // namespace bch8192

int build_bch_encoder(codeparams* cp) {
    cp->parity_bits = 104;
    cp->data_bits = bch8192::kSectorBytes * 8;
    cp->parity_bytes = bch8192::kParityBytes;
    cp->parity_bytes_2 = bch8192::kParityBytes;
    std::memcpy(cp->genpoly, bch8192::_bgenpoly_data, sizeof cp->genpoly);
    cp->table_entries = 256;
    cp->table_index_bits = 8;
    cp->encode_table_p = bch8192::EncodeTable();
    return 0;
}

// The sizes must agree with each other: 13 x 8 = 104 parity bits, and 4200 codeword bits less 104
// leave 4096 data bits, or 525 bytes with 13 of parity.
int initialize_BCH(codeparams* cp, decparams* dp) {
    (void)dp;
    cp->field_degree = 13;
    cp->two_t = 16;
    cp->word_17 = 17;
    cp->t = 8;
    cp->codeword_bits = 4200;
    cp->word_1 = 1;
    cp->codeword_bytes = 525;
    cp->data_bytes = bch8192::kSectorBytes;
    cp->codeword_bytes_2 = 525;
    cp->data_bytes_2 = bch8192::kSectorBytes;
    cp->field_order_less_one = 8191;
    return build_bch_encoder(cp);
}

void bch_compute_checks(const codeparams* cp, const uint8_t* data, uint8_t* parity) {
    // A structure not set up for this table yields zero parity, with no error reported to the
    // caller.
    if (cp->encode_table_p != bch8192::EncodeTable() || cp->parity_bytes != bch8192::kParityBytes ||
        cp->parity_bits != 104) {
        std::memset(parity, 0, bch8192::kParityBytes);
        return;
    }
    bch8192::BchRemainder(data, cp->data_bits / 8, parity);
}
