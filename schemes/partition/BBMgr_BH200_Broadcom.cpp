// BroadCom XOR Remapping (ID 86); see BBMgr_BH200_Broadcom.h.
#include "schemes/partition/BBMgr_BH200_Broadcom.h"

#include <algorithm>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"
#include "schemes/partition/PartitionMaps.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_BH200_Broadcom";
// Marks a block without a linear or device number; it is larger than any valid block number.
constexpr uint32_t kNone = 0xFFFFFFFFu;

constexpr BBSchemeInfo kScheme{86, "BroadCom XOR Remapping", kFile, &BBMgr_BH200_Broadcom::Construct};

}  // namespace

BBMgr_BH200_Broadcom::BBMgr_BH200_Broadcom(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                                           uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words,
                                           FlashProgAPI* api, uint8_t width, uint32_t die_start,
                                           uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                                           uint32_t whole_max, uint32_t mark_offset)
    : BBMgr_Qualcomm(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                     die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
      SettingPartitionTable{} {}

BadBlockMgr* BBMgr_BH200_Broadcom::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeBuild<BBMgr_BH200_Broadcom>(params, 0);
}

// Picks the base of the linear address range from the device size. A device of exactly 128 MiB or
// 256 MiB ends at 0x20000000 with its offset; larger ones start at 0.
uint32_t BBMgr_BH200_Broadcom::StartOffsetFor(uint64_t dev_bytes) {
    if (dev_bytes <= 0x08000000u) return 0x18000000u;
    if (dev_bytes <= 0x10000000u) return 0x10000000u;
    return 0;
}

// 64-bit sums: the same numbers as 32-bit ones wherever those do not wrap.
uint32_t BBMgr_BH200_Broadcom::LinearToDevice(uint32_t linear, uint32_t block_bytes, uint32_t start_offset) {
    if (block_bytes == 0) return kNone;
    // Works on byte addresses: the block's address plus the offset is XORed, then divided back
    // into a block number.
    return static_cast<uint32_t>(((uint64_t{linear} * block_bytes + start_offset) ^ kXor) / block_bytes);
}

uint32_t BBMgr_BH200_Broadcom::DeviceToLinear(uint32_t device, uint32_t block_bytes, uint32_t start_offset) {
    // XOR undoes itself, so the same constant leads back to the linear address. The offset is
    // subtracted only after the range test, as the unsigned difference would wrap below it.
    const uint64_t a = (uint64_t{device} * block_bytes) ^ kXor;
    // Below linear block 0: no linear number.
    if (block_bytes == 0 || a < start_offset) return kNone;
    return static_cast<uint32_t>((a - start_offset) / block_bytes);
}

void BBMgr_BH200_Broadcom::StartOffsetSet() {
    m_dwStartOffset = StartOffsetFor(uint64_t{BlockBytes()} * m_dev_blocks);
}

void BBMgr_BH200_Broadcom::Initialize() {
    BadBlockMgr::Initialize();
    qmp::ReadPartitionSettings(*this, qmp::kQmpNames, *this, kFile);
    parttable::Enforce(*this, qmp::TableRules(*this, qmp::kQmpNames, true), kFile);
    StartOffsetSet();
    plat::dbgprintf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", static_cast<int>(m_dev_blocks),
                    static_cast<unsigned>(m_dwStartOffset));
    qmp::ApplyGapRule(m_flashapi_p, *this, m_dev_blocks, {true, true}, m_part_gap);
    partmap::AllocateMaps(m_flashapi_p, m_blk_map_p, m_dev_blocks, kFile);
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_linear_bad_p[d])
            m_linear_bad_p[d] = static_cast<BadBlkTable*>(
                SchemeHostAlloc(m_flashapi_p, (m_blk_bad_max + 1) * sizeof(BadBlkTable), kFile, __LINE__));
    }
}

void BBMgr_BH200_Broadcom::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    partmap::MapLookup(m_blk_map_p, m_dev_blocks, logical, phys);
}

// Converts each DUT's bad-block list from device to linear numbers, because partitions are defined
// in linear blocks, and then builds the maps from the converted lists.
bool BBMgr_BH200_Broadcom::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    StartOffsetSet();
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        // Reset first, so a socket skipped below does not keep the count of an earlier run.
        m_linear_count[d] = 0;
        const BadBlkTable* list = m_pBadBlkTable[d];
        BadBlkTable* linear = m_linear_bad_p[d];
        if (!list || !linear) continue;
        // Limited to the m_blk_bad_max + 1 entries allocated in Initialize.
        const uint32_t listed = std::min(m_numBadListed[d], m_blk_bad_max + 1);
        for (uint32_t i = 0; i < listed; ++i)
            linear[i] = BadBlkTable{DeviceToLinear(list[i].bad_blk, BlockBytes(), m_dwStartOffset), 0};
        // The XOR can change the order of blocks, so the list is sorted by linear number. Entries
        // with no linear number are kNone and end up last.
        std::sort(linear, linear + listed,
                  [](const BadBlkTable& a, const BadBlkTable& b) { return a.bad_blk < b.bad_blk; });
        m_linear_count[d] = listed;
    }
    MapBlocks();
    return false;
}

void BBMgr_BH200_Broadcom::MapBlocks() {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint32_t* map = m_blk_map_p[d];
        if (!map) continue;  // not initialised
        const BadBlkTable* linear = m_linear_bad_p[d];
        qmp::MapSocket(*this, *this, d, linear, linear ? m_linear_count[d] : 0, map, m_part_bad_cnt[d],
                       qmp::ShortMsg::Dut, kFile);
        // The walk chose linear blocks: each back to its device block.
        for (uint32_t n = 0; n < kParts; ++n) {
            if (!IsPartitionUsed(n)) continue;
            for (uint32_t k = m_part_start[n]; k <= m_part_end[n]; ++k)
                map[k] = map[k] < m_dev_blocks ? LinearToDevice(map[k], BlockBytes(), m_dwStartOffset) : kNone;
        }
    }
}

BBMgr_BH200_Broadcom::~BBMgr_BH200_Broadcom() {
    plat::dbgprintf("BBMgr_BH200_Broadcom: dtor\n");
    partmap::FreeHost(m_flashapi_p, m_blk_map_p);
    partmap::FreeHost(m_flashapi_p, m_linear_bad_p);
}

namespace {
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
// Registers the scheme during static initialisation, so no explicit call is needed. kScheme is
// constexpr and therefore ready whatever the initialisation order.
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
