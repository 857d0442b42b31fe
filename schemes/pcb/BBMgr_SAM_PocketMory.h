// Scheme 111 (Samsung PocketMory Filesystem): an image of seven partitions
// for a target whose file system runs on a virtual flash layer. The device
// is split into K banks (1, 2 or 4) that repeat the layout (see
// PocketMoryContext.h); per socket and bank, logical blocks are physical
// blocks except:
//  - the TOC block (logical S2): the first good block of S2 to E2;
//  - partition 3, in bank 0 only: packed into pairs of good blocks;
//  - partitions 4 and 7: a listed block p goes to S6 + Fk + i, i the first
//    entry of the bank's replacement table equal to p mod floor(H / 2);
//  - the context block (logical S5): the first of the four candidates whose
//    status byte is 0; its page 0 carries the bank's VFL context page, and
//    page 126 of the bank's first block the status page (none on 64-page
//    blocks).
// Image pages that are all 0xFF are not programmed. The settings' pads
// (blocks in front of partition n, for n = 7 the blocks behind it) leave
// the program list, the context block and block 0 join it.
//
// Kept as the target reads them: the gap between partitions 6 and 7 stays
// in the program list; "Not enough blocks in TOC" and "Not enough blocks in
// VFS reserved area" (posted once per bank) fail the socket and the maps are
// built all the same; partition 3 is packed in bank 0 only; with one plane
// two candidates share a status byte (the later one decides); the
// replacement search by p mod floor(H / 2), the record bytes and the choice
// value as specified.
//
// Mend: refused at Initialize (553, naming the settings and numbers): an End
// of 0xFFFFFFFF for partitions 2, 4, 6 and 7; K x (E7 + 1) past the device;
// a negative pad (Sn below S(n-1) + L(n-1), or S7 + L7 past E7 + 1); more
// reserved blocks (S7 - S6) than the 800 entries of the record; more
// candidate blocks (S6 - S5) than the 8 the status bytes describe; a main
// area smaller than the 2012-byte record. Computed in 64 bits.
// Mend: a socket fails ("... on DUT%d \n", host socket number) when
// partition 3's pairs use a block of partition 4 for a block below it, a
// bank's TOC block is listed bad, a listed block of partitions 4 and 7 has
// no replacement or one that is listed bad or lies past Fk + E6, the chosen
// context block is listed bad, or the record cannot hold the socket's bad
// blocks; one such line a socket. BadBlocksReadNotify answers true when any
// SocketFail answered that no socket is left.
// Mend: the pair loops of partitions 3, 4 and 7 stop at the bank's last
// block E7 instead of writing into the next bank.
// Mend: only logical blocks below D are translated (error 40).
// Mend: every allocation is checked (553 "No Enough memory allocated\n").
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "schemes/pcb/PocketMoryContext.h"

namespace pocketmory {

// The first per-socket failure MapDut met.
struct MapFailure {
    enum Kind : uint8_t {
        None,
        Partition3Overlap,  // block: unused
        TocBad,             // block: the bank's TOC block
        NoReplacement,      // block: the listed block
        ContextBad,         // block: the chosen context block
    };
    Kind kind = None;
    uint32_t block = 0;
};

struct MapOutcome {
    bool toc_short = false;      // more listed blocks in S2..E2 than the TOC room
    bool reserve_short = false;  // more listed in partitions 4 and 7 than E6 - S6
    MapFailure failure;
};

// One socket's block map (D entries, all written; 0xFFFFFFFF where no bank
// reaches) from its bad blocks and its K records (built by MakeVFLCxt; the
// choice fields are set here).
MapOutcome MapDut(const Layout& lay, const BadSet& bad, VflContext* const* cxt, uint32_t* map);

}  // namespace pocketmory

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr {
public:
    BBMgr_SAMSUNG_Pocketmory(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                             uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                             uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                             uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_image_blocks; }
    uint32_t NumBlocksReadGet() override { return m_image_blocks; }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_SAMSUNG_Pocketmory() override;

    // Records and maps of every socket; true when a socket failure left no
    // socket.
    bool MapBlocks();
    // Builds every socket's records (m_bCxtFull: a socket's bad blocks do not
    // fit its records).
    void MakeVFLCxtLs();
    // 0 when the block is in the DUT's list, 1 otherwise.
    int CheckInitialBad(uint32_t block, uint32_t dut) const;

    uint32_t m_PMStart[pocketmory::kPartitions];
    uint32_t m_PMEnd[pocketmory::kPartitions];
    uint32_t m_PMLength[pocketmory::kPartitions];
    uint32_t m_PMOption[pocketmory::kPartitions];
    uint32_t m_dwTotBankNum;
    uint32_t m_BankPhysStart[pocketmory::kMaxBanks];
    uint32_t m_BankLogStart[pocketmory::kMaxBanks];
    uint32_t m_dwPad[pocketmory::kPartitions];
    pocketmory::Layout m_Layout;
    uint32_t* m_pBlockMap[MAX_SOCKET_NUM];  // D entries, logical to physical
    pocketmory::VflContext* m_pVFLCxt[MAX_SOCKET_NUM][pocketmory::kMaxBanks];
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];    // one page with spare
    uint8_t* m_pFFPage;                     // one all-0xFF page

private:
    void SettingsRead();
    void LayoutCheck();
    void ProgramListSet();
    void* HostAlloc(uint32_t bytes, uint16_t line);
    uint8_t* HeapAlloc(uint32_t bytes, uint16_t line);
    // DUT d's list as one flag per device block (rebuilt at every power-up).
    pocketmory::BadSet Listed(uint32_t dut) const { return {m_pListed + uint64_t{dut} * m_dev_blocks, m_dev_blocks}; }

    bool* m_pListed;  // MAX_SOCKET_NUM x D flags, module heap
    bool m_bCxtFull[MAX_SOCKET_NUM];
};
