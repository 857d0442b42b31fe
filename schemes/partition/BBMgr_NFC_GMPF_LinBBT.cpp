// Multi-Partition w NFC an BBT (ID 160): the generic multiple-partition
// layout plus, on page 0 of every block from the start of the last used
// partition, a two-bit bad-block table of the socket's chip in the Linux
// style: table byte t at page byte t (no sector offset), "Bbt0" and version
// 0x01 at bytes 512-516 (x16: each 16-bit word's bytes exchanged), RsGf512
// parity of bytes 0..518 at 519-527; only sector 0 is coded, the rest stays
// erased. The other pages of those blocks are the image's. A job with one
// used partition gets no table. Bad blocks are filled with zeros and the
// NFC special mark list tells the engine where the factory mark is.
//
// Mend: a table that would reach the signature at byte 512 (more than 2048
// blocks) or a page shorter than one NFC sector is refused at Initialize
// instead of being written over the signature or past the page.
// Mend: a translation past the device raises 40 only on an active DUT; a
// failed one gets no device block, so one short socket does not end the job
// for the others.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"
#include "schemes/partition/BBMgr_GenericMPF.h"
#include "schemes/partition/TwoBitBBTPage.h"

namespace {

constexpr uint32_t kErrRange = 40;
constexpr uint32_t kErrJob = 553;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint8_t kTableVersion = 0x01;
constexpr uint32_t kSignatureAt = TwoBitBBTPage::kSectorDataBytes;

constexpr BBMgr_QualcommMPF::Descriptor kLinBbt =
    genericmpf::Describe("..\\BBMgr_NFC_GMPF_LinBBT", "BBMgr_NFC_GMPF_LinBBT: dtor\n");

}  // namespace

class BBMgr_NFC_GMPF_LinBBT : public BBMgr_GenericMPF {
public:
    BBMgr_NFC_GMPF_LinBBT(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                          uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                          uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                          uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_GenericMPF(kLinBbt, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words,
                           api, width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
        if (!genericmpf::NfcMarkListFill(m_nfc_marks, m_dev_word_size))
            ExcErrorMsg(kErrJob, __LINE__, kLinBbt.file_name, "device data width specified niether 16 nor 8!?");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_NFC_GMPF_LinBBT>(p, 0); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
    // The start argument is not used: the partition maps decide.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int FillBadBlocksWithZeros() override { return 1; }
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_nfc_marks; }

    ~BBMgr_NFC_GMPF_LinBBT() override {
        for (uint8_t*& p : m_page_p) {
            if (p) m_flashapi_p->HostMemoryFree(p);
            p = nullptr;
        }
    }

private:
    void BuildTable(uint32_t d);

    uint32_t m_table_start = 0;  // first logical block whose page 0 is the table
    uint8_t* m_page_p[MAX_SOCKET_NUM] = {};
    bool m_has_table[MAX_SOCKET_NUM] = {};
    uint16_t m_nfc_marks[genericmpf::kNfcMarkEntries] = {};
};

void BBMgr_NFC_GMPF_LinBBT::Initialize() {
    BBMgr_GenericMPF::Initialize();
    if (m_full_page_bytes < TwoBitBBTPage::kSectorBytes ||
        !TwoBitBBTPage::Fits(m_dev_blocks, TwoBitBBTPage::Placement::Linear, kSignatureAt)) {
        BBErrorRaise(kErrJob, __LINE__, m_desc.file_name,
                     "A table of %u blocks does not fit below the signature of a %u-byte page",
                     static_cast<unsigned>(m_dev_blocks), static_cast<unsigned>(m_full_page_bytes));
        return;
    }
    m_table_start = m_dev_blocks;  // also when no partition is used
    for (uint32_t n = kParts; n-- > 0;) {
        if (!IsPartitionUsed(n)) continue;
        if (m_part_start[n] != m_part_start[0]) m_table_start = m_part_start[n];
        break;
    }
    for (uint8_t*& p : m_page_p) {
        if (p) continue;
        p = static_cast<uint8_t*>(m_flashapi_p->HostMemoryAlloc(m_full_page_bytes));
        if (!p) {
            ExcErrorMsg(kErrJob, __LINE__, m_desc.file_name, "No Enough memory allocated\n");
            return;
        }
    }
}

void BBMgr_NFC_GMPF_LinBBT::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t) {
    BBMgr_GenericMPF::BlockNumTranslate(logical, phys);
    const uint16_t active = LM_Phapi::ActiveDUTMaskGet();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (phys[d] < m_dev_blocks) continue;
        phys[d] = kNone;
        if (active & (1u << d)) {
            ExcErrorMsg(kErrRange, __LINE__, m_desc.file_name, nullptr);
            return;
        }
    }
}

void BBMgr_NFC_GMPF_LinBBT::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                        ImagePageInfo& info) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_block) {
        ExcErrorMsg(kErrRange, __LINE__, m_desc.file_name, nullptr);
        return;
    }
    mode = DATA_MODE_COMMON;
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (blk < m_table_start || page != 0) return;
    plat::dbgprintf("\n Location of BBT is Block# %d; page %d\n", static_cast<int>(blk), static_cast<int>(page));
    mode = DATA_MODE_PER_SOCKET;
    // A socket without a table gets no page.
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_has_table[d] ? m_page_p[d] : nullptr;
}

void BBMgr_NFC_GMPF_LinBBT::BuildTable(uint32_t d) {
    uint8_t* page = m_page_p[d];
    std::memset(page, 0xFF, m_full_page_bytes);
    TwoBitBBTPage::WriteSignature(page + kSignatureAt, TwoBitBBTPage::Copy::Main, kTableVersion);
    if (m_dev_word_size == 2)
        // The bus carries each 16-bit word's bytes exchanged; the table bytes stay as they are.
        for (uint32_t i = kSignatureAt; i < kSignatureAt + 6; i += 2) std::swap(page[i], page[i + 1]);
    uint32_t* bad = nullptr;
    const uint32_t count = GetBadBlockTable(d, &bad);
    TwoBitBBTPage::MarkBad(page, kSignatureAt, TwoBitBBTPage::Placement::Linear, bad, count);
    calc_ecc(page, page + kSignatureAt);
    plat::dbgprintf("\n ECC for Socket# %d: ", static_cast<int>(SocketNumChange(d + 1)));
    for (uint32_t i = RsGf512::kMessageBytes; i < TwoBitBBTPage::kSectorBytes; ++i) plat::dbgprintf("%02X ", page[i]);
    m_has_table[d] = true;
}

bool BBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool none_left = false;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_has_table[d] = false;
        if (!m_page_p[d]) continue;  // not initialised
        // The base checks cap an overfull list at the maximum and fail the
        // socket, so this line follows only a list grown past them.
        if (m_numBadListed[d] > m_blk_bad_max) {
            char line[96];
            std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(m_numBadListed[d]), static_cast<int>(SocketNumChange(d + 1)),
                          static_cast<int>(m_blk_bad_max));
            if (SchemeSocketFail(m_flashapi_p, d, line, 0, 1)) none_left = true;
            continue;
        }
        BuildTable(d);
    }
    MapBlocks();
    return none_left;
}

namespace {
constexpr BBSchemeInfo kScheme{160, "Multi-Partition w NFC an BBT", kLinBbt.file_name,
                               &BBMgr_NFC_GMPF_LinBBT::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
