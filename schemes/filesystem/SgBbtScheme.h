// Shared part of the SG bad-block-table schemes (IDs 227, 244): a table of
// two copies in the two highest good blocks of every socket, BBT0 (logical
// block N - 1) on the highest and BBT1 (N - 2) on the next one (the top-down
// rule), each copy a header page (page 0) and a bitmap page (page 1). The
// members differ in how they map the image's data blocks.
//
// Header page (little-endian): "BBT" 00 at 0, 0 at 4, the copy number (0 or
// 1) at 8, 00 02 00 00 at 12, the socket's listed bad-block count at 16,
// zeros to byte 30, 0xFF after. Bitmap page: two bits per block, block b at
// byte b >> 2, bits 2 (b AND 3) and 2 (b AND 3) + 1, 00 bad and 11 good;
// both copies carry the same bitmap. Every page carries the code of its
// eight 256-byte chunks (NAND_m_Ecc1Calculate) at spare bytes 2c and 2c + 1,
// low byte first, and 0xFF in the rest of the spare.
//
// The pages of DUT d lie in the host's work space from 4 x page bytes x d:
// BBT0 header, BBT0 bitmap, BBT1 header, BBT1 bitmap.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "schemes/relocation/ImxSkipMapScheme.h"

// The 16-bit code of one chunk of up to 256 bytes: with X the XOR of the
// bytes, bit 0 parity(X & 0xAA), bit 1 parity(X & 0xCC), bit 2 parity(X &
// 0xF0), bits 3 to 10 L0 to L7 (L_i the parity of the bytes whose offset has
// bit i set), bit 12 parity(X & 0x55), bit 13 parity(X & 0x33), bit 15 the
// parity of bits 1 to 10 and 13; bits 11 and 14 are 0.
uint16_t NAND_m_Ecc1Calculate(const uint8_t* data, uint32_t length);

namespace sgbbt {

inline constexpr uint32_t kChunks = 8;
inline constexpr uint32_t kChunkBytes = 256;
inline constexpr uint32_t kCodedBytes = kChunks * kChunkBytes;  // main bytes the codes cover
inline constexpr uint32_t kHeaderFieldBytes = 31;                // bytes 0 to 30 of a header page
inline constexpr uint32_t kSpareCodeBytes = 2 * kChunks;

// The reset state of a header page (bytes 0 to 30 zero, 0xFF after) or of a
// bitmap page (0xFF), `page_bytes` bytes.
void HeaderPageReset(uint8_t* page, uint32_t page_bytes);
void BitmapPageReset(uint8_t* page, uint32_t page_bytes);

// A header page of copy `copy` for a socket listing `bad_count` blocks, with
// its codes. `main_bytes` >= kCodedBytes, `page_bytes` >= main_bytes + 16.
void HeaderPageBuild(uint8_t* page, uint32_t main_bytes, uint32_t page_bytes, uint32_t copy, uint32_t bad_count);
// A bitmap page for the listed blocks (those the main area cannot hold are
// left out), with its codes.
void BitmapPageBuild(uint8_t* page, uint32_t main_bytes, uint32_t page_bytes, const BadBlockMgr::BadBlkTable* list,
                     uint32_t n);
// The eight chunk codes of the main area into spare bytes 0 to 15.
void PageCode(uint8_t* page, uint32_t main_bytes);

}  // namespace sgbbt

class SgBbtScheme : public ImxSkipMapScheme {
public:
    static constexpr uint32_t kWorkspaceBytes = 33792;
    static constexpr uint32_t kTablePages = 4;  // per DUT

    // Inherited by the members, whose Construct builds them through it.
    // The factory mark is read at spare byte 48.
    SgBbtScheme(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                uint32_t mark_offset);

    // Pages 0 and 1 of logical blocks N - 1 (BBT0) and N - 2 (BBT1): mode 1,
    // the DUT's pages; every other page the default (and, for the member
    // that keeps them blank, blocks N - K to N - 3 the blank rule).
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    // The default, then the four pages of every DUT reset.
    void NewDevicesNotify() override;
    // The default; then the maps (the member's data map, the two tables
    // top-down), the sockets whose program-listed data reach a table block
    // failed, and every DUT's pages. True when no socket is left.
    bool BadBlocksReadNotify() override;

    // DUT d's page of copy 0 (BBT0) or 1 (BBT1), page 0 (header) or 1
    // (bitmap); null before Initialize. For tests.
    const uint8_t* TablePage(uint32_t d, uint32_t copy, uint32_t page) const {
        return m_pWorkspace ? Page(d, copy, page) : nullptr;
    }

protected:
    struct Descriptor {
        const char* file_name;
        bool blank_reserve;  // logical N - K to N - 3 have no place and must be blank in the image
    };

    // The body of each member's Construct: pages of other than 2048 data
    // words raise 553 "Not supported NAND GEOMETRY " (with `file`) before
    // the object is built.
    template <class Member>
    static BadBlockMgr* Build(const BB_SCHEME_PARAMS* p, const char* file) {
        GeometryCheck(p, file);
        return BBSchemeBuild<Member>(p, 0);
    }
    static void GeometryCheck(const BB_SCHEME_PARAMS* p, const char* file);

    virtual const Descriptor& Desc() const = 0;
    const char* FileName() const override { return Desc().file_name; }
    // Every map entry is 0xFFFFFFFF when called; fills the data blocks' entries.
    // True when a socket it failed was the last one.
    virtual bool DataMapsBuild() = 0;

    // 553 unless the spare holds the codes, the bitmap holds the device and
    // the device holds the K reserve blocks and the two tables.
    void LayoutCheck();
    // The host's work space (545 "Work Space not large enough, check
    // Database !!!" below 33792 bytes or below the sixteen pages), its pages reset.
    void WorkspaceGet();

    uint8_t* Page(uint32_t d, uint32_t copy, uint32_t page) const {
        return m_pWorkspace + m_page_sz_bytes * (kTablePages * d + 2 * copy + page);
    }

    uint8_t* m_pWorkspace = nullptr;
};
