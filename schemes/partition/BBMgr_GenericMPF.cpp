// Generic Multiple Partition (ID 116) and the routines its family shares
// (see BBMgr_GenericMPF.h).
#include "schemes/partition/BBMgr_GenericMPF.h"

#include <algorithm>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "SkipVariantRules.h"

namespace {

// Marks the data blocks of the configured partitions in the host's program list and prepares one
// block map per socket and a short special mark list. Initialize drives this: the settings are
// read first, then SetProgramList, the map allocations and BuildMarkList work from them.
// HasSpecialBBmark later depends on whether the mark list could be built. NfcMarkListFill stands
// apart and uses no object state, so other schemes can fill their own list with it.
constexpr uint32_t kErrJob = 553;
constexpr uint32_t kMarkEntries = 9;  // 18 bytes; entries 0-6 are the list
constexpr uint32_t kMarkEnd = 6;
constexpr uint32_t kMarkAt[] = {0, 5};

constexpr BBMgr_QualcommMPF::Descriptor kGeneric =
    genericmpf::Describe("..\\BBMgr_GenericMPF", "BBMgr_GenericMPF: dtor\n");

constexpr BBSchemeInfo kScheme{116, "Generic Multiple Partition", "..\\BBMgr_GenericMPF",
                               &BBMgr_GenericMPF::Construct};

}  // namespace

// The caller's list must hold kNfcMarkEntries entries, since all of them are first set to skip.
// Only the marks and the end code are then written over, so entries behind the end code stay
// skips.
bool genericmpf::NfcMarkListFill(uint16_t* list, uint32_t word_bytes) {
    std::fill(list, list + kNfcMarkEntries, uint16_t{SPBM_SKIP});
    if (word_bytes == 1) {
        list[0] = list[53] = SPBM_LOW_BYTE_ANY;
        list[54] = SPBM_END;
    } else if (word_bytes == 2) {
        list[0] = list[5] = SPBM_WORD_ANY;
        list[6] = SPBM_END;
    } else {
        list[kNfcMarkEntries - 1] = SPBM_END;
        return false;
    }
    return true;
}

BBMgr_GenericMPF::BBMgr_GenericMPF(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                                   uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words,
                                   FlashProgAPI* api, uint8_t width, uint32_t die_start, uint32_t image_die_start,
                                   uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                                   uint32_t mark_offset)
    : BBMgr_GenericMPF(kGeneric, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words,
                       api, width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}

// Heirs enter here with their own descriptor, whose file_name then appears in the errors raised by
// the shared routines below.
BBMgr_GenericMPF::BBMgr_GenericMPF(const Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks,
                                   uint32_t pages_per_block, uint32_t blk_bad_max, uint32_t page_words,
                                   uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                                   uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                                   uint32_t whole_max, uint32_t mark_offset)
    : BBMgr_QualcommMPF(desc, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                        width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}

BadBlockMgr* BBMgr_GenericMPF::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeBuild<BBMgr_GenericMPF>(params, 0);
}

void BBMgr_GenericMPF::Initialize() {
    InitializeSettings();
    SetProgramList();
    CheckTable(false);
    AllocateMaps();
    if (!m_special_bb_mark_p) BuildMarkList();
}

// Clearing the whole device first removes flags left by an earlier job whose partitions lay
// elsewhere.
void BBMgr_GenericMPF::SetProgramList() {
    for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashapi_p->BlockUsageFlagSet(1, b, 0);
    // Partitions are checked and set one after the other: a bad one stops
    // the walk with the earlier ones already set.
    for (uint32_t n = 0; n < kParts; ++n) {
        if (!IsPartitionUsed(n)) continue;
        const uint32_t start = m_part_start[n];
        // Unsigned against a device below 2^31: also refuses negative values.
        if (start > m_dev_blocks) {
            ExcErrorMsg(kErrJob, __LINE__, m_desc.file_name, "Partition Start Address is invalid value.");
            return;
        }
        // The end is exclusive. On a device of 1024 blocks, Start 1000 with Length 24 ends at 1024
        // and passes, setting blocks 1000 to 1023; Length 25 gives 1025 and is refused.
        const uint64_t data_end = uint64_t{start} + m_part_length[n];
        if (data_end > m_dev_blocks) {
            ExcErrorMsg(kErrJob, __LINE__, m_desc.file_name, "Partition Length is invalid value.");
            return;
        }
        for (uint32_t b = start; b < data_end; ++b) m_flashapi_p->BlockUsageFlagSet(1, b, 1);
    }
}

// Allocates directly from the host so that a null answer can be tolerated: HasSpecialBBmark then
// answers 0.
void BBMgr_GenericMPF::BuildMarkList() {
    auto* list = static_cast<uint16_t*>(m_flashapi_p->HostMemoryAlloc(kMarkEntries * 2));
    if (!list) return;  // no list; the next Initialize tries again
    // Stored before the width is checked, so the list is kept even for an unsupported width and a
    // later Initialize does not build it again.
    m_special_bb_mark_p = list;
    if (m_dev_word_size == 1) {
        skiprules::MarkListFill(list, kMarkEntries, kMarkEnd, kMarkAt, 2, SPBM_LOW_BYTE_ANY);
    } else if (m_dev_word_size == 2) {
        skiprules::MarkListFill(list, kMarkEntries, kMarkEnd, kMarkAt, 2, SPBM_WORD_ANY);
    } else {
        skiprules::MarkListFill(list, kMarkEntries, 0, nullptr, 0, SPBM_SKIP);
        ExcErrorMsg(kErrJob, __LINE__, m_desc.file_name, "device data width specified niether 16 nor 8!?");
    }
}

// Never with no list (the host had no memory for it).
int BBMgr_GenericMPF::HasSpecialBBmark() { return m_page_size <= 512 && m_special_bb_mark_p != nullptr; }

namespace {
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
// The initialiser of this constant registers the scheme during static initialisation; the
// constant's value is not used here.
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
