// MTK_MTD_MP (ID 213): up to 32 partitions whose device start and data size
// are byte settings ("Partition %d Physical Start", "Partition %d Data Size",
// %d from 0; a partition without a start is unused). The image holds the
// partitions' data back to back; image block b of partition n goes to its
// device start + (b - its first image block), then skip-mapped over each
// socket's bad blocks counted from device block 0, so bad blocks of earlier
// partitions shift later ones too. Image blocks of no partition leave the
// program list. No table on flash, no memory of its own.
//
// Mend: the partitions' device blocks go through the family's table check
// (PartitionTableCheck.h) at Initialize: data past the device, or sharing a
// block with another partition, or out of order, is refused with 553.
#include <algorithm>
#include <cstdio>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"
#include "schemes/partition/PartitionTableCheck.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MTK_MTD_MP";
constexpr int kProgramList = 1;  // BLOCK_LIST_PROGRAM
constexpr uint32_t kParts = 32;
constexpr uint32_t kUnused = 0xFFFFFFFFu;
}  // namespace

class BBMgr_MTK_MTD_MP : public BadBlockMgr {
public:
    BBMgr_MTK_MTD_MP(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                     uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                     uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                     uint32_t mark_offset)
        : BadBlockMgr(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                      die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
        plat::dbgprintf("BBMgr_MTK_MTD_MP: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_MTK_MTD_MP>(p, 0); }
    ~BBMgr_MTK_MTD_MP() override { plat::dbgprintf("BBMgr_MTK_MTD_MP: dtor\n"); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        plat::dbgprintf("BBMgr_MTK_MTD_MP::Initialize()\n");
        const uint32_t block_bytes = m_mainarea_sz_bytes * m_pages_per_block;  // data bytes only
        for (uint32_t n = 0; n < kParts; ++n) {
            char name[48];
            uint32_t v = 0;
            std::snprintf(name, sizeof name, "Partition %u Physical Start", n);
            m_part_phys_start[n] = m_flashapi_p->SFValueGet(name, &v) ? v / block_bytes : kUnused;
            std::snprintf(name, sizeof name, "Partition %u Data Size", n);
            m_part_data_blocks[n] = m_flashapi_p->SFValueGet(name, &v) ? v / block_bytes : 0;
            m_part_data_start[n] = n == 0 ? 0 : m_part_data_start[n - 1] + m_part_data_blocks[n - 1];
            if (m_part_phys_start[n] != kUnused)
                SchemePostf(m_flashapi_p, "Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n",
                            static_cast<int>(n), static_cast<int>(m_part_phys_start[n]),
                            static_cast<int>(m_part_data_start[n]), static_cast<int>(m_part_data_blocks[n]));
        }
        CheckPartitions();
        const uint32_t blocks = NumBlocksProgGet();
        for (uint32_t b = 0; b < blocks; ++b)
            if (m_flashapi_p->BlockUsageFlagGet(kProgramList, b) && PartitionOf(b) == kParts)
                m_flashapi_p->BlockUsageFlagSet(kProgramList, b, 0);
        m_flashapi_p->BlockUsageCommit();
        m_flashapi_p->Post2EvtLog("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
        m_flashapi_p->Post2EvtLog("Please note FW >= 5.35.00 required!!!!\n");
    }

    void BlockNumTranslate(uint32_t b, uint32_t* phys) override {
        const uint32_t n = PartitionOf(b);
        if (n == kParts) {
            plat::dbgprintf("blk = #%d, doesn't belongs to any partition!\n", static_cast<int>(b));
            ExcErrorMsg(40, __LINE__, kFile, nullptr);
            return;
        }
        BlockNumTranslate_Skip(b - m_part_data_start[n] + m_part_phys_start[n], phys, 0);
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (phys[d] < m_dev_blocks) continue;
            plat::dbgprintf("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n",
                            static_cast<int>(b), d, static_cast<int>(phys[d]), static_cast<int>(m_dev_blocks));
            ExcErrorMsg(40, __LINE__, kFile, nullptr);
            return;
        }
    }

    uint32_t NumBlocksProgGet() override { return std::min(m_image_blocks, m_dev_blocks); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    uint32_t m_part_phys_start[kParts] = {};  // device block; kUnused = partition unused
    uint32_t m_part_data_blocks[kParts] = {};
    uint32_t m_part_data_start[kParts] = {};  // first image block

private:
    // The partitions' device blocks (start and data size) through the
    // family's table check: on the device, ascending, never sharing a block.
    void CheckPartitions() const {
        parttable::Entry entries[kParts];
        for (uint32_t n = 0; n < kParts; ++n) {
            const uint64_t last = uint64_t{m_part_phys_start[n]} + m_part_data_blocks[n] - 1;
            entries[n] = {m_part_phys_start[n] != kUnused && m_part_data_blocks[n] > 0, m_part_phys_start[n],
                          static_cast<uint32_t>(std::min<uint64_t>(last, 0xFFFFFFFFu)), m_part_data_blocks[n]};
        }
        parttable::Rules rules;
        rules.dev_blocks = m_dev_blocks;
        rules.end_left_to_map_build = false;
        parttable::Enforce(entries, kParts, rules, kFile);
    }

    // First used partition whose image range holds b, or kParts.
    uint32_t PartitionOf(uint32_t b) const {
        for (uint32_t n = 0; n < kParts; ++n)
            if (m_part_phys_start[n] != kUnused && b >= m_part_data_start[n] &&
                b - m_part_data_start[n] < m_part_data_blocks[n])
                return n;
        return kParts;
    }
};

namespace {
constexpr BBSchemeInfo kScheme{213, "MTK_MTD_MP", kFile, &BBMgr_MTK_MTD_MP::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
