// Shared implementation of the ICERA header-copy schemes (IDs 152 and 240).
//
// Device layout per socket (logical block = image block; H header copies,
// B blocks per boot-code copy, C copies, FS the file-system start):
//   0 .. H-1        header copies, physical = logical on every socket
//   H .. H+B*C-1    boot code, copy k from H + k*B, skip rule from H
//   H+B*C .. FS-1   the boot area's spare blocks (out of the program list)
//   FS ..           up to five partitions, each skip-mapped from its start,
//                   its spare blocks up to the next start out of the list
// Page 0 of each header block is the DUT's header page (the image's page
// with the device size, the copy number and the physical blocks of the boot
// copies, u32 little-endian, and CalculateChecksumI4 over bytes 4 to 59 at
// 0); page 1 the DUT's bitmap of its bad blocks (bit k of byte j = block
// 8j + k), spare 0xFF. Both carry a code per 528-byte sector in the spare
// area: 152 the 16-bit mphalnand_ECCCalculate at spare 8 + 16s (own two
// bytes zeroed while computing), 240 the 52-bit BCH parity at spare
// 8 + 16s to 15 + 16s (the last sector 520 bytes, nothing zeroed); 240's
// header also names the last block of boot copy 3 at bytes 56 to 59.
// Sectors are coded in ascending order, so later sectors cover earlier codes.
//
// On a 16-bit bus the pages handed to the engine are in bus form (the two
// bytes of every 16-bit word exchanged); fields, checksum and codes are laid
// out and computed on the byte layout above.
//
// With "bad block detection" set, the power-up reads page 1 of every header
// copy (BBMARK_TABLE): a page whose codes do not check on an active DUT ends
// the read with no result, so the engine falls back as the setting says;
// otherwise the bitmaps of all copies are ORed into the bad-block
// information. Blank chips never pass the check.
//
// Mend: "ICERA: Header Copies" 0 is refused at Initialize (553 "ICERA: Header
// Copies must be at least 1"): no header page would exist and the table read
// would report no bad block at all.
// Mend: a null answer for any of the twelve page buffers, or for 240's
// read-back work buffer, raises 553 "No Enough memory allocated\n".
// Mend: the boot area's end H + B * C is computed without 32-bit wrap, so
// settings whose product wraps get "Filesystem start block error", and a
// boot-copy block number past 32 bits raises 40 at the header page.
// Decision: a page that cannot hold the header fields, every sector's code or
// a bitmap bit for every device block is refused at Initialize (553 stating
// the sizes): a bitmap that left blocks out would lose them at read-back.
// Decision: program-list flags are cleared only below the blocks the job
// programs.
// Kept as the target expects: the checksum's OR fold; the four boot-copy
// fields whatever C says; the header tolerance below H - 1; starts that do
// not rise, and all later partitions, ignored; a header block bad on a
// socket (allowed by the tolerance) left unprogrammed there.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "SocketPages.h"

class IceraHeaderScheme : public BadBlockMgr {
public:
    enum class SectorCode : uint8_t {
        Ecc16,  // mphalnand_ECCCalculate, 2 bytes per sector, checked sector by sector
        Bch4,   // CalculateParity, 8 bytes per sector, the whole spare area compared
    };
    struct Descriptor {
        const char* file_name;     // errors carry it
        SectorCode code;
        bool last_boot_block_field;  // header bytes 56 to 59: last block of boot copy 3
    };

    static constexpr uint32_t kParts = 5;

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return ProgBlocks(); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int BBMDisturbBlankCheck() override { return m_dwMaxBBallowedWithinHeaderArea != 0 ? 1 : 0; }
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, uint16_t** data) override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_dwNumHeaderCpy); }
    int BB_GetBadBlockInfo(uint8_t* bad_block_info) override;
    ~IceraHeaderScheme() override;

    // Index of the first present partition holding logical block `block`;
    // -1 when none.
    int FindFSPartition(uint32_t block) const;
    // 240's code: the parity of every sector of a page in bus form, written
    // into its spare area in place, through the target's 32-bit word view of
    // the page; answers 0.
    int Calculate4bitECC(uint8_t* page);

    uint32_t m_dwNumHeaderCpy = 4;                  // H
    uint32_t m_dwMaxBBallowedWithinHeaderArea = 0;  // bad blocks tolerated below H
    uint32_t m_dwBootCodeBlocks = 1;                // B
    uint32_t m_dwBootCodeCopies = 4;                // C
    uint32_t m_dwImageFSStartBlock = 16;            // FS
    uint32_t m_dwFSPartitionStartBlock[kParts] = {};
    uint32_t m_dwFSPartitionDataBlocks[kParts] = {};  // 0: partition absent
    uint32_t m_dwFSPartitionMaxBB[kParts] = {};       // spare blocks of each partition
    uint32_t m_dwBootAreaSpareBlocks = 0;
    uint32_t m_dwLastTablePage = 0xFFFFFFFFu;  // last header copy read back; all ones: none
    uint8_t* m_BadBlockInfo_p = nullptr;       // read back: one byte per device block, bit d = DUT d
    SocketPages m_pHeaderPage;                 // per DUT, m_page_sz_bytes each
    SocketPages m_pBitmapPage;
    SocketPages m_pEccPage;  // the coded page handed out; the read-back work page

protected:
    using BadBlockMgr::BadBlockMgr;
    // The member's constant descriptor; read only after construction.
    virtual const Descriptor& Desc() const = 0;

private:
    // min(image blocks, device blocks - m_blk_bad_max).
    uint32_t ProgBlocks() const;
    bool PartitionPresent(uint32_t i) const;
    void ReadPartitions(uint32_t N);
    void CheckGeometry();
    // Physical block of `logical` on every DUT by the skip rule from H.
    void BootCopyBlock(uint64_t logical, uint32_t* phys);
    void BuildHeaderPage(uint32_t blk, const uint8_t* image);
    void BuildBitmapPage();
    // Bus form <-> byte layout: the two bytes of every 16-bit word exchanged
    // on a 16-bit bus, nothing on an 8-bit one.
    void ExchangeBusBytes(uint8_t* page);
    // Codes the sectors of a page in bus form, in place.
    void CodeSectors(uint8_t* page);
    // The engine's read words of one DUT into `page`, bus form, by value.
    void ReadBackPage(const uint16_t* words, uint8_t* page) const;
    // Whether the codes of the read page in `page` (bus form) check;
    // `spare_copy` is 240's work buffer of m_spare_sz_bytes. The page's
    // contents afterwards are unspecified.
    bool SectorsCheck(uint8_t* page, uint8_t* spare_copy);
};
