// NFC MPF (ID 129): the generic multiple-partition scheme for NFC targets,
// whose controller keeps the factory mark at spare words 0 and 53 (x8; 0
// and 5 on x16): its own 64-entry special mark list, always used, and bad
// blocks filled with zeros at the first program. The generic list is still
// built and not used.
#include "schemes/partition/BBMgr_GenericMPF.h"

namespace {
constexpr BBMgr_QualcommMPF::Descriptor kNfcMpf =
    genericmpf::Describe("..\\BBMgr_NFC_ECC_Multiple_Partition", "BBMgr_GenericMPF: dtor\n");
}  // namespace

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
public:
    BBMgr_NFC_ECC_Multiple_Parition(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                                    uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words,
                                    FlashProgAPI* api, uint8_t width, uint32_t die_start, uint32_t image_die_start,
                                    uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                                    uint32_t mark_offset)
        : BBMgr_GenericMPF(kNfcMpf, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words,
                           api, width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
        // Another bus width is refused by Initialize.
        (void)genericmpf::NfcMarkListFill(m_nfc_marks, m_dev_word_size);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return BBSchemeBuild<BBMgr_NFC_ECC_Multiple_Parition>(p, 0);
    }

    int FillBadBlocksWithZeros() override { return 1; }
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_nfc_marks; }

private:
    uint16_t m_nfc_marks[genericmpf::kNfcMarkEntries] = {};
};

namespace {
constexpr BBSchemeInfo kScheme{129, "NFC MPF", kNfcMpf.file_name, &BBMgr_NFC_ECC_Multiple_Parition::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
