// The EFS partition model (see QualcommEFSModel.h).
#include "QualcommEFSModel.h"

#include <algorithm>
#include <cstdio>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "schemes/partition/PartitionMaps.h"
#include "schemes/partition/PartitionTableCheck.h"

namespace efsmap {

// Counts the listed blocks up to and including the EFS device start, then applies the scheme's one
// rule. StartAndPadding falls through to the padding rule, so a bad start block is reported as
// such before any count is judged. With boot size 900 and device start 1023 the padding is 123:
// 123 counted blocks pass, 124 give Verdict::Padding. Pass and StartBad return count 0.
CheckResult CheckDut(Check rule, const Layout& l, const uint32_t* list, uint32_t n) {
    uint32_t at_or_below = 0;
    bool start_bad = false;
    for (uint32_t i = 0; i < n; ++i) {
        at_or_below += list[i] <= l.efs_dev_start ? 1u : 0u;
        start_bad |= list[i] == l.efs_dev_start;
    }
    switch (rule) {
    case Check::StartAndPadding:
        if (start_bad) return {Verdict::StartBad, 0};
        [[fallthrough]];
    case Check::Padding:
        if (at_or_below > l.boot_padding) return {Verdict::Padding, at_or_below};
        break;
    case Check::Reserve:
        // Unlike the padding rule this takes the whole list, so bad blocks far inside the EFS
        // region use up the allowance too.
        if (n > l.boot_padding) return {Verdict::Reserve, n};
        break;
    }
    return {Verdict::Pass, 0};
}

// Fills the map in three runs over one rising k: boot region, gap, EFS region. The list must be
// strictly ascending, because the boot and gap runs only compare the entry at pos with phys; an
// entry already behind phys would stop them from skipping any later bad block.
void MapDut(Gap gap, const Layout& l, const uint32_t* list, uint32_t n, uint32_t prog, uint32_t* map,
            uint32_t entries) {
    // Drops writes past the map while the walk itself goes on, so a long region cannot write
    // outside the array.
    auto put = [&](uint32_t k, uint32_t block) {
        if (k < entries) map[k] = block;
    };
    uint32_t pos = 0;   // next list entry not yet passed
    uint32_t phys = 0;  // next device block of the boot region (and gap)
    uint32_t k = 0;
    // With boot size 4 and block 2 listed, image blocks 0 to 3 get device blocks 0, 1, 3, 4, and
    // phys stands at 5 for the gap run.
    for (; k < l.boot_size; ++k, ++phys) {
        while (pos < n && list[pos] == phys) ++phys, ++pos;
        put(k, phys);
    }
    // Does nothing when the boot region already reaches the EFS image start; k then stays at the
    // boot size and the EFS run begins there.
    for (; k < l.efs_image_start; ++k) {
        if (gap == Gap::None) {
            put(k, kNoBlock);
            continue;
        }
        // A listed block at or above the EFS start stays for the EFS region.
        while (pos < n && list[pos] == phys) {
            // Example: boot size 4, both EFS starts 8, list {5, 8}. Image blocks 4 to 6 get 4, 6,
            // 7; for image block 7 phys reaches 8, pos stays on that entry and the block gets
            // kNoBlock. The EFS run then still sees 8 as listed and places image block 8 on 9.
            // Passing the entry here would put it on the bad block.
            if (phys < l.efs_dev_start) ++pos;
            ++phys;
        }
        put(k, phys < l.efs_dev_start ? phys : kNoBlock);
        ++phys;
    }
    // Listed blocks below the EFS start that the boot region did not reach
    // are passed over; the list is ascending.
    uint32_t m = l.efs_dev_start;
    // m restarts at the EFS device start wherever the boot run ended, so bad blocks in the boot
    // region do not shift the EFS region. The device blocks it hands out rise strictly, which
    // BadBlocksReadNotify relies on.
    for (; k < prog; ++k, ++m) {
        while (pos < n && list[pos] < m) ++pos;
        while (pos < n && list[pos] == m) ++m, ++pos;
        put(k, m);
    }
}

}  // namespace efsmap

QualcommEFSModel::~QualcommEFSModel() { partmap::FreeHost(m_flashapi_p, m_blk_map_p); }

// Reads and checks the layout, then allocates the maps. They get their contents only in
// BadBlocksReadNotify, once the bad block lists are known.
void QualcommEFSModel::Initialize() {
    BadBlockMgr::Initialize();
    m_efs_dev_start = kDefaultEfsStart;
    m_efs_image_start = kDefaultEfsStart;
    m_boot_size = kDefaultBootSize;
    m_flashapi_p->SFValueGet(m_sf_dev_start_name, &m_efs_dev_start);
    m_flashapi_p->SFValueGet(m_sf_image_start_name, &m_efs_image_start);
    m_flashapi_p->SFValueGet(m_sf_boot_size_name, &m_boot_size);

    if (m_efs_image_start > m_efs_dev_start)
        ExcErrorMsg(553, __LINE__, m_desc.file_name, "Device FS start is less than the Image FS start.");
    if (m_boot_size > m_efs_dev_start)
        BBErrorRaise(553, __LINE__, m_desc.file_name, "\"%s\" %u exceeds \"%s\" %u: no room for the boot region",
                     m_sf_boot_size_name, m_boot_size, m_sf_dev_start_name, m_efs_dev_start);
    // With the default start 1023 a device of 1024 blocks just passes, leaving one EFS block; one
    // of 1023 blocks is refused.
    if (m_efs_dev_start >= m_dev_blocks)
        BBErrorRaise(553, __LINE__, m_desc.file_name, "\"%s\" %u lies outside the %u device blocks",
                     m_sf_dev_start_name, m_efs_dev_start, m_dev_blocks);
    m_boot_padding = m_efs_dev_start - m_boot_size;
    CheckRegions();

    partmap::AllocateMaps(m_flashapi_p, m_blk_map_p, m_dev_blocks, m_desc.file_name, true);
    // Takes the gap out of the program list. The bounds checked above keep k inside the device:
    // image start <= device start < m_dev_blocks.
    for (uint32_t k = m_boot_size; k < m_efs_image_start; ++k) m_flashapi_p->BlockUsageFlagSet(1, k, 0);
}

// Must agree with where MapDut's last run begins: boot size 900 and image start 800 give 900,
// since blocks 800 to 899 already belong to the boot region.
uint32_t QualcommEFSModel::EfsFirst() const { return std::max(m_boot_size, m_efs_image_start); }

void QualcommEFSModel::CheckRegions() {
    // The two regions as partitions of the device: the boot region with its
    // padding, the EFS region from its device start to the device end.
    const uint32_t prog = NumBlocksProgGet();
    // A device start of 0 leaves no boot region; its entry is marked unused because its end, 0 -
    // 1, would wrap. The EFS length is likewise held at 0 when the program count ends before the
    // region. Example: 2048 blocks programmed, image start 1000 and device start 1023 need 1048
    // blocks where a 2048-block device has 1025, so the table is refused.
    const parttable::Entry entries[2] = {
        {m_efs_dev_start > 0, 0, m_efs_dev_start - 1, m_boot_size},
        {true, m_efs_dev_start, m_dev_blocks - 1, prog > EfsFirst() ? prog - EfsFirst() : 0},
    };
    static constexpr const char* kNames[2] = {"Boot region", "EFS region"};
    parttable::Rules rules;
    rules.dev_blocks = m_dev_blocks;
    rules.names = kNames;
    rules.end_left_to_map_build = false;
    parttable::Enforce(entries, 2, rules, m_desc.file_name);
}

void QualcommEFSModel::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical >= m_dev_blocks)
        BBErrorRaise(40, __LINE__, m_desc.file_name, "Image block %u beyond the %u device blocks", logical,
                     m_dev_blocks);
    const uint16_t active = LM_Phapi::ActiveDUTMaskGet();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = m_blk_map_p[d] ? m_blk_map_p[d][logical] : efsmap::kNoBlock;
        // kNoBlock is numerically beyond the device too, so it is excluded by name; it is a valid
        // answer for a gap block. Inactive sockets may carry entries past the end without raising
        // the error.
        if ((active >> d & 1u) && phys[d] >= m_dev_blocks && phys[d] != efsmap::kNoBlock)
            BBErrorRaise(40, __LINE__, m_desc.file_name,
                         "Image block %u lands on block %u beyond the %u device blocks on Skt%u", logical, phys[d],
                         m_dev_blocks, SocketNumChange(d + 1));
    }
}

// Judges every socket by the descriptor's rule first, builds the maps, then checks the mapped
// result. Returning true ends the step early, before the maps are rebuilt if the first pass caused
// it. Failures are gathered with |=, so one socket's failure does not keep the others from being
// checked.
bool QualcommEFSModel::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const efsmap::Layout layout = LayoutGet();
    bool none_left = false;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint32_t* list = nullptr;
        const uint32_t n = GetBadBlockTable(d, &list);
        const efsmap::CheckResult r = efsmap::CheckDut(m_desc.check, layout, list, n);
        const int skt = static_cast<int>(SocketNumChange(d + 1));
        char line[160];
        switch (r.verdict) {
        case efsmap::Verdict::Pass:
            // Skips the fail call below, for which line has no text in this case.
            continue;
        case efsmap::Verdict::StartBad:
            std::snprintf(line, sizeof line, "Device FS Start block is bad on DUT %d.", skt);
            break;
        case efsmap::Verdict::Padding:
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks before the FS start on the device need:%d blocks of "
                          "padding on DUT%d \n",
                          static_cast<int>(m_boot_padding), skt);
            break;
        case efsmap::Verdict::Reserve:
            std::snprintf(line, sizeof line, "Reserved block array too small, need:%d blocks on DUT%d \n",
                          static_cast<int>(r.count), skt);
            break;
        }
        none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
    }
    if (none_left) return true;
    MapBlocks();
    // A socket whose bad blocks push the EFS region past the device end: the
    // region's last block (the highest) tells.
    const uint32_t prog = NumBlocksProgGet();
    // Without an EFS region, entry prog - 1 would belong to the boot region or the gap and could
    // be kNoBlock, which would read as pushed past the end.
    if (prog <= EfsFirst()) return false;
    const uint16_t active = LM_Phapi::ActiveDUTMaskGet();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        // One entry is enough because the EFS run rises strictly. The index is inside the map:
        // CheckRegions bounds the region's length, and EfsFirst is not above the device start.
        if (!(active >> d & 1u) || !m_blk_map_p[d] || m_blk_map_p[d][prog - 1] < m_dev_blocks) continue;
        char line[120];
        std::snprintf(line, sizeof line, "EFS region pushed past the device end by bad blocks on DUT%d \n",
                      static_cast<int>(SocketNumChange(d + 1)));
        none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
    }
    return none_left;
}

void QualcommEFSModel::MapBlocks() {
    const efsmap::Layout layout = LayoutGet();
    const uint32_t prog = NumBlocksProgGet();
    std::vector<uint8_t> no_block(m_dev_blocks, 0);  // a gap block some DUT left without a device block
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint32_t* map = m_blk_map_p[d];
        if (!map) continue;
        uint32_t* list = nullptr;
        const uint32_t n = GetBadBlockTable(d, &list);
        efsmap::MapDut(m_desc.gap, layout, list, n, prog, map, m_dev_blocks);
        // Only gap entries are looked at. With 24 bad blocks below device block 999, boot size
        // 900, image start 1000 and device start 1023, image block 998 still gets 1022 and 999
        // gets none.
        for (uint32_t k = m_boot_size; k < m_efs_image_start && k < m_dev_blocks; ++k)
            if (map[k] == efsmap::kNoBlock) no_block[k] = 1;
    }
    // Under Gap::None the whole gap has no device block by design, and the erase list is left as
    // it is.
    if (m_desc.gap == efsmap::Gap::BelowEfsStart) EraseListSet(no_block, prog);
}

// Changes flags only where needed and remembers each one it cleared in m_erase_cleared, so it puts
// back its own removals and not blocks that were out of the list for another reason.
void QualcommEFSModel::EraseListSet(const std::vector<uint8_t>& no_block, uint32_t prog) {
    // The erase sweep reads the list by device block: a block that carries
    // programmed data (boot or EFS region) on some DUT stays in it.
    std::vector<uint8_t> used(m_dev_blocks, 0);
    for (uint32_t* map : m_blk_map_p) {
        if (!map) continue;
        // Gap entries are left out because they are not programmed; a device block reached only
        // from the gap does not count as used.
        for (uint32_t k = 0; k < std::min(prog, m_dev_blocks); ++k)
            if ((k < m_boot_size || k >= EfsFirst()) && map[k] < m_dev_blocks) used[map[k]] = 1;
    }
    // On later calls with the same size this keeps the earlier flags, which the put-back branch
    // needs.
    m_erase_cleared.resize(m_dev_blocks, 0);
    for (uint32_t b = 0; b < m_dev_blocks; ++b) {
        // no_block is indexed by image block but applied to the device block of the same number,
        // hence the test against used: bad blocks can push boot data onto that very block.
        if (no_block[b] && !used[b]) {
            m_flashapi_p->BlockUsageFlagSet(0, b, 0);
            m_erase_cleared[b] = 1;
        } else if (m_erase_cleared[b] && used[b]) {
            // Taken out for an earlier set of chips; these ones use it.
            m_flashapi_p->BlockUsageFlagSet(0, b, 1);
            m_erase_cleared[b] = 0;
        }
    }
}
