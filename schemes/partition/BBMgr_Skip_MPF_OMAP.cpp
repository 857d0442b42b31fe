// Qualcomm Multiple Partition style (ID 217, the same display name as ID 26):
// the QMP partition model whose special mark table takes its length from the
// page's data area alone (512 bytes: 16 entries, 2048: 64, 4096: 224; other
// sizes as ID 26), whatever the spare size and bus width.
#include "schemes/partition/BBMgr_QualcommMPF.h"

namespace {

constexpr BBMgr_QualcommMPF::Descriptor kOmap{
    "..\\BBMgr_Skip_MPF_OMAP",
    "BBMgr_Skip_MPF_OMAP: dtor\n",
    &qmp::kQmpNames,
    {true, true},
    qmp::ShortMsg::Skt,
    BBMgr_QualcommMPF::MarkTable::ByPageArea,
    nullptr,
    false,
    0,
};

}  // namespace

class BBMgr_Skip_MPF_OMAP : public BBMgr_QualcommMPF {
public:
    BBMgr_Skip_MPF_OMAP(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                        uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                        uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                        uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_QualcommMPF(kOmap, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words,
                            api, width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Skip_MPF_OMAP>(p, 0); }
};

namespace {
constexpr BBSchemeInfo kScheme{217, "Qualcomm Multiple Partition style", kOmap.file_name,
                               &BBMgr_Skip_MPF_OMAP::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
