// Skip_MX51 (ID 177): i.MX51 NAND boot on pages of 4096 + 224 bytes. With N
// device blocks, K the maximum listed bad blocks and D = N - K - 4, image
// blocks 0 to D - 1 are skip-mapped from block 0, the reserve above them has
// no placement from N - K on, and the last four image blocks, whose pages 0
// to 3 hold the boot area, go top-down onto each socket's four highest good
// blocks. Each socket gets its own copy of the boot area (the first 17280
// bytes of image block N - 4, sectors of 538 bytes): 02 00 00 CB at 40, the
// physical block of logical D at 52, 1 at 56 and 60, the socket's listed bad
// blocks at 68, the block of every used entry (tag not 255) its physical
// block, and the 14-byte BCH code (t = 8) of bytes 0 to 523 at 524 and of
// bytes 538 to 1061 at 1062. The boot area's entry list names the bad-block
// table block; its page 0 ("BADT" from the image) gets the socket's count and
// list at 4 and 8 and the code at 524. Bad blocks are found through a
// special mark of 200 codes: spare word 0, word 5 on 512-word pages, and,
// with "Special BB Mark Valid" nonzero, word N where N is the raw value of
// "Bad Block Marker Offset". "Bad Block Marker Offset" 0, 2 or 3 sets the
// mark offset 0, 96 or 183 (4096-word pages only).
//
// Mend: a used entry naming a block at or past the device, or a reserve
// block without placement (N - K to N - 5), is refused at Initialize (553
// naming the entry and the block).
// Mend: a work space below 86400 bytes raises 545 "Work Space not large
// enough, check Database !!!"; a short image read raises 553; a device too
// small for the reserve and the boot area raises 553 with the numbers.
// Mend: with "Special BB Mark Valid" nonzero, an N of 199 or more (past the
// codes that precede the end code) is refused (553).
// Mend: a socket listing more than the 129 blocks the table page holds fails
// at power-up ("BBT page holds 129 blocks, DUT%d lists %d \n") when there is
// a table page; the table-page signature is checked on active sockets only,
// so a socket already out is not failed again.
// Mend: host allocations are checked (553 "No Enough memory allocated\n"),
// and the maps are returned at destruction.
// Kept: the program list clears D + 1 to N - 5 and sets N - 3 to N - 1,
// leaving D and N - 4 as the host has them; "Bad Block Marker Offset" 0 is
// an error on pages other than 4096 words; pages other than 4096 + 224 bytes
// raise error 40 at Initialize; the table-page signature is checked only
// when a socket lists a bad block, with one failure per wrong byte.
#include <cstdio>
#include <cstring>

#include "BBByteOrder.h"
#include "ImxSectorCodes.h"
#include "ImxSkipMapScheme.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "SkipVariantRules.h"
#include "SocketPages.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MX51";
constexpr const char* kNoMemory = "No Enough memory allocated\n";
constexpr uint32_t kPageWords = 4096;
constexpr uint32_t kMarkEntries = 200;
constexpr uint32_t kMarkEnd = kMarkEntries - 1;
constexpr uint32_t kSectorBytes = 538;
}  // namespace

class BBMgr_Skip_MX51 : public ImxBootTableScheme {
public:
    BBMgr_Skip_MX51(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                    uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                    uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                    uint32_t mark_offset)
        : ImxBootTableScheme(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                             width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
        uint32_t v = 0;
        if (!m_flashapi_p->SFValueGet("Bad Block Marker Offset", &v)) return;
        const uint32_t offsets[4] = {0, 0, 96, 183};
        if (v != 0 && v != 2 && v != 3) return;
        if (m_page_words != kPageWords) ExcErrorMsg(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
        m_BBMarkOffset = offsets[v];
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Skip_MX51>(p, 0); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_mainarea_sz_bytes != 4096 || m_spare_sz_bytes != 224) ExcErrorMsg(40, __LINE__, kFile, nullptr);
        LayoutCheck();
        MapsAllocate();
        const uint32_t d_first = DataBlocks();
        for (uint32_t i = d_first + 1; i + 4 < m_dev_blocks; ++i) m_flashapi_p->BlockUsageFlagSet(1, i, 0);
        for (uint32_t i = m_dev_blocks - 3; i < m_dev_blocks; ++i) m_flashapi_p->BlockUsageFlagSet(1, i, 1);
        m_flashapi_p->BlockUsageCommit();
        BootTableLoad();
        m_dwBBTBlock = imxboot::BbtBlockFind(m_BootTableEntry);
        if (!m_pSpecialBBMark) SpecialMarkBuild();
        m_pPageBuf.Allocate(m_flashapi_p, m_page_sz_bytes, kFile, __LINE__, kNoMemory);
    }

    bool BadBlocksReadNotify() override {
        if (ImxBootTableScheme::BadBlocksReadNotify()) return true;
        if (!HasTablePage()) return false;
        bool none_left = false;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (m_numBadListed[d] <= imxboot::kBbtMaxBlocks || !DutActive(d)) continue;
            char line[96];
            std::snprintf(line, sizeof line, "BBT page holds %u blocks, DUT%u lists %u \n", imxboot::kBbtMaxBlocks,
                          SocketNumChange(d + 1), m_numBadListed[d]);
            none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
        }
        return none_left;
    }

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        ImxBootTableScheme::PageDataGet(blk, page, mode, data, info);
        if (!HasTablePage() || blk != m_dwBBTBlock || page != 0) return;
        const uint8_t* image = data[0];
        mode = DATA_MODE_PER_SOCKET;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            uint8_t* buf = m_pPageBuf[d];
            std::memcpy(buf, image, m_page_sz_bytes);
            const uint32_t n = m_numBadListed[d];
            if (n > 0) {
                const uint32_t wrong = DutActive(d) ? imxboot::BbtSignatureMismatch(buf) : 0;
                for (uint32_t i = 0; i < 4; ++i) {
                    if (!(wrong >> i & 1u)) continue;
                    char line[64];
                    std::snprintf(line, sizeof line, "BBT Signature is not correct in SKT%u", SocketNumChange(d + 1));
                    if (SchemeSocketFail(m_flashapi_p, d, line, 0, 1)) return;
                }
                uint32_t* blocks = nullptr;
                GetBadBlockTable(d, &blocks);
                imxboot::BbtPageFill(buf, blocks, n);
            }
            data[d] = buf;
        }
    }

    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_pSpecialBBMark; }

    ~BBMgr_Skip_MX51() override {
        plat::dbgprintf("BBMgr_Skip_MX51: dtor\n");
        m_pPageBuf.Release(m_flashapi_p);
        if (m_pSpecialBBMark) m_flashapi_p->HostMemoryFree(m_pSpecialBBMark);
        m_pSpecialBBMark = nullptr;
    }

private:
    const Descriptor& Desc() const override { return kDesc; }

    // Only a block below the boot blocks gets the table page.
    bool HasTablePage() const { return m_dwBBTBlock < m_dev_blocks && m_dwBBTBlock + kBootBlocks < m_dev_blocks; }

    void CopyFinish(uint8_t* copy) override {
        static constexpr uint8_t kField40[4] = {0x02, 0x00, 0x00, 0xCB};
        std::memcpy(copy + 40, kField40, sizeof kField40);
        PutLE32(copy + 56, 1);
        PutLE32(copy + 60, 1);
        ECC_Skip_MX51_14BYTE(copy, copy + kMx51CodeMessageBytes);
        ECC_Skip_MX51_14BYTE(copy + kSectorBytes, copy + kSectorBytes + kMx51CodeMessageBytes);
    }

    void SpecialMarkBuild() {
        uint16_t code = 0;
        uint32_t small_page_words = 0;
        if (m_data_width == 8) {
            code = SPBM_LOW_BYTE_ANY;
            small_page_words = 512;
        } else if (m_data_width == 16) {
            code = SPBM_WORD_ANY;
            small_page_words = 256;
        } else {
            ExcErrorMsg(553, __LINE__, kFile, "device data width specified neither 16 nor 8!?");
        }
        uint32_t valid = 0;
        uint32_t n = 0;
        m_flashapi_p->SFValueGet("Special BB Mark Valid", &valid);
        m_flashapi_p->SFValueGet("Bad Block Marker Offset", &n);
        if (valid && n >= kMarkEnd)
            BBErrorRaise(553, __LINE__, kFile,
                         "\"Special BB Mark Valid\" checks spare word %u (\"Bad Block Marker Offset\"), past the %u "
                         "words the special mark covers",
                         n, kMarkEnd);
        uint32_t positions[3];
        uint32_t npos = 0;
        positions[npos++] = 0;
        if (m_page_words == small_page_words) positions[npos++] = 5;
        if (valid) positions[npos++] = n;
        auto* mark = static_cast<uint16_t*>(m_flashapi_p->HostMemoryAlloc(kMarkEntries * 2));
        if (!mark) ExcErrorMsg(553, __LINE__, kFile, kNoMemory);
        skiprules::MarkListFill(mark, kMarkEntries, kMarkEnd, positions, npos, code);
        m_pSpecialBBMark = mark;
    }

    static constexpr Descriptor kDesc{kFile, imxboot::kMx51Layout, 4, "Wrong DPS Signature in data file"};

    uint16_t* m_pSpecialBBMark = nullptr;
    uint32_t m_dwBBTBlock = imxboot::kNoBlock;
    SocketPages m_pPageBuf;
};

namespace {
constexpr BBSchemeInfo kScheme{177, "Skip_MX51", kFile, &BBMgr_Skip_MX51::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
