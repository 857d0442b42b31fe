// Two-bit bad-block table pages of NFC targets and the two spare codes that
// protect their sectors. Pure byte functions; the schemes compose them.
//
// Conventions of this file:
//  - A raw page is the page as programmed, data and spare together, laid out
//    as NFC sectors of 512 data bytes followed by 16 spare bytes (528 bytes;
//    a 2048 + 64 byte page holds 4 sectors). "Sector spare byte s" of sector
//    k is raw byte 528k + 512 + s.
//  - Table byte t holds the entries of blocks 4t .. 4t + 3, block 4t + p in
//    bits 2p and 2p + 1. Entry 11 = good, 00 = bad; 01 and 10 read as good.
//    Writers start from 0xFF and clear the pair of every bad block.
//  - Every multi-byte code is stored byte by byte, least significant first.
#pragma once

#include <array>
#include <cstdint>

// ---- Reed-Solomon code over GF(2^9) ----------------------------------------
// Systematic, 8 parity symbols (corrects 4 symbol errors), x^9 + x^4 + 1.
// The message is the sector's raw bytes 0..518 (512 data bytes and spare
// bytes 0-6), complemented, as a bit stream least significant bit first, cut
// into 9-bit symbols (symbol 0 highest degree; symbol 461 has 3 bits). The
// parity continues that bit stream (register b7 first) and is stored
// complemented, so an erased sector is a code word with parity FF..FF.
struct RsGf512 {
    static constexpr uint32_t kPoly = 0x211;
    static constexpr uint32_t kOrder = 511;        // multiplicative group
    static constexpr uint32_t kMessageBytes = 519;
    static constexpr uint32_t kMessageSymbols = 462;
    static constexpr uint32_t kParitySymbols = 8;
    static constexpr uint32_t kParityBytes = 9;
    // Logarithms of g0..g7 of g(x) = (x - a^1)...(x - a^8) (monic, x^8 first).
    static constexpr uint16_t kGenLog[kParitySymbols] = {36, 427, 227, 130, 112, 121, 209, 400};

    // dec2gf[i] = alpha^i (i = 0..510), dec2gf[511] = 1.
    static const std::array<uint16_t, 512> dec2gf;
    // gf2dec[x] = log of x in 1..511 (gf2dec[1] = 511); gf2dec[0] = 0 marks
    // the zero element, never alpha^0.
    static const std::array<uint16_t, 512> gf2dec;

    // The shift register b0..b7 after feeding the message of `sector`
    // (reads raw bytes 0..518; byte 519 and later are never read).
    static void Registers(const uint8_t* sector, uint16_t* b);
    // The 9 stored (complemented) parity bytes of `sector` into out[0..8].
    static void SectorParity(const uint8_t* sector, uint8_t* out);
};

// Writes the 9 stored parity bytes of `sector` to spare[7..15]; `spare` may
// be sector + 512 (only spare bytes 0-6 are part of the message).
void calc_ecc(const uint8_t* sector, uint8_t* spare);
// Packs the registers b (b[0] = b0 .. b[7] = b7) b7 first, 9 bits each,
// least significant bit first, and stores the 9 bytes complemented at
// out[519..527] (out is the raw sector).
void calc_spare(const uint16_t* b, uint8_t* out);

// ---- iMX NFC Hamming code ----------------------------------------------------
// Line parities LP(2k)/LP(2k+1) over the bytes whose index has address bit k
// clear/set, column parities CP0..CP5 (bit masks 0x55, 0xAA, 0x33, 0xCC,
// 0x0F, 0xF0 of the bytes' XOR); every parity is stored inverted.

// bits[0..7] = bits 0..7 of `byte`, bits[8] = their XOR.
void parity_code(uint8_t byte, int* bits);
// 24 bits: 0-15 LP02..LP17, 16-21 CP0..CP5, 22 LP00, 23 LP01.
uint32_t make_ecc_512byte(const uint8_t* data);
// 10 bits over 3 bytes: 0-1 LP02, LP03, 2-7 CP0..CP5, 8 LP00, 9 LP01.
uint32_t make_ecc_3byte(const uint8_t* data);

// ---- the table page ----------------------------------------------------------
struct TwoBitBBTPage {
    static constexpr uint32_t kSectorDataBytes = 512;
    static constexpr uint32_t kSectorSpareBytes = 16;
    static constexpr uint32_t kSectorBytes = kSectorDataBytes + kSectorSpareBytes;
    static constexpr uint32_t kSignatureBytes = 4;
    static constexpr uint8_t kMainSignature[kSignatureBytes] = {0x42, 0x62, 0x74, 0x30};    // "Bbt0"
    static constexpr uint8_t kMirrorSignature[kSignatureBytes] = {0x31, 0x74, 0x62, 0x42};  // "1tbB"
    static constexpr uint8_t kVersion = 0x01;

    enum class Copy : uint8_t { Main, Mirror };
    // Where table byte t lies in the page.
    enum class Placement : uint8_t {
        Sectored,  // raw NFC page: t + 16 * (t / 512), skipping each sector's spare
        Linear,    // byte t
    };

    static const uint8_t* Signature(Copy copy) { return copy == Copy::Main ? kMainSignature : kMirrorSignature; }
    static constexpr uint32_t TableBytes(uint32_t dev_blocks) { return (dev_blocks + 3) / 4; }
    static constexpr uint32_t ByteOffset(uint32_t t, Placement where) {
        return where == Placement::Sectored ? t + kSectorSpareBytes * (t / kSectorDataBytes) : t;
    }
    // Mask that clears block b's pair in its table byte (0xFC, 0xF3, 0xCF, 0x3F).
    static constexpr uint8_t ClearMask(uint32_t b) { return static_cast<uint8_t>(~(3u << (2 * (b & 3u)))); }
    static constexpr bool EntryBad(uint8_t table_byte, uint32_t pair) { return ((table_byte >> (2 * pair)) & 3u) == 0; }

    // Whether the table of `dev_blocks` blocks lies inside `page_bytes`
    // without reaching `limit` (the first byte that is not table: 512 for a
    // linear table followed by its signature, page_bytes otherwise).
    static bool Fits(uint32_t dev_blocks, Placement where, uint32_t limit);

    // The signature and `version` into spare[0..4] (sector 0's spare of a
    // raw page is page + 512).
    static void WriteSignature(uint8_t* spare, Copy copy, uint8_t version);
    // spare[0..5] read the signature, `version`, 0xFF.
    static bool HasSignature(const uint8_t* spare, Copy copy, uint8_t version);

    // Clears the pairs of the listed blocks. Blocks whose table byte would
    // lie at or beyond `page_bytes` are passed over.
    static void MarkBad(uint8_t* page, uint32_t page_bytes, Placement where, const uint32_t* blocks, uint32_t n);

    // All-0xFF page with the signature, the listed bad blocks and no code.
    static void Build(uint8_t* page, uint32_t page_bytes, Copy copy, uint8_t version, const uint32_t* bad,
                      uint32_t n);

    // RsGf512 parity into each of the first `sectors` whole sectors of the page.
    static void CodeSectorsRs(uint8_t* page, uint32_t page_bytes, uint32_t sectors);

    // Hamming spare of one sector: make_ecc_512byte of data[0..511] at
    // spare[6..8] and make_ecc_3byte of spare[0..2] at spare[9..10].
    static void CodeSectorHamming(const uint8_t* data, uint8_t* spare);

    // Calls bad(b) for every block b < dev_blocks whose entry reads 00, in
    // ascending order; table bytes at or beyond `page_bytes` are not read.
    template <class F>
    static void ForEachBad(const uint8_t* page, uint32_t page_bytes, Placement where, uint32_t dev_blocks, F bad) {
        for (uint32_t t = 0; t < TableBytes(dev_blocks); ++t) {
            const uint32_t at = ByteOffset(t, where);
            if (at >= page_bytes) return;
            for (uint32_t p = 0; p < 4 && 4 * t + p < dev_blocks; ++p)
                if (EntryBad(page[at], p)) bad(4 * t + p);
        }
    }
};
