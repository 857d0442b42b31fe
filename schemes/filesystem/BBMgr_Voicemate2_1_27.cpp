// Voicemate2 with a configurable language-region count (ID 65; same display
// name as ID 51): R = "Voicemate2 - language cnt" (4 or 5) regions reaching
// the device end from N - 398R; skip areas 0, 1-64, 129-384, 385-448 and 449
// to N - 398R - 1; the dynamic area 65-128 with a single block, seven pairs
// and two runs of four (88-128 on block 128). Blocks 80 and 84 are address
// tables (ECC words in 81 and 85) redirected into block 2 of the first and
// second run of four. The management block, its ECC and the mends:
// Voicemate2Model.h.
#include "schemes/filesystem/Voicemate2Model.h"

using vm2::Entry;

const vm2::Descriptor vm2::kVoicemate2_1{
    65,
    "..\\BBMgr_Voicemate2_1_27",
    "BBMgr_Voicemate2_1",
    true,  // R from the setting
    0,
    0,    // the regions reach the device end
    449,  // the regions start at N - 398R, at 449 at the lowest
    20,   // region r's table blocks in slots 20 + 30r..
    65,
    128,
    10,
    {1, 2, 2, 2, 2, 2, 2, 2, 4, 4},
    {1, 2, 2, 2, 2, 2, 2, 2, 2, 3},  // entry 2 the single block, 3-16 the pairs, 17-21 the runs of four
    5,
    {{0, 0, false}, {1, 64, true}, {129, 384, true}, {385, 448, true}, {449, vm2::kBelowLang, true}},
    7,
    {{0, Entry::FirstGood, 1},
     {1, Entry::Block, 65},
     {22, Entry::Block, 129},
     {23, Entry::FirstGood, 129},
     {24, Entry::Block, 385},
     {25, Entry::FirstGood, 385},
     {26, Entry::Block, 449}},
    2,
    {{80, 81, 8, 0}, {84, 85, 9, 10}},  // into Q1 + 2 and Q2 + 2; slots 0-9 and 10-19
};

class BBMgr_Voicemate2_1 : public Voicemate2Model {
public:
    BBMgr_Voicemate2_1(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                       uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                       uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                       uint32_t mark_offset)
        : Voicemate2Model(vm2::kVoicemate2_1, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words,
                          spare_words, api, width, die_start, image_die_start, die_end, image_die_end, whole_max,
                          mark_offset) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Voicemate2_1>(p, 0); }
};

namespace {
constexpr BBSchemeInfo kScheme{65, "Voicemate2", "..\\BBMgr_Voicemate2_1_27", &BBMgr_Voicemate2_1::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
