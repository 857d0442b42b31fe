// Scheme 118 (Pantech bad-block management): three fixed areas, 0 to 383
// (boot and DMSS), 384 to 1023 (data 1) and 1024 to 2046 (data 2). Each
// area's image data, from the area's first logical block, goes onto the
// good blocks from the area's first physical block; the logical blocks an
// area's size setting leaves out are padding (map entry FFFFFFFF, out of the
// program list). Block 0, pages 0 to 7, carries a system block per socket:
// the version string, the area parameters and per area the bad blocks its
// data passed, written as four 528-byte sectors a page with the bytes of
// every 4-byte group reversed and a Reed-Solomon parity over GF(2^10).
//
// Kept as the target reads them: area 2's size field 0x4000, the reversed
// system-block bytes 2000 to 2003 at sector bytes 512 to 515 of pages 0 and
// 1, bad blocks inside padding recorded nowhere, and a size setting of 0 for
// area 0 leaving block 0 a padding block (its system-block pages then stop
// the job with the padding error).
//
// Mend: the three size settings are required (553 "Missing parameter: %s").
// Mend: every host allocation is checked (553 "No Enough memory allocated\n").
// Mend: an area record holds 507 entries; a socket that would record more in
// one area fails (READ) instead of overwriting the record's end tag.
// Mend: the layout needs pages of 2048 + 64 bytes, 8 pages a block and 2047
// blocks; another geometry is refused at Initialize.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BadBlockMgr.h"
#include "schemes/partition/RsGf1024.h"

namespace pantech {

inline constexpr uint32_t kAreas = 3;
inline constexpr uint32_t kAreaEnd[kAreas] = {384, 1024, 2047};
inline constexpr uint32_t kSysPages = 8;
inline constexpr uint32_t kPageBytes = 2048;          // system-block bytes per page
inline constexpr uint32_t kWrittenPageBytes = 2112;   // data and spare
inline constexpr uint32_t kSysBlockBytes = kSysPages * kPageBytes;
inline constexpr uint32_t kWrittenBytes = kSysPages * kWrittenPageBytes;
inline constexpr uint32_t kSectorBytes = 528;
inline constexpr uint32_t kMessageBytes = 520;
inline constexpr uint32_t kParityBytes = 8;
inline constexpr uint32_t kParitySymbols = 6;
inline constexpr uint32_t kRecordEntries = 507;       // bad blocks an area record holds

// The 10-bit symbol of a code byte: byte bit i to symbol bit 9 - i, symbol
// bits 1 and 0 zero.
uint16_t SymbolFromByte(uint8_t b);

// g0 .. g6 of (x - a^0)(x - a^1) ... (x - a^5) over `gf`.
void Generator(const BinaryGaloisField& gf, uint16_t* g);

// The 8 parity bytes of `len` code bytes: the remainder registers r0 (x^5)
// to r5 (x^0) after four 0 bits, each from its bit 0 to its bit 9, cut into
// bytes most significant bit first.
void Parity(const BinaryGaloisField& gf, const uint8_t* msg, size_t len, uint8_t* out);

// One written sector (kSectorBytes): bytes 0 to 519 of `in` with the bytes
// of every 4-byte group reversed, then their parity.
void SectorEncode(const BinaryGaloisField& gf, const uint8_t* in, uint8_t* out);

// The system block (kSysBlockBytes) with its fixed contents and three empty
// area records.
void SystemBlockInit(uint8_t* sys);

// Logical blocks of each area the image fills (B0, B1, B2).
struct AreaSizes {
    uint32_t size[kAreas];
};

// What MapBlocks met.
struct MapOutcome {
    int overrun_area = -1;  // an area whose data ran past its end (the map stops there)
    int full_area = -1;     // the first area whose record would hold more than kRecordEntries
};

// One socket's map (`entries` entries, all written) and the area records of
// `sys` from its list of ascending bad blocks: each area's logical blocks
// onto the good blocks from its start, area 2 up to `prog_blocks`; every
// listed block passed is recorded (block * 16) in that area's record.
MapOutcome MapBlocks(const AreaSizes& sizes, uint32_t prog_blocks, const BadBlockMgr::BadBlkTable* list,
                     uint32_t count, uint32_t* map, uint32_t entries, uint8_t* sys);

// The eight written pages (kWrittenBytes) of a system block.
void WrittenPagesBuild(const BinaryGaloisField& gf, const uint8_t* sys, uint8_t* out);

}  // namespace pantech

class BBMgr_PantechH9_Skip : public BadBlockMgr {
public:
    BBMgr_PantechH9_Skip(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                         uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                         uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                         uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_PantechH9_Skip() override;

    // Map, system block and written pages of every DUT; true when a socket
    // failure left no socket.
    bool BMPBufferGenerate();

    static const char* const m_sBootDMSSSize;
    static const char* const m_sData1Size;
    static const char* const m_sData2Size;

    uint32_t m_AreaEnd[pantech::kAreas];
    uint32_t m_BootDMSSSize = 0;
    uint32_t m_Data1Size = 0;
    uint32_t m_Data2Size = 0;
    uint32_t* m_pBlockMap[MAX_SOCKET_NUM];     // N entries; FFFFFFFF = padding
    uint8_t* m_pSysBlock[MAX_SOCKET_NUM];      // kSysBlockBytes
    uint8_t* m_pSysBlockEcc[MAX_SOCKET_NUM];   // kWrittenBytes
    BinaryGaloisField m_gf;

private:
    void* Alloc(uint32_t bytes, uint16_t line);
};
