// Harman Multiple Partition style (ID 190): the QMP partition model with a
// 64-entry special mark table and the "DUT%d" shortage line.
#include "schemes/partition/BBMgr_QualcommMPF.h"

namespace {

constexpr BBMgr_QualcommMPF::Descriptor kHarman{
    "..\\BBMgr_HarmanMPF",
    "BBMgr_HarmanMPF: dtor\n",
    &qmp::kQmpNames,
    {true, true},
    qmp::ShortMsg::Dut,
    BBMgr_QualcommMPF::MarkTable::Fixed64,
    nullptr,
    false,
    0,
};

}  // namespace

class BBMgr_HarmanMPF : public BBMgr_QualcommMPF {
public:
    BBMgr_HarmanMPF(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                    uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                    uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                    uint32_t mark_offset)
        : BBMgr_QualcommMPF(kHarman, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words,
                            spare_words, api, width, die_start, image_die_start, die_end, image_die_end, whole_max,
                            mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_HarmanMPF>(p, 0); }
};

namespace {
// The file name is taken from the descriptor, so the registry entry and the model name the same
// file.
constexpr BBSchemeInfo kScheme{190, "Harman Multiple Partition style", kHarman.file_name,
                               &BBMgr_HarmanMPF::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
// Registration happens as a side effect of initialising this constant, before any scheme can be
// looked up by its ID from main.
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
