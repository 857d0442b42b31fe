// 1000 Logical Block Skip (ID 21): zone 0 holds logical blocks 0..1000 on
// physical blocks 0..1023, zone z >= 1 logical 1000z + 1 .. 1000z + 1000
// (BBMgr_ZoneSkip). More than 22 listed bad blocks in a zone fail the socket,
// although zone 0 has 23 spare blocks and the others 24 (kept: the target's
// limit). "Bad Block Marker Offset" 1 selects the mark offset 53 (2048-word
// pages only), read at construction so the engine takes it.
#include "BBMgr_ZoneSkip.h"
#include "LM_Phapi.h"
#include "platform.h"

namespace {
constexpr BBMgr_ZoneSkip::Descriptor kZones{"..\\BBMgr_1000_Logical_Block_Skip", true, 22};
}  // namespace

class BBMgr_1000_Logical_Block_Skip : public BBMgr_ZoneSkip {
public:
    BBMgr_1000_Logical_Block_Skip(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                                  uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                                  uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                                  uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_ZoneSkip(kZones, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                         width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet("Bad Block Marker Offset", &v) && v == 1) {
            if (m_page_size != 2048) ExcErrorMsg(553, __LINE__, kZones.file_name, "Invalid setting for \"BB Marker Offset\"");
            m_BBMarkOffset = 53;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_1000_Logical_Block_Skip>(p, 0); }
    ~BBMgr_1000_Logical_Block_Skip() override { plat::dbgprintf("BBMgr_1000_Logical_Block_Skip: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{21, "1000 Logical Block Skip", kZones.file_name,
                               &BBMgr_1000_Logical_Block_Skip::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
