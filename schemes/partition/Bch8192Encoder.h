// Bch8192Encoder: systematic binary BCH code over GF(2^13) (p(x) = 0x201B)
// with t = 8: 104 parity bits (13 bytes) per message, generator g(x) =
// x^104 + r(x) of degree 104. Encode only; nothing here decodes.
//
// Bit order of the byte routines: the message's first byte's bit 7 is its
// highest coefficient, and the 13 parity bytes hold x^103 .. x^0 with the
// first byte's bit 7 as x^103 (r(x) itself is stored the same way). Schemes
// with another bit or byte order convert around BchRemainder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bch8192 {

constexpr uint32_t kParityBytes = 13;
constexpr uint32_t kSectorBytes = 512;

// r(x) = g(x) - x^104, x^103 first.
inline constexpr uint8_t _bgenpoly_data[kParityBytes] = {0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13,
                                                         0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23};

// 256 entries of 13 bytes: entry v = (v(x) x^104) mod g(x). Read-only, built
// at compile time from _bgenpoly_data.
const uint8_t* EncodeTable();

// The remainder of m(x) x^104 divided by g(x) for a message of `len` whole
// bytes (any length); one table look-up and a 13-byte XOR per byte.
void BchRemainder(const uint8_t* msg, size_t len, uint8_t* parity);

}  // namespace bch8192

// The code's parameter record, fields in this order.
struct codeparams {
    uint32_t field_degree;       // 13
    uint32_t two_t;              // 16
    uint32_t parity_bits;        // 104
    uint32_t word_17;            // 17
    uint32_t t;                  // 8
    uint32_t data_bits;          // 4096
    uint32_t codeword_bits;      // 4200
    uint32_t word_1;             // 1
    uint32_t codeword_bytes;     // 525
    uint32_t data_bytes;         // 512
    uint32_t parity_bytes;       // 13
    uint32_t codeword_bytes_2;   // 525
    uint32_t data_bytes_2;       // 512
    uint8_t genpoly[bch8192::kParityBytes];
    uint32_t table_entries;      // 256
    uint32_t parity_bytes_2;     // 13
    uint32_t table_index_bits;   // 8
    const uint8_t* encode_table_p;
    uint32_t field_order_less_one;  // 8191
};

// The decoder's record; allocated beside codeparams and left untouched.
struct decparams {
    uint32_t unused;
};

// Fills the encoder part of `cp`; answers 0.
int build_bch_encoder(codeparams* cp);
// Fills `cp` for encoding (`dp` is not touched); answers 0.
int initialize_BCH(codeparams* cp, decparams* dp);

// The 13 parity bytes of data_bits / 8 data bytes (512 with initialize_BCH).
// A record without its table or with another parity size (not filled by the
// two functions above) writes 13 zero bytes.
void bch_compute_checks(const codeparams* cp, const uint8_t* data, uint8_t* parity);
