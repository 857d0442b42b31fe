// The QMP layout behind a header of whole blocks (see QmpOffsetModel.h).
#include "schemes/partition/QmpOffsetModel.h"

#include <algorithm>
#include <cstdio>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "schemes/partition/BBMgr_QualcommMPF.h"
#include "platform.h"

namespace {

// Places an image that sits behind a header of whole blocks into partitions that each have their
// own spare blocks. Initialize reads and checks the settings, clears the usage flags of blocks
// without data and allocates the per-DUT maps. BadBlocksReadNotify fills the maps once the base
// class has let the job go on, and BlockNumTranslate and PageDataGet then answer from them. Flags
// in the descriptor select how partition 0 is placed, how the walk skips, how a shortage is tested
// and where the bad-block mark lies.
constexpr uint32_t kErrJob = 553;
constexpr uint32_t kNone = 0xFFFFFFFFu;

}  // namespace

void QmpOffsetModel::Initialize() {
    BadBlockMgr::Initialize();
    SFValueGetPrivate("QMP Max Partitions", &m_part_count, __LINE__, m_desc.file_name);
    if (m_part_count == 0) ExcErrorMsg(kErrJob, __LINE__, m_desc.file_name, "Image Error: Number of Partitions set to 0.");
    SFValueGetPrivate("QMP Data Offset", &m_data_offset, __LINE__, m_desc.file_name);

    // The header is in image units: bus words of whole pages, spare included.
    const uint32_t block_units = m_page_total_words * m_pages_per_block;
    // With 1056 words a page and 64 pages a block, one block is 67584 units, so an offset of
    // 135168 gives a header of 2 blocks. Offset 0 passes as no header.
    if (m_data_offset % block_units != 0)
        ExcErrorMsg(kErrJob, __LINE__, m_desc.file_name, "This algorithm only supports data beginning at a block offset.");
    m_data_offset_blocks = m_data_offset / block_units;
    for (uint32_t b = 0; b < std::min(m_data_offset_blocks, m_dev_blocks); ++b)
        m_flashapi_p->BlockUsageFlagSet(1, b, 0);

    ReadPartitions();
    CheckHeaderFits();
    ClearProgramList();
    // One commit covers both the header flags cleared above and those cleared by ClearProgramList.
    m_flashapi_p->BlockUsageCommit();

    partmap::AllocateMaps(m_flashapi_p, m_blk_map_p, m_dev_blocks, m_desc.file_name);
    if (!m_special_bb_mark_p) BuildMarkList();
}

void QmpOffsetModel::ReadPartitions() {
    // Grown as the settings are read, so a large count costs memory only for
    // the partitions the job really gives (the first missing one raises).
    m_part_start.clear();
    m_part_end.clear();
    m_part_length.clear();
    m_part_size.clear();
    // The counters stay empty until all settings are read. MapBlocks compares their size with
    // m_part_count, so a table left half read is not mapped.
    for (std::vector<uint32_t>& cnt : m_part_bad_cnt) cnt.clear();
    char name[64];
    for (uint32_t i = 0; i < m_part_count; ++i) {
        uint32_t start = 0, end = 0, length = 0;
        std::snprintf(name, sizeof name, "QMP Partition %u Start", static_cast<unsigned>(i));
        SFValueGetPrivate(name, &start, __LINE__, m_desc.file_name);
        std::snprintf(name, sizeof name, "QMP Partition %u End", static_cast<unsigned>(i));
        SFValueGetPrivate(name, &end, __LINE__, m_desc.file_name);
        std::snprintf(name, sizeof name, "QMP Partition %u Length", static_cast<unsigned>(i));
        SFValueGetPrivate(name, &length, __LINE__, m_desc.file_name);
        m_part_start.push_back(start);
        m_part_end.push_back(end);
        m_part_length.push_back(length);
        m_part_size.push_back(end - start + 1);
        // An End of -1 or equal to the device size passes here, and the table check also leaves
        // both to the map build.
        if (end != kNone && end > m_dev_blocks)
            ExcErrorMsg(kErrJob, __LINE__, m_desc.file_name, "Partition End Address exceeds device size.");
    }
    for (std::vector<uint32_t>& cnt : m_part_bad_cnt) cnt.assign(m_part_count, 0);
}

void QmpOffsetModel::CheckHeaderFits() const {
    if (m_desc.first_one_to_one && !IsPartitionUsed(0))
        BBErrorRaise(kErrJob, __LINE__, m_desc.file_name,
                     "Partition 0 is unused: this scheme places partition 0 one to one and needs it");
    std::vector<parttable::Entry> entries(m_part_count);
    for (uint32_t i = 0; i < m_part_count; ++i)
        entries[i] = {IsPartitionUsed(i), m_part_start[i], m_part_end[i], m_part_length[i]};
    parttable::Rules rules;
    rules.dev_blocks = m_dev_blocks;
    rules.name = "QMP Partition %u";
    rules.header_blocks = m_data_offset_blocks;
    parttable::Enforce(entries.data(), m_part_count, rules, m_desc.file_name);
}

void QmpOffsetModel::ClearProgramList() {
    const int64_t off = m_data_offset_blocks;
    for (uint32_t k = 0; k < m_dev_blocks; ++k) {
        bool data = false;
        for (uint32_t i = 0; i < m_part_count && !data && k >= off; ++i) {
            if (!IsPartitionUsed(i)) continue;
            // Flags go by image block number, shifted by the header: with 2 header blocks, Start
            // 10 and Length 5 leave blocks 12 to 16 flagged as they were. Length 0 puts last below
            // first, so no block matches. The signed 64-bit sums cannot wrap.
            const int64_t first = off + static_cast<int32_t>(m_part_start[i]);
            const int64_t last = first + static_cast<int32_t>(m_part_length[i]) - 1;
            data = first <= k && k <= last;
        }
        if (!data) m_flashapi_p->BlockUsageFlagSet(1, k, 0);
    }
}

void QmpOffsetModel::BuildMarkList() {
    const uint32_t p0 = m_dev_word_size == 1 && m_page_size == 512 ? 5 : 0;
    auto* list = static_cast<uint16_t*>(SchemeHostAlloc(m_flashapi_p, kMarkEntries * 2, m_desc.file_name, __LINE__));
    std::fill(list, list + kMarkEntries - 1, uint16_t{SPBM_SKIP});
    list[kMarkEntries - 1] = SPBM_END;
    uint32_t p = p0;
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("BB Mark position", &v)) p = v;
    // Without the setting both positions coincide. With it, an 8-bit device has the default
    // position marked as well as the chosen one.
    uint32_t first = p0, second = p;
    uint16_t code = SPBM_LOW_BYTE_ANY;
    if (m_dev_word_size == 2) {
        first = 0;
        second = m_desc.mark_pos_halved ? p / 2 : p;
        code = SPBM_WORD_ANY;
    } else if (m_dev_word_size != 1) {
        m_special_bb_mark_p = list;  // kept for the destructor
        ExcErrorMsg(kErrJob, __LINE__, m_desc.file_name, "device data width specified niether 16 nor 8!?");
        return;
    }
    // The last entry must stay SPBM_END, so 62 is the highest usable position. Where the position
    // is halved, a setting of 125 becomes 62 and passes, while 126 becomes 63 and is refused.
    if (second >= kMarkEntries - 1) {
        // Refused before the list is kept, so a corrected job builds it anew.
        m_flashapi_p->HostMemoryFree(list);
        BBErrorRaise(kErrJob, __LINE__, m_desc.file_name,
                     "BB Mark position %u is outside the special bad-block mark list (%u entries)",
                     static_cast<unsigned>(p), static_cast<unsigned>(kMarkEntries));
        return;
    }
    list[first] = list[second] = code;
    m_special_bb_mark_p = list;
}

void QmpOffsetModel::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    partmap::MapLookup(m_blk_map_p, m_dev_blocks, logical, phys);
}

void QmpOffsetModel::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    partmap::DropUnmappedSockets(m_blk_map_p, blk, m_dev_blocks, mode, data);
}

bool QmpOffsetModel::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    return false;
}

void QmpOffsetModel::MapBlocks() {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
        if (m_blk_map_p[d] && m_part_bad_cnt[d].size() == m_part_count) MapDut(d);
}

void QmpOffsetModel::MapDut(uint32_t d) {
    uint32_t* map = m_blk_map_p[d];
    // Each build starts from an empty map, so entries of an earlier bad-block list do not linger
    // and blocks outside the partitions keep kNone.
    std::fill(map, map + m_dev_blocks, kNone);
    std::fill(m_part_bad_cnt[d].begin(), m_part_bad_cnt[d].end(), 0u);
    const int64_t off = m_data_offset_blocks;
    uint32_t first_walked = 0;
    if (m_desc.first_one_to_one) {
        first_walked = 1;
        // The bounds go through MapAsserts first because the loop indexes the map with them
        // directly.
        qmp::MapAsserts(*this, m_part_start[0], m_part_end[0], m_desc.file_name);
        for (uint32_t k = m_part_start[0]; k <= m_part_end[0]; ++k) {
            const int64_t c = int64_t{k} - off;
            // With a 2-block header and Start 0, entries 0 and 1 get no block and entry 9 gets
            // block 7. If block 7 is listed bad, entry 9 gets kNone, as nothing moves on to a good
            // block here.
            map[k] = c >= 0 && !DutListed(*this, d, static_cast<uint32_t>(c)) ? static_cast<uint32_t>(c) : kNone;
        }
    }
    const BadBlkTable* list = nullptr;
    const uint32_t listed = qmp::DutList(*this, d, &list);
    const qmp::WalkRule walk{m_data_offset_blocks, m_desc.walk_skips_any};
    // A partition 0 placed one to one is left out of the shortage test, and its bad count stays 0.
    for (uint32_t i = first_walked; i < m_part_count; ++i) {
        if (!IsPartitionUsed(i)) continue;
        const uint32_t start = m_part_start[i], end = m_part_end[i];
        const uint32_t count = qmp::CountListed(list, listed, start, end);
        m_part_bad_cnt[d][i] = count;
        const uint32_t spare = m_part_size[i] - m_part_length[i];
        // Size 20 with Length 15 leaves 5 spare blocks: 5 bad ones pass and 6 are reported. Both
        // forms agree while count and spare are below 2^31; they can differ once spare has
        // wrapped.
        if (m_desc.short_signed ? static_cast<int32_t>(count - spare) > 0 : count > spare)
            qmp::ReportShortage(*this, d, i, qmp::ShortMsg::Dut);
        if (m_desc.block7_fails && DutListed(*this, d, 7)) {
            char line[48];
            std::snprintf(line, sizeof line, "Block#7 is bad on DUT%d \n", static_cast<int>(SocketNumChange(d + 1)));
            (void)SchemeSocketFail(m_flashapi_p, d, line, 0, 1);  // the answer is not used
        }
        qmp::MapAsserts(*this, start, end, m_desc.file_name);
        qmp::WalkPartition(list, listed, start, end, map, walk);
    }
}

QmpOffsetModel::~QmpOffsetModel() {
    plat::dbgprintf("%s", m_desc.dtor_line);
    // The maps and the mark list are kept across Initialize calls and given back here; FreeHost
    // passes over those that were not allocated.
    partmap::FreeHost(m_flashapi_p, m_blk_map_p);
    partmap::FreeHost(m_flashapi_p, m_special_bb_mark_p);
}
