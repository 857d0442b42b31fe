// Qualcomm MSM6280 EFS style (ID 56): the MSM6100 EFS layout; a socket fails
// only when all its listed bad blocks, wherever they lie, need more than the
// padding (a bad EFS start block just moves the EFS region up).
#include "BBMgr_QualcommEFS.h"
#include "platform.h"

namespace {
constexpr QualcommEFSModel::Descriptor k6280Descriptor{"..\\BBMgr_Qualcomm6280EFS", efsmap::Check::Reserve,
                                               efsmap::Gap::None};
}  // namespace

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS {
public:
    BBMgr_Qualcomm6280EFS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                          uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                          uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                          uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_QualcommEFS(k6280Descriptor, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words,
                            spare_words, api, width, die_start, image_die_start, die_end, image_die_end, whole_max,
                            mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Qualcomm6280EFS>(p, 0); }
    ~BBMgr_Qualcomm6280EFS() override { plat::dbgprintf("BBMgr_Qualcomm6280EFS: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{56, "Qualcomm MSM6280 EFS style", k6280Descriptor.file_name,
                               &BBMgr_Qualcomm6280EFS::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
