// Qualcomm MSM EFS Skip (ID 43): the EFS layout, but the gap image blocks
// continue after the boot region while they stay below the EFS device start
// (still out of the program list); the ones beyond get no device block and
// leave the erase list. A socket fails when its bad blocks at or below the
// EFS start, a bad start block included, need more than the padding.
#include "QualcommEFSModel.h"
#include "platform.h"

namespace {
constexpr QualcommEFSModel::Descriptor kSkipDescriptor{"..\\BBMgr_QualcommSkipEFS", efsmap::Check::Padding,
                                               efsmap::Gap::BelowEfsStart};
}  // namespace

class BBMgr_QualcommSkipEFS : public QualcommEFSModel {
public:
    BBMgr_QualcommSkipEFS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                          uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                          uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                          uint32_t whole_max, uint32_t mark_offset)
        : QualcommEFSModel(kSkipDescriptor, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words,
                           spare_words, api, width, die_start, image_die_start, die_end, image_die_end, whole_max,
                           mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_QualcommSkipEFS>(p, 0); }
    ~BBMgr_QualcommSkipEFS() override { plat::dbgprintf("BBMgr_QualcommSkipEFS: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{43, "Qualcomm MSM EFS Skip", kSkipDescriptor.file_name,
                               &BBMgr_QualcommSkipEFS::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
