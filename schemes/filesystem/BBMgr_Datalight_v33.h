// Scheme 206 ("Datalight FlashFX Pro 3.3") and the base of 208: a reserved
// area of A = R + 2 blocks at the top (R = N * 24 / 1024 or "BB: max
// allowed") described by one header with a CRC-32: "dBBM5.00", geometry,
// both header blocks and one entry per reserve block (entry j for block
// N - j: 24-bit block number, bits 24-27 and the type in byte 3). The image
// goes block for block, listed bad blocks below the reserve to replacements
// taken from the top down; image block I - 2 carries the header and lands
// on the socket's header block. Little-endian fields; a 16-bit bus gets the
// header with every byte pair exchanged.
//
// Mend: a socket whose replacements would fall below block N - R (into
// blocks that receive image data) is failed (READ) instead of having image
// blocks overwritten.
// Mend: an image of fewer than two blocks is refused at Initialize with 553.
#pragma once

#include <cstdint>
#include <memory>

#include "BadBlockMgr.h"

class BBMgrDatalight_v33 : public BadBlockMgr {
public:
    BBMgrDatalight_v33(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                       uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                       uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                       uint32_t whole_max, uint32_t mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_image_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    ~BBMgrDatalight_v33() override = default;

    // Builds the four headers; answers 0.
    virtual bool BMPBufferGenerate();

    uint32_t m_HeaderBytes = 0;
    std::unique_ptr<uint8_t[]> m_pHeaderBuf[MAX_SOCKET_NUM];   // HS + P bytes, FF past the header
    std::unique_ptr<uint8_t[]> m_pHeaderPage[MAX_SOCKET_NUM];  // P bytes
    uint32_t m_ReservedAreaBlocks = 0;
    uint32_t m_SerialNumber = 0;
    uint32_t m_HeaderPhyBlock[MAX_SOCKET_NUM];
    uint32_t m_HeaderPhyBlockNext[MAX_SOCKET_NUM];

protected:
    virtual const char* FileName() const;
    bool IsHeaderPage(uint32_t blk, uint32_t page) const {
        return blk == m_image_blocks - 2 && page <= m_HeaderBytes / m_mainarea_sz_bytes;
    }
};

// The 24-bit Hamming code of `count` bytes (index taken modulo 512), not
// complemented: bits 0-2 and 12-14 the column parities of set and clear bit
// positions, bits 3 + k and 15 + k the line parities of index bit k set and
// clear. All-00 or all-FF sectors give 0.
uint32_t NANDCalcSwEcc(const uint8_t* data, uint32_t count);
