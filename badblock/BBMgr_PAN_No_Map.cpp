// PAN No Map style (ID 127): the image in place inside the boot area, bad
// blocks of the data part replaced from the reserve (BBMgr_PanNoMapBase).
// A socket with more listed bad blocks than the reserve holds is failed
// ("Too many bad blocks in SKT%d (%d bad blks)").
#include "BBMgr_PanNoMapBase.h"
#include "platform.h"

namespace {
constexpr BBMgr_PanNoMapBase::Descriptor kPan{"..\\BBMgr_PAN_No_Map", false};
}  // namespace

class BBMgrPAN_No_Map : public BBMgr_PanNoMapBase {
public:
    BBMgrPAN_No_Map(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                    uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                    uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                    uint32_t mark_offset)
        : BBMgr_PanNoMapBase(kPan, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words,
                             api, width, die_start, image_die_start, die_end, image_die_end, whole_max,
                             mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgrPAN_No_Map>(p, 0); }
    ~BBMgrPAN_No_Map() override { plat::dbgprintf("BBMgrPAN_No_Map: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{127, "PAN No Map style", kPan.file_name, &BBMgrPAN_No_Map::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
