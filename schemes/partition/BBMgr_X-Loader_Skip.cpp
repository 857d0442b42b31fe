// X-Loader Skip (ID 114): the generic multiple-partition scheme under its own
// ID and name; nothing on flash differs.
#include "schemes/partition/BBMgr_GenericMPF.h"

namespace {
// The destructor text names the generic class, as this scheme declares no destructor of its own.
constexpr BBMgr_QualcommMPF::Descriptor kXLoader =
    genericmpf::Describe("..\\BBMgr_X-Loader_Skip", "BBMgr_GenericMPF: dtor\n");
}  // namespace

class BBMgr_XLoader_Skip : public BBMgr_GenericMPF {
public:
    // Adds no state or behaviour; it only hands kXLoader to the base ahead of the unchanged
    // geometry arguments.
    BBMgr_XLoader_Skip(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                       uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                       uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                       uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_GenericMPF(kXLoader, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words,
                           spare_words, api, width, die_start, image_die_start, die_end, image_die_end, whole_max,
                           mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_XLoader_Skip>(p, 0); }
};

namespace {
// Takes the file name from kXLoader so that both carry the same text. Both are constexpr and hence
// set before the registration below runs.
constexpr BBSchemeInfo kScheme{114, "X-Loader Skip", kXLoader.file_name, &BBMgr_XLoader_Skip::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
// Registration is a side effect of this initializer; without it AddBBScheme would not be called
// for ID 114.
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
