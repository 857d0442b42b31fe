// Infinion Multiple Partitions style (ID 136): the QMP partition model read
// from the "IMP Partition N Start" / "End" / "Length" settings, with a
// built-in 55-entry special mark table (no mark settings) that is offered to
// the engine only on pages of more than 512 data words, and the "DUT%d"
// shortage line.
#include <array>

#include "schemes/partition/BBMgr_QualcommMPF.h"

namespace {

// `code` at entries 0, `marked` and `marked` + 1, the end code after them.
constexpr std::array<uint16_t, 55> MarkList(uint16_t code, size_t marked) {
    std::array<uint16_t, 55> t{};
    t[0] = t[marked] = t[marked + 1] = code;
    t[marked + 2] = SPBM_END;
    return t;
}
constexpr std::array<uint16_t, 55> kMarksX8 = MarkList(SPBM_LOW_BYTE_ANY, 52);
constexpr std::array<uint16_t, 55> kMarksX16 = MarkList(SPBM_WORD_ANY, 26);  // entries 29 on are not written
constexpr BBMgr_QualcommMPF::FixedMarks kMarks{55, kMarksX8.data(), 55, kMarksX16.data(), 29};

constexpr BBMgr_QualcommMPF::Descriptor kInfinion{
    "..\\BBMgr_InfinionMPF",
    "BBMgr_InfinionMPF: dtor\n",
    &qmp::kImpNames,
    {true, true},
    qmp::ShortMsg::Dut,
    BBMgr_QualcommMPF::MarkTable::FixedList,
    &kMarks,
    true,
    0,
};

}  // namespace

class BBMgr_InfinionMPF : public BBMgr_QualcommMPF {
public:
    BBMgr_InfinionMPF(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                      uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                      uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                      uint32_t mark_offset)
        : BBMgr_QualcommMPF(kInfinion, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words,
                            spare_words, api, width, die_start, image_die_start, die_end, image_die_end, whole_max,
                            mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_InfinionMPF>(p, 0); }
};

namespace {
constexpr BBSchemeInfo kScheme{136, "Infinion Multiple Partitions style", kInfinion.file_name,
                               &BBMgr_InfinionMPF::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
