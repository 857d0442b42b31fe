// Spare-area codes of the relocation-table schemes: pure byte functions, no
// state, no allocation, no failure.
//
// ECC_Monahans_6BYTE: two independent line/column parity codes over one
// 512-byte sector read as 256 16-bit words (even and odd bit positions form
// the two classes), 22 parity bits each, packed into 6 bytes.
//
// Compute256 / ECC_Monahans_2_3BByte: the 3-byte Hamming code of 256 bytes
// (line and column parities, complemented), and its use over the two
// pair-swapped halves of a 512-byte sector.
#pragma once

#include <cstdint>

// How ECC_Monahans_6BYTE pairs the sector's bytes into 16-bit words; the
// value is the device's bytes per bus word.
enum : uint8_t {
    MON_ECC_WORDS_LE = 1,  // 8-bit bus: w[i] = byte[2i] | byte[2i+1] << 8
    MON_ECC_WORDS_BE = 2,  // 16-bit bus: w[i] = byte[2i] << 8 | byte[2i+1], as stored
};

// Reads 512 bytes at `data`, writes exactly 6 bytes at `ecc`. Byte 5's four
// high bits are always 0. Any `type` other than 2 reads little-endian pairs.
void ECC_Monahans_6BYTE(const unsigned char* data, unsigned char* ecc, unsigned char type);

// 3-byte code of the 256 bytes at `data`, written to code[0..2]; code[2]'s
// two low bits are always 1.
void Compute256(const unsigned char* data, unsigned char* code);

// Exchanges bytes 2k and 2k + 1 of a 256-byte block, in place.
void Byte256Swap(unsigned char* block);

// 6-byte code of a 512-byte sector: for each half h, Compute256 of the half
// with its byte pairs exchanged into ecc[3h .. 3h + 2]. `data` is not changed.
void ECC_Monahans_2_3BByte(const unsigned char* data, unsigned char* ecc);
