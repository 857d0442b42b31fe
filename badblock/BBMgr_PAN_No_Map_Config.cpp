// PAN No Map Config style (ID 169): as ID 127 (BBMgr_PanNoMapBase), but the
// count check counts only bad blocks inside the boot area, against the job
// setting "# of Allowable Bad Blocks in Boot Area" (default: the reserve size);
// failing it posts "Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)".
#include "BBMgr_PanNoMapBase.h"
#include "platform.h"

namespace {
constexpr BBMgr_PanNoMapBase::Descriptor kPan{"..\\BBMgr_PAN_No_Map_Config", true};
}  // namespace

class BBMgrPAN_No_Map_Config : public BBMgr_PanNoMapBase {
public:
    BBMgrPAN_No_Map_Config(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                           uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                           uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                           uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_PanNoMapBase(kPan, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words,
                             api, width, die_start, image_die_start, die_end, image_die_end, whole_max,
                             mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgrPAN_No_Map_Config>(p, 0); }
    ~BBMgrPAN_No_Map_Config() override { plat::dbgprintf("BBMgrPAN_No_Map_Config: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{169, "PAN No Map Config style", kPan.file_name, &BBMgrPAN_No_Map_Config::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
