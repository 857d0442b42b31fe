// 1000 Logical Block Skip 2.0 (ID 54): zone z holds logical blocks
// 1000z .. 1000z + 999 (BBMgr_ZoneSkip).
//
// Mend: without a zone check, more than a zone's 24 spare blocks of bad
// blocks would push the zone's last logical blocks onto the next zone's
// blocks; a socket with more than 24 listed bad blocks in a zone is failed
// with ID 21's message instead.
#include "BBMgr_ZoneSkip.h"
#include "platform.h"

namespace {
constexpr BBMgr_ZoneSkip::Descriptor kZones{"..\\BBMgr_1000_Logical_Block_Skip_2", false, skipmaps::kZoneSpare};
}  // namespace

class BBMgr_2_1000_LogBlock_Skip : public BBMgr_ZoneSkip {
public:
    BBMgr_2_1000_LogBlock_Skip(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                               uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                               uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                               uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_ZoneSkip(kZones, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                         width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_2_1000_LogBlock_Skip>(p, 0); }
    ~BBMgr_2_1000_LogBlock_Skip() override { plat::dbgprintf("BBMgr_2_1000_LogBlock_Skip: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{54, "1000 Logical Block Skip 2.0", kZones.file_name,
                               &BBMgr_2_1000_LogBlock_Skip::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
