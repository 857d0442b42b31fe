// Generic MPF NFC BBT ECC (ID 220): QMP partitions with bad-block skipping;
// unless "BBT Enabled" is set, the last used partition is the table area and
// page 0 of the last block ("Bbt0") and of the block below ("1tbB") carry
// each socket's two-bit table, built from 0xFF with RsGf512 on sectors 0 and
// 1 (see GmpfNfcBbtModel.h for the layout, the read-back and the mends).
#include "GmpfNfcBbtModel.h"
#include "platform.h"

namespace {
constexpr GmpfNfcBbtModel::Descriptor kImx35{"..\\BBMgr_GMPF_NFC_IMX35_BBT", GmpfNfcBbtModel::Variant::Imx35};
}  // namespace

class BBMgr_GMPF_NFC_IMX35_BBT : public GmpfNfcBbtModel {
public:
    BBMgr_GMPF_NFC_IMX35_BBT(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                             uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                             uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                             uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset)
        : GmpfNfcBbtModel(kImx35, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words,
                          api, width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_GMPF_NFC_IMX35_BBT>(p, 0); }
    ~BBMgr_GMPF_NFC_IMX35_BBT() override { plat::dbgprintf("BBMgr_GMPF_NFC_IMX35_BBT: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{220, "Generic MPF NFC BBT ECC", kImx35.file_name, &BBMgr_GMPF_NFC_IMX35_BBT::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
