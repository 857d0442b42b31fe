// Multiple Parition Skip for MLC (ID 153): the QMP partition model with a
// 64-entry special mark table and the "DUT%d" shortage line; while the host
// runs a program operation, an image page whose data and spare bytes are all
// 0xFF is served without data (all four pointers null), so the page stays
// erased. Verify and read get every image page.
//
// The erased-page test reads the page's bytes directly, so the scheme keeps
// no 0xFF page copy of its own and has no heap allocation to fail.
#include "SkipVariantRules.h"
#include "platform.h"
#include "schemes/partition/BBMgr_QualcommMPF.h"

namespace {

constexpr BBMgr_QualcommMPF::Descriptor kMlc{
    "..\\BBMgr_SkipMPF_MLC",
    "BBMgr_SkipMPF_MLC: dtor\n",
    &qmp::kQmpNames,
    {true, true},
    qmp::ShortMsg::Dut,
    BBMgr_QualcommMPF::MarkTable::Fixed64,
    nullptr,
    false,
    0,
};

}  // namespace

class BBMgr_SkipMPF_MLC : public BBMgr_QualcommMPF {
public:
    BBMgr_SkipMPF_MLC(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                      uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                      uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                      uint32_t mark_offset)
        : BBMgr_QualcommMPF(kMlc, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words,
                            api, width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_SkipMPF_MLC>(p, 0); }

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        mode = DATA_MODE_COMMON;
        AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::DEV_OP_NONE;
        m_flashapi_p->CurrentOperationGet(&op);
        if (op != AlgorithmTypes::PROGRAM || !skiprules::Erased(data[0], m_page_sz_bytes)) return;
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
        plat::dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(blk), static_cast<int>(page));
    }
};

namespace {
constexpr BBSchemeInfo kScheme{153, "Multiple Parition Skip for MLC", kMlc.file_name, &BBMgr_SkipMPF_MLC::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
