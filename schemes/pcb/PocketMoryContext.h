// The PocketMory layout and the VFL context pages (pure functions).
//
// Layout: seven partitions n = 1 to 7 (index n - 1 below) with Start Sn,
// End En (last block), Length Ln and Option On, in bank-relative blocks. O1
// sets the banks: K = (2 when bits 24-27 are set, else 1) x (2 when bits
// 28-31 are set, else 1); planes = 2 when bits 16-19 are set, else 1;
// H = D / (2 when bits 28-31 are set, else 1). Bank k starts at physical
// block Fk = k * floor(D / K) and logical block Bk = k * (E7 + 1).
//
// Per socket and bank the scheme keeps a VFL context record of 2012 bytes:
//
//   offset  size  field
//        0     4  bank number
//        4    20  ten block numbers floor(S7 / planes) + j
//       24   110  0xFFFF x 55
//      134     2  0
//      136     4  0xFFFFFFFF
//      140     4  context-block choice: 3, then (j + 3) mod 4 for the first good candidate j
//      144     2  bad-block count c
//      146     4  0, 0
//      150     2  c - floor(c / 2) with two planes, else c
//      152  1600  replacement table, 800 16-bit entries
//     1752   256  bitmap: bit 7 - ((b / 8) mod 8) of byte floor(b / 64) is 0 once a
//                 bad block of partition 4 or of partition 7 and above lies in b's group of eight
//     2008     4  candidate status bytes: 1 bad, 0 good
//
// The context page (page 0 of the bank's context block) is 0x00 with the
// record at byte 0, every multi-byte field little-endian; the status page
// (page 126 of the bank's first block) is 0xFF with the four status bytes
// at byte 0. Both carry the spare area of MakeSpareData (flag 1 and 0).
//
// Spare area of a 2048-byte (4096-byte) main area, the rest 0xFF:
//   0      FF 00 FF FF
//   4      FF FF FF FF, the flag byte (0x00 for flag 1, else 0xFF), FF x 7
//   -      (16: FF x 8)
//   16+8s  (24+8s) the code of main-area sector s, then 00; s < 4 (8)
//   48     (88) the code of spare bytes 4 to 47 (87) padded with 0xFF to 512 bytes, then 00
//   56     (96) a copy of the eight bytes before
// Other main-area sizes get only bytes 0 to 3.
//
// PocketMorySpareCode: the 7-byte remainder of data(x) * x^53 by
// G(x) = (x + 1) * g4(x) = 0x3CF650C4FC8BFD, g4 the 4-error BCH generator
// over GF(2^13); data bits most significant first, the remainder stored
// most significant bit first and left-aligned (the low 3 bits of byte 6
// are 0), not inverted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pocketmory {

inline constexpr uint32_t kPartitions = 7;
inline constexpr uint32_t kMaxBanks = 4;
inline constexpr uint32_t kContextBytes = 2012;
inline constexpr uint32_t kReplaceEntries = 800;
inline constexpr uint32_t kBitmapBytes = 256;
inline constexpr uint32_t kCandidates = 4;
inline constexpr uint32_t kCodeBytes = 7;
inline constexpr uint32_t kStatusPage = 126;
inline constexpr uint32_t kChoiceBuilt = 3;

struct Partition {
    uint32_t start;   // Sn
    uint32_t end;     // En, the last block
    uint32_t length;  // Ln
    uint32_t option;  // On
};

// What the settings make of a device of D blocks.
struct Layout {
    uint32_t dev_blocks = 0;
    Partition part[kPartitions] = {};
    uint32_t banks = 1;                     // K
    uint32_t planes = 1;
    uint32_t half = 0;                      // floor(H / 2)
    uint32_t phys_start[kMaxBanks] = {};    // Fk
    uint32_t log_start[kMaxBanks] = {};     // Bk
    int64_t pad[kPartitions] = {};          // blocks left out before partition n (after it for n = 7)

    const Partition& P(uint32_t n) const { return part[n - 1]; }  // n = 1 to 7
};

// K, planes, H, Fk, Bk and the pads, in 64 bits (a pad may come out negative).
Layout MakeLayout(uint32_t dev_blocks, const Partition (&part)[kPartitions]);

// The record, in this machine's memory; written out by ContextPageBuild.
struct VflContext {
    uint32_t bank;
    uint16_t blocks[10];
    uint16_t unused[55];
    uint16_t zero0;
    uint32_t all_ones;
    uint32_t choice;
    uint16_t bad_count;
    uint16_t zero1;
    uint16_t zero2;
    uint16_t plane_count;
    uint16_t replace[kReplaceEntries];
    uint8_t bitmap[kBitmapBytes];
    uint8_t status[kCandidates];
};
static_assert(sizeof(VflContext) == kContextBytes, "the record has no padding");

// Whether physical block b is bad on the socket: `listed` has one entry per
// device block; blocks past the device are good.
struct BadSet {
    const bool* listed;
    uint32_t dev_blocks;
    bool Bad(uint64_t b) const { return b < dev_blocks && listed[b]; }
};

// Builds bank k's record. False when partition 4, 7 and above hold more bad
// blocks than the 800 entries, or one past the bitmap: those are left out.
bool MakeVFLCxt(const Layout& lay, uint32_t bank, const BadSet& bad, VflContext* cxt);

// The first good candidate j (status byte 0) of the record, -1 when none.
int FirstGoodCandidate(const VflContext& cxt);

// The code of n bytes into code[0..6].
void PocketMorySpareCode(const uint8_t* data, size_t n, uint8_t* code);

// The spare area of a page whose main area is `data` (main_bytes), into
// spare[0 .. spare_bytes - 1]; nothing is written past spare_bytes (a
// 4096-byte main area needs 104 spare bytes for the full layout).
void MakeSpareData(const uint8_t* data, uint32_t main_bytes, uint8_t* spare, uint32_t spare_bytes, uint8_t flag);

// Whole pages of main_bytes + spare_bytes (main_bytes >= 2012 for the
// context page).
void ContextPageBuild(const VflContext& cxt, uint8_t* page, uint32_t main_bytes, uint32_t spare_bytes);
void StatusPageBuild(const VflContext& cxt, uint8_t* page, uint32_t main_bytes, uint32_t spare_bytes);

}  // namespace pocketmory
