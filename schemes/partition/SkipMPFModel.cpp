// SkipMPF partition model (see SkipMPFModel.h).
#include "SkipMPFModel.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "schemes/partition/PartitionMaps.h"
#include "schemes/partition/PartitionTableCheck.h"

namespace {

constexpr int kProgramList = 1;  // BLOCK_LIST_PROGRAM
constexpr uint32_t kMarkEntries = 64;
// Index 63 holds the end code, which leaves entries 0 to 62 for marks.
constexpr uint32_t kMarkEnd = kMarkEntries - 1;

}  // namespace

// Only the mark table is released here; m_boot_copy_p points into the host's scratch buffer and is
// not this class's to free.
SkipMPFModel::~SkipMPFModel() { partmap::FreeHost(m_flashapi_p, m_special_bb_mark_p); }

// The order matters: lengths must be final and checked before the program list is derived from
// them, and ProgrammedBlocksSet reads back flags that ProgramListSet may have changed. The commit
// follows the last change to the list.
void SkipMPFModel::Initialize() {
    BadBlockMgr::Initialize();
    if (m_desc.special_range) SpecialRangeRead();
    PartitionsRead();
    PartitionsCheck();
    ProgramListSet();
    ProgrammedBlocksSet();
    m_flashapi_p->BlockUsageCommit();
    MapsAlloc();
    // A table from an earlier Initialize is kept, so a repeated call does not allocate a second
    // one over it.
    if (m_desc.mark_table && !m_special_bb_mark_p) MarkTableBuild();
    if (m_desc.pages == PageRule::BootCopy) BootCopyRead();
}

void SkipMPFModel::SpecialRangeRead() {
    // The defaults span 3708 - 509 + 1 = 3200 blocks, which meets the even-count rule below. Each
    // setting replaces its default only when it is present, so either end can be given alone.
    m_special_start = 509;
    m_special_end = 3708;
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("SWP: Special Range Start Block", &v)) m_special_start = v;
    if (m_flashapi_p->SFValueGet("SWP: Special Range End Block", &v)) m_special_end = v;
    if ((m_special_end - m_special_start + 1) % 2 != 0)
        ExcErrorMsg(553, __LINE__, m_desc.texts.file_name, "The special Range must have even number of blocks!");
}

void SkipMPFModel::PartitionsRead() {
    const char* file = m_desc.texts.file_name;
    SFValueGetPrivate("SMP Partition Number", &m_part_count, __LINE__, file);
    // Has to come before the loop, which writes the partition arrays by index up to this count.
    if (m_part_count > m_desc.max_parts)
        BBErrorRaise(553, __LINE__, file, "SMP Partition Number %u exceeds the %u partitions this scheme holds",
                     m_part_count, m_desc.max_parts);
    const uint32_t p = m_pages_per_block;
    for (uint32_t n = 0; n < m_part_count; ++n) {
        char name[48];
        uint32_t v = 0;
        std::snprintf(name, sizeof name, "SMP Partition %u Start", n + 1);
        SFValueGetPrivate(name, &v, __LINE__, file);
        // The settings are in pages and everything after this point is in blocks. Start and End
        // are page addresses while Length is a page count, so they go through different
        // conversions. Setting names count from 1, the arrays from 0.
        m_part_start[n] = partwalk::PageBlock(v, p);
        std::snprintf(name, sizeof name, "SMP Partition %u End", n + 1);
        SFValueGetPrivate(name, &v, __LINE__, file);
        m_part_end[n] = partwalk::PageBlock(v, p);
        std::snprintf(name, sizeof name, "SMP Partition %u Length", n + 1);
        SFValueGetPrivate(name, &v, __LINE__, file);
        m_part_length[n] = partwalk::PagesToBlocks(v, p);
        // End is inclusive: blocks 10 to 19 give size 10. An End below Start would wrap here and
        // is left for PartitionsCheck to refuse.
        m_part_size[n] = m_part_end[n] - m_part_start[n] + 1;
        // End == m_dev_blocks passes here and is stopped by the mapping's assertion.
        if (m_part_end[n] > m_dev_blocks)
            ExcErrorMsg(553, __LINE__, file, "Partition End Address exceeds device size.");
    }
    // Partition 0 is changed before PartitionsCheck runs, so the check and all later steps see the
    // forced length: 10 blocks give length 9.
    if (m_desc.boot_area) {
        if (m_part_count == 0)
            ExcErrorMsg(553, __LINE__, file, "SMP Partition Number 0 leaves no partition for the boot area");
        // The boot area keeps exactly one spare block, whatever the setting says.
        m_part_length[0] = m_part_size[0] - 1;
    }
}

void SkipMPFModel::PartitionsCheck() {
    parttable::Entry entries[kMaxParts];
    for (uint32_t n = 0; n < m_part_count; ++n)
        entries[n] = {true, m_part_start[n], m_part_end[n], m_part_length[n]};
    parttable::Rules rules;
    rules.dev_blocks = m_dev_blocks;
    // Name pattern and first number make the messages use the same partition numbers as the
    // settings.
    rules.name = "SMP Partition %u";
    rules.first_number = 1;
    parttable::Enforce(entries, m_part_count, rules, m_desc.texts.file_name);
    // Runs after the table check, which has made sure that Length fits the partition. Blocks 10 to
    // 19 with length 8 have their last data block at 17 and a tail of 2.
    for (uint32_t n = 0; n < m_part_count; ++n)
        m_part_tail[n] = m_part_end[n] - (m_part_start[n] + m_part_length[n] - 1);
}

// Settles which blocks the host programs: the boot area first, then the spare tails, then
// optionally all blocks outside the partitions.
void SkipMPFModel::ProgramListSet() {
    FlashProgAPI* api = m_flashapi_p;
    if (m_desc.boot_area) {
        // Every block of the boot area but its last holds a copy of image block 0.
        for (uint32_t b = m_part_start[0]; b < m_part_end[0]; ++b) api->BlockUsageFlagSet(kProgramList, b, 1);
        api->BlockUsageFlagSet(kProgramList, m_part_end[0], 0);
    }
    // Both loops count down with the test before the decrement, so they stay correct at 0 and do
    // nothing for an empty tail or when there are fewer partitions than first_tail. For blocks 10
    // to 19 with length 8, b takes 19 and 18. Partitions below first_tail keep the host's flags.
    for (uint32_t n = m_part_count; n-- > m_desc.first_tail;)
        for (uint32_t b = m_part_end[n] + 1; b-- > m_part_start[n] + m_part_length[n];)
            api->BlockUsageFlagSet(kProgramList, b, 0);
    if (!m_desc.gap_walk) return;
    uint32_t j = 0;
    for (uint32_t k = 0; k < m_dev_blocks; ++k) {
        // Needs the partitions in ascending order. With 10 to 19 and 30 to 39, blocks 0 to 9 and
        // 20 to 29 are cleared, and once j reaches the count everything from 40 on. The count is
        // tested first so that m_part_start is not read past its last entry.
        if (j >= m_part_count || k < m_part_start[j]) {
            api->BlockUsageFlagSet(kProgramList, k, 0);
        } else {
            k = m_part_end[j];  // the walk goes on after the partition
            ++j;
        }
    }
}

// Works out how many blocks of each partition the mapping must cover; MapBlocks passes the number
// to MapPartition. It is the length, or more if the host has tail blocks set for programming.
void SkipMPFModel::ProgrammedBlocksSet() {
    for (uint32_t n = 0; n < m_part_count; ++n) {
        // The length stands when the tail was cleared, when the scheme has a boot area, or when
        // End lies outside the device and has no flag to read.
        m_part_programmed[n] = m_part_length[n];
        // A tail that keeps the host's flags is programmed where they are set.
        if (n >= m_desc.first_tail || m_desc.boot_area || m_part_end[n] >= m_dev_blocks) continue;
        for (uint32_t b = m_part_end[n] + 1; b-- > m_part_start[n] + m_part_length[n];)
            if (m_flashapi_p->BlockUsageFlagGet(kProgramList, b)) {
                // Scanning down from End, the first set flag is the highest one. For blocks 10 to
                // 19 with length 8 and a flag on 18 this gives 18 - 10 + 1 = 9.
                m_part_programmed[n] = b - m_part_start[n] + 1;
                break;
            }
    }
}

// Starts from a table that skips every spare position and then opens the positions to be checked,
// in the byte or word form the device width calls for.
void SkipMPFModel::MarkTableBuild() {
    const char* file = m_desc.texts.file_name;
    auto* marks = static_cast<uint16_t*>(SchemeHostAlloc(m_flashapi_p, kMarkEntries * 2, file, __LINE__));
    m_special_bb_mark_p = marks;
    for (uint32_t k = 0; k < kMarkEnd; ++k) marks[k] = SPBM_SKIP;
    marks[kMarkEnd] = SPBM_END;
    // Zero stands for an absent setting: no extra position, offset 0, whole-word mark.
    uint32_t valid = 0, offset = 0, masks = 0;
    m_flashapi_p->SFValueGet("Special BB Mark Valid", &valid);
    m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset);
    m_flashapi_p->SFValueGet("Bad Block Mark Masks", &masks);
    // The entry at the offset must lie inside the spare words and before the end code.
    const uint32_t limit = m_spare_size < kMarkEnd ? m_spare_size : kMarkEnd;
    if (valid && offset >= limit)
        BBErrorRaise(553, __LINE__, file, "Bad Block Marker Offset %u lies beyond the special mark table (0 to %u)",
                     offset, limit - 1);
    if (m_dev_word_size == 1) {
        marks[0] = SPBM_LOW_BYTE_ANY;
        // m_page_size counts device words, so a 512-byte page reads 512 here and 256 in the 16-bit
        // branch; both add position 5.
        if (m_page_size == 512) marks[5] = SPBM_LOW_BYTE_ANY;
        if (valid) marks[offset] = SPBM_LOW_BYTE_ANY;
    } else if (m_dev_word_size == 2) {
        marks[0] = SPBM_WORD_ANY;
        if (m_page_size == 256) marks[5] = SPBM_WORD_ANY;
        if (valid) {
            marks[offset] = SPBM_WORD_ANY;
            // The mask choice applies only on 16-bit devices with the special mark valid, and it
            // then narrows the standard positions 0 and 5 as well as the one at the offset. With
            // masks 1 all of them test the low byte only.
            const uint16_t code = masks == 1 ? SPBM_LOW_BYTE_ANY : masks == 2 ? SPBM_HIGH_BYTE_ANY : SPBM_WORD_ANY;
            if (code != SPBM_WORD_ANY) {
                marks[offset] = code;
                marks[0] = code;
                if (m_page_size == 256) marks[5] = code;
            }
        }
    } else {
        ExcErrorMsg(553, __LINE__, file, "device data width specified niether 16 nor 8!?");
    }
}

// Keeps a whole copy of image block 0 in the host's scratch space, from which PageDataGet serves
// the boot area. The space is checked against the full block before anything is read into it.
void SkipMPFModel::BootCopyRead() {
    const char* file = m_desc.texts.file_name;
    const uint32_t bytes = m_pages_per_block * m_page_all_bytes;
    void* space = nullptr;
    const uint32_t have = m_flashapi_p->ScratchBufferGet(&space);
    if (!space || have < bytes)
        BBErrorRaise(553, __LINE__, file, "Host work space of %u bytes cannot hold image block 0 (%u bytes)", have,
                     bytes);
    auto* copy = static_cast<uint8_t*>(space);
    // Goes in as the wanted destination and may come back pointing elsewhere, so it is kept apart
    // from copy.
    uint8_t* got_p = copy;
    const uint32_t got = m_flashapi_p->ImageBufGet(0, &got_p, bytes);
    if (got < bytes || !got_p)
        BBErrorRaise(553, __LINE__, file, "Image block 0 could not be read for the boot area (%u of %u bytes)", got,
                     bytes);
    // The host may answer with a buffer of its own.
    if (got_p != copy) std::memcpy(copy, got_p, bytes);
    m_boot_copy_p = copy;
}

// For the boot-copy rule, every block up to the end of partition 0 gets its page from the one
// stored block, whatever blk is; all others take the base class's path.
void SkipMPFModel::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    if (m_desc.pages == PageRule::BootCopy && blk <= m_part_end[0]) {
        // The copy holds one block: the default's page == pages-per-block
        // (the next block's first page) has no page here.
        if (page >= m_pages_per_block || !m_boot_copy_p) {
            ExcErrorMsg(40, __LINE__, m_desc.texts.file_name, nullptr);
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        // All sockets share the same page pointer, although the mode is per socket.
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_boot_copy_p + page * m_page_sz_bytes;
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
}

// The base checks come first; if they leave no socket, the maps are not rebuilt.
bool SkipMPFModel::BadBlocksReadNotify() {
    const bool none_left = BadBlockMgr::BadBlocksReadNotify();
    if (none_left) return true;
    return MapBlocks();
}

// Rebuilds everything from the current lists, so it can run again for a new set of chips without
// traces of the last one.
bool SkipMPFModel::MapBlocks() {
    bool none_left = false;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint32_t* map = m_blk_map_p[d];
        // Entries no partition walk fills stay without a device block, and the counts restart at
        // zero.
        for (uint32_t k = 0; k < m_dev_blocks; ++k) map[k] = partwalk::kNoBlock;
        for (uint32_t& c : m_part_bad_cnt[d]) c = 0;
        uint32_t* blocks = nullptr;
        const uint32_t n = SortedBadBlocks(d, &blocks);
        for (uint32_t i = 0; i < m_part_count; ++i) {
            partwalk::Walk w{m_part_start[i], m_part_start[i], m_part_end[i]};
            // Pairing is used only if the special range lies wholly inside the partition: 509 to
            // 3708 is paired in a partition 500 to 3800 but not in one from 600 to 3800.
            w.paired = m_desc.special_range && m_special_start >= m_part_start[i] && m_special_end <= m_part_end[i];
            w.pair_first = m_special_start;
            w.pair_last = m_special_end;
            // The spare room passed is Size - Length, 2 for ten blocks with length 8. The call
            // sits on the right of |=, so the remaining partitions are mapped even after one has
            // reported true.
            none_left |= MapPartition(d, i, blocks, n, m_part_start[i], m_part_end[i],
                                      m_part_size[i] - m_part_length[i], m_part_programmed[i], w,
                                      &m_part_bad_cnt[d][i]);
        }
    }
    return none_left;
}
