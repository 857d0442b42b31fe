// Scheme 16 (Samsung Windows CE style). Per socket, with D device blocks,
// P pages a block and M = m_blk_bad_max:
//  - the BBFI block, the highest block not listed bad (D - 1 when the top
//    block is good), holds in page 0 the image's first page and in pages 1
//    to P - 1 the BBFI table;
//  - logical block D - M - 1 stands for the BBFI block; logical blocks 0 to
//    D - M - 2 are physical blocks, a listed block's data going to a
//    replacement handed out downward from just below the BBFI block;
//  - every other image page goes one page earlier: page p < P - 1 of
//    logical block b carries image page (b, p + 1), page P - 1 carries
//    image page (b + 1, 0).
//
// BBFI table: 16-bit little-endian slots over the main areas of pages 1,
// 2, ... of the BBFI block, skipping their spare areas. Slot 0 holds the
// count, slot 1 + b block b's entry: 0xFFFF when b is not listed, else the
// low 16 bits of its replacement. Slot i lies at table byte
// 2i + S * floor(2i / W), W and S the data and spare bytes of a page: on a
// 16-bit bus this is word i + S' * floor(i / W') (W', S' in words), the
// target's layout; on an 8-bit bus a page holds W / 2 slots (1024 on this
// chip). A page whose last data slot is written carries the spare area of
// the image's first page with the make_ecc_512 code of its first 512 bytes
// at spare bytes 8 to 10; the page where the table ends keeps an all-0xFF
// spare, and the rest of the table pages stay 0xFF.
//
// Kept as the target reads them: the count holds the listed blocks skipped
// while looking for the BBFI block (so those above it count twice), every
// listed block and every listed candidate skipped; a count of M or more
// fails the socket, before and after the table is built ("Number of bad
// blocks exceeds maximum on dut%d", host socket number); image pages 1 to
// P - 1 of the BBFI logical block are never written (the table takes them).
//
// Mend: on an 8-bit bus the slots are laid by bytes as above; the 16-bit
// word formula would run them into the spare area and the next page.
// Mend: the code of a full table page covers the page as written, slot 0
// (the count) included.
// Mend: a short read of the image's first page at Initialize (read, erase
// and blank-check jobs have no image) fills it and the spare template with
// 0xFF; handing out BBFI page 0 or a table page then raises 553 "Image page
// %d could not be read", as does a short read of an image page that lies
// past the current window.
// Mend: an image of fewer than D - M blocks is refused at Initialize (553
// "image must cover %d blocks for the BBFI block"): the BBFI block would
// never be programmed and the last block's page P - 1 lies past the image.
// Mend: fewer than two pages a block raise 553 "Bad pBFFI" at Initialize; a
// table that does not fit pages 1 to P - 1, or pages the code and template
// do not fit, are refused there too.
// Mend: every host allocation is checked (553 "No Enough memory
// allocated\n").
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

namespace samms {

inline constexpr uint16_t kFreeSlot = 0xFFFF;
inline constexpr uint32_t kEccAt = 8;  // spare bytes 8 to 10 of a full table page

// Byte offset of slot i in the table buffer (pages of data_bytes +
// spare_bytes, data first).
constexpr uint32_t SlotOffset(uint32_t slot, uint32_t data_bytes, uint32_t spare_bytes) {
    return 2 * slot + spare_bytes * (2 * slot / data_bytes);
}

struct TableGeometry {
    uint32_t dev_blocks;   // D
    uint32_t max_bad;      // M
    uint32_t data_bytes;   // W, bytes
    uint32_t spare_bytes;  // S, bytes
    uint32_t pages;        // table pages, P - 1
};

struct TableResult {
    uint32_t bbfi = 0;            // the BBFI block
    uint32_t count = 0;           // the count (slot 0 holds its low 16 bits)
    uint16_t next_candidate = 0;  // the next replacement candidate
    bool built = false;           // false: count >= M before the table, which stays 0xFF
    bool Failed(uint32_t max_bad) const { return !built || count >= max_bad; }
};

// One socket's BBFI block and table (geometry checked by the caller: the
// table fits `pages` pages, data_bytes >= 512 and even, spare_bytes >= 11).
// `listed` tells whether a block is in the socket's list; `spare_template`
// holds spare_bytes bytes. The buffer is pages * (data_bytes + spare_bytes)
// bytes and is rewritten whole.
TableResult BuildBBFITable(const TableGeometry& g, const bool* listed, const uint8_t* spare_template,
                           uint8_t* table);

}  // namespace samms

class BBMgr_SamMS : public BadBlockMgr {
public:
    BBMgr_SamMS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                uint32_t mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_SamMS() override;

    // Block's slot in a table buffer.
    uint8_t* GetPointerToBlockInBBFI(uint8_t* table, uint32_t block) const;

    uint32_t m_BBFIBlock[MAX_SOCKET_NUM];
    uint32_t m_BBFICount[MAX_SOCKET_NUM];
    uint32_t m_NextReplaceBlock[MAX_SOCKET_NUM];
    uint8_t* m_pBBFI[MAX_SOCKET_NUM];  // P - 1 pages each, for pages 1 to P - 1 of the BBFI block
    uint8_t* m_pImagePage0;            // the image's first page, data and spare
    uint8_t* m_pCrossPage;             // an image page fetched from past the window
    uint8_t* m_pSpareTemplate;         // the spare area of the image's first page
    bool m_bImagePage0Read;            // false: the first page could not be read

private:
    uint32_t BBFILogical() const { return m_dev_blocks - m_blk_bad_max - 1; }
    uint8_t* Alloc(uint32_t bytes, uint16_t line);
    void GeometryCheck();
    void ImageCoverCheck();
};
