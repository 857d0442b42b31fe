// Multi bad block scheme multi partition style (ID 243); see BBMgr_MBBS_MPF.h.
#include "schemes/partition/BBMgr_MBBS_MPF.h"

#include <algorithm>
#include <cstdio>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"
#include "schemes/partition/PartitionMaps.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_MBBS_MPF";
constexpr uint32_t kErrJob = 553;
constexpr uint32_t kNone = 0xFFFFFFFFu;

constexpr BBSchemeInfo kScheme{243, "Multi bad block scheme multi partition style", kFile, &BBMgr_MBBS_MPF::Construct};

}  // namespace

BBMgr_MBBS_MPF::BBMgr_MBBS_MPF(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                               uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                               uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                               uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset)
    : BBMgr_Qualcomm(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                     die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
      SettingPartitionTable{} {}

BadBlockMgr* BBMgr_MBBS_MPF::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeBuild<BBMgr_MBBS_MPF>(params, 0); }

void BBMgr_MBBS_MPF::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitions();
    ReadRangeBorders();
    // A partition of Size 0 fails every socket at power-up instead.
    parttable::Entry entries[kParts];
    parttable::FromSettingTable(*this, entries);
    for (uint32_t n = 0; n < kParts; ++n) entries[n].used = entries[n].used && m_part_size[n] != 0;
    parttable::Rules rules;
    rules.dev_blocks = m_dev_blocks;
    rules.name = "ALG_MBBS: Partition %u";
    parttable::Enforce(entries, kParts, rules, kFile);
    qmp::ApplyGapRule(m_flashapi_p, *this, m_dev_blocks, {true, true}, m_part_gap);
    partmap::AllocateMaps(m_flashapi_p, m_blk_map_p, m_dev_blocks, kFile);
    for (uint8_t*& info : m_bad_info_p)
        if (!info) info = static_cast<uint8_t*>(SchemeHostAlloc(m_flashapi_p, m_dev_blocks, kFile, __LINE__));
    if (!m_special_bb_mark_p) qmp::BuildMarkTable(*this, qmp::MarkTableLengthBySpare(*this), m_special_bb_mark_p, kFile);
}

// A partition counts as used only if Start, Length and Size are all found. Size is the reserved
// region, Length the data in it. With Start 100 and Size 20 the next partition may start at 120,
// while 119 is reported as an overlap.
void BBMgr_MBBS_MPF::ReadPartitions() {
    char name[64];
    for (uint32_t i = 0; i < kParts; ++i) {
        uint32_t start = 0, length = 0, size = 0;
        std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Start", static_cast<unsigned>(i));
        bool found = m_flashapi_p->SFValueGet(name, &start);
        std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Length", static_cast<unsigned>(i));
        found = found && m_flashapi_p->SFValueGet(name, &length);
        std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Size", static_cast<unsigned>(i));
        found = found && m_flashapi_p->SFValueGet(name, &size);
        if (!found) {
            m_part_start[i] = m_part_end[i] = m_part_length[i] = m_part_size[i] = kUnused;
            continue;
        }
        // MapSkipped relies on this rule: it takes Size - Length, unsigned, as the number of spare
        // blocks.
        if (length > size) ExcErrorMsg(kErrJob, __LINE__, kFile, "Partition size too small for data.");
        // An unused previous partition gives -1 + -1 = -2: a used partition
        // after it is refused. Partition 1 is checked only after a used 0.
        if ((i >= 2 || (i == 1 && IsPartitionUsed(0))) && m_part_start[i - 1] + m_part_size[i - 1] > start)
            ExcErrorMsg(kErrJob, __LINE__, kFile, "Partition overlap.");
        m_part_start[i] = start;
        m_part_length[i] = length;
        m_part_size[i] = size;
        // The end is inclusive: Start 100 and Size 20 give 119.
        m_part_end[i] = start + size - 1;
    }
}

void BBMgr_MBBS_MPF::ReadRangeBorders() {
    char name[64];
    for (uint32_t j = 0; j < 2; ++j) {
        // Without settings the borders are 0 and 1: partition 0 is mapped in place, partition 1 in
        // pairs, and partitions from 2 on by skipping.
        m_bbs_part[j] = j;
        std::snprintf(name, sizeof name, "ALG_MBBS: BBS %u partition", static_cast<unsigned>(j));
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet(name, &v)) m_bbs_part[j] = v;
        m_flashapi_p->BlockUsageCommit();
    }
    // Equal borders are accepted and leave the paired range empty.
    if (m_bbs_part[0] >= kParts || m_bbs_part[1] >= kParts || m_bbs_part[1] < m_bbs_part[0])
        ExcErrorMsg(kErrJob, __LINE__, kFile, "BBS Partition index error.");
    // The OR has its lowest bit set if either value is odd: Start 100 with Size 21 gives 117 and
    // is refused. MapPaired needs both even so that no pair straddles a partition's edge.
    for (uint32_t n = m_bbs_part[0] + 1; n <= m_bbs_part[1]; ++n)
        if (IsPartitionUsed(n) && ((m_part_start[n] | m_part_size[n]) & 1) != 0)
            ExcErrorMsg(kErrJob, __LINE__, kFile, "BBS 2 must be aligned to 2.");
}

void BBMgr_MBBS_MPF::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    partmap::MapLookup(m_blk_map_p, m_dev_blocks, logical, phys);
}

void BBMgr_MBBS_MPF::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                 ImagePageInfo& info) {
    // The base sets up the page data first; sockets without a mapped block are taken out
    // afterwards, so the base cannot put them back.
    mode = DATA_MODE_COMMON;
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    partmap::DropUnmappedSockets(m_blk_map_p, blk, m_dev_blocks, mode, data);
}

// A true answer from the base ends the call before mapping, and the maps keep their previous
// contents.
bool BBMgr_MBBS_MPF::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    return false;
}

bool BBMgr_MBBS_MPF::MapInPlace(uint32_t d, uint32_t n) {
    if (m_part_size[n] == 0) return false;
    qmp::MapAsserts(*this, m_part_start[n], m_part_end[n], kFile);
    uint32_t* map = m_blk_map_p[d];
    const uint8_t* bad = m_bad_info_p[d];
    bool any = false;
    for (uint32_t i = m_part_start[n]; i <= m_part_end[n]; ++i) {
        map[i] = bad[i] ? kNone : i;
        any = any || !bad[i];
    }
    return any;
}

bool BBMgr_MBBS_MPF::MapPaired(uint32_t d, uint32_t n) {
    if (m_part_size[n] == 0) return false;
    qmp::MapAsserts(*this, m_part_start[n], m_part_end[n], kFile);
    uint32_t* map = m_blk_map_p[d];
    const uint8_t* bad = m_bad_info_p[d];
    bool any = false;
    // Start and Size are even (checked at Initialize): every pair lies inside.
    for (uint32_t i = m_part_start[n]; i + 1 <= m_part_end[n]; i += 2) {
        const bool good = !bad[i] && !bad[i + 1];
        map[i] = good ? i : kNone;
        map[i + 1] = good ? i + 1 : kNone;
        any = any || good;
    }
    return any;
}

void BBMgr_MBBS_MPF::MapSkipped(uint32_t d, uint32_t n) {
    const BadBlkTable* list = nullptr;
    const uint32_t listed = qmp::DutList(*this, d, &list);
    const uint32_t count = qmp::CountListed(list, listed, m_part_start[n], m_part_end[n]);
    if (count > m_part_size[n] - m_part_length[n]) qmp::ReportShortage(*this, d, n, qmp::ShortMsg::Skt);
    qmp::MapAsserts(*this, m_part_start[n], m_part_end[n], kFile);
    qmp::WalkPartition(list, listed, m_part_start[n], m_part_end[n], m_blk_map_p[d]);
}

void BBMgr_MBBS_MPF::MapBlocks() {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_blk_map_p[d] || !m_bad_info_p[d]) continue;  // not initialised
        std::fill(m_blk_map_p[d], m_blk_map_p[d] + m_dev_blocks, kNone);
        std::fill(m_bad_info_p[d], m_bad_info_p[d] + m_dev_blocks, uint8_t{0});
        const BadBlkTable* list = nullptr;
        const uint32_t listed = qmp::DutList(*this, d, &list);
        for (uint32_t i = 0; i < listed; ++i)
            if (list[i].bad_blk < m_dev_blocks) m_bad_info_p[d][list[i].bad_blk] = 1;

        for (uint32_t n = 0; n <= m_bbs_part[0]; ++n) {
            if (!IsPartitionUsed(n)) continue;
            if (!MapInPlace(d, n)) {
                qmp::ReportShortage(*this, d, n, qmp::ShortMsg::Skt);
                break;
            }
        }
        for (uint32_t n = m_bbs_part[0] + 1; n <= m_bbs_part[1]; ++n) {
            if (!IsPartitionUsed(n)) continue;
            if (!MapPaired(d, n)) {
                qmp::ReportShortage(*this, d, n, qmp::ShortMsg::Skt);
                break;
            }
        }
        for (uint32_t n = m_bbs_part[1] + 1; n < kParts; ++n)
            if (IsPartitionUsed(n)) MapSkipped(d, n);
    }
}

BBMgr_MBBS_MPF::~BBMgr_MBBS_MPF() {
    plat::dbgprintf("BBMgr_MBBS_MPF: dtor\n");
    partmap::FreeHost(m_flashapi_p, m_blk_map_p);
    partmap::FreeHost(m_flashapi_p, m_bad_info_p);
    partmap::FreeHost(m_flashapi_p, m_special_bb_mark_p);
}

namespace {
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
// Initialising this constant adds the scheme to the registry at program start.
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
