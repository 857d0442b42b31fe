// Skip MPF BTSS (ID 237); see BBMgr_Skip_MPF_BTSS.h.
#include "schemes/partition/BBMgr_Skip_MPF_BTSS.h"

#include <algorithm>
#include <cstring>

#include "BBCrc.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"
#include "schemes/partition/PartitionMaps.h"
#include "schemes/partition/Bch8192Encoder.h"

namespace {

// Programs partitioned images whose block 0 carries pages generated for each socket instead of
// image data. Initialize checks the page geometry, reads the partition settings, builds the
// program list and obtains the workspace and one block map per socket. BadBlocksReadNotify then
// refills the maps and the workspace pages from the current bad block lists, so it has to run
// after Initialize and before translated blocks or block 0 pages are used. BlockNumTranslate
// answers from those maps, and PageDataGet hands out pointers into the workspace.
constexpr const char* kFile = "..\\BBMgr_Skip_MPF_BTSS";
constexpr uint32_t kErrJob = 553;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr CrcSpec kCrcBtss{16, 0x8005u, 0x4F4Eu, false, 0};

constexpr uint32_t kLayoutData = 2048, kLayoutSpare = 64;
constexpr uint32_t kStatusZeros = 1266;  // four zero bytes
// Serves both as the CRC's position and as the number of bytes it covers, so moving it also
// changes the covered range.
constexpr uint32_t kStatusCrc = 2020;    // CRC of bytes 0 to 2019
constexpr uint32_t kSectors = 4;
constexpr uint32_t kParitySpare = 4, kParityStride = 14;  // sector k's parity at spare 4 + 14k

// Index n belongs to partition n + 1, in step with qmp::kQmpNames, because ReadPartitions uses one
// index for both.
constexpr const char* kAttribute[16] = {
    "QMP Partition 1 Attribute",  "QMP Partition 2 Attribute",  "QMP Partition 3 Attribute",
    "QMP Partition 4 Attribute",  "QMP Partition 5 Attribute",  "QMP Partition 6 Attribute",
    "QMP Partition 7 Attribute",  "QMP Partition 8 Attribute",  "QMP Partition 9 Attribute",
    "QMP Partition 10 Attribute", "QMP Partition 11 Attribute", "QMP Partition 12 Attribute",
    "QMP Partition 13 Attribute", "QMP Partition 14 Attribute", "QMP Partition 15 Attribute",
    "QMP Partition 16 Attribute"};

void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void PutCrc(uint8_t* p, uint16_t crc) {  // low byte first
    p[0] = static_cast<uint8_t>(crc);
    p[1] = static_cast<uint8_t>(crc >> 8);
}

constexpr BBSchemeInfo kScheme{237, "Skip MPF BTSS", kFile, &BBMgr_MPF_BTTS::Construct};

}  // namespace

// The base counts page and spare sizes in device words; multiplying by the word size gives bytes,
// so 1024 words of 2 bytes make 2048. Members initialize in declaration order, so the class must
// declare the data and spare sizes before the page size, and that before the block size. The
// zeroed partition table counts as 16 used partitions starting at block 0 until ReadPartitions
// fills it.
BBMgr_MPF_BTTS::BBMgr_MPF_BTTS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                               uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                               uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                               uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset)
    : BBMgr_Qualcomm(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                     die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
      SettingPartitionTable{},
      m_data_bytes(m_page_size * m_dev_word_size),
      m_spare_bytes(m_spare_size * m_dev_word_size),
      m_page_bytes(m_data_bytes + m_spare_bytes),
      m_block_bytes(m_pages_per_block * m_page_bytes) {}

BadBlockMgr* BBMgr_MPF_BTTS::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeBuild<BBMgr_MPF_BTTS>(params, 0); }

uint16_t BBMgr_MPF_BTTS::Crc16Btss(const uint8_t* data, size_t len) {
    return static_cast<uint16_t>(CrcCompute(kCrcBtss, data, len));
}

void BBMgr_MPF_BTTS::Initialize() {
    BadBlockMgr::Initialize();
    if (m_data_bytes != kLayoutData || m_spare_bytes != kLayoutSpare)
        BBErrorRaise(kErrJob, __LINE__, kFile,
                     "The BTSS pages need 2048 data and 64 spare bytes per page; this device has %u and %u",
                     static_cast<unsigned>(m_data_bytes), static_cast<unsigned>(m_spare_bytes));
    // The list, its count and its CRC must fit the list page's data area.
    if (8 + 2 * (uint64_t{m_blk_bad_max} + 1) > m_data_bytes)
        BBErrorRaise(kErrJob, __LINE__, kFile, "The BTSS list page cannot hold %u bad blocks",
                     static_cast<unsigned>(m_blk_bad_max + 1));
    ReadPartitions();
    SetProgramList();
    parttable::Enforce(*this, qmp::TableRules(*this, qmp::kQmpNames, false), kFile);
    m_flashapi_p->BlockUsageCommit();
    void* ws = nullptr;
    m_workspace_size = m_flashapi_p->ScratchBufferGet(&ws);
    if (m_workspace_size < kWorkspaceMin || !ws) {
        m_workspace_p = nullptr;
        ExcErrorMsg(545, __LINE__, kFile, "Work Space not large enough, check Database !!!");
    }
    m_workspace_p = static_cast<uint8_t*>(ws);
    partmap::AllocateMaps(m_flashapi_p, m_blk_map_p, m_dev_blocks, kFile);
}

void BBMgr_MPF_BTTS::ReadPartitions() {
    for (uint32_t n = 0; n < kParts; ++n) {
        SFValueGetPrivate(qmp::kQmpNames.start[n], &m_part_start[n], __LINE__, kFile);
        SFValueGetPrivate(qmp::kQmpNames.end[n], &m_part_end[n], __LINE__, kFile);
        SFValueGetPrivate(qmp::kQmpNames.length[n], &m_part_length[n], __LINE__, kFile);
        SFValueGetPrivate(kAttribute[n], &m_part_attribute[n], __LINE__, kFile);
        // Unsigned arithmetic: Start 10 and End 19 give 10, while an unused partition with both at
        // 0xFFFFFFFF wraps to 1, so the size alone does not tell whether a partition is used.
        m_part_size[n] = m_part_end[n] - m_part_start[n] + 1;
        if (m_part_end[n] != kNone && m_part_end[n] > m_dev_blocks)
            ExcErrorMsg(kErrJob, __LINE__, kFile, "Partition End Address exceeds device size.");
    }
}

// Clears the whole program list first and then sets what is wanted, so gaps between partitions
// need no handling of their own and the order of the partitions does not matter. Block 0 is set
// even when no partition covers it, because its first four pages are generated here.
void BBMgr_MPF_BTTS::SetProgramList() {
    for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashapi_p->BlockUsageFlagSet(1, b, 0);
    m_flashapi_p->BlockUsageFlagSet(1, 0, 1);
    for (uint32_t n = 0; n < kParts; ++n) {
        if (!IsPartitionUsed(n)) continue;
        const int64_t start = static_cast<int32_t>(m_part_start[n]);
        if (start < 0 || start > m_dev_blocks)
            ExcErrorMsg(kErrJob, __LINE__, kFile, "Partition Start Address is invalid value.");
        // The sum wraps at 32 bits before it is read as signed, so the test against start catches
        // oversized lengths: Start 100 with Length 0xFFFFFFF0 gives 84, which is below 100. Start
        // 100 with Length 50 gives 150 and sets blocks 100 to 149; Length 0 sets none.
        const int64_t stop = static_cast<int32_t>(m_part_start[n] + m_part_length[n]);
        if (stop < 0 || stop > m_dev_blocks || stop < start)
            ExcErrorMsg(kErrJob, __LINE__, kFile, "Partition Length is invalid value.");
        for (int64_t b = start; b < stop; ++b) m_flashapi_p->BlockUsageFlagSet(1, static_cast<uint32_t>(b), 1);
    }
}

void BBMgr_MPF_BTTS::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    partmap::MapLookup(m_blk_map_p, m_dev_blocks, logical, phys);
}

void BBMgr_MPF_BTTS::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                 ImagePageInfo& info) {
    // Pages 0 to 2 of block 0 all get the same list page and page 3 the status page. Everything
    // else, and block 0 too while there is no workspace, takes the base class's page data.
    if (blk != 0 || page > 3 || !m_workspace_p) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        return;
    }
    // The lists differ between sockets, so each needs its own data pointer.
    mode = DATA_MODE_PER_SOCKET;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = page < 3 ? ListPage(d) : StatusPage(d);
}

bool BBMgr_MPF_BTTS::BadBlocksReadNotify() {
    const bool none_left = BadBlockMgr::BadBlocksReadNotify();
    // When the base reports no socket left, the maps keep their previous contents, but the pages
    // below are still rebuilt.
    if (!none_left)
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
            if (m_blk_map_p[d])
                qmp::MapSocket(*this, *this, d, m_blk_map_p[d], m_part_bad_cnt[d], qmp::ShortMsg::Dut, kFile);
    if (m_workspace_p) {
        // The fill comes before the loop and covers all sockets at once; inside BuildPages it
        // could wipe pages already built. Bytes not written later stay 0xFF and enter the status
        // CRC and the parity as such.
        std::memset(m_workspace_p, 0xFF, m_workspace_size);
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) BuildPages(d);
    }
    return none_left;
}

void BBMgr_MPF_BTTS::BuildPages(uint32_t d) {
    const BadBlkTable* list = m_pBadBlkTable[d];
    // A socket without a list gets a valid page with count 0. The cap is the same m_blk_bad_max +
    // 1 that Initialize checked against the page size, so entries and CRC stay inside the data
    // area.
    const uint32_t count = list ? std::min(m_numBadListed[d], m_blk_bad_max + 1) : 0;

    uint8_t* lp = ListPage(d);
    const uint8_t head[4] = {0xBA, 0xDD, 0xB1, 0x0C};
    std::memcpy(lp, head, 4);
    PutBe16(lp + 4, count);
    for (uint32_t i = 0; i < count; ++i) PutBe16(lp + 6 + 2 * i, list[i].bad_blk & 0xFFFF);
    // The CRC follows directly after the last entry, so its place moves with the count: two bad
    // blocks fill bytes 6 to 9, and the CRC over bytes 0 to 9 lands at 10 and 11.
    PutCrc(lp + 6 + 2 * count, Crc16Btss(lp, 6 + 2 * count));

    uint8_t* sp = StatusPage(d);
    std::memcpy(sp, "STAT", 4);
    PutBe16(sp + 4, count);
    PutBe16(sp + 6, 1);
    PutBe16(sp + 8, 1);
    std::memset(sp + 10, 0, 6);
    std::memset(sp + kStatusZeros, 0, 4);
    // Has to follow every field written above, since it covers all of them and the 0xFF filler
    // between.
    PutCrc(sp + kStatusCrc, Crc16Btss(sp, kStatusCrc));

    // Parity comes last because it also protects the CRC bytes; a later change to the data area
    // would leave it stale. Sector 3's parity starts at page byte 2048 + 4 + 42 = 2094.
    for (uint8_t* page : {lp, sp})
        for (uint32_t k = 0; k < kSectors; ++k)
            bch8192::BchRemainder(page + k * bch8192::kSectorBytes, bch8192::kSectorBytes,
                                  page + m_data_bytes + kParitySpare + kParityStride * k);
}

BBMgr_MPF_BTTS::~BBMgr_MPF_BTTS() {
    plat::dbgprintf("BBMgr_MPF_BTTS: dtor\n");
    partmap::FreeHost(m_flashapi_p, m_blk_map_p);
}

namespace {
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
// The initializer runs during static initialization and registers the scheme without any explicit
// call. kScheme is constexpr, so it is ready whatever order the program's static initializers run
// in.
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
