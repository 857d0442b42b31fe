/*
 * Supplies the systematic BCH encoder that turns a 512-byte sector into 13 parity bytes. A caller
 * fills a codeparams record with initialize_BCH and then hands it to bch_compute_checks, which
 * divides through the shared Gf2 routines. The record's table is built at compile time and checked
 * there against the generator, so nothing needs setting up at run time.
 */
#include "Bch8192Encoder.h"

#include <array>
#include <cstring>

#include "BBBch.h"

namespace bch8192 {

namespace {

using Table = std::array<uint8_t, 256 * kParityBytes>;

// The record's copy of the divisor table, in the packed byte form: entry v
// = (v(x) x^104) mod g(x), x^103 first.
constexpr Table BuildTable() {
    // Entry 1 is x^104 mod g(x), which is r(x) itself, so its first and last bytes must be 0x15
    // and 0x23.
    const Gf2Divisor div{kBchGenT8};
    Table t{};
    for (uint32_t v = 0; v < 256; ++v) {
        for (uint32_t i = 0; i < kParityBytes; ++i) t[v * kParityBytes + i] = div.EntryByte(v, i);
    }
    return t;
}

constexpr Table kEncodeLut = BuildTable();
static_assert(kEncodeLut[kParityBytes] == 0x15 && kEncodeLut[2 * kParityBytes - 1] == 0x23,
              "entry 1 is r(x)");

constexpr bool GenpolyIsTheT8Generator() {
    for (uint32_t k = 0; k < 104; ++k) {
        // Coefficient k sits in byte (103 - k) / 8 at bit k % 8: k = 103 is bit 7 of byte 0, k = 0
        // is bit 0 of byte 12.
        const bool bit = (_bgenpoly_data[(103 - k) / 8] >> (k % 8)) & 1u;
        if (bit != kBchGenT8.Coefficient(k)) return false;
    }
    return kBchGenT8.Degree() == 104;
}
static_assert(GenpolyIsTheT8Generator(), "_bgenpoly_data is kBchGenT8 without x^104");

}  // namespace

const uint8_t* EncodeTable() { return kEncodeLut.data(); }

void BchRemainder(const uint8_t* msg, size_t len, uint8_t* parity) {
    Gf2Remainder(kBchDivisorT8, msg, len, Gf2BitOrder::kMsbFirst, parity);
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

int initialize_BCH(codeparams* cp, decparams* dp) {
    (void)dp;
    cp->field_degree = 13;
    cp->two_t = 16;
    cp->word_17 = 17;
    cp->t = 8;
    // 4096 data bits plus 104 parity bits; in bytes, 512 + 13 = 525.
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
    // The pointer compare recognises a filled record; the table's contents are not read for the
    // division.
    if (cp->encode_table_p != bch8192::EncodeTable() || cp->parity_bytes != bch8192::kParityBytes ||
        cp->parity_bits != 104) {
        std::memset(parity, 0, bch8192::kParityBytes);
        return;
    }
    bch8192::BchRemainder(data, cp->data_bits / 8, parity);
}
