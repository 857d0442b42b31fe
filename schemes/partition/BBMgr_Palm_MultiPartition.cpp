// Palm MultiPartition (ID 93): boot code, tokens and OS image regions laid
// out by settings. Image blocks skip the socket's bad blocks from their
// region's first block; the top blocks of the boot code and tokens regions
// are their reserves (out of the program list), each translated to the
// highest block good on every socket. No table is written.
//
// Mend: an OS image start below the tokens start (a tokens region of
// negative size) fails the tokens budget check instead of passing it through
// an unsigned wrap, and an OS image start beyond the device is refused.
// Mend: the three regions go through the family's table check
// (PartitionTableCheck.h), so budgets that push the OS image region's
// logical blocks past the device are refused at Initialize.
#include <algorithm>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"
#include "schemes/partition/PartitionTableCheck.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Palm_MultiPartition";
constexpr int BLOCK_LIST_PROGRAM = 1;  // the host's program list
}  // namespace

class BBMgr_PalmMP : public BadBlockMgr {
public:
    BBMgr_PalmMP(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                 uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                 uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                 uint32_t mark_offset)
        : BadBlockMgr(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                      die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
        plat::dbgprintf("BBMgr_PalmMP: contruct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_PalmMP>(p, 0); }
    ~BBMgr_PalmMP() override { plat::dbgprintf("BBMgr_PalmMP: dtor\n"); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        m_dwBootCodeMaxBB = RequiredSetting(m_flashapi_p, "PMP: BootCode Parition MaxBB",
                                            "Missed Special Feature 'PMP: BootCode Parition MaxBB'", kFile, __LINE__);
        m_dwTokensMaxBB = RequiredSetting(m_flashapi_p, "PMP: Tokens Parition MaxBB",
                                          "Missed Special Feature 'PMP: Tokens Parition MaxBB'", kFile, __LINE__);
        m_dwTokensPhyStartBlock =
            RequiredSetting(m_flashapi_p, "PMP: Tokens Parition Physical Block starts",
                            "Missed PMP: Tokens Parition Physical Block starts'", kFile, __LINE__);
        m_dwOSImagePhyStartBlock =
            RequiredSetting(m_flashapi_p, "PMP: OS Image Parition Physical Block starts",
                            "Missed PMP: OS Image Parition Physical Block starts'", kFile, __LINE__);
        if (m_dwBootCodeMaxBB > m_dwTokensPhyStartBlock)
            ExcErrorMsg(553, __LINE__, kFile, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
        if (int64_t{m_dwTokensMaxBB} >= int64_t{m_dwOSImagePhyStartBlock} - m_dwTokensPhyStartBlock)
            ExcErrorMsg(553, __LINE__, kFile,
                        "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
        if (m_dwOSImagePhyStartBlock > m_dev_blocks)
            BBErrorRaise(553, __LINE__, kFile, "ERROR: OS Image Parition Physical Block starts %u beyond the %u device blocks",
                         m_dwOSImagePhyStartBlock, m_dev_blocks);
        CheckRegions();

        for (uint32_t b = m_dwTokensPhyStartBlock - m_dwBootCodeMaxBB; b < m_dwTokensPhyStartBlock; ++b)
            m_flashapi_p->BlockUsageFlagSet(BLOCK_LIST_PROGRAM, b, 0);
        for (uint32_t b = m_dwOSImagePhyStartBlock - m_dwTokensMaxBB; b < m_dwOSImagePhyStartBlock; ++b)
            m_flashapi_p->BlockUsageFlagSet(BLOCK_LIST_PROGRAM, b, 0);
        m_flashapi_p->BlockUsageCommit();

        plat::dbgprintf("BBMgr_PalmMP::Initialize ()\n");
        plat::dbgprintf("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", static_cast<int>(m_dwBootCodeMaxBB),
                        static_cast<int>(m_dwTokensMaxBB), static_cast<int>(m_dwTokensPhyStartBlock),
                        static_cast<int>(m_dwOSImagePhyStartBlock));
    }

    // The three regions through the family's table check: the image blocks
    // of each below its reserve, the OS image region's up to the logical end.
    void CheckRegions() {
        static constexpr const char* kNames[3] = {"PMP: BootCode Parition", "PMP: Tokens Parition",
                                                  "PMP: OS Image Parition"};
        const uint32_t tokens = m_dwTokensPhyStartBlock, os = m_dwOSImagePhyStartBlock, prog = NumBlocksProgGet();
        const parttable::Entry entries[3] = {
            {tokens > 0, 0, tokens - 1, tokens - m_dwBootCodeMaxBB},
            {true, tokens, os - 1, os - tokens - m_dwTokensMaxBB},
            {os < m_dev_blocks || prog > os, os, m_dev_blocks - 1, prog > os ? prog - os : 0},
        };
        parttable::Rules rules;
        rules.dev_blocks = m_dev_blocks;
        rules.names = kNames;
        rules.end_left_to_map_build = false;
        parttable::Enforce(entries, 3, rules, kFile);
    }

    uint32_t NumBlocksProgGet() override {
        // The two reserves are added back to the device size less the overall bad-block maximum.
        // With 1024 blocks, maxima of 5 and 3 and an overall maximum of 20, the limit is 1012, and
        // a longer image is cut to that.
        const uint64_t top = uint64_t{m_dev_blocks} + m_dwTokensMaxBB + m_dwBootCodeMaxBB - m_blk_bad_max;
        return static_cast<uint32_t>(std::min<uint64_t>(m_image_blocks, top));
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void BlockNumTranslate(uint32_t b, uint32_t* phys) override {
        // Both ranges exclude their upper bound, and the checks in Initialize keep the
        // subtractions from going below zero.
        const bool reserve = (b >= m_dwTokensPhyStartBlock - m_dwBootCodeMaxBB && b < m_dwTokensPhyStartBlock) ||
                             (b >= m_dwOSImagePhyStartBlock - m_dwTokensMaxBB && b < m_dwOSImagePhyStartBlock);
        if (reserve) {
            // The search is signed so that it can end at -1 when no block is good on every socket.
            // That value, like a block inside the programmed range, fails the test below.
            int64_t x = int64_t{m_dev_blocks} - 1;
            while (x >= 0 && BadOnAny(static_cast<uint32_t>(x))) --x;
            if (x < int64_t{NumBlocksProgGet()})
                ExcErrorMsg(553, __LINE__, kFile, "Too many BadBlocks ERROR: Please use another chip to load!");
            for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = static_cast<uint32_t>(x);
            return;
        }
        // Counting starts at the region's own first block, so bad blocks in an earlier region do
        // not shift this one.
        const uint32_t start = b < m_dwTokensPhyStartBlock    ? 0
                               : b < m_dwOSImagePhyStartBlock ? m_dwTokensPhyStartBlock
                                                              : m_dwOSImagePhyStartBlock;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            uint32_t* list = nullptr;
            const uint32_t n = GetBadBlockTable(d, &list);
            uint64_t p = b, lo = start;
            // Each round counts the listed blocks in the newly covered span and moves p on by that
            // number, until a span holds none. With start 0, b 10 and bad blocks 4 and 11, p goes
            // to 11, then 12. The list may be in any order, but an entry listed twice would count
            // twice.
            for (;;) {
                uint32_t c = 0;
                for (uint32_t i = 0; i < n; ++i)
                    if (list[i] >= lo && list[i] <= p) ++c;
                if (c == 0) break;
                lo = p + 1;
                p += c;
            }
            if (p >= m_dev_blocks) ExcErrorMsg(40, __LINE__, kFile, nullptr);
            phys[d] = static_cast<uint32_t>(p);
        }
    }

    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        bool none_left = false;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            uint32_t* list = nullptr;
            const uint32_t n = GetBadBlockTable(d, &list);
            uint32_t boot = 0, tokens = 0;
            for (uint32_t i = 0; i < n; ++i) {
                // Bad blocks in the OS image region are not tallied here; a shift that runs off
                // the device shows up as error 40 in BlockNumTranslate.
                if (list[i] < m_dwTokensPhyStartBlock) ++boot;
                else if (list[i] < m_dwOSImagePhyStartBlock) ++tokens;
            }
            // A count equal to the budget passes. With tokens at 50 and a maximum of 3, three bad
            // boot blocks push block 46 to 49 at most, still inside its region; a fourth could
            // push it into tokens. If both regions are over, only the boot code is reported.
            const char* region = boot > m_dwBootCodeMaxBB       ? "bootcode"
                                 : tokens > m_dwTokensMaxBB     ? "tokens"
                                                                : nullptr;
            if (!region) continue;
            SchemePostf(m_flashapi_p, "There are too many bad blocks#%d in %s partition on DUT%d \n",
                        static_cast<int>(region[0] == 'b' ? boot : tokens), region, static_cast<int>(d));
            // The loop goes on after a failure so that the remaining sockets are checked as well.
            none_left |= SchemeSocketFail(m_flashapi_p, d, nullptr, 0, 1);
        }
        return none_left;
    }

    // Serves both as the size of the boot code reserve and as the most bad blocks a socket may
    // have in that region.
    uint32_t m_dwBootCodeMaxBB = 0;
    uint32_t m_dwTokensMaxBB = 0;
    // Also the exclusive end of the boot code region, which starts at block 0.
    uint32_t m_dwTokensPhyStartBlock = 0;
    uint32_t m_dwOSImagePhyStartBlock = 0;

private:
    // A reserve block gets one device block number for all sockets, so a block listed on a single
    // socket is ruled out for the rest.
    bool BadOnAny(uint32_t block) const {
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
            if (DutListed(*this, d, block)) return true;
        return false;
    }
};

namespace {
constexpr BBSchemeInfo kScheme{93, "Palm MultiPartition", kFile, &BBMgr_PalmMP::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
// Initialising this constant registers the scheme as a side effect; its value is not read here.
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
