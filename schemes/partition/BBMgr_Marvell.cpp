// Marvell File System (ID 105): the QMP partition model with a built-in
// special mark table (spare words 0 and 5; no mark settings), the "DUT%d"
// shortage line, and a program-list rule without the blocks above partition
// 16's data and without BlockUsageCommit.
#include "schemes/partition/BBMgr_QualcommMPF.h"

namespace {

// Nine entries are allocated; the two behind the end code are not written.
constexpr uint16_t kMarksX8[] = {SPBM_LOW_BYTE_ANY, SPBM_SKIP, SPBM_SKIP, SPBM_SKIP,
                                 SPBM_SKIP,         SPBM_LOW_BYTE_ANY, SPBM_END};
constexpr uint16_t kMarksX16[] = {SPBM_WORD_ANY, SPBM_SKIP, SPBM_SKIP, SPBM_SKIP, SPBM_SKIP, SPBM_WORD_ANY, SPBM_END};
constexpr BBMgr_QualcommMPF::FixedMarks kMarks{9, kMarksX8, 7, kMarksX16, 7};

constexpr BBMgr_QualcommMPF::Descriptor kMarvell{
    "..\\BBMgr_Marvell",
    "BBMgr_Marvell: dtor\n",
    &qmp::kQmpNames,
    {false, false},
    qmp::ShortMsg::Dut,
    BBMgr_QualcommMPF::MarkTable::FixedList,
    &kMarks,
    false,
    0,
};

}  // namespace

class BBMgr_Marvell : public BBMgr_QualcommMPF {
public:
    BBMgr_Marvell(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                  uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                  uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                  uint32_t mark_offset)
        : BBMgr_QualcommMPF(kMarvell, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words,
                            spare_words, api, width, die_start, image_die_start, die_end, image_die_end, whole_max,
                            mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Marvell>(p, 0); }
};

namespace {
constexpr BBSchemeInfo kScheme{105, "Marvell File System", kMarvell.file_name, &BBMgr_Marvell::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
