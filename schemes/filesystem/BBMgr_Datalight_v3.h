// Scheme 76 ("Datalight FlashFX Pro 3.0") and the base of its relatives
// (141, 142, 210, 212): a reserve of R = N * 24 / 1024 blocks at the top of the
// device; image blocks below it (U = I - R user blocks) go block for block,
// a listed bad user block to a good reserve block, and two block-map pages
// (dlbmp::BuildPage) on two adjacent good reserve blocks are served as
// logical blocks U and U + 1. Page 0 of each holds the map, the other pages
// are FF. Units: blocks are 32-bit block numbers, sizes in bytes unless
// named *_size (bus words).
//
// Mend: a geometry the layout cannot hold (an image smaller than the
// reserve, a reserve too small for the two map blocks or larger than one
// map page) is refused at Initialize with 553 stating the numbers.
// Mend: a socket whose reserve has no two adjacent good blocks is failed
// (READ) instead of getting its map on the top two blocks whatever their
// state.
// Mend: a socket already failed for its list length no longer ends the
// whole job with "BlockMapGenerate found too many blocks!\n" when its
// replacements run out; its map stays partial and the other sockets go on.
// Mend: the special mark is announced only when its list exists (a host
// that gives no memory leaves the standard mark).
#pragma once

#include <cstdint>
#include <memory>

#include "BadBlockMgr.h"
#include "DatalightBlockMapPage.h"

class BBMgrDatalight_v3 : public BadBlockMgr {
public:
    BBMgrDatalight_v3(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                      uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                      uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                      uint32_t mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_usUBABlkAmount + 2; }
    uint32_t NumBlocksReadGet() override { return m_usUBABlkAmount; }
    uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t page) override;
    uint32_t NumWordsReadPerPageGet(uint32_t blk, uint32_t page) override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    int HasSpecialBBmark() override { return m_dev_word_size == 2 && m_pSpecialMark != nullptr; }
    uint16_t* GetSpecialBBmark() override { return m_pSpecialMark; }
    ~BBMgrDatalight_v3() override;

    // Builds both block-map copies of every DUT; true when no socket is left.
    virtual bool BMPBufferGenerate();
    // Fills `map` (EntryCount entries) and the replacement blocks of DUT
    // `dut`; answers the upper block-map block.
    virtual uint32_t BlockMapGenerate(int dut, uint32_t* map, bool from_top);

    // `value` with odd (odd == 1) or even parity in `bit`; a bit outside the
    // value raises 553 "parity bit location invalid".
    void InsertParityBit(uint16_t& value, int odd, int bit);
    void InsertParityBit(uint32_t& value, int odd, int bit);

    uint32_t m_usRBAStartNo = 0;
    uint32_t m_usRBABlkAmount = 0;
    uint32_t m_usUBAStartNo = 0;
    uint32_t m_usUBABlkAmount = 0;
    uint32_t m_page_bytes = 0;
    std::unique_ptr<uint8_t[]> m_pBMPBuffer[MAX_SOCKET_NUM][2];
    std::unique_ptr<uint8_t[]> m_pBlankPage;
    uint16_t* m_pSpecialMark = nullptr;  // host memory
    uint32_t m_TopBlock;
    uint32_t m_BMPPhyBlock[MAX_SOCKET_NUM] = {};

protected:
    // Which scheme this object is: errors carry its file-name literal.
    virtual const char* FileName() const;
    // The two list-length checks for DUT d (n listed blocks): each failing
    // rule logs and fails the socket. `failed` tells whether any did;
    // answers true when the host has no socket left.
    bool BudgetCheck(uint32_t d, bool& failed);
    // Both copies of DUT d from `map` into m_pBMPBuffer[d], with the header
    // fields of MapHeader.
    void WriteCopies(uint32_t d, const uint32_t* map);
    // The header fields this scheme writes: N - R, the block-size code of the
    // block's data bytes, R.
    virtual dlbmp::HeaderFields MapHeader() const;
    // Sets m_page_bytes and makes the eight map page buffers and the blank
    // page (FF) when they do not exist yet.
    void PageBuffersMake();
    // Raises 32 unless block U or U + 1 is asked; answers the copy.
    uint32_t MapCopyOf(uint32_t blk);
    bool IsMapPage(uint32_t blk, uint32_t page) const { return blk >= m_usUBABlkAmount && page == 0; }
    uint32_t WorkTableBytes() const { return (m_mainarea_sz_bytes - dlbmp::kHeaderBytes) & ~3u; }

    bool m_dut_failed[MAX_SOCKET_NUM] = {};  // failed by the last power-up's checks
    bool m_none_left = false;                // a SocketFail of this power-up answered 0
};
