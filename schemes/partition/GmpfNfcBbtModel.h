// The NFC bad-block-table partition model shared by IMX35_BBT (ID 220) and
// IMX_ECC_BBT (ID 173).
//
// The image is laid out in up to 16 partitions from the QMP partition
// settings; each ordinary partition skips its bad blocks (the QMP walk), the
// last used partition is the table area: the last logical block
// (m_dev_blocks - 1), the table block, goes to the highest good block of the
// area. That block is programmed before the image; its page 0 is replaced by
// each socket's two-bit bad-block table page (TwoBitBBTPage.h): IMX35_BBT
// builds it with "Bbt0" (and "1tbB" in the block below) and RsGf512 on
// sectors 0 and 1, IMX_ECC_BBT patches the image's own page with the NFC
// Hamming code. At power-up the engine reads page 0 of the last four blocks;
// a "Bbt0" page there makes the blocks it marks bad on that socket.
//
// Per-socket state lives in host memory (maps, page buffers, the bad-block
// information, the mark list) and stays across Initialize calls.
//
// Mend: "BBT Enabled" counts as on or off; a value above 1 no longer makes
// the partition loops run past the used partitions.
// Mend: in the table area, the table block goes to the highest good block
// at or below End (bad blocks listed above End are passed over), and the
// area's data blocks skip its bad blocks too: IMX35_BBT's (its last Length
// blocks) from that block down, so the mirror never lands on the table's
// block, IMX_ECC_BBT's (its first Length blocks) by the partition walk. A
// table area whose End lies outside the device is refused at the map build
// as the ordinary partitions are (error 32).
// Mend: a partition whose Length exceeds its size is refused (553) by both
// schemes, and no host program-list flag is set outside the device.
// Mend: a table, signature or code that the page or the device cannot hold,
// and a "Bad Block Marker Offset" outside the 64-entry mark list, are
// refused at Initialize with 553 stating the numbers.
// Mend: a socket failure of the map build that leaves no socket makes
// BadBlocksReadNotify answer 1, so the engine stops the job.
// Mend: the record of which sockets held a table is cleared at every
// power-up, so a fresh chip in a socket that earlier held a programmed one
// is still told apart.
// The debug level and the used-partition count are members of the object,
// for both schemes.
#pragma once

#include <cstdint>

#include "BBMgr_Qualcomm.h"
#include "BBMgr_QualcommMPF.h"
#include "SocketPages.h"
#include "TwoBitBBTPage.h"

class GmpfNfcBbtModel : public BBMgr_Qualcomm, public SettingPartitionTable {
public:
    enum class Variant : uint8_t {
        Imx35,   // built table pages with RsGf512, "BBT Enabled", debug default 1
        ImxEcc,  // the image's table page with the Hamming code, debug default 0 read at every step
    };

    struct Descriptor {
        const char* file_name;  // errors carry it
        Variant variant;
    };

    static constexpr uint32_t kMarkEntries = 64;
    static constexpr uint32_t kTablePages = 4;

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    int GetNumBlocksPreProg() override { return 1; }
    uint32_t GetPreProgBlock(uint32_t index, uint32_t* phys) override;
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, uint16_t** data) override;
    int BB_TableGetNumPages() override { return kTablePages; }
    int BB_GetBadBlockInfo(uint8_t* bad_block_info) override;
    ~GmpfNfcBbtModel() override;

    // Exchanges the two bytes of every 16-bit word of buf[0 .. bytes - 1].
    static void SwapEndianBuff(uint8_t* buf, uint32_t bytes);
    // The engine's read-back words as the bytes the target's memory would
    // hold: width 0 = the bus width, count 0 = data and spare words; width 8
    // takes each word's low byte, width 16 both bytes, high byte first; any
    // other width raises 553 "Flexmemcpy Error\n".
    void Flexmemcpy(uint8_t* dst, const uint16_t* words, uint32_t count, uint32_t width);

    uint32_t m_part_bad_cnt[MAX_SOCKET_NUM][kParts] = {};
    uint32_t m_used_parts = 0;  // one plus the index of the last used partition
    uint32_t* m_blk_map_p[MAX_SOCKET_NUM] = {};
    SocketPages m_page_buf;  // per DUT, m_page_sz_bytes bytes
    uint32_t m_table_found_blk[MAX_SOCKET_NUM] = {};  // 0 = no table found on the socket
    int32_t m_table_found_idx = -1;                   // last table page index found
    uint8_t* m_bb_info_p = nullptr;                   // one byte per device block, bit d = bad on DUT d
    uint16_t* m_special_bb_mark_p = nullptr;
    uint32_t m_bbt_enabled = 0;  // IMX35_BBT: nonzero = the image carries the tables
    uint32_t m_debug = 0;

protected:
    GmpfNfcBbtModel(const Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                    uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                    uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                    uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_Qualcomm(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                         width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
          m_desc(desc) {}

    // Per socket: the partition walk for the ordinary partitions, the table
    // area's last block, the spare-block checks. True when a socket failure
    // left no socket.
    bool MapBlocks();
    void PrintPartitionTable(uint32_t d);
    void PrintMappedBlocks(uint32_t d);

private:
    bool Imx35() const { return m_desc.variant == Variant::Imx35; }
    // Whether the last used partition is the table area.
    bool HasTableArea() const { return m_used_parts > 0 && (!Imx35() || m_bbt_enabled == 0); }
    uint32_t OrdinaryParts() const { return HasTableArea() ? m_used_parts - 1 : m_used_parts; }
    // The sector-0 spare of a table page: raw byte 512 (IMX35_BBT) or
    // m_page_size / 4 (IMX_ECC_BBT).
    uint32_t SignatureAt() const;
    TwoBitBBTPage::Placement Placement() const;
    void DebugRead();
    void Logf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    void CheckPartitions();
    void SetUsageFlags();
    void CheckLayout();
    void BuildMarkList();
    void BuildImx35Page(uint32_t blk, DATA_MODE_E& mode, uint8_t** data);
    void BuildImxEccPage(uint32_t page, DATA_MODE_E& mode, uint8_t** data);
    void* HostAlloc(uint32_t bytes, uint16_t line);
    void OwnBlockMarked(uint32_t d, uint32_t b, int i);

    const Descriptor& m_desc;
};
