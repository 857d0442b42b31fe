// Skip_iMX51_2Kpage (ID 197): i.MX51 targets with 2048-byte pages whose boot
// software keeps a two-bit bad-block table in the device's last two blocks.
// With N device blocks and K the maximum listed bad blocks, image blocks
// below N - K are skip-mapped from block 0 over the whole device; every other
// image block has no map entry (0xFFFFFFFF), so the engine addresses it at
// its own number: the mirror table goes to page 0 of block N - 2 and the main
// table to page 0 of block N - 1 on every socket. Each table page (2048 + 64
// bytes) holds the socket's table of 2048 blocks (two bits each, 11 good,
// 00 bad) in bytes 0 to 511, the signature block at 512 ("1tbB" for the
// mirror, "Bbt0" for the main copy, version 1, FF FF FF), the 8-byte BCH code
// (t = 4) of bytes 0 to 519 at 520, and 0xFF from 528 on.
//
// Settings: "Bad Block Marker Offset" (optional) is the mark offset;
// "SMP Partition Number" (required, at most 16) and, for partitions 1 to n,
// "SMP Partition n Start", "End" (inclusive) and "Length" (required, bytes
// of the main area). With B = pages per block x 2048: first block Start / B,
// end block (End + 1) / B - 1 (an End below B - 1, or 0xFFFFFFFF, gives -1,
// no end), data blocks Length / B rounded up. The program list, in setting
// order: each partition's data blocks set and the rest of it through its end
// block cleared; from the last partition's last position through N - 3
// cleared; N - 2 and N - 1 set. With "SMP Partition Number" 0, blocks 0 to
// N - 3 are cleared and only the two tables are written.
//
// Mend: refused at Initialize (553 naming the partition and the numbers):
// "SMP Partition Number" above 16; data blocks that reach past their end
// block (unless it is -1); data that reaches the next partition's first
// block, or a partition that starts below the previous one's data end (so no
// later step of the program list clears a block an earlier one set); data at
// or past N - K (no map entry there).
// Mend: a block from N - K to N - 3 that the host keeps in the program list
// (a gap between partitions) has no place either, and would land at its own
// number over another socket's skipped data: it must be blank in the image
// (an erased page is not programmed, a page with data raises 553 "image
// data in block %d, which must be empty").
// Mend: a "Bad Block Marker Offset" at or past the spare bytes raises 553
// "Invalid setting for "BB Marker Offset"" in the constructor.
// Mend: pages of other than 2048 + 64 bytes, devices of more than the 2048
// blocks the table holds, and reserves of fewer than 2 blocks are refused
// (553) after the page check.
// Mend: per active socket at power-up, block N - 2 or N - 1 listed bad
// ("Bad-block table block %d is bad on DUT%d \n") or a program-listed data
// block whose physical block is N - 2 or N - 1 ("Data block %d reaches the
// bad-block tables on DUT%d \n") fails the socket.
// Mend: host allocations are checked (553 "No Enough memory allocated\n"),
// and the maps are returned at destruction.
// Kept: pages without 2048 main bytes raise error 40 at Initialize.
#include "BBMgr_Skip_iMX51_2Kpage.h"

#include <cstdio>
#include <cstring>

#include "BlankBlockRule.h"
#include "ImxSectorCodes.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"
#include "schemes/partition/TwoBitBBTPage.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_iMX51_2Kpage";
constexpr const char* kNoMemory = "No Enough memory allocated\n";
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kTableBlocks = 2;
}  // namespace

BBMgr_Skip_iMX51_2Kpage::BBMgr_Skip_iMX51_2Kpage(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                                                 uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words,
                                                 FlashProgAPI* api, uint8_t width, uint32_t die_start,
                                                 uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                                                 uint32_t whole_max, uint32_t mark_offset)
    : ImxSkipMapScheme(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                       die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
    uint32_t v = m_BBMarkOffset;
    m_flashapi_p->SFValueGet("Bad Block Marker Offset", &v);
    if (v >= m_spare_sz_bytes) ExcErrorMsg(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
    m_BBMarkOffset = v;
}

BadBlockMgr* BBMgr_Skip_iMX51_2Kpage::Construct(BB_SCHEME_PARAMS* p) {
    return BBSchemeBuild<BBMgr_Skip_iMX51_2Kpage>(p, 0);
}

BBMgr_Skip_iMX51_2Kpage::~BBMgr_Skip_iMX51_2Kpage() {
    plat::dbgprintf("BBMgr_Skip_iMX51_2Kpage: dtor\n");
    if (m_pBBTTemplate) m_flashapi_p->HostMemoryFree(m_pBBTTemplate);
    m_pBBTTemplate = nullptr;
}

const char* BBMgr_Skip_iMX51_2Kpage::FileName() const { return kFile; }

void BBMgr_Skip_iMX51_2Kpage::ParseBlockNum(uint32_t block, uint32_t& byte, uint32_t& mask) {
    byte = block >> 2;
    mask = TwoBitBBTPage::ClearMask(block);
}

void BBMgr_Skip_iMX51_2Kpage::PartitionsRead() {
    uint32_t n = 0;
    SFValueGetPrivate("SMP Partition Number", &n, __LINE__, kFile);
    if (n > kMaxPartitions)
        BBErrorRaise(553, __LINE__, kFile, "\"SMP Partition Number\" is %u, at most %u partitions", n, kMaxPartitions);
    const uint64_t block_bytes = uint64_t{m_pages_per_block} * m_mainarea_sz_bytes;
    if (block_bytes == 0) ExcErrorMsg(40, __LINE__, kFile, nullptr);
    const uint32_t data_limit = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    m_num_parts = 0;
    for (uint32_t p = 1; p <= n; ++p) {
        char name[48];
        uint32_t start = 0, end = 0, length = 0;
        std::snprintf(name, sizeof name, "SMP Partition %u Start", p);
        SFValueGetPrivate(name, &start, __LINE__, kFile);
        std::snprintf(name, sizeof name, "SMP Partition %u End", p);
        SFValueGetPrivate(name, &end, __LINE__, kFile);
        std::snprintf(name, sizeof name, "SMP Partition %u Length", p);
        SFValueGetPrivate(name, &length, __LINE__, kFile);

        Partition& part = m_parts[p - 1];
        part.first = static_cast<uint32_t>(start / block_bytes);
        // End + 1 in 32 bits: 0xFFFFFFFF wraps to 0 and gives -1 like any End below B - 1.
        part.end = static_cast<int64_t>(static_cast<uint32_t>(end + 1) / block_bytes) - 1;
        part.data = static_cast<uint32_t>((uint64_t{length} + block_bytes - 1) / block_bytes);
        if (part.end >= static_cast<int64_t>(m_dev_blocks))
            ExcErrorMsg(553, __LINE__, kFile, "Partition End Address exceeds device size.");
        m_num_parts = p;

        const uint64_t data_end = uint64_t{part.first} + part.data;  // one past the last data block
        if (part.data == 0) continue;
        if (part.end >= 0 && data_end - 1 > static_cast<uint64_t>(part.end))
            BBErrorRaise(553, __LINE__, kFile,
                         "SMP Partition %u: %u data blocks from block %u reach past its end block %lld", p, part.data,
                         part.first, static_cast<long long>(part.end));
        if (data_end > data_limit)
            BBErrorRaise(553, __LINE__, kFile,
                         "SMP Partition %u: data blocks %u to %llu reach past block %u (%u blocks less %u reserve)", p,
                         part.first, static_cast<unsigned long long>(data_end - 1), data_limit - 1, m_dev_blocks,
                         m_blk_bad_max);
    }
    for (uint32_t i = 0; i + 1 < m_num_parts; ++i) {
        const Partition& a = m_parts[i];
        const uint32_t next = m_parts[i + 1].first;
        if (uint64_t{a.first} + a.data > next)
            BBErrorRaise(553, __LINE__, kFile,
                         "SMP Partition %u (first block %u, %u data blocks) reaches the first block %u of SMP "
                         "Partition %u",
                         i + 1, a.first, a.data, next, i + 2);
    }
}

void BBMgr_Skip_iMX51_2Kpage::ProgramListSet() {
    FlashProgAPI* api = m_flashapi_p;
    int64_t pos = 0;
    for (uint32_t i = 0; i < m_num_parts; ++i) {
        const Partition& part = m_parts[i];
        int64_t b = part.first;
        for (; b < static_cast<int64_t>(part.first) + part.data; ++b)
            api->BlockUsageFlagSet(1, static_cast<uint32_t>(b), 1);
        for (; b <= part.end; ++b) api->BlockUsageFlagSet(1, static_cast<uint32_t>(b), 0);
        pos = b;
    }
    const int64_t tables = int64_t{m_dev_blocks} - kTableBlocks;
    for (int64_t b = pos; b < tables; ++b) api->BlockUsageFlagSet(1, static_cast<uint32_t>(b), 0);
    api->BlockUsageFlagSet(1, m_dev_blocks - 2, 1);
    api->BlockUsageFlagSet(1, m_dev_blocks - 1, 1);
    api->BlockUsageCommit();
}

void BBMgr_Skip_iMX51_2Kpage::Initialize() {
    BadBlockMgr::Initialize();
    PartitionsRead();
    if (m_mainarea_sz_bytes != kMainBytes) ExcErrorMsg(40, __LINE__, kFile, nullptr);
    if (m_page_sz_bytes != kTablePageBytes || m_dev_blocks > kImx51BbtBlocks)
        BBErrorRaise(553, __LINE__, kFile,
                     "The bad-block table needs pages of 2048 + 64 bytes and at most %u blocks (page %u + %u bytes, "
                     "%u blocks)",
                     kImx51BbtBlocks, m_mainarea_sz_bytes, m_spare_sz_bytes, m_dev_blocks);
    if (m_blk_bad_max < kTableBlocks || m_dev_blocks < m_blk_bad_max + kTableBlocks)
        BBErrorRaise(553, __LINE__, kFile, "%u blocks with %u reserve blocks leave no room for the two table blocks",
                     m_dev_blocks, m_blk_bad_max);
    MapsAllocate();
    ProgramListSet();
    if (!m_pBBTTemplate) {
        m_pBBTTemplate = static_cast<uint8_t*>(m_flashapi_p->HostMemoryAlloc(2 * kTablePageBytes * MAX_SOCKET_NUM));
        if (!m_pBBTTemplate) ExcErrorMsg(553, __LINE__, kFile, kNoMemory);
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            Imx51BbtPageBlank(TablePage(d, false), Imx51BbtCopy::Mirror);
            Imx51BbtPageBlank(TablePage(d, true), Imx51BbtCopy::Main);
        }
    }
}

bool BBMgr_Skip_iMX51_2Kpage::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapsBuild(0);
    const uint32_t n_dev = m_dev_blocks;
    const uint32_t mirror = n_dev - 2;

    // The lowest program-listed data block on each DUT that reaches the tables.
    uint32_t reach[MAX_SOCKET_NUM];
    for (uint32_t& r : reach) r = imxboot::kNoBlock;
    for (uint32_t b = 0; b < n_dev - m_blk_bad_max; ++b) {
        if (!m_flashapi_p->BlockUsageFlagGet(1, b)) continue;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
            if (reach[d] == imxboot::kNoBlock && m_pBlockMap[d][b] >= mirror) reach[d] = b;
    }

    bool none_left = false;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!DutActive(d)) continue;
        char line[96];
        line[0] = '\0';
        for (uint32_t t = mirror; t < n_dev && !line[0]; ++t)
            if (DutListed(*this, d, t))
                std::snprintf(line, sizeof line, "Bad-block table block %u is bad on DUT%u \n", t,
                              SocketNumChange(d + 1));
        if (!line[0] && reach[d] != imxboot::kNoBlock)
            std::snprintf(line, sizeof line, "Data block %u reaches the bad-block tables on DUT%u \n", reach[d],
                          SocketNumChange(d + 1));
        if (line[0]) none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
    }

    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint8_t* pages[2] = {TablePage(d, false), TablePage(d, true)};
        for (uint8_t* page : pages) std::memset(page, 0xFF, TwoBitBBTPage::kSectorDataBytes);
        for (uint32_t i = 0; i < m_numBadListed[d]; ++i) {
            uint32_t byte = 0, mask = 0;
            ParseBlockNum(m_pBadBlkTable[d][i].bad_blk, byte, mask);
            if (byte >= TwoBitBBTPage::kSectorDataBytes) continue;
            for (uint8_t* page : pages) page[byte] &= static_cast<uint8_t>(mask);
        }
        for (uint8_t* page : pages) Imx51BbtPageCode(page);
    }
    return none_left;
}

void BBMgr_Skip_iMX51_2Kpage::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                          ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    // Between N - K and the tables no block has a place: a block the host
    // keeps in the program list there (a gap between partitions) must be blank.
    if (blk + m_blk_bad_max >= m_dev_blocks && blk + kTableBlocks < m_dev_blocks) {
        blankrule::BlankPageServe(blk, m_page_sz_bytes, mode, data, kFile, __LINE__);
        return;
    }
    if (page != 0 || !m_pBBTTemplate || blk + kTableBlocks < m_dev_blocks) return;
    const bool main = blk == m_dev_blocks - 1;
    mode = DATA_MODE_PER_SOCKET;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = TablePage(d, main);
}

namespace {
constexpr BBSchemeInfo kScheme{197, "Skip_iMX51_2Kpage", kFile, &BBMgr_Skip_iMX51_2Kpage::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
