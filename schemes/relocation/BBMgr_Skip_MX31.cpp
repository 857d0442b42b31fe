// Skip_MX31 (ID 134): i.MX31 NAND boot. With N device blocks, K the maximum
// listed bad blocks and D = N - K - 4, image blocks 0 to D - 1 are
// skip-mapped from block 0, blocks D to N - 5 are a reserve left out of the
// program list, and the last four image blocks hold the boot table, placed
// top-down on each socket's four highest good blocks. Pages 0 to 7 of those
// blocks are the socket's copy of the table (the first 16896 bytes of image
// block N - 4, laid out as sectors of 512 data and 16 spare bytes): field 52
// the physical block of logical D, field 68 the socket's listed bad blocks,
// the block of every used entry (tag not 255) its physical block, and in the
// 12 sectors of the first three pages the Hamming code of the sector's data
// at spare bytes 6 to 8 and of spare bytes 0 to 2 at 9 and 10.
// "Bad Block Marker Offset" 1 moves the bad-block mark to spare byte 48
// (2048-word pages only).
//
// Mend: a used entry naming a block at or past the device, or a reserve
// block without placement (N - K to N - 5), is refused at Initialize (553
// naming the entry and the block).
// Mend: a work space below 84480 bytes raises 545 "Work Space not large
// enough, check Database !!!"; a short image read raises 553; a device too
// small for the reserve and the table, or pages other than 2048 + 64 bytes,
// raise 553 with the numbers.
// Mend: host allocations are checked (553 "No Enough memory allocated\n"),
// and the maps are returned at destruction.
// Kept: a missing table signature raises error 40 without a message and
// without an event-log line; reserve blocks N - K to N - 5 have no placement,
// so a read addresses them at their logical number.
#include "ImxSkipMapScheme.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"
#include "schemes/partition/TwoBitBBTPage.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MX31";
constexpr uint32_t kCodedSectors = 12;  // the first three pages
constexpr uint32_t kSectorBytes = 528;
}  // namespace

class BBMgr_Skip_MX31 : public ImxBootTableScheme {
public:
    BBMgr_Skip_MX31(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                    uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                    uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                    uint32_t mark_offset)
        : ImxBootTableScheme(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                             width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
        m_BBMarkOffset = LargePageMarkOffset(*this, kFile, m_BBMarkOffset);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Skip_MX31>(p, 0); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        LayoutCheck();
        MapsAllocate();
        const uint32_t d_first = DataBlocks();
        for (uint32_t i = 0; i < m_dev_blocks; ++i)
            m_flashapi_p->BlockUsageFlagSet(1, i, i < d_first || i + kBootBlocks >= m_dev_blocks ? 1 : 0);
        m_flashapi_p->BlockUsageCommit();
        BootTableLoad();
    }

    ~BBMgr_Skip_MX31() override { plat::dbgprintf("BBMgr_Skip_MX31: dtor\n"); }

private:
    const Descriptor& Desc() const override { return kDesc; }

    void CopyFinish(uint8_t* copy) override {
        for (uint32_t s = 0; s < kCodedSectors; ++s) {
            uint8_t* sector = copy + s * kSectorBytes;
            TwoBitBBTPage::CodeSectorHamming(sector, sector + TwoBitBBTPage::kSectorDataBytes);
        }
    }

    static constexpr Descriptor kDesc{kFile, imxboot::kMx31Layout, 8, nullptr};
};

namespace {
constexpr BBSchemeInfo kScheme{134, "Skip_MX31", kFile, &BBMgr_Skip_MX31::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
