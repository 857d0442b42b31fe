// Generic multiple-partition schemes (IDs 114, 116, 129 and the heirs 160 and
// 184): the QMP partition layout with a simpler program-list rule.
//
// Layout and maps are the QMP model's (BBMgr_QualcommMPF.h): up to 16
// partitions from the "QMP Partition N ..." settings, each partition's data
// on the good blocks of its own region on every DUT. What differs:
//  - the program list (host list 1) is cleared for the whole device and then
//    set for exactly the data blocks Start .. Start + Length - 1 of each used
//    partition, with no commit; Start and the data end are checked against
//    the device, then the family's table check runs (a used partition may
//    follow an unused one here: there is no gap rule);
//  - the spare-block shortage line names "DUT%d" (host socket number);
//  - a seven-entry special mark list in host memory, used only on pages of
//    at most 512 data words; there is no gap count.
//
// Mend: Start + Length is checked in 64 bits, so a Length that wraps the
// 32-bit sum is refused instead of setting some four billion blocks.
// Mend: a host allocation that answers null for a map raises 553 (as the
// QMP model); a null answer for the mark list leaves no list, and no
// special mark is then claimed.
#pragma once

#include <cstdint>

#include "schemes/partition/BBMgr_QualcommMPF.h"

namespace genericmpf {

constexpr uint32_t kNfcMarkEntries = 64;

// The 64-entry list of the NFC targets: x8 entries 0 and 53 low byte, end at
// 54; x16 entries 0 and 5 word, end at 6. Answers false (the list then holds
// skips and a last end code) for another bus width.
bool NfcMarkListFill(uint16_t* list, uint32_t word_bytes);

// The descriptor of a member: its file name, destructor line and the
// blocks at the device's top its tables take (no data may lie there).
constexpr BBMgr_QualcommMPF::Descriptor Describe(const char* file_name, const char* dtor_line,
                                                 uint32_t table_top_blocks = 0) {
    return BBMgr_QualcommMPF::Descriptor{file_name,
                                         dtor_line,
                                         &qmp::kQmpNames,
                                         {false, false},
                                         qmp::ShortMsg::Dut,
                                         BBMgr_QualcommMPF::MarkTable::FixedList,
                                         nullptr,
                                         false,
                                         table_top_blocks};
}

}  // namespace genericmpf

class BBMgr_GenericMPF : public BBMgr_QualcommMPF {
public:
    BBMgr_GenericMPF(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                     uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                     uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                     uint32_t mark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Base Initialize, the partition settings, the program list, the maps
    // (kept across calls) and the mark list (built once).
    void Initialize() override;
    // Only on pages of at most 512 data words.
    int HasSpecialBBmark() override;

protected:
    BBMgr_GenericMPF(const Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                     uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                     uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                     uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset);

private:
    void SetProgramList();
    void BuildMarkList();
};
