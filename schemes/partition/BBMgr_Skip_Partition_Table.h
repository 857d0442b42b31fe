// Skip in Partitions with Table (ID 183): the device in block pairs, a bad
// block giving up its whole pair. Below the table partition nothing is
// programmed; the table partition's first eight blocks carry per-DUT info
// pages (where the reserved and data pairs sit on that DUT, pair counts)
// whose changed sectors get a 13-byte BCH parity in the spare; a free area of
// pairs at the device end is mapped but not programmed. Reads see the image
// 1:1.
//
// Info fields are 32-bit little-endian block numbers (16 bits used). The
// layout reaches byte 3291 and sector 6 of a page: Initialize refuses pages
// under 4096 data bytes (or under 16 spare bytes per 512-byte sector) and a
// table partition whose info blocks and free area do not fit the device.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "SocketPages.h"

class BBMgr_Skip_Partition_Table : public BadBlockMgr {
public:
    BBMgr_Skip_Partition_Table(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                               uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                               uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                               uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_Skip_Partition_Table() override;

    // The 13 parity bytes of a 515-byte message (a sector's 512 data bytes,
    // then its spare bytes 0 to 2): byte pairs exchanged (and spare bytes 0
    // and 2), bits entered least significant first, parity byte k holding
    // x^(8k) .. x^(8k+7) with x^(8k) in bit 0.
    static void Ecc_13B_BCH(const uint8_t* message, uint8_t* out);

    // Map entry of DUT d; all ones for a logical block beyond the device.
    uint32_t MapEntry(uint32_t d, uint32_t logical) const;

    uint32_t m_dwDevPartitionSt[2] = {};
    uint32_t m_dwDevPartitionLen[2] = {};
    uint32_t m_dwDataPartitionSt = 0;
    uint32_t m_dwFreeBlockNum = 0;
    uint32_t* m_blk_map_p[MAX_SOCKET_NUM] = {};
    SocketPages m_info_page_p;
    uint32_t m_dwExtraPairs[MAX_SOCKET_NUM] = {};
    uint32_t m_dwPairBadCnt[MAX_SOCKET_NUM] = {};
    uint32_t m_dwAvailBlocks[MAX_SOCKET_NUM] = {};
    uint8_t m_bus_width;

private:
    // Builds the four maps and the extra-pair counts; true when the host
    // answered that no socket is left after a partition did not fit.
    bool MapBlocks();
    void UpdateInfo(uint8_t* page, uint32_t offset, uint32_t value) const;
    void ProtectSector(uint8_t* page, uint32_t sector) const;
};
