// QMP with BRCM ECC (ID 231): the QMP partition model of ID 26 unchanged
// (settings, maps, messages and mark table, its errors carrying ID 26's file
// name) with three debug lines of its own; it computes no ECC and changes no
// page data.
#include "platform.h"
#include "schemes/partition/BBMgr_QualcommMPF.h"

class BBMgr_QMP_BRCM_ECC : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_BRCM_ECC(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                       uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                       uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                       uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_QualcommMPF(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                            width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
        plat::dbgprintf("BBMgr_QMP_BRCM_ECC construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_QMP_BRCM_ECC>(p, 0); }

    void Initialize() override {
        plat::dbgprintf("BBMgr_QMP_BRCM_ECC Initialize()\n");
        BBMgr_QualcommMPF::Initialize();
    }
    ~BBMgr_QMP_BRCM_ECC() override { plat::dbgprintf("BBMgr_QMP_BRCM_ECC Destruct()\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{231, "QMP with BRCM ECC", "..\\BBMgr_QMPBRCMECC", &BBMgr_QMP_BRCM_ECC::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
