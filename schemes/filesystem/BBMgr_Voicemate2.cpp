// Voicemate2 (ID 51): skip areas 0, 1-64, 193-448, 449-512 and 513 to
// N - 1525; the dynamic area 65-192 with seven pairs and a triple (82-192 on
// block 192); three language regions from N - 1524; the tail N - 330 to
// N - 1 skip-mapped without a limit. Block 79 is an address table (ECC words
// in block 80) redirected into the triple's third block. The management
// block, its ECC and the mends: Voicemate2Model.h.
#include "schemes/filesystem/Voicemate2Model.h"

using vm2::Entry;

const vm2::Descriptor vm2::kVoicemate2{
    51,
    "..\\BBMgr_Voicemate2",
    "BBMgr_Voicemate2",
    false,  // no setting: three language regions
    3,
    330,  // tail N - 330 .. N - 1
    513,  // the regions start at N - 1524, at 513 at the lowest
    0,    // region r's table blocks in slots 30r..
    65,
    192,
    8,
    {2, 2, 2, 2, 2, 2, 2, 3},
    {2, 2, 2, 2, 2, 2, 2, 3},  // entries 2-15 the pairs, 16-18 the triple
    5,
    {{0, 0, false}, {1, 64, true}, {193, 448, true}, {449, 512, true}, {513, vm2::kBelowLang, true}},
    9,
    {{0, Entry::FirstGood, 1},
     {1, Entry::Block, 65},
     {19, Entry::Block, 193},
     {20, Entry::FirstGood, 193},
     {21, Entry::Block, 449},
     {22, Entry::FirstGood, 449},
     {23, Entry::Block, 513},
     {24, Entry::FromEnd, 330},
     {25, Entry::FromEnd, 0}},
    1,
    {{79, 80, 7, 90}},  // into T + 2; slots 90-99
};

class BBMgr_Voicemate2 : public Voicemate2Model {
public:
    BBMgr_Voicemate2(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                     uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                     uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                     uint32_t mark_offset)
        : Voicemate2Model(vm2::kVoicemate2, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words,
                          spare_words, api, width, die_start, image_die_start, die_end, image_die_end, whole_max,
                          mark_offset) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Voicemate2>(p, 0); }
};

namespace {
constexpr BBSchemeInfo kScheme{51, "Voicemate2", "..\\BBMgr_Voicemate2", &BBMgr_Voicemate2::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
