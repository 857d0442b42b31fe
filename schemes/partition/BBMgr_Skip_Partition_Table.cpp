// Skip in Partitions with Table (see BBMgr_Skip_Partition_Table.h).
#include "BBMgr_Skip_Partition_Table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BBByteOrder.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"
#include "schemes/partition/Bch8192Encoder.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_Partition_Table";
constexpr uint32_t kInfoBlocks = 8;
// Marks a map entry with no physical block. As the largest 32-bit value it also fails the "last <
// m_dev_blocks" test in MapBlocks.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kSectorSpare = 16;
constexpr uint32_t kLayoutBytes = 4096;  // the info fields and sector 6
constexpr int BLOCK_LIST_PROGRAM = 1;  // the host's program list

// Swaps nibbles, then bit pairs, then neighbouring bits, so 0x01 becomes 0x80. BchRemainder takes
// the top bit of a byte first; reversed bytes therefore enter lowest bit first.
uint8_t Reverse(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}
}  // namespace

BBMgr_Skip_Partition_Table::BBMgr_Skip_Partition_Table(uint32_t dev_blocks, uint32_t image_blocks,
                                                       uint32_t pages_per_block, uint32_t blk_bad_max,
                                                       uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                                                       uint8_t width, uint32_t die_start, uint32_t image_die_start,
                                                       uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                                                       uint32_t mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                  die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
      m_bus_width(width) {}

BadBlockMgr* BBMgr_Skip_Partition_Table::Construct(BB_SCHEME_PARAMS* p) {
    return BBSchemeBuild<BBMgr_Skip_Partition_Table>(p, 0);
}

// The maps are null if Initialize never ran, hence the test before each free.
BBMgr_Skip_Partition_Table::~BBMgr_Skip_Partition_Table() {
    plat::dbgprintf("BBMgr_Skip_Partition_Table: dtor\n");
    m_info_page_p.Release(m_flashapi_p);
    for (uint32_t*& map : m_blk_map_p) {
        if (map) m_flashapi_p->HostMemoryFree(map);
        map = nullptr;
    }
}

void BBMgr_Skip_Partition_Table::Initialize() {
    m_info_page_p.Allocate(m_flashapi_p, m_full_page_bytes, kFile, __LINE__);
    for (uint32_t*& map : m_blk_map_p) {
        // A map from an earlier Initialize is kept and only cleared, so a repeated call does not
        // allocate it twice.
        if (!map) map = static_cast<uint32_t*>(SchemeHostAlloc(m_flashapi_p, m_dev_blocks * 4, kFile, __LINE__));
        std::fill_n(map, m_dev_blocks, kNone);
    }

    // Defaults come first because a setting replaces its value only when SFValueGet answers true.
    m_dwDevPartitionSt[0] = 0;
    m_dwDevPartitionLen[0] = 0;
    m_dwDevPartitionSt[1] = 64;
    m_dwDevPartitionLen[1] = 3776;
    m_dwDataPartitionSt = 112;
    m_dwFreeBlockNum = 208;
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("SPWT:Table Partition Start Block", &v)) m_dwDevPartitionSt[1] = v;
    if (m_flashapi_p->SFValueGet("SPWT:Table Partition Block Number", &v)) m_dwDevPartitionLen[1] = v;
    if (m_flashapi_p->SFValueGet("SPWT:Data Partition Start Block", &v)) m_dwDataPartitionSt = v;
    if (m_flashapi_p->SFValueGet("SPWT:Free Block Numer", &v)) m_dwFreeBlockNum = v;

    for (uint32_t i = 0; i < 2; ++i)
        SchemePostf(m_flashapi_p,
                    "Partition %u nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start block = 0x%X\n",
                    i, m_dwDevPartitionSt[i], m_dwDevPartitionLen[i], m_dwFreeBlockNum, m_dwDataPartitionSt);

    // PageDataGet writes fixed offsets and relies on this check. A page of 4096 data bytes has 8
    // sectors and so needs 128 spare bytes.
    if (m_mainarea_sz_bytes < kLayoutBytes || m_spare_sz_bytes < m_mainarea_sz_bytes / kSectorBytes * kSectorSpare)
        BBErrorRaise(553, __LINE__, kFile,
                     "Info pages need %u data bytes and %u spare bytes per 512-byte sector; the page has %u + %u",
                     kLayoutBytes, kSectorSpare, m_mainarea_sz_bytes, m_spare_sz_bytes);
    const uint32_t start = m_dwDevPartitionSt[1];
    // The free count is compared first: the unsigned subtraction after it would wrap if the free
    // area were larger than the device. The sum is 64 bits wide so that a huge start setting
    // cannot wrap either.
    if (m_dwFreeBlockNum > m_dev_blocks || uint64_t{start} + kInfoBlocks > m_dev_blocks - m_dwFreeBlockNum)
        BBErrorRaise(553, __LINE__, kFile,
                     "Table partition start %u, its %u info blocks and %u free blocks exceed the %u device blocks",
                     start, kInfoBlocks, m_dwFreeBlockNum, m_dev_blocks);

    for (uint32_t b = 0; b < start; ++b) m_flashapi_p->BlockUsageFlagSet(BLOCK_LIST_PROGRAM, b, 0);
    m_flashapi_p->BlockUsageCommit();

    BadBlockMgr::Initialize();
}

uint32_t BBMgr_Skip_Partition_Table::MapEntry(uint32_t d, uint32_t logical) const {
    if (!m_blk_map_p[d] || logical >= m_dev_blocks) return kNone;
    return m_blk_map_p[d][logical];
}

void BBMgr_Skip_Partition_Table::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = MapEntry(d, logical);
}

// Leaves the free area at the device end out: 4096 device blocks with 208 free give at most 3888.
// The inner min keeps the subtraction from wrapping.
uint32_t BBMgr_Skip_Partition_Table::NumBlocksProgGet() {
    return std::min(m_image_blocks, m_dev_blocks - std::min(m_dwFreeBlockNum, m_dev_blocks));
}

uint32_t BBMgr_Skip_Partition_Table::NumBlocksReadGet() { return NumBlocksProgGet(); }

// Walks each DUT's bad-block list, which must be ascending, alongside the logical pairs. A DUT
// whose table partition does not fit is failed and keeps zero extra pairs, while the other DUTs
// are still mapped.
bool BBMgr_Skip_Partition_Table::MapBlocks() {
    bool none_left = false;
    const uint32_t start = m_dwDevPartitionSt[1];
    const uint32_t len = m_dwDevPartitionLen[1];
    const uint32_t table_end = m_dev_blocks - m_dwFreeBlockNum;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint32_t* map = m_blk_map_p[d];
        std::fill_n(map, m_dev_blocks, kNone);
        m_dwExtraPairs[d] = 0;
        uint32_t* list = nullptr;
        const uint32_t n = GetBadBlockTable(d, &list);
        uint32_t cursor = 0;
        uint64_t phys = 0;
        // One pair of the walk: the listed entries up to phys + 1 are
        // consumed, those hitting the pair move it on by a pair.
        auto pair = [&](uint32_t logical) {
            // With phys at 64 and the list 65, 66, the first entry moves the pair to 66 and the
            // second to 68. With 64, 65 the second entry no longer matches and is just consumed,
            // so a pair with two bad blocks is skipped once.
            while (cursor < n && list[cursor] <= phys + 1) {
                if (list[cursor] == phys || list[cursor] == phys + 1) phys += 2;
                ++cursor;
            }
            // The clamp leaves room for at + 1 without wrapping. Numbers beyond the device are
            // still stored; callers have to compare them with m_dev_blocks.
            const uint32_t at = static_cast<uint32_t>(std::min<uint64_t>(phys, kNone - 1));
            if (logical < m_dev_blocks) map[logical] = at;
            if (logical + 1 < m_dev_blocks) map[logical + 1] = at + 1;
            phys += 2;
            return at;
        };

        for (uint32_t l = 0; l < start; l += 2) pair(l);
        // The table partition starts afresh at its own block, so bad pairs below it do not shift
        // it. List entries below start match nothing and are consumed by the first pair.
        cursor = 0;
        phys = start;
        uint32_t l = start;
        for (; l < table_end; l += 2) pair(l);

        // Tested before the free area is mapped, so a partition reaching into that area finds
        // kNone here and fails. With start 64, length 3776 and 4096 blocks, logical 3839 may move
        // up by 256 at most, which is 128 lost pairs.
        const uint32_t last = len ? MapEntry(d, start + len - 1) : 0;
        const bool fits = len == 0 || last < m_dev_blocks;
        if (!fits) {
            plat::dbgprintf("endBlock = %d, m_dev_blocks = %d, map = %d\n", static_cast<int>(start + len - 1),
                            static_cast<int>(m_dev_blocks), static_cast<int>(last));
            plat::dbgprintf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %d\n", static_cast<int>(start + len));
            char line[80];
            std::snprintf(line, sizeof line, "Not enough blocks in partition %d on DUT%u \n", 1,
                          SocketNumChange(d + 1));
            none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
            continue;
        }
        // Carries on with the same cursor and phys, so pairs lost in the table partition shorten
        // the free area. For 4096 blocks with 208 free, no bad block gives 104 extra pairs and one
        // lost pair gives 103.
        for (; l < m_dev_blocks; l += 2) {
            if (pair(l) >= m_dev_blocks) break;
            ++m_dwExtraPairs[d];
        }
    }
    return none_left;
}

// Maps first, then counts per DUT the blocks lost from the table partition's start to the device
// end; the info pages print both results. If the base check answers true, maps and counts stay as
// they were.
bool BBMgr_Skip_Partition_Table::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const bool none_left = MapBlocks();
    const uint32_t start = m_dwDevPartitionSt[1];
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint32_t* list = nullptr;
        const uint32_t n = GetBadBlockTable(d, &list);
        uint32_t count = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (list[i] < start) continue;
            count += 2;
            // Both blocks of an even-aligned pair count once as a lost pair: 64, 65, 70 gives 4
            // blocks, and 65, 66 also gives 4 because they lie in different pairs.
            if (list[i] % 2 == 0 && i + 1 < n && list[i + 1] == list[i] + 1) ++i;
        }
        m_dwPairBadCnt[d] = count;
        const uint32_t area = m_dev_blocks - start;
        m_dwAvailBlocks[d] = area > count ? area - count : 0;
    }
    return none_left;
}

// Stores the low 16 bits, low byte first, and clears the upper two bytes: 0x1234 becomes 34 12 00
// 00, and a kNone entry FF FF 00 00. A field that would cross the end of the data area is dropped.
void BBMgr_Skip_Partition_Table::UpdateInfo(uint8_t* page, uint32_t offset, uint32_t value) const {
    if (uint64_t{offset} + 4 > m_mainarea_sz_bytes) return;
    page[offset] = static_cast<uint8_t>(value);
    page[offset + 1] = static_cast<uint8_t>(value >> 8);
    page[offset + 2] = 0;
    page[offset + 3] = 0;
}

// Builds a reordered copy of the 515 bytes for BchRemainder, whose first output byte holds the
// highest powers. The last loop turns that round so that out[0] holds the lowest.
void BBMgr_Skip_Partition_Table::Ecc_13B_BCH(const uint8_t* message, uint8_t* out) {
    uint8_t msg[kSectorBytes + 3];
    for (uint32_t i = 0; i < kSectorBytes; ++i) msg[i] = Reverse(message[i ^ 1]);
    msg[kSectorBytes] = Reverse(message[kSectorBytes + 2]);
    msg[kSectorBytes + 1] = Reverse(message[kSectorBytes + 1]);
    msg[kSectorBytes + 2] = Reverse(message[kSectorBytes]);
    uint8_t r[bch8192::kParityBytes];
    bch8192::BchRemainder(msg, sizeof msg, r);
    for (uint32_t k = 0; k < bch8192::kParityBytes; ++k) out[k] = r[bch8192::kParityBytes - 1 - k];
}

// Must run after the last UpdateInfo on the sector, since the parity covers the data. Of the
// sector's 16 spare bytes, 0 to 2 are part of the message and 3 to 15 receive the 13 parity bytes.
void BBMgr_Skip_Partition_Table::ProtectSector(uint8_t* page, uint32_t sector) const {
    if (sector >= m_mainarea_sz_bytes / kSectorBytes) return;
    uint8_t* spare = page + m_mainarea_sz_bytes + kSectorSpare * sector;
    uint8_t msg[kSectorBytes + 3];
    std::memcpy(msg, page + kSectorBytes * sector, kSectorBytes);
    std::memcpy(msg + kSectorBytes, spare, 3);
    Ecc_13B_BCH(msg, spare + 3);
}

void BBMgr_Skip_Partition_Table::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                             ImagePageInfo& info) {
    // Runs first because data[0] must point at the image page that is copied for each DUT below.
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const uint32_t start = m_dwDevPartitionSt[1];
    if (blk < start || uint64_t{blk} >= uint64_t{start} + kInfoBlocks) return;
    const uint32_t half = m_pages_per_block / 2;
    const uint32_t pair_page = page / 2;
    const bool last_pair = blk - start >= 6;
    // Signed, because large blocks make it negative: 256 pages give 236 - 384, and the last block
    // pair then keeps its image pages. With 128 pages it is 44, so page pairs 0 to 43 are filled.
    const int64_t last_windows = 236 - 3 * int64_t{half};  // info page pairs of blocks S + 6 and S + 7
    if (last_pair && int64_t{pair_page} >= last_windows) return;
    const uint8_t* image = data[0];
    // Both blocks of a pair get the same window number, and each window lists 16 data blocks. With
    // 128 pages, block start + 3, page 10 gives w = 64 + 5 = 69, so the list begins at
    // m_dwDataPartitionSt + 1104.
    const uint32_t w = (blk - start) / 2 * half + pair_page;
    const uint32_t data_blocks = m_dwDataPartitionSt + 16 * w;
    const bool free_list = last_pair && int64_t{pair_page} == last_windows - 1;

    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint8_t* buf = m_info_page_p[d];
        std::memcpy(buf, image, m_full_page_bytes);
        if (page % 2 == 0) {
            // These 24 pairs are logical blocks 64 to 111, whatever the start setting says.
            for (uint32_t n = 0; n < 24; ++n) UpdateInfo(buf, 12 + 4 * n, MapEntry(d, 64 + 2 * n));
            for (uint32_t n = 0; n < 8; ++n) UpdateInfo(buf, 1208 + 4 * n, MapEntry(d, data_blocks + 2 * n));
            UpdateInfo(buf, 1804, MapEntry(d, blk & ~1u));
            UpdateInfo(buf, 3284, m_dwAvailBlocks[d]);
            UpdateInfo(buf, 3288, m_dwPairBadCnt[d]);
            if (free_list) {
                UpdateInfo(buf, 2256, m_dwExtraPairs[d]);
                // The list stops at the end of the data area; a 4096-byte page has room for 459
                // entries. It can spread over several sectors, so the whole page gets new parity.
                for (uint32_t j = 0; j < m_dwExtraPairs[d] && 2260 + 4 * j < m_mainarea_sz_bytes; ++j)
                    UpdateInfo(buf, 2260 + 4 * j, MapEntry(d, m_dev_blocks - m_dwFreeBlockNum + 2 * j));
                for (uint32_t s = 0; s < m_mainarea_sz_bytes / kSectorBytes; ++s) ProtectSector(buf, s);
            } else {
                // Exactly the sectors written above: offsets 12 to 107 lie in sector 0, 1208 to
                // 1239 in 2, 1804 in 3, and 3284 to 3291 in 6. A field added elsewhere needs its
                // sector in this set.
                for (uint32_t s : {0u, 2u, 3u, 6u}) ProtectSector(buf, s);
            }
        } else {
            for (uint32_t n = 0; n < 8; ++n) UpdateInfo(buf, 16 + 4 * n, MapEntry(d, data_blocks + 2 * n));
            ProtectSector(buf, 0);
        }
    }
    m_info_page_p.HandOut(mode, data);
}

namespace {
constexpr BBSchemeInfo kScheme{183, "Skip in Partitions with Table", kFile, &BBMgr_Skip_Partition_Table::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
// The variable exists for its initializer, which registers the scheme during static
// initialization.
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
