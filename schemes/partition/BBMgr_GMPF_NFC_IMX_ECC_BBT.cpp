// Generic MPF NFC_IMX_ECC & BBT (ID 173): QMP partitions with bad-block
// skipping; the last used partition is the table area, and page 0 of the
// last block is the image's own table page ("Bbt0" 01 FF at its start)
// patched per socket: the two-bit table from byte 0, "Bbt0" at a quarter of
// the page and the NFC Hamming code of sector 0 (see GmpfNfcBbtModel.h).
#include "GmpfNfcBbtModel.h"
#include "platform.h"

namespace {
constexpr GmpfNfcBbtModel::Descriptor kImxEcc{"..\\BBMgr_GMPF_NFC_IMX_ECC_BBT", GmpfNfcBbtModel::Variant::ImxEcc};
}  // namespace

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public GmpfNfcBbtModel {
public:
    BBMgr_GMPF_NFC_IMX_ECC_BBT(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                               uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                               uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                               uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset)
        : GmpfNfcBbtModel(kImxEcc, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words,
                          api, width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_GMPF_NFC_IMX_ECC_BBT>(p, 0); }
    ~BBMgr_GMPF_NFC_IMX_ECC_BBT() override { plat::dbgprintf("BBMgr_GMPF_NFC_IMX_ECC_BBT: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{173, "Generic MPF NFC_IMX_ECC & BBT", kImxEcc.file_name,
                               &BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
