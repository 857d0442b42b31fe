// Mixed style Multiple Partition (ID 203): two fixed partitions. Device
// blocks 0 to 7 hold image blocks 0 to 3 (four spares); the file-system
// partition from device block 8 to the device end holds the image blocks from
// 4 on, "Phoenix FileSystem Partition Length" blocks of them (default: device
// blocks - maximum bad blocks - 8). Both are skip-mapped per socket from
// their first block (SkipPartitionScheme); no table on flash. Blocks behind
// the file-system data leave the program list, the rest is flagged on.
//
// Mend: the file-system partition's bad-block allowance is the smaller of the
// maximum bad blocks and its spare blocks (not only below 20 spares), so an
// accepted socket never has data placed beyond the device; a Length longer
// than the partition is refused (553), and the two partitions go through
// the family's table check (PartitionTableCheck.h).
#include <algorithm>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "SkipPartitionScheme.h"
#include "platform.h"
#include "schemes/partition/PartitionTableCheck.h"

namespace {
constexpr SkipPartitionScheme::Texts kTexts{"..\\BBMgr_PhoenixSkipType",
                                            "Not enough blocks in partition %d on skt %d \n",
                                            "assert failed: endPart < m_dev_blocks", "assert failed: logBlock >= 0"};
constexpr int kProgramList = 1;  // BLOCK_LIST_PROGRAM
constexpr uint32_t kBootImageBlocks = 4;
}  // namespace

class BBMgr_PhoenixSkipType : public SkipPartitionScheme {
public:
    BBMgr_PhoenixSkipType(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                          uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                          uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                          uint32_t whole_max, uint32_t mark_offset)
        : SkipPartitionScheme(kTexts, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words,
                              api, width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
        plat::dbgprintf("BBMgr_PhoenixSkipType: construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_PhoenixSkipType>(p, 0); }
    ~BBMgr_PhoenixSkipType() override { plat::dbgprintf("BBMgr_PhoenixSkipType: dtor\n"); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        m_phx_start[0] = 0, m_phx_end[0] = 7, m_phx_length[0] = kBootImageBlocks, m_phx_max_bb[0] = 4;
        m_phx_start[1] = 8, m_phx_end[1] = m_dev_blocks - 1;
        m_phx_length[1] = m_dev_blocks - m_blk_bad_max - 8;
        m_flashapi_p->SFValueGet("Phoenix FileSystem Partition Length", &m_phx_length[1]);
        const uint32_t size = m_phx_end[1] - m_phx_start[1] + 1;
        if (m_phx_length[1] > size)
            BBErrorRaise(553, __LINE__, kTexts.file_name,
                         "Phoenix FileSystem Partition Length %u exceeds the %u blocks of the partition",
                         m_phx_length[1], size);
        const uint32_t spare = size - m_phx_length[1];
        m_phx_max_bb[1] = std::min(m_blk_bad_max, spare);
        static constexpr const char* kNames[2] = {"Boot partition", "Phoenix FileSystem Partition"};
        parttable::Entry entries[2];
        for (uint32_t i = 0; i < 2; ++i) entries[i] = {true, m_phx_start[i], m_phx_end[i], m_phx_length[i]};
        parttable::Rules rules;
        rules.dev_blocks = m_dev_blocks;
        rules.names = kNames;
        parttable::Enforce(entries, 2, rules, kTexts.file_name);

        const uint32_t used = m_phx_length[1] + kBootImageBlocks;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashapi_p->BlockUsageFlagSet(kProgramList, b, b < used ? 1 : 0);
        m_flashapi_p->BlockUsageCommit();
        MapsAlloc();
        if (m_dev_word_size == 2)
            m_flashapi_p->Post2EvtLog(
                "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
                "under 16bit mode.\n");
    }

    uint32_t NumBlocksProgGet() override { return std::min(m_image_blocks, m_dev_blocks); }

    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        bool none_left = false;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            for (uint32_t k = 0; k < m_dev_blocks; ++k) m_blk_map_p[d][k] = partwalk::kNoBlock;
            uint32_t* blocks = nullptr;
            const uint32_t n = SortedBadBlocks(d, &blocks);
            for (uint32_t i = 0; i < 2; ++i) {
                // The file-system partition's logical blocks follow the four
                // boot image blocks; its walk overwrites entries 4 to 7.
                const uint32_t first_logical = i == 0 ? 0 : kBootImageBlocks;
                const partwalk::Walk w{m_phx_start[i], first_logical, m_phx_end[i]};
                none_left |= MapPartition(d, i, blocks, n, m_phx_start[i], m_phx_end[i], m_phx_max_bb[i],
                                          m_phx_length[i], w, &m_phx_bad_cnt[d][i]);
            }
        }
        return none_left;
    }

    uint32_t m_phx_start[2] = {};
    uint32_t m_phx_end[2] = {};
    uint32_t m_phx_length[2] = {};
    uint32_t m_phx_max_bb[2] = {};
    uint32_t m_phx_bad_cnt[MAX_SOCKET_NUM][2] = {};
};

namespace {
constexpr BBSchemeInfo kScheme{203, "Mixed style Multiple Partition", kTexts.file_name,
                               &BBMgr_PhoenixSkipType::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
