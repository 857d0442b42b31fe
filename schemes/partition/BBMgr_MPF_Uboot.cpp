// Multiple Partition Uboot (ID 184): the generic multiple-partition layout
// for targets whose boot loader keeps a two-bit bad-block table in the last
// two blocks of the chip.
//
// On flash, per socket: page 0 of the last block holds the main table
// ("Bbt0" 00 in sector 0's spare), page 0 of the block before it the mirror
// ("1tbB" 00), each a raw NFC page (512-byte sectors, 16 spare bytes each)
// with the table bytes in the sectors' data and the RsGf512 parity in every
// sector's spare bytes 7-15; the other pages of the two blocks are written
// erased. The table blocks are never relocated: they translate 1:1 and a bad
// block among the last four fails the socket. Power-up detection is the
// scheme's own page check of bus words 512, 517 and 2048 of page 0.
//
// Mend: the page geometry is checked at Initialize (512-byte sectors with 16
// spare bytes each, the three check columns inside the page) instead of
// building tables past the page buffers on other chips.
// Mend: the compare words handed to the engine are one page of bus words
// (the engine's arrays), not one entry per page byte, which overran them on
// x16 devices.
// Mend: a page request outside the device or the block raises 40.
// Mend: a partition whose data would lie on the table blocks is refused at
// Initialize (553), and a socket whose bad blocks push data onto them fails
// at power-up with its own line, instead of the tables silently replacing
// that data (or a verify failure showing it).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "schemes/partition/BBMgr_GenericMPF.h"
#include "schemes/partition/TwoBitBBTPage.h"

namespace {

constexpr uint32_t kErrRange = 40;
constexpr uint32_t kErrJob = 553;
constexpr uint8_t kTableVersion = 0x00;
constexpr uint32_t kTableAreaBlocks = 4;  // a bad block among the last four fails the socket
// Page-check columns: sector 0 spare bytes 0 and 5, the chip's factory-mark column.
constexpr uint32_t kCheckWords[] = {512, 517, 2048};
constexpr uint16_t kExpectedWord = 0x00FF;
constexpr uint16_t kIgnoreMask = 0x00FF;

constexpr uint32_t kTableBlocks = 2;  // the mirror, then the main copy, at the device's top

constexpr BBMgr_QualcommMPF::Descriptor kUboot =
    genericmpf::Describe("..\\BBMgr_MPF_Uboot", "BBMgr_GenericMPF: dtor\n", kTableBlocks);

template <class T>
std::unique_ptr<T[]> HeapArray(uint32_t n, const char* file) {
    std::unique_ptr<T[]> p(new (std::nothrow) T[n ? n : 1]);
    if (!p) ExcErrorMsg(kErrJob, __LINE__, file, "Not Enough Available memory.");
    return p;
}

}  // namespace

class BBMgr_MPF_Uboot : public BBMgr_GenericMPF {
public:
    BBMgr_MPF_Uboot(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                    uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                    uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                    uint32_t mark_offset)
        : BBMgr_GenericMPF(kUboot, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words,
                           api, width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
          m_page_bytes(m_full_page_bytes),
          m_blank(HeapArray<uint8_t>(m_page_bytes, kUboot.file_name)),
          m_expected(HeapArray<uint16_t>(m_page_total_words, kUboot.file_name)),
          m_masks(HeapArray<uint16_t>(m_page_total_words, kUboot.file_name)),
          m_info(HeapArray<uint8_t>(m_dev_blocks, kUboot.file_name)) {
        for (auto& t : m_table) t = HeapArray<uint8_t>(m_page_bytes, kUboot.file_name);
        std::memset(m_blank.get(), 0xFF, m_page_bytes);
        std::fill(m_expected.get(), m_expected.get() + m_page_total_words, kExpectedWord);
        std::fill(m_masks.get(), m_masks.get() + m_page_total_words, kIgnoreMask);
        for (uint32_t w : kCheckWords)
            if (w < m_page_total_words) m_masks[w] = 0;
        std::memset(m_info.get(), 0, m_dev_blocks);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_MPF_Uboot>(p, 0); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override {
        std::memset(m_info.get(), 0, m_dev_blocks);
        return 1;
    }
    int BB_MarkQueryPage(int i, int block, int& page, uint16_t* values, uint16_t* masks) override;
    uint16_t BB_MarkAnalyzePageResult(int i, int block, uint16_t* result) override;
    int BB_MarkGetNumPages(int) override { return 1; }
    int BB_GetBadBlockInfo(uint8_t* info) override {
        std::memcpy(info, m_info.get(), m_dev_blocks);
        return 1;
    }

private:
    // First of the two table blocks (the mirror); the main copy is the last block.
    uint32_t TableStart() const { return m_dev_blocks >= kTableBlocks ? m_dev_blocks - kTableBlocks : 0; }
    // Whether DUT d's map puts a partition's data on a table block (its bad
    // blocks pushed the data there); the line names the first such partition.
    bool DataOnTable(uint32_t d, char* line, size_t size) const;
    // DUT d's table page of `copy` into its buffer: signature, bad blocks, parity.
    uint8_t* BuildTable(uint32_t d, TwoBitBBTPage::Copy copy);

    uint32_t m_page_bytes;  // data and spare
    std::unique_ptr<uint8_t[]> m_blank;
    std::unique_ptr<uint8_t[]> m_table[MAX_SOCKET_NUM];
    std::unique_ptr<uint16_t[]> m_expected;
    std::unique_ptr<uint16_t[]> m_masks;
    std::unique_ptr<uint8_t[]> m_info;  // bit d: DUT d found the block bad
};

void BBMgr_MPF_Uboot::Initialize() {
    BBMgr_GenericMPF::Initialize();
    const uint32_t data_bytes = m_mainarea_sz_bytes;
    if (data_bytes < TwoBitBBTPage::TableBytes(m_dev_blocks)) {
        ExcErrorMsg(kErrJob, __LINE__, m_desc.file_name,
                    "Bad block manager does not support creating tables larger than 1 page.");
        return;
    }
    const uint32_t sectors = data_bytes / TwoBitBBTPage::kSectorDataBytes;
    if (data_bytes % TwoBitBBTPage::kSectorDataBytes != 0 ||
        m_spare_sz_bytes != sectors * TwoBitBBTPage::kSectorSpareBytes || m_page_total_words <= kCheckWords[2]) {
        BBErrorRaise(kErrJob, __LINE__, m_desc.file_name,
                     "Pages of %u + %u bytes are not supported: the table needs 512-byte sectors with 16 spare "
                     "bytes each and more than 2048 bus words per page",
                     static_cast<unsigned>(data_bytes), static_cast<unsigned>(m_spare_sz_bytes));
        return;
    }
    for (uint32_t b = TableStart(); b < m_dev_blocks; ++b) {
        m_flashapi_p->BlockUsageFlagSet(1, b, 1);
        m_flashapi_p->BlockUsageCommit();
    }
}

void BBMgr_MPF_Uboot::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical < TableStart()) {
        BBMgr_GenericMPF::BlockNumTranslate(logical, phys);
        return;
    }
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = logical < m_dev_blocks ? logical : 0xFFFFFFFFu;
}

uint8_t* BBMgr_MPF_Uboot::BuildTable(uint32_t d, TwoBitBBTPage::Copy copy) {
    uint32_t* bad = nullptr;
    const uint32_t count = GetBadBlockTable(d, &bad);
    uint8_t* page = m_table[d].get();
    TwoBitBBTPage::Build(page, m_page_bytes, copy, kTableVersion, bad, count);
    TwoBitBBTPage::CodeSectorsRs(page, m_page_bytes, m_mainarea_sz_bytes / TwoBitBBTPage::kSectorDataBytes);
    return page;
}

void BBMgr_MPF_Uboot::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                  ImagePageInfo& info) {
    if (blk < TableStart()) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        return;
    }
    if (blk >= m_dev_blocks || page >= m_pages_per_block) {
        ExcErrorMsg(kErrRange, __LINE__, m_desc.file_name, nullptr);
        return;
    }
    if (page != 0) {
        mode = DATA_MODE_COMMON;
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_blank.get();
        return;
    }
    mode = DATA_MODE_PER_SOCKET;
    const auto copy = blk == m_dev_blocks - 1 ? TwoBitBBTPage::Copy::Main : TwoBitBBTPage::Copy::Mirror;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = BuildTable(d, copy);
}

bool BBMgr_MPF_Uboot::DataOnTable(uint32_t d, char* line, size_t size) const {
    const uint32_t* map = m_blk_map_p[d];
    if (!map) return false;
    for (uint32_t n = 0; n < kParts; ++n) {
        if (!IsPartitionUsed(n)) continue;
        // Data end below the table blocks (the table check); the walk may run past End.
        for (uint32_t j = 0; j < m_part_length[n]; ++j) {
            const uint32_t phys = map[m_part_start[n] + j];
            if (phys < TableStart()) continue;
            std::snprintf(line, size, "Partition %d data pushed onto the bad-block table blocks by bad blocks on DUT%d \n",
                          static_cast<int>(n), static_cast<int>(SocketNumChange(d + 1)));
            return true;
        }
    }
    return false;
}

bool BBMgr_MPF_Uboot::BadBlocksReadNotify() {
    bool none_left = BBMgr_GenericMPF::BadBlocksReadNotify();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        const BadBlkTable* list = m_pBadBlkTable[d];
        const uint32_t listed = list ? std::min(m_numBadListed[d], m_blk_bad_max + 1) : 0;
        for (uint32_t i = 0; i < listed; ++i) {
            const uint32_t b = list[i].bad_blk;
            if (uint64_t{b} + kTableAreaBlocks < m_dev_blocks) continue;
            SchemePostf(m_flashapi_p, "Device failed due to bad block in table area: skt:%d blkNum:%d",
                        static_cast<int>(d), static_cast<int>(b));
            // The answer is not used: the other sockets go on.
            (void)m_flashapi_p->SocketFail(AlgorithmTypes::POWERUP, static_cast<uint8_t>(1u << d), 0, 0);
            break;
        }
    }
    if (none_left) return true;
    // Sockets still active after the checks above.
    const uint16_t active = LM_Phapi::ActiveDUTMaskGet();
    char line[120];
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
        if ((active >> d & 1u) && DataOnTable(d, line, sizeof line))
            none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
    return none_left;
}

int BBMgr_MPF_Uboot::BB_MarkQueryPage(int i, int, int& page, uint16_t* values, uint16_t* masks) {
    page = i;
    std::copy(m_expected.get(), m_expected.get() + m_page_total_words, values);
    std::copy(m_masks.get(), m_masks.get() + m_page_total_words, masks);
    return 1;
}

uint16_t BBMgr_MPF_Uboot::BB_MarkAnalyzePageResult(int, int block, uint16_t* result) {
    if (m_page_total_words <= kCheckWords[2] || block < 0 || static_cast<uint32_t>(block) >= m_dev_blocks) return 0;
    // A DUT whose mismatch bit is set at all three columns has the block bad.
    const uint16_t v = result[kCheckWords[0]] & result[kCheckWords[1]] & result[kCheckWords[2]];
    if (v) m_info[static_cast<uint32_t>(block)] = static_cast<uint8_t>(v);
    return 0;
}

namespace {
constexpr BBSchemeInfo kScheme{184, "Multiple Partition Uboot", kUboot.file_name, &BBMgr_MPF_Uboot::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
