// Harman Multiple Partition V2 style (ID 221): the Harman QMP scheme (64-entry
// special mark table, "DUT%d" shortage line) with a valid-page limit. For
// each used partition from 5 on ("QMP Partition %d validpagecnt" = V, pages
// of the partition's data numbered from 0), the pages of the partition's
// last data block numbered above V get no data under program and verify;
// reads get every page. The comparison is unsigned, so a V below the pages
// of the earlier data blocks withholds nothing.
//
// Mend: a partition with Length 0 has no last data block, so it withholds
// nothing (the rule would otherwise name the block before the partition).
#include <cstdio>

#include "schemes/partition/BBMgr_QualcommMPF.h"

namespace {

constexpr BBMgr_QualcommMPF::Descriptor kHarmanV2{
    "..\\BBMgr_HarmanMPF_V2",
    "BBMgr_HarmanMPF_V2: dtor\n",
    &qmp::kQmpNames,
    {true, true},
    qmp::ShortMsg::Dut,
    BBMgr_QualcommMPF::MarkTable::Fixed64,
    nullptr,
    false,
    0,
};

constexpr uint32_t kFirstLimited = 4;  // partition index of partition 5

}  // namespace

class BBMgr_HarmanMPF_V2 : public BBMgr_QualcommMPF {
public:
    BBMgr_HarmanMPF_V2(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                       uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                       uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                       uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_QualcommMPF(kHarmanV2, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words,
                            spare_words, api, width, die_start, image_die_start, die_end, image_die_end, whole_max,
                            mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_HarmanMPF_V2>(p, 0); }

    void Initialize() override {
        InitializeSettings();
        m_used_parts = LeadingUsedCount();
        for (uint32_t n = kFirstLimited; n < m_used_parts; ++n) {
            std::snprintf(m_name, sizeof m_name, "QMP Partition %d validpagecnt", static_cast<int>(n + 1));
            SFValueGetPrivate(m_name, &m_part_valid_pages[n], __LINE__, kHarmanV2.file_name);
        }
        InitializeLayout();
    }

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        mode = DATA_MODE_COMMON;
        for (uint32_t n = kFirstLimited; n < m_used_parts; ++n) {
            const uint32_t length = m_part_length[n];
            if (length == 0 || blk != m_part_start[n] + length - 1) continue;
            const uint32_t before = (length - 1) * m_pages_per_block;  // pages of the earlier data blocks
            if (page > m_part_valid_pages[n] - before && page < m_pages_per_block) {
                for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
                return;
            }
        }
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    }
    // PageDataGetRead keeps the default: the base page rule, every page.

    uint32_t m_part_valid_pages[kParts] = {};  // read for partitions 5 to m_used_parts only
    uint32_t m_used_parts = 0;                 // used partitions from partition 1 up to the first unused

private:
    char m_name[40] = {};
};

namespace {
constexpr BBSchemeInfo kScheme{221, "Harman Multiple Partition V2 style", kHarmanV2.file_name,
                               &BBMgr_HarmanMPF_V2::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
