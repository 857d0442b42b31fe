// Skip MPF BTSS (ID 237): up to 16 QMP partitions ("QMP Partition N Start" /
// "End" / "Length" / "Attribute", N = 1 to 16) placed by the QMP partition
// walk; the program list holds exactly block 0 and each partition's data
// blocks. Pages 0 to 2 of logical block 0 are replaced per DUT by three
// copies of a page listing that DUT's bad blocks, page 3 by a status page.
// Both pages carry a CRC-16 (poly 0x8005, init 0x4F4E, MSB first, stored low
// byte first) in their data and the BCH code over GF(2^13) of each 512-byte
// sector at spare bytes 4 + 14k. The pages live in the host's work space,
// DUT d's two at d x 2F (F = page bytes with spare).
//
// List page: 0xBA 0xDD 0xB1 0x0C, count (big-endian), each listed block's low
// 16 bits (big-endian, list order), CRC of all that; status page: "STAT",
// count, 0x0001, 0x0001, six zeros, four zeros at 1266, CRC of bytes 0 to
// 2019 at 2020. Every other byte is 0xFF.
//
// Mend: the layout is made for 2048 data and 64 spare bytes per page; other
// geometries, and a bad-block list too long for the list page, are refused
// at Initialize with 553 stating the numbers.
// Mend: after the Start and Length checks the family's table check
// (PartitionTableCheck.h) refuses partitions out of order, overlapping,
// longer than their blocks or ending below their Start.
#pragma once

#include <cstdint>

#include "BBMgr_Qualcomm.h"
#include "schemes/partition/BBMgr_QualcommMPF.h"

class BBMgr_MPF_BTTS : public BBMgr_Qualcomm, public SettingPartitionTable {
public:
    static constexpr uint32_t kWorkspaceMin = 16896;  // eight pages of 2112 bytes

    BBMgr_MPF_BTTS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                   uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                   uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                   uint32_t mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The CRC-16 of the two pages.
    static uint16_t Crc16Btss(const uint8_t* data, size_t len);

    void Initialize() override;
    // phys[d] = DUT d's map entry; -1 outside the device or before the maps exist.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    // Block 0 pages 0 to 2: each DUT's list page; page 3: its status page;
    // everything else the image's.
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    // Base checks, the maps unless they left no socket, and in any case the
    // pages of every DUT; answers the checks' answer.
    bool BadBlocksReadNotify() override;
    ~BBMgr_MPF_BTTS() override;

    // DUT d's list page and status page in the work space (null before Initialize).
    uint8_t* ListPage(uint32_t d) const { return m_workspace_p ? m_workspace_p + d * 2 * m_page_bytes : nullptr; }
    uint8_t* StatusPage(uint32_t d) const { return m_workspace_p ? ListPage(d) + m_page_bytes : nullptr; }

    uint32_t m_data_bytes;   // D
    uint32_t m_spare_bytes;  // S
    uint32_t m_page_bytes;   // F = D + S
    uint32_t m_block_bytes;
    uint32_t m_part_attribute[kParts] = {};
    uint32_t m_part_bad_cnt[MAX_SOCKET_NUM][kParts] = {};
    uint32_t* m_blk_map_p[MAX_SOCKET_NUM] = {};
    uint32_t m_workspace_size = 0;
    uint8_t* m_workspace_p = nullptr;

private:
    void ReadPartitions();
    void SetProgramList();
    void BuildPages(uint32_t d);
};
