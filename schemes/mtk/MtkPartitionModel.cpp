/*
 * Decides, for each socket, which physical block every logical image block goes to, and rebuilds
 * the pages whose content depends on those places. Initialize reads the partition settings,
 * refuses layouts that cannot be placed, and allocates one block map and one page buffer per
 * socket. BadBlocksReadNotify then needs the listed bad blocks: it fails sockets that have too
 * many, reads the file-system block table from the image and has BuildMap fill m_dwBlockMap.
 * BlockNumTranslate and PageDataGet only read that map, so they give useful answers only after
 * that step. Two layouts share the code: OlderLayout() places the code area by skipping bad
 * blocks, the reserve layout also places partitions from the reserve of the one before.
 */
#include "schemes/mtk/MtkPartitionModel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BBByteOrder.h"
#include "BlankBlockRule.h"
#include "SchemeSupport.h"
#include "platform.h"
#include "schemes/mtk/FotaPages.h"
#include "schemes/mtk/MtkFsTable.h"

namespace {

constexpr uint32_t kErrJob = 553;
constexpr uint32_t kErrFormat = 552;

// Index n holds the setting named Partition n + 1, so index 2 in the code below is "MTK Partition
// 3" in the job.
constexpr const char* kStart[16] = {
    "MTK Partition 1 Start",  "MTK Partition 2 Start",  "MTK Partition 3 Start",  "MTK Partition 4 Start",
    "MTK Partition 5 Start",  "MTK Partition 6 Start",  "MTK Partition 7 Start",  "MTK Partition 8 Start",
    "MTK Partition 9 Start",  "MTK Partition 10 Start", "MTK Partition 11 Start", "MTK Partition 12 Start",
    "MTK Partition 13 Start", "MTK Partition 14 Start", "MTK Partition 15 Start", "MTK Partition 16 Start"};
constexpr const char* kSize[16] = {
    "MTK Partition 1 Size",  "MTK Partition 2 Size",  "MTK Partition 3 Size",  "MTK Partition 4 Size",
    "MTK Partition 5 Size",  "MTK Partition 6 Size",  "MTK Partition 7 Size",  "MTK Partition 8 Size",
    "MTK Partition 9 Size",  "MTK Partition 10 Size", "MTK Partition 11 Size", "MTK Partition 12 Size",
    "MTK Partition 13 Size", "MTK Partition 14 Size", "MTK Partition 15 Size", "MTK Partition 16 Size"};
constexpr const char* kCodeFlag[16] = {
    "MTK Partition 1 CodeFlag",  "MTK Partition 2 CodeFlag",  "MTK Partition 3 CodeFlag",
    "MTK Partition 4 CodeFlag",  "MTK Partition 5 CodeFlag",  "MTK Partition 6 CodeFlag",
    "MTK Partition 7 CodeFlag",  "MTK Partition 8 CodeFlag",  "MTK Partition 9 CodeFlag",
    "MTK Partition 10 CodeFlag", "MTK Partition 11 CodeFlag", "MTK Partition 12 CodeFlag",
    "MTK Partition 13 CodeFlag", "MTK Partition 14 CodeFlag", "MTK Partition 15 CodeFlag",
    "MTK Partition 16 CodeFlag"};

// Each record is 64 bytes with six 16-bit entries from byte 50. The last entry of record 7 ends at
// 64 * 7 + 50 + 12 = 510, inside the 512 data bytes CheckGeometry demands.
constexpr uint32_t kBootRecords = 8;
constexpr uint32_t kBootRecordBytes = 64;
constexpr uint32_t kBootEntriesAt = 50;
constexpr uint32_t kBootEntries = 6;
// Byte offsets in a region page that both receive the same 32-bit value; the later one ends at
// 324, also within the 512-byte minimum.
constexpr uint32_t kRegionValueAt[2] = {64, 320};

}  // namespace

MtkPartitionModel::MtkPartitionModel(const Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks,
                                     uint32_t pages_per_block, uint32_t blk_bad_max, uint32_t page_words,
                                     uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t data_width,
                                     uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                                     uint32_t image_die_end, uint32_t whole_max, uint32_t bb_mark_offset)
    : BBMgr_Qualcomm(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, flashapi_p,
                     data_width, die_start, image_die_start, die_end, image_die_end, whole_max, bb_mark_offset),
      m_dwPartitionStartBlock{},
      m_dwPartitionSize{},
      m_dwPartitionCodeFlag{},
      m_dwPartitionMFlag{},
      m_dwPartitionMRFlag(m_dwPartitionMFlag),
      m_dwPartitionMaxblocks{},
      m_dwVersion(0),
      m_Feature(0),
      m_Codepart_num(0),
      m_FS_Start(0),
      m_region_num(0),
      m_logical_blk_num(0),
      m_bHasFS(false),
      m_dwBlockMap{},
      m_pPageBuffer{},
      m_BadBlksInRegion{},
      m_desc(desc),
      m_regions_alloc(0),
      m_fs_index(0),
      m_nCode(0),
      m_firstMax(0) {
    plat::dbgprintf("%s: construct\n", m_desc.trace);
}

// The maps come from the host allocator and must go back to it, while the page buffers and region
// counters are plain new[] arrays.
MtkPartitionModel::~MtkPartitionModel() {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (m_dwBlockMap[d]) m_flashapi_p->HostMemoryFree(m_dwBlockMap[d]);
        delete[] m_pPageBuffer[d];
        delete[] m_BadBlksInRegion[d];
    }
    plat::dbgprintf("%s: dtor\n", m_desc.trace);
}

mtk::MtkSpareParams MtkPartitionModel::SpareParams() const {
    return {m_page_words == 2048, 2, true, m_spare_size};
}

// Takes a 64-bit index so that callers can pass start + size sums without wrapping. An index past
// the device, or a socket with no map yet, reads as kUnmapped.
uint32_t MtkPartitionModel::MapEntry(uint32_t d, uint64_t l) const {
    return l < m_dev_blocks && m_dwBlockMap[d] ? m_dwBlockMap[d][l] : kUnmapped;
}

// Loads the job settings and derives the layout from them: the first partition whose CodeFlag is 0
// is the file system, and those before it are code.
void MtkPartitionModel::ReadSettings() {
    for (uint32_t n = 0; n < kParts; ++n) {
        SFValueGetPrivate(kStart[n], &m_dwPartitionStartBlock[n], __LINE__, m_desc.file);
        // kUnmapped is let through because it means the partition has no start block; for the
        // file-system partition it selects the path without a file system further down.
        if (m_dwPartitionStartBlock[n] != kUnmapped && m_dwPartitionStartBlock[n] > m_dev_blocks)
            BBErrorRaise(kErrJob, __LINE__, m_desc.file, "Partition Address exceeds device size.");
        SFValueGetPrivate(kSize[n], &m_dwPartitionSize[n], __LINE__, m_desc.file);
        SFValueGetPrivate(kCodeFlag[n], &m_dwPartitionCodeFlag[n], __LINE__, m_desc.file);
        SFValueGetPrivate(m_desc.flag[n], &m_dwPartitionMFlag[n], __LINE__, m_desc.file);
        if (m_desc.max_blocks)
            SFValueGetPrivate(m_desc.max_blocks[n], &m_dwPartitionMaxblocks[n], __LINE__, m_desc.file);
    }
    // Without a max_blocks list these two settings are not read and keep the 0 from the
    // constructor, which also selects the spare format used for versions other than 2.
    if (m_desc.max_blocks) {
        SFValueGetPrivate("Version", &m_dwVersion, __LINE__, m_desc.file);
        SFValueGetPrivate("Feature set", &m_Feature, __LINE__, m_desc.file);
    }
    uint32_t fs = kParts;
    for (uint32_t n = 0; n < kParts && fs == kParts; ++n)
        if (m_dwPartitionCodeFlag[n] == 0) fs = n;
    // Mend: without any file-system partition nothing would be mapped and
    // every block would be programmed onto the last device block.
    if (fs == kParts)
        BBErrorRaise(kErrJob, __LINE__, m_desc.file, "No file-system partition: no MTK Partition N CodeFlag is 0.");
    m_fs_index = fs;
    // m_nCode ends the run of partitions placed in the reserve layout, and m_firstMax is the first
    // of them, from index 2, that has a Max blocks value. Example: CodeFlags 1,1,1,1,0 and Max
    // blocks 0,0,0,20 give a file-system index of 4, m_nCode 4 and m_firstMax 3. Both stay 0 in
    // the older layout, so loops between them do nothing.
    m_nCode = m_firstMax = 0;
    if (!OlderLayout()) {
        // Counting starts at 2, so indexes 0 and 1 belong to the run whatever their CodeFlag, and
        // m_firstMax - 1 is always a valid predecessor index.
        m_nCode = 2;
        while (m_nCode < kParts && m_dwPartitionCodeFlag[m_nCode] == 1) ++m_nCode;
        m_firstMax = 2;
        while (m_firstMax < m_nCode && m_dwPartitionMaxblocks[m_firstMax] == 0) ++m_firstMax;
    }
    if (m_dwPartitionStartBlock[fs] == kUnmapped) {
        // With the file-system start at the device end, every test for "below the file system"
        // covers the whole device.
        m_FS_Start = m_dev_blocks;
        m_bHasFS = false;
        return;
    }
    m_FS_Start = m_dwPartitionStartBlock[fs];
    m_bHasFS = true;
    // One region stands for 256 blocks of partition size and a remainder is dropped: 1024 blocks
    // give 4 regions, and so do 1100.
    m_region_num = m_dwPartitionSize[fs] >> 8;
    // Descriptors without a max_blocks list carry the number of file-system data blocks in the
    // partition's flag setting instead.
    m_logical_blk_num = m_desc.max_blocks ? m_dwPartitionMaxblocks[fs] : m_dwPartitionMFlag[fs];
    m_Codepart_num = fs;
}

// Refuses settings whose file-system area would reach past the device or
// past the maps, and geometry the page formats do not fit.
void MtkPartitionModel::CheckGeometry() const {
    const uint32_t spare_need = mtk::MtkSpareBytesNeeded(SpareParams(), m_dwVersion == 2 ? 2 : 1);
    if (m_mainarea_sz_bytes < 512 || m_spare_sz_bytes < spare_need)
        BBErrorRaise(kErrFormat, __LINE__, m_desc.file,
                     "Page of %u data and %u spare bytes is too small for the MTK pages (512 and %u needed)",
                     m_mainarea_sz_bytes, m_spare_sz_bytes, spare_need);
    if (!m_bHasFS) return;
    // The sums are 64-bit so that huge settings cannot wrap and pass. Logical file-system blocks
    // run as data blocks, then one block per region, then the table: start 100, 900 data blocks
    // and 4 regions put the region blocks at 1000 to 1003 and need block 1004 to exist.
    const uint64_t phys_end = uint64_t{m_FS_Start} + uint64_t{kRegionBlocks} * m_region_num;
    const uint64_t table = uint64_t{m_FS_Start} + m_logical_blk_num + m_region_num;
    if (phys_end > m_dev_blocks || table >= m_dev_blocks)
        BBErrorRaise(kErrJob, __LINE__, m_desc.file,
                     "File-system area of %u regions and %u data blocks from block %u exceeds device size.",
                     m_region_num, m_logical_blk_num, m_FS_Start);
    // This also keeps the bad-block allowance in BadBlocksReadNotify, capacity minus data blocks,
    // from going below zero.
    if (m_logical_blk_num > uint64_t{kRegionCapacity} * m_region_num)
        BBErrorRaise(kErrJob, __LINE__, m_desc.file,
                     "File-system data blocks %u exceed the %u blocks %u regions hold.", m_logical_blk_num,
                     kRegionCapacity * m_region_num, m_region_num);
}

// Reserve layout: refuses code partitions that no placement step reaches
// and reserves smaller than their partition, into which the next partition
// would be placed.
void MtkPartitionModel::CheckReserveLayout() const {
    if (OlderLayout()) return;
    // Mend: their blocks would stay unmapped, on the last device block.
    for (uint32_t j = m_nCode; j < m_fs_index; ++j)
        if (Present(j) && m_dwPartitionSize[j] != 0)
            BBErrorRaise(kErrJob, __LINE__, m_desc.file,
                         "MTK Partition %u Size is %u, but it is not placed: placing ends at MTK Partition %u, "
                         "whose CodeFlag is %u, not 1",
                         j + 1, m_dwPartitionSize[j], m_nCode + 1, m_dwPartitionCodeFlag[m_nCode]);
    // Mend: the successor would start inside this partition's blocks.
    for (uint32_t j = m_firstMax; j + 1 < m_nCode; ++j)
        if (HasReserve(j) && m_dwPartitionMaxblocks[j] < m_dwPartitionSize[j])
            BBErrorRaise(kErrJob, __LINE__, m_desc.file,
                         "MTK Partition %u Max blocks %u is smaller than its Size %u: MTK Partition %u would start "
                         "inside it",
                         j + 1, m_dwPartitionMaxblocks[j], m_dwPartitionSize[j], j + 2);
}

// Overrides the host's block usage flags: on for code partition starts and region blocks, where
// PageDataGet may build pages, and off for blocks that carry no partition data.
void MtkPartitionModel::SetProgramList() {
    auto set = [this](uint64_t b, int on) {
        // Drops blocks past the device, which also covers partitions whose start is kUnmapped.
        if (b < m_dev_blocks) m_flashapi_p->BlockUsageFlagSet(1, static_cast<uint32_t>(b), on);
    };
    for (uint32_t j = 0; j < m_Codepart_num; ++j) set(m_dwPartitionStartBlock[j], 1);
    if (m_bHasFS) {
        for (uint32_t r = 0; r < m_region_num; ++r) set(uint64_t{m_FS_Start} + m_logical_blk_num + r, 1);
        // The gap between the end of the last code partition and the file system is switched off.
        // A last partition at block 80 with 10 blocks and a file system at 100 turn off 90 to 99;
        // with no code partition the gap starts at block 0.
        uint64_t gap = 0;
        if (m_Codepart_num > 0)
            gap = uint64_t{m_dwPartitionStartBlock[m_Codepart_num - 1]} + m_dwPartitionSize[m_Codepart_num - 1];
        for (uint64_t b = gap; b < m_FS_Start; ++b) set(b, 0);
        // The table block is input for BadBlocksReadNotify, not data for the device, so it and
        // everything after it are left out.
        for (uint64_t b = TableBlock(); b < m_dev_blocks; ++b) set(b, 0);
    }
    // Committed in every case, so the host never holds flags it was not told about.
    m_flashapi_p->BlockUsageCommit();
}

// The order matters: the checks need the settings, the region arrays need a checked region count,
// and the program list needs all of them. Maps and page buffers are kept when this runs again.
void MtkPartitionModel::Initialize() {
    BBMgr_Qualcomm::Initialize();
    ReadSettings();
    CheckGeometry();
    CheckReserveLayout();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_dwBlockMap[d]) {
            m_dwBlockMap[d] = static_cast<uint32_t*>(
                SchemeHostAlloc(m_flashapi_p, m_dev_blocks * 4u, m_desc.file, __LINE__));
            std::memset(m_dwBlockMap[d], 0xFF, m_dev_blocks * 4u);
        }
        if (!m_pPageBuffer[d]) {
            m_pPageBuffer[d] = new uint8_t[m_page_sz_bytes];
            std::memset(m_pPageBuffer[d], 0xFF, m_page_sz_bytes);
        }
    }
    // A later Initialize with more regions gets arrays that fit them.
    if (m_bHasFS && m_region_num > m_regions_alloc) {
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            delete[] m_BadBlksInRegion[d];
            m_BadBlksInRegion[d] = new uint32_t[m_region_num]();
        }
        m_regions_alloc = m_region_num;
    }
    // Marks from an earlier run belong to old maps; until BadBlocksReadNotify makes new ones, no
    // block is held to be blank.
    m_mustBeBlank.clear();
    SetProgramList();
}

// An unmapped block is answered as the last device block. Several logical blocks could land there
// together, which is why the checks here refuse layouts that leave partition data unmapped.
void MtkPartitionModel::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        const uint32_t m = MapEntry(d, logical);
        phys[d] = m == kUnmapped ? m_dev_blocks - 1 : m;
    }
}

uint32_t MtkPartitionModel::NumBlocksProgGet() { return m_dev_blocks - m_blk_bad_max; }

// Counts the socket's listed bad blocks in the half-open range lo to end - 1.
uint32_t MtkPartitionModel::ListedIn(uint32_t d, uint32_t lo, uint32_t end) const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_numBadListed[d]; ++i) {
        const uint32_t b = m_pBadBlkTable[d][i].bad_blk;
        n += b >= lo && b < end ? 1 : 0;
    }
    return n;
}

// Answers true when no socket is left to program. Faults of one socket fail that socket, while a
// bad table in the image raises an error for the whole job.
bool MtkPartitionModel::BadBlocksReadNotify() {
    if (BBMgr_Qualcomm::BadBlocksReadNotify()) return true;
    bool none_left = false;
    uint32_t failed = 0;  // DUTs failed here: failed once only
    if (m_bHasFS) {
        const uint32_t end = m_FS_Start + kRegionBlocks * m_region_num;
        // Spare room over all regions together: if they hold 10 blocks more than the data needs,
        // 10 listed bad blocks pass and 11 fail the socket.
        const uint32_t allowance = m_region_num * kRegionCapacity - m_logical_blk_num;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            const uint32_t count = ListedIn(d, m_FS_Start, end);
            if (count <= allowance) continue;
            char line[128];
            std::snprintf(line, sizeof line, "Found too many bad blocks in FS area: %u, on DUT%u, max allowed is %u \n",
                          count, 4 - d, allowance);
            none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
            failed |= 1u << d;
        }
    }
    if (none_left) return true;
    // The file-system block table: one little-endian u32 per data block.
    std::vector<uint8_t> table(uint64_t{m_logical_blk_num} * 4);
    if (m_bHasFS && !table.empty()) {
        const uint64_t at = uint64_t{TableBlock()} * m_pages_per_block * m_page_sz_bytes;
        uint8_t* dst = table.data();
        // The host takes a 32-bit offset, so a table beyond that reach counts as 0 bytes read and
        // raises the same error as a short image.
        const uint32_t got = at > 0xFFFFFFFFu ? 0 : m_flashapi_p->ImageBufGet(static_cast<uint32_t>(at), &dst,
                                                                              static_cast<uint32_t>(table.size()));
        if (got != table.size())
            BBErrorRaise(kErrJob, __LINE__, m_desc.file,
                         "File-system block table at image block %u: %u of %u bytes in the image", TableBlock(), got,
                         static_cast<uint32_t>(table.size()));
        // The host may answer with a buffer of its own.
        if (dst != table.data()) std::memcpy(table.data(), dst, table.size());
        // Slots are given out against rising region bounds, so the values must not fall: 5, 9, 7
        // is refused at entry 2, while equal neighbours are not a descent.
        const uint32_t l = mtk::FsTableDescent(table.data(), m_logical_blk_num);
        if (l < m_logical_blk_num)
            BBErrorRaise(kErrJob, __LINE__, m_desc.file,
                         "File-system block table entry %u (%u) is below the entry before it (%u)", l,
                         GetLE32(table.data() + 4 * l), GetLE32(table.data() + 4 * (l - 1)));
    }
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        // The map is rebuilt even for a socket that failed above, so no socket keeps entries from
        // an earlier bad-block list.
        const std::string fault = BuildMap(d, table.data());
        if (fault.empty() || (failed & (1u << d))) continue;
        const std::string line = fault + " on DUT" + std::to_string(4 - d) + " \n";
        none_left |= SchemeSocketFail(m_flashapi_p, d, line.c_str(), 0, 1);
    }
    // Must follow the loop, since it compares the finished maps of all active sockets.
    MarkBlankBlocks();
    return none_left;
}

// Reserve layout: partitions firstMax .. nCode - 1, each from the block
// after the previous partition's reserve (or its last block), passing the
// socket's listed bad blocks. A partition whose base cannot be derived (the
// block it comes from is unmapped) stays unmapped; CodeAreaFault fails it.
void MtkPartitionModel::PlaceReservePartitions(uint32_t d) {
    uint32_t* m = m_dwBlockMap[d];
    for (uint32_t j = m_firstMax; j < m_nCode; ++j) {
        const uint32_t prev = j - 1;
        // The base is read from the map, so the previous partition must already be placed;
        // BuildMap fills everything below m_firstMax first. Example: a predecessor at logical 20
        // with 10 blocks, mapped from physical 22, with Max blocks 15 gives candidate 22 + 15 =
        // 37. Without a reserve, its last block 29 mapped to 31 gives 32.
        const uint64_t from = HasReserve(prev) ? m_dwPartitionStartBlock[prev]
                                               : uint64_t{m_dwPartitionStartBlock[prev]} + m_dwPartitionSize[prev] - 1;
        const uint32_t src = MapEntry(d, from);
        if (src == kUnmapped || !Present(j)) continue;
        uint64_t cand = uint64_t{src} + (HasReserve(prev) ? m_dwPartitionMaxblocks[prev] : 1);
        const uint64_t end = std::min<uint64_t>(uint64_t{m_dwPartitionStartBlock[j]} + m_dwPartitionSize[j],
                                                std::min(m_FS_Start, m_dev_blocks));
        for (uint64_t l = m_dwPartitionStartBlock[j]; l < end; ++l) {
            while (cand < m_dev_blocks && DutListed(*this, d, static_cast<uint32_t>(cand))) ++cand;
            // The device is used up; the remaining blocks stay unmapped and CodeAreaFault reports
            // the partition.
            if (cand >= m_dev_blocks) break;
            m[l] = static_cast<uint32_t>(cand++);
        }
    }
}

// Why DUT d's code area cannot be programmed as mapped, or empty.
std::string MtkPartitionModel::CodeAreaFault(uint32_t d) const {
    // Mend: past its reserve a partition shares blocks with its successor.
    for (uint32_t j = m_firstMax; j + 1 < m_nCode; ++j) {
        if (!HasReserve(j) || !Present(j) || m_dwPartitionSize[j] == 0) continue;
        const uint32_t first = MapEntry(d, m_dwPartitionStartBlock[j]);
        const uint32_t last = MapEntry(d, uint64_t{m_dwPartitionStartBlock[j]} + m_dwPartitionSize[j] - 1);
        // With a first block at 22 and a reserve of 15, blocks 22 to 36 belong to the partition: a
        // last block at 36 passes, one at 37 is the successor's and fails.
        if (first != kUnmapped && last != kUnmapped && uint64_t{last} >= uint64_t{first} + m_dwPartitionMaxblocks[j])
            return "Partition " + std::to_string(j) + " exceeds its reserve";
    }
    // Mend: a code partition pushed into the file-system area (or, placed
    // from reserves, off the device) would share blocks with other data.
    if (!m_bHasFS && OlderLayout()) return {};
    for (uint32_t j = 0; j < m_fs_index; ++j) {
        const uint64_t end = uint64_t{m_dwPartitionStartBlock[j]} + m_dwPartitionSize[j];
        if (!Present(j) || m_dwPartitionSize[j] == 0 || end > m_FS_Start) continue;
        // Looking at the last block is enough, because placement within a partition only moves
        // upward.
        const uint32_t last = MapEntry(d, end - 1);
        if (last == kUnmapped || last >= m_FS_Start)
            return m_bHasFS ? "Code partitions overflow into the FS area" : "Code partitions overflow the device";
    }
    return {};
}

// Fills socket d's map from scratch and answers why the socket cannot be programmed, or an empty
// text. The code area is placed and checked first; on a fault there the file system stays
// unmapped.
std::string MtkPartitionModel::BuildMap(uint32_t d, const uint8_t* table) {
    uint32_t* m = m_dwBlockMap[d];
    std::memset(m, 0xFF, m_dev_blocks * 4u);
    // Placements past the device stay unmapped.
    auto put = [&](uint32_t l, uint32_t phys) {
        if (l < m_dev_blocks && phys < m_dev_blocks) m[l] = phys;
    };
    // Plain bad-block skipping stops where the first partition with a reserve begins;
    // PlaceReservePartitions continues from there and reads what this loop mapped.
    const uint32_t skip_end =
        !OlderLayout() && m_firstMax < m_nCode ? std::min(m_dwPartitionStartBlock[m_firstMax], m_FS_Start) : m_FS_Start;
    for (uint32_t i = 0; i < skip_end && i < m_dev_blocks; ++i) put(i, SkipPlaceOnDut(*this, d, i, 0));
    if (!OlderLayout()) PlaceReservePartitions(d);
    std::string fault = CodeAreaFault(d);
    if (!fault.empty() || !m_bHasFS) return fault;
    // Running totals of usable blocks up to each region's end. With capacity C and 2, 0 and 5
    // listed blocks in three regions the totals are C - 2, 2C - 2 and 3C - 7, which is how a table
    // value finds its region.
    std::vector<uint32_t> cap_end(m_region_num);  // A_r
    uint32_t acc = 0;
    for (uint32_t r = 0; r < m_region_num; ++r) {
        const uint32_t lo = m_FS_Start + kRegionBlocks * r;
        m_BadBlksInRegion[d][r] = ListedIn(d, lo, lo + kRegionBlocks);
        acc += kRegionCapacity - m_BadBlksInRegion[d][r];
        cap_end[r] = acc;
    }
    for (uint32_t r = 0; r < m_region_num; ++r) {
        // The region's own page goes to the first block of the region that is not listed as bad.
        uint32_t c = m_FS_Start + kRegionBlocks * r;
        while (DutListed(*this, d, c)) ++c;
        put(m_FS_Start + m_logical_blk_num + r, c);
    }
    std::vector<mtk::FsSlot> slots(m_logical_blk_num);
    const uint32_t placed = mtk::FsTableSlots(table, m_logical_blk_num, cap_end.data(), m_region_num, slots.data());
    for (uint32_t l = 0; l < placed; ++l) {
        // Skipping restarts at each region's first block, so bad blocks in one region never shift
        // the data of another.
        const uint32_t lo = m_FS_Start + kRegionBlocks * slots[l].region;
        const uint32_t phys = SkipPlaceOnDut(*this, d, lo + slots[l].ordinal, lo);
        // Mend: data pushed into the next region would share its blocks.
        if (phys >= lo + kRegionBlocks) return "FS region data overflows its region";
        put(m_FS_Start + l, phys);
    }
    // Mend: a value past the last region's capacity has no region; left
    // unmapped the block would land on the last device block.
    if (placed < m_logical_blk_num) return "FS block table value beyond the FS area";
    return {};
}

// Reserve layout: code-area blocks outside every partition that, on an
// active socket, share their physical block with another logical block or
// stay unmapped. Programming them would overwrite a partition's block or
// land on the last device block, so the image must leave them erased.
void MtkPartitionModel::MarkBlankBlocks() {
    m_mustBeBlank.clear();
    if (OlderLayout()) return;
    const uint32_t n = std::min(m_FS_Start, m_dev_blocks);
    // Blocks inside a partition are never marked, even when they share a physical block; only the
    // gap block gives way.
    std::vector<uint8_t> inside(n, 0);
    for (uint32_t j = 0; j < m_fs_index; ++j) {
        if (!Present(j)) continue;
        const uint64_t end = std::min<uint64_t>(uint64_t{m_dwPartitionStartBlock[j]} + m_dwPartitionSize[j], n);
        for (uint64_t l = m_dwPartitionStartBlock[j]; l < end; ++l) inside[l] = 1;
    }
    m_mustBeBlank.assign(n, 0);
    const uint16_t active = LM_Phapi::ActiveDUTMaskGet();
    std::vector<uint16_t> uses(m_dev_blocks);
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!(active & (1u << d))) continue;
        const uint32_t* m = m_dwBlockMap[d];
        std::fill(uses.begin(), uses.end(), 0);
        // Uses are counted over the whole map, file system included. Example without bad blocks: a
        // partition at 20 to 34 without reserve and the next, placed from it, at logical 40. Block
        // 40 goes to physical 35, where gap block 35 already maps, so 35 is marked.
        for (uint32_t l = 0; l < m_dev_blocks; ++l)
            if (m[l] < m_dev_blocks) ++uses[m[l]];
        // One active socket with a clash is enough to mark the block, because all sockets are fed
        // from the same image.
        for (uint32_t l = 0; l < n; ++l)
            if (!inside[l] && (m[l] >= m_dev_blocks || uses[m[l]] > 1)) m_mustBeBlank[l] = 1;
    }
}

// Null means that the slot carries no tag; a flag of 2 gives one only when the descriptor allows
// it.
const char* MtkPartitionModel::Tag(uint32_t j) const {
    if (m_dwPartitionMFlag[j] == 1) return "ENFB";
    if (m_dwPartitionMFlag[j] == 2 && m_desc.resb_tag) return "RESB";
    return nullptr;
}

// Slots for partitions 2..15 below the code-partition count.
void MtkPartitionModel::BuildSpacePage(uint32_t d, uint8_t* buf) const {
    // Value-initialised, so slots at or past the code-partition count stay empty.
    mtk::FotaSpaceSlot slots[mtk::kFotaSpaceSlots]{};
    for (uint32_t k = 0; k < mtk::kFotaSpaceSlots; ++k) {
        const uint32_t j = k + 2;
        if (j >= m_Codepart_num) continue;
        const uint32_t first = MapEntry(d, m_dwPartitionStartBlock[j]);
        const uint32_t last = MapEntry(d, uint64_t{m_dwPartitionStartBlock[j]} + m_dwPartitionSize[j] - 1);
        const uint32_t max = m_dwPartitionMaxblocks[j];
        // The last field is the final block the partition may use: first 22 with Max blocks 15
        // gives 36, and without a maximum it is the last mapped block.
        slots[k] = {true, first, last, max != 0 ? first + max - 1 : last};
    }
    mtk::FotaSpacePage(buf, m_Codepart_num - 2, slots, {false, 0, 0});
}

// Older layout: partitions 1..10 and the code-partition count - 1; reserve
// layout: partitions 2..11 and the count - 2. Tags stand on every slot.
void MtkPartitionModel::BuildListPage(uint32_t d, uint8_t* buf) const {
    // With 6 code partitions the older layout writes a count of 5 and the reserve layout 4.
    const uint32_t from = OlderLayout() ? 1 : 2;
    mtk::FotaListSlot slots[mtk::kFotaListSlots]{};
    for (uint32_t k = 0; k < mtk::kFotaListSlots; ++k) {
        const uint32_t j = k + from;
        if (j < m_Codepart_num) slots[k] = {true, MapEntry(d, m_dwPartitionStartBlock[j]), nullptr};
        slots[k].tag = Tag(j);
    }
    mtk::FotaListPage(buf, m_Codepart_num - from, OlderLayout() && m_desc.list_count_u16, slots);
}

// Serves one page. The base class delivers the image page first; pages that hold physical block
// numbers or bad-block counts are then rebuilt per socket, and all others pass through unchanged.
void MtkPartitionModel::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                    ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    // Tested before any page kind is chosen, so a marked block is never given built content.
    if (MustBeBlank(blk)) {
        blankrule::BlankPageServe(blk, m_page_sz_bytes, mode, data, m_desc.file, __LINE__);
        return;
    }
    enum class Kind { kImage, kBoot, kHeader, kSpace, kList, kBlockMap, kRegion } kind = Kind::kImage;
    uint32_t part = 0, region = 0;
    const uint32_t entries = m_page_words / 4;  // E
    if (blk == 0 && page == 0) {
        kind = Kind::kBoot;
    } else if (blk < m_FS_Start && blk == m_dwPartitionStartBlock[1]) {
        // The table block; the reserve layout's pages 3 and up fall through
        // to the block-map pages of partition 1.
        if (OlderLayout())
            kind = page == m_pages_per_block - 1 ? Kind::kList : Kind::kImage;
        else
            kind = page == 0 ? Kind::kHeader : page == 1 ? Kind::kSpace : page == 2 ? Kind::kList : Kind::kImage;
    }
    if (kind == Kind::kImage && blk < m_FS_Start) {
        // Block-map pages start at page 0 of the partition's first block, one 32-bit entry per
        // block. With 512 entries a page and 1000 blocks, pages 0 and 1 are built with 512 and 488
        // entries and page 2 stays image data. The size test also keeps the subtraction for the
        // entry count from wrapping.
        for (uint32_t j = 0; j < m_Codepart_num && kind == Kind::kImage; ++j)
            if (blk == m_dwPartitionStartBlock[j] && m_dwPartitionMFlag[j] == 1 && m_dwPartitionCodeFlag[j] == 1 &&
                uint64_t{page} * entries <= m_dwPartitionSize[j]) {
                kind = Kind::kBlockMap;
                part = j;
            }
    }
    const uint32_t first_region = m_FS_Start + m_logical_blk_num;
    // The lower bound is tested before the subtraction, which would otherwise wrap for blocks
    // below the first region block.
    if (kind == Kind::kImage && m_bHasFS && page == 0 && blk >= first_region && blk - first_region < m_region_num) {
        kind = Kind::kRegion;
        region = blk - first_region;
    }
    if (kind == Kind::kImage) return;

    // Kept before the loop because data[0] is replaced by socket 0's buffer in the first pass;
    // later sockets would otherwise copy that socket's page.
    const uint8_t* image = data[0];
    const mtk::MtkSpareParams sp = SpareParams();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint8_t* buf = m_pPageBuffer[d];
        // Starting from the image page keeps every byte that the builders below do not write.
        std::memcpy(buf, image, m_page_sz_bytes);
        uint8_t* spare = buf + m_mainarea_sz_bytes;
        uint32_t value = 0;
        switch (kind) {
            case Kind::kBoot:
                // All eight records get the same entries: the physical places of blocks 1 to 6, or
                // 0 past the first partition. A partition of 4 blocks fills entries 1 to 3 and
                // clears 4 to 6.
                for (uint32_t k = 0; k < kBootRecords; ++k)
                    for (uint32_t j = 1; j <= kBootEntries; ++j)
                        PutLE16(buf + kBootRecordBytes * k + kBootEntriesAt + 2 * (j - 1),
                                j < m_dwPartitionSize[0] ? MapEntry(d, j) & 0xFFFFu : 0);
                break;
            case Kind::kHeader:
                mtk::FotaHeaderPage(buf);
                break;
            case Kind::kSpace:
                BuildSpacePage(d, buf);
                break;
            case Kind::kList:
                BuildListPage(d, buf);
                break;
            case Kind::kBlockMap: {
                const uint64_t base = uint64_t{m_dwPartitionStartBlock[part]} + uint64_t{page} * entries;
                const uint32_t n = std::min<uint32_t>(entries, m_dwPartitionSize[part] - page * entries);
                for (uint32_t k = 0; k < n; ++k) PutLE32(buf + 4 * k, MapEntry(d, base + k + 1));
                break;
            }
            case Kind::kRegion:
                // Three listed blocks in the region give 15. The same value is passed to the spare
                // fill below, except in version 2.
                value = 12 + m_BadBlksInRegion[d][region];
                for (uint32_t at : kRegionValueAt) PutLE32(buf + at, value);
                break;
            case Kind::kImage:
                break;
        }
        // The header page gets no spare fill; the region page is the FS-page form.
        if (kind != Kind::kHeader) {
            // The spare bytes are set last because they are worked out over the finished page
            // data.
            if (m_dwVersion == 2)
                mtk::SetSpareAreaValues_Ver2(sp, buf, spare, kind == Kind::kRegion);
            else
                mtk::SetSpareAreaValues(sp, buf, spare, kind == Kind::kRegion, value);
        }
        data[d] = buf;
    }
    // Tells the caller that data[] now holds a separate page for each socket. These buffers are
    // reused by the next built page, so their content lasts only until then.
    mode = DATA_MODE_PER_SOCKET;
}
