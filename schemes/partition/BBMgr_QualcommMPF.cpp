// Qualcomm Multiple Partition style (ID 26) and the shared QMP routines (see
// BBMgr_QualcommMPF.h).
#include "schemes/partition/BBMgr_QualcommMPF.h"

#include <algorithm>
#include <cstdio>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"
#include "schemes/partition/PartitionMaps.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_QualcommMPF";

constexpr uint32_t kErrAssert = 32;
constexpr uint32_t kErrJob = 553;
// Marks a map entry that has no device block; as a partition end it is the value the device-size
// check lets through.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Index n holds the name of partition n + 1, so the code's partition 0 is "QMP Partition 1 Start".
// The start, end and length arrays must keep the same order, since one index reads from the three
// of them.
constexpr const char* kQmpStart[16] = {
    "QMP Partition 1 Start",  "QMP Partition 2 Start",  "QMP Partition 3 Start",  "QMP Partition 4 Start",
    "QMP Partition 5 Start",  "QMP Partition 6 Start",  "QMP Partition 7 Start",  "QMP Partition 8 Start",
    "QMP Partition 9 Start",  "QMP Partition 10 Start", "QMP Partition 11 Start", "QMP Partition 12 Start",
    "QMP Partition 13 Start", "QMP Partition 14 Start", "QMP Partition 15 Start", "QMP Partition 16 Start"};
constexpr const char* kQmpEnd[16] = {
    "QMP Partition 1 End",  "QMP Partition 2 End",  "QMP Partition 3 End",  "QMP Partition 4 End",
    "QMP Partition 5 End",  "QMP Partition 6 End",  "QMP Partition 7 End",  "QMP Partition 8 End",
    "QMP Partition 9 End",  "QMP Partition 10 End", "QMP Partition 11 End", "QMP Partition 12 End",
    "QMP Partition 13 End", "QMP Partition 14 End", "QMP Partition 15 End", "QMP Partition 16 End"};
constexpr const char* kQmpLength[16] = {
    "QMP Partition 1 Length",  "QMP Partition 2 Length",  "QMP Partition 3 Length",  "QMP Partition 4 Length",
    "QMP Partition 5 Length",  "QMP Partition 6 Length",  "QMP Partition 7 Length",  "QMP Partition 8 Length",
    "QMP Partition 9 Length",  "QMP Partition 10 Length", "QMP Partition 11 Length", "QMP Partition 12 Length",
    "QMP Partition 13 Length", "QMP Partition 14 Length", "QMP Partition 15 Length", "QMP Partition 16 Length"};

constexpr const char* kImpStart[16] = {
    "IMP Partition 1 Start",  "IMP Partition 2 Start",  "IMP Partition 3 Start",  "IMP Partition 4 Start",
    "IMP Partition 5 Start",  "IMP Partition 6 Start",  "IMP Partition 7 Start",  "IMP Partition 8 Start",
    "IMP Partition 9 Start",  "IMP Partition 10 Start", "IMP Partition 11 Start", "IMP Partition 12 Start",
    "IMP Partition 13 Start", "IMP Partition 14 Start", "IMP Partition 15 Start", "IMP Partition 16 Start"};
constexpr const char* kImpEnd[16] = {
    "IMP Partition 1 End",  "IMP Partition 2 End",  "IMP Partition 3 End",  "IMP Partition 4 End",
    "IMP Partition 5 End",  "IMP Partition 6 End",  "IMP Partition 7 End",  "IMP Partition 8 End",
    "IMP Partition 9 End",  "IMP Partition 10 End", "IMP Partition 11 End", "IMP Partition 12 End",
    "IMP Partition 13 End", "IMP Partition 14 End", "IMP Partition 15 End", "IMP Partition 16 End"};
constexpr const char* kImpLength[16] = {
    "IMP Partition 1 Length",  "IMP Partition 2 Length",  "IMP Partition 3 Length",  "IMP Partition 4 Length",
    "IMP Partition 5 Length",  "IMP Partition 6 Length",  "IMP Partition 7 Length",  "IMP Partition 8 Length",
    "IMP Partition 9 Length",  "IMP Partition 10 Length", "IMP Partition 11 Length", "IMP Partition 12 Length",
    "IMP Partition 13 Length", "IMP Partition 14 Length", "IMP Partition 15 Length", "IMP Partition 16 Length"};

// Blocks [lo, upper) clamped to the device; empty when lo is not below upper.
qmp::GapStretch Stretch(uint64_t lo, uint64_t upper, uint32_t dev_blocks) {
    // Clamps the upper bound first and then lo against it, so the subtraction cannot wrap.
    // Stretch(10, 14, 12) gives {12, 2}, blocks 10 and 11; Stretch(20, 14, 100) gives count 0.
    const uint64_t u = std::min<uint64_t>(upper, dev_blocks);
    const uint64_t l = std::min(lo, u);
    return {static_cast<uint32_t>(u), static_cast<uint32_t>(u - l)};
}

// First block behind the partition's data, not behind its end: start 8 with length 4 gives 12 even
// if the partition runs to 15. The sum is 64 bits wide so that large settings do not wrap to a low
// block.
uint64_t DataEnd(const SettingPartitionTable& t, uint32_t n) {
    return uint64_t{t.m_part_start[n]} + t.m_part_length[n];
}

}  // namespace

const qmp::PartitionNames qmp::kQmpNames{kQmpStart, kQmpEnd, kQmpLength, "QMP Partition %u"};
const qmp::PartitionNames qmp::kImpNames{kImpStart, kImpEnd, kImpLength, "IMP Partition %u"};

// ---- settings and the program list ---------------------------------------------

void qmp::ReadPartitionSettings(BadBlockMgr& mgr, const PartitionNames& names, SettingPartitionTable& t,
                                const char* file) {
    // Reads the settings into t slot by slot. When an end is refused the loop stops there, so the
    // later slots are not read.
    for (uint32_t n = 0; n < SettingPartitionTable::kParts; ++n) {
        mgr.SFValueGetPrivate(names.start[n], &t.m_part_start[n], __LINE__, file);
        mgr.SFValueGetPrivate(names.end[n], &t.m_part_end[n], __LINE__, file);
        mgr.SFValueGetPrivate(names.length[n], &t.m_part_length[n], __LINE__, file);
        // The end is inclusive: start 8 and end 15 give a size of 8.
        t.m_part_size[n] = t.m_part_end[n] - t.m_part_start[n] + 1;
        if (t.m_part_end[n] != kNone && t.m_part_end[n] > mgr.m_dev_blocks) {
            ExcErrorMsg(kErrJob, __LINE__, file, "Partition End Address exceeds device size.");
            return;
        }
    }
}

parttable::Rules qmp::TableRules(const BadBlockMgr& mgr, const PartitionNames& names, bool contiguous) {
    parttable::Rules r;
    r.dev_blocks = mgr.m_dev_blocks;
    r.name = names.label;
    r.first_number = 1;
    r.contiguous = contiguous;
    return r;
}

// For a used partition the gap runs from the previous partition's data end (block 0 for the first)
// up to its own start, so it takes in the previous partition's spare blocks. With partition 0 at
// start 0, length 6 and partition 1 at start 10, GapBelow(1) is {10, 4}, blocks 6 to 9.
qmp::GapStretch qmp::GapBelow(const SettingPartitionTable& t, uint32_t n, uint32_t dev_blocks) {
    if (t.IsPartitionUsed(n)) {
        const uint64_t lo = n == 0 ? 0 : DataEnd(t, n - 1);
        return Stretch(lo, t.m_part_start[n], dev_blocks);
    }
    // The first unused slot behind a used one covers the tail of the device. Further unused slots
    // give an empty stretch, so the tail is not counted again.
    if (n > 0 && t.IsPartitionUsed(n - 1)) return Stretch(DataEnd(t, n - 1), dev_blocks, dev_blocks);
    return {0, 0};
}

// The last slot has no unused successor through which GapBelow could report the tail, so a full
// table needs this separate stretch.
qmp::GapStretch qmp::GapAbovePart16(const SettingPartitionTable& t, uint32_t dev_blocks) {
    return Stretch(DataEnd(t, SettingPartitionTable::kParts - 1), dev_blocks, dev_blocks);
}

// Takes gap blocks out of the program list by clearing their flags. It sets no flag to 1, so
// blocks outside the gaps keep the state they had before the call.
void qmp::ApplyGapRule(FlashProgAPI* api, const SettingPartitionTable& t, uint32_t dev_blocks, GapRule rule,
                       uint32_t* gaps) {
    auto clear = [api](GapStretch s) {
        // Runs from upper - 1 downwards. Stretch keeps count at or below upper, so the unsigned
        // subtraction stays in range.
        for (uint32_t i = 1; i <= s.count; ++i) api->BlockUsageFlagSet(1, s.upper - i, 0);
    };
    // Goes from the last partition to the first; testing n before the decrement lets the unsigned
    // counter end after slot 0.
    for (uint32_t n = SettingPartitionTable::kParts; n-- > 0;) {
        if (n == SettingPartitionTable::kParts - 1 && rule.tail_above_16 && t.IsPartitionUsed(n))
            clear(GapAbovePart16(t, dev_blocks));
        const GapStretch s = GapBelow(t, n, dev_blocks);
        // Records the gap below slot n; the tail above partition 16 is cleared but not counted
        // here.
        gaps[n] = s.count;
        clear(s);
        if (rule.commit) api->BlockUsageCommit();
    }
}

// ---- the partition walk ------------------------------------------------------------

uint32_t qmp::CountListed(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t start, uint32_t end) {
    // Both bounds are inclusive. With listed at 0 the list is not touched, so a null list is
    // allowed then.
    uint32_t count = 0;
    for (uint32_t i = 0; i < listed; ++i)
        if (list[i].bad_blk >= start && list[i].bad_blk <= end) ++count;
    return count;
}

void qmp::WalkPartition(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t start, uint32_t end,
                        uint32_t* map, WalkRule rule) {
    uint32_t i = 0;
    int64_t c = int64_t{start} - rule.offset;
    // Signed bounds, as the settings' -1 and the asserts before this expect.
    for (int64_t k = static_cast<int32_t>(start); k <= static_cast<int32_t>(end); ++k) {
        const int64_t below = rule.skips_any ? c : int64_t{start};
        while (i < listed && list[i].bad_blk < below) ++i;
        while (i < listed && c >= 0 && list[i].bad_blk == c) {
            ++i;
            ++c;
        }
        map[k] = c < 0 ? kNone : static_cast<uint32_t>(c);
        ++c;
    }
}

void qmp::ReportShortage(BadBlockMgr& mgr, uint32_t d, uint32_t n, ShortMsg msg) {
    const int skt = static_cast<int>(BadBlockMgr::SocketNumChange(d + 1));
    char line[80];
    if (msg == ShortMsg::Skt)
        std::snprintf(line, sizeof line, "Not enough blocks in partition %d on SKT %d \n", static_cast<int>(n), skt);
    else
        std::snprintf(line, sizeof line, "Not enough blocks in partition %d on DUT%d \n", static_cast<int>(n), skt);
    // The answer is not used: the walk goes on for this socket.
    (void)SchemeSocketFail(mgr.m_flashapi_p, d, line, 0, 1);
}

void qmp::MapAsserts(const BadBlockMgr& mgr, uint32_t start, uint32_t end, const char* file) {
    if (end >= mgr.m_dev_blocks) ExcErrorMsg(kErrAssert, __LINE__, file, "assert failed: endPart<m_dev_blocks");
    if (static_cast<int32_t>(start) < 0) ExcErrorMsg(kErrAssert, __LINE__, file, "assert failed: logBlock>=0");
}

uint32_t qmp::DutList(const BadBlockMgr& mgr, uint32_t d, const BadBlockMgr::BadBlkTable** list) {
    *list = mgr.m_pBadBlkTable[d];
    return *list ? std::min(mgr.m_numBadListed[d], mgr.m_blk_bad_max + 1) : 0;
}

void qmp::MapSocket(BadBlockMgr& mgr, const SettingPartitionTable& t, uint32_t d,
                    const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t* map, uint32_t* bad_cnt,
                    ShortMsg msg, const char* file) {
    std::fill(map, map + mgr.m_dev_blocks, kNone);
    std::fill(bad_cnt, bad_cnt + SettingPartitionTable::kParts, 0u);
    for (uint32_t n = 0; n < SettingPartitionTable::kParts; ++n) {
        if (!t.IsPartitionUsed(n)) continue;
        const uint32_t start = t.m_part_start[n], end = t.m_part_end[n];
        bad_cnt[n] = CountListed(list, listed, start, end);
        if (bad_cnt[n] > t.m_part_size[n] - t.m_part_length[n]) ReportShortage(mgr, d, n, msg);
        MapAsserts(mgr, start, end, file);
        WalkPartition(list, listed, start, end, map);
    }
}

void qmp::MapSocket(BadBlockMgr& mgr, const SettingPartitionTable& t, uint32_t d, uint32_t* map, uint32_t* bad_cnt,
                    ShortMsg msg, const char* file) {
    const BadBlockMgr::BadBlkTable* list = nullptr;
    const uint32_t listed = DutList(mgr, d, &list);
    MapSocket(mgr, t, d, list, listed, map, bad_cnt, msg, file);
}

// ---- the special bad-block mark table ------------------------------------------------

qmp::MarkSettings qmp::ReadMarkSettings(FlashProgAPI* api) {
    // A setting the job does not supply leaves the default of MarkSettings in place.
    MarkSettings s;
    uint32_t v = 0;
    if (api->SFValueGet("Special BB Mark Valid", &v)) s.valid = v;
    if (api->SFValueGet("Bad Block Marker Offset", &v)) s.offset = v;
    if (api->SFValueGet("Bad Block Mark Masks", &v)) s.masks = v;
    return s;
}

uint32_t qmp::MarkTableLengthBySpare(const BadBlockMgr& mgr) {
    // The page size is held in words, hence the product for bytes. A 512-byte page needs at least
    // 7 entries, because MarkTableFill writes entries 0 and 5 and needs a last one for the end
    // code; other pages need entry 0 and the end code.
    const uint32_t need = mgr.m_page_size * mgr.m_dev_word_size == 512 ? 7 : 2;
    return std::max(mgr.m_spare_size * mgr.m_dev_word_size, need);
}

// Fixed lengths for three page sizes; another size, such as 8192 bytes, falls back to the
// spare-area rule.
uint32_t qmp::MarkTableLengthByPageArea(const BadBlockMgr& mgr) {
    switch (mgr.m_page_size * mgr.m_dev_word_size) {
        case 512: return 16;
        case 2048: return 64;
        case 4096: return 224;
        default: return MarkTableLengthBySpare(mgr);
    }
}

// Starts with skip codes closed by SPBM_END, then sets the examined entries. A valid s.offset must
// be below entries - 1, or it would overwrite the end code or write past the table; BuildMarkTable
// checks this first.
bool qmp::MarkTableFill(uint16_t* table, uint32_t entries, uint32_t word_bytes, uint32_t page_bytes,
                        const MarkSettings& s) {
    std::fill(table, table + entries - 1, uint16_t{SPBM_SKIP});
    table[entries - 1] = SPBM_END;
    const bool small = page_bytes == 512;
    // On x8 an entry covers a single byte, so the masks setting has no effect here.
    if (word_bytes == 1) {
        table[0] = SPBM_LOW_BYTE_ANY;
        if (small) table[5] = SPBM_LOW_BYTE_ANY;
        if (s.valid) table[s.offset] = SPBM_LOW_BYTE_ANY;
        return true;
    }
    // Another width is reported to the caller, with the table left holding skip codes and the end
    // code.
    if (word_bytes != 2) return false;
    uint16_t code = SPBM_WORD_ANY;
    table[0] = code;
    if (small) table[5] = code;
    if (s.valid) {
        table[s.offset] = code;
        // The masks pick one byte of each mark word, only with a valid marker entry.
        if (s.masks == 1) code = SPBM_LOW_BYTE_ANY;
        if (s.masks == 2) code = SPBM_HIGH_BYTE_ANY;
        // Entry 0 is rewritten too, so the default mark and the set one examine the same byte.
        // With offset 3 and masks 2, entries 0 and 3 both become SPBM_HIGH_BYTE_ANY; a masks value
        // other than 1 or 2 keeps the whole word.
        table[s.offset] = table[0] = code;
        if (small) table[5] = code;
    }
    return true;
}

qmp::MarkSettings qmp::BuildMarkTable(BadBlockMgr& mgr, uint32_t entries, uint16_t*& table, const char* file,
                                      const char* width_error) {
    FlashProgAPI* api = mgr.m_flashapi_p;
    auto* t = static_cast<uint16_t*>(SchemeHostAlloc(api, entries * 2, file, __LINE__));
    const MarkSettings s = ReadMarkSettings(api);
    if (s.valid && s.offset >= entries - 1) {
        api->HostMemoryFree(t);
        BBErrorRaise(kErrJob, __LINE__, file,
                     "Bad Block Marker Offset %u is outside the special bad-block mark table (%u entries)",
                     static_cast<unsigned>(s.offset), static_cast<unsigned>(entries));
        return s;
    }
    table = t;
    if (!MarkTableFill(t, entries, mgr.m_dev_word_size, mgr.m_page_size * mgr.m_dev_word_size, s))
        ExcErrorMsg(kErrJob, __LINE__, file, width_error);
    return s;
}

// ---- the scheme ------------------------------------------------------------------------

namespace {

constexpr BBMgr_QualcommMPF::Descriptor kQmp{
    kFile,
    "BBMgr_QualcommMPF: dtor\n",
    &qmp::kQmpNames,
    {true, true},
    qmp::ShortMsg::Skt,
    BBMgr_QualcommMPF::MarkTable::BySpare,
    nullptr,
    false,
    0,
};

constexpr BBSchemeInfo kScheme{26, "Qualcomm Multiple Partition style", kFile, &BBMgr_QualcommMPF::Construct};

}  // namespace

// Schemes derived through this constructor take over kQmp, and with it the file name shown in
// error messages.
BBMgr_QualcommMPF::BBMgr_QualcommMPF(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                                     uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words,
                                     FlashProgAPI* api, uint8_t width, uint32_t die_start, uint32_t image_die_start,
                                     uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                                     uint32_t mark_offset)
    : BBMgr_QualcommMPF(kQmp, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                        width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}

// A scheme passing its own descriptor changes the setting names, gap rule, message wording and
// mark table without overriding the routines below.
BBMgr_QualcommMPF::BBMgr_QualcommMPF(const Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks,
                                     uint32_t pages_per_block, uint32_t blk_bad_max, uint32_t page_words,
                                     uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                                     uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                                     uint32_t whole_max, uint32_t mark_offset)
    : BBMgr_Qualcomm(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                     die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
      SettingPartitionTable{},
      m_desc(desc) {}

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeBuild<BBMgr_QualcommMPF>(params, 0);
}

// The order matters: the layout step computes gaps from the partition settings read by the first
// step. The block maps are allocated here but filled later, by BadBlocksReadNotify.
void BBMgr_QualcommMPF::Initialize() {
    InitializeSettings();
    InitializeLayout();
}

void BBMgr_QualcommMPF::InitializeSettings() {
    BadBlockMgr::Initialize();
    qmp::ReadPartitionSettings(*this, *m_desc.names, *this, m_desc.file_name);
}

void BBMgr_QualcommMPF::InitializeLayout() {
    CheckTable(true);
    qmp::ApplyGapRule(m_flashapi_p, *this, m_dev_blocks, m_desc.gap, m_part_gap);
    AllocateMaps();
    if (m_desc.mark_table == MarkTable::FixedList)
        BuildFixedMarkTable();
    else if (!m_special_bb_mark_p)
        BuildMarkTable();
}

void BBMgr_QualcommMPF::CheckTable(bool contiguous) const {
    parttable::Rules rules = qmp::TableRules(*this, *m_desc.names, contiguous);
    if (m_desc.table_top_blocks > 0 && m_desc.table_top_blocks <= m_dev_blocks) {
        rules.table_first = m_dev_blocks - m_desc.table_top_blocks;
        rules.table_count = m_desc.table_top_blocks;
    }
    parttable::Enforce(*this, rules, m_desc.file_name);
}

void BBMgr_QualcommMPF::AllocateMaps() { partmap::AllocateMaps(m_flashapi_p, m_blk_map_p, m_dev_blocks, m_desc.file_name); }

void BBMgr_QualcommMPF::BuildMarkTable() {
    uint32_t entries = 64;
    if (m_desc.mark_table == MarkTable::BySpare) entries = qmp::MarkTableLengthBySpare(*this);
    if (m_desc.mark_table == MarkTable::ByPageArea) entries = qmp::MarkTableLengthByPageArea(*this);
    qmp::BuildMarkTable(*this, entries, m_special_bb_mark_p, m_desc.file_name);
}

void BBMgr_QualcommMPF::BuildFixedMarkTable() {
    if (m_special_bb_mark_p) return;
    // A descriptor that selects FixedList must supply this list; the pointer is not tested.
    const FixedMarks& f = *m_desc.fixed;
    // A null answer leaves no table; the next Initialize tries again.
    auto* table = static_cast<uint16_t*>(m_flashapi_p->HostMemoryAlloc(f.entries * 2));
    if (!table) return;
    m_special_bb_mark_p = table;
    if (m_dev_word_size == 1)
        std::copy(f.x8, f.x8 + f.x8_written, table);
    else if (m_dev_word_size == 2)
        std::copy(f.x16, f.x16 + f.x16_written, table);
    else
        ExcErrorMsg(kErrJob, __LINE__, m_desc.file_name, "device data width specified niether 16 nor 8!?");
}

void BBMgr_QualcommMPF::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    partmap::MapLookup(m_blk_map_p, m_dev_blocks, logical, phys);
}

// Logical numbers are positions on the device, so the range spans all of it; the gaps are left out
// through the usage flags cleared in ApplyGapRule.
uint32_t BBMgr_QualcommMPF::NumBlocksProgGet() { return m_dev_blocks; }

bool BBMgr_QualcommMPF::BadBlocksReadNotify() {
    // When the base class answers true, the maps are not rebuilt.
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    // A socket short of spare blocks does not change this answer; MapSocket reports it through
    // SchemeSocketFail.
    return false;
}

// Compares words, not bytes: a 2048-byte page on x16 has 1024 words and passes.
int BBMgr_QualcommMPF::HasSpecialBBmark() { return m_desc.mark_large_pages_only ? m_page_size > 512 : 1; }

void BBMgr_QualcommMPF::MapBlocks() {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_blk_map_p[d]) continue;  // not initialised: nothing to build into
        // The object is passed twice, as the manager that holds the bad-block lists and as the
        // partition table.
        qmp::MapSocket(*this, *this, d, m_blk_map_p[d], m_part_bad_cnt[d], m_desc.short_msg, m_desc.file_name);
    }
}

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() {
    plat::dbgprintf("%s", m_desc.dtor_line);
    partmap::FreeHost(m_flashapi_p, m_blk_map_p);
    partmap::FreeHost(m_flashapi_p, m_special_bb_mark_p);
}

namespace {
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
// The variable exists for its initializer, which registers the scheme during static
// initialization.
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
