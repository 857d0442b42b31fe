// The Voicemate2 model, shared by IDs 51 and 65. The target finds its
// contents through a management block (page 0 of blocks 0 and 65) and through
// address tables inside the image; the image addresses the flash as if no
// block were bad. The device is divided into fixed areas:
//  - skip areas: the image's blocks on the socket's good blocks counted from
//    the area's first block; with a limit, results above it land on it;
//  - the dynamic area from block 65: short runs of consecutive good blocks
//    (regions) placed one after the other; the logical blocks after the
//    regions up to the area's last block all land on that block;
//  - language regions of 398 blocks: two table pairs placed from the region's
//    start, the rest skip-mapped behind them (limit region start + 67) and
//    from region start + 68 (limit the region's last block).
// Per socket the scheme places the regions, rewrites every address of the
// image's tables that the placement moves (each with its 4-byte parity ECC
// at the same position of the table's ECC block) and writes the management
// block: where each area and region starts on that socket, and its bad
// blocks.
//
// Units: blocks are device blocks; a block address is A(b) = b * U with
// U = data bytes per page * pages per block (spare bytes not counted), stored
// 32-bit big-endian. Slots of the work area hold one image block each, in
// image layout (data and spare of every page).
//
// Mend: a null management buffer from the host is refused at Initialize (553
// "No Enough memory allocated\n") instead of leaving page 0 of blocks 0 and
// 65 unprogrammed on a passing socket.
// Mend: a host work space smaller than the work area is refused (545); a
// short image read fills its slot with 0xFF, and handing out a page of that
// slot raises 553 "Image block %d could not be read".
// Mend: an area plan whose language regions reach below the skip areas, a
// geometry whose management block or block addresses do not fit, are refused
// at Initialize (553).
// Mend: a language-region table word naming a block at or past the device is
// refused at power-up (553) instead of being translated past the map.
// Mend: blocks that share one physical block (the dynamic area's tail on
// every socket, the blocks a limit moves onto its area's last block on an
// active socket with bad blocks there) must be blank in the image: a page that
// is all 0xFF is not programmed, one with data raises 553 "image data in
// block %d, which must be empty". The on-flash layout is unchanged.
//
// Kept as the target expects: the ECC is not inverted; both schemes show the
// one display name "Voicemate2"; a table word whose block does not move keeps
// its image value and image ECC; the top logical blocks raise error 40 when
// translated on a socket with bad blocks in a skip area that ends at the
// device end (no limit applies past it).
#pragma once

#include <cstdint>
#include <vector>

#include "BBMgr_Skip.h"

namespace vm2 {

constexpr uint32_t kNoLimit = 0xFFFFFFFFu;
constexpr uint32_t kRegionBlocks = 398;       // blocks of one language region
constexpr uint32_t kLangTables = 6;           // table blocks of a language region
constexpr uint32_t kMaxDyn = 10;              // dynamic regions
constexpr uint32_t kMaxLang = 5;              // language regions
constexpr uint32_t kMaxAreas = 6;             // skip areas below the language regions
constexpr uint32_t kMaxEntries = 16;          // fixed management entries
constexpr uint32_t kMaxFixedTables = 2;       // tables outside the language regions
constexpr uint32_t kBelowLang = 0xFFFFFFFEu;  // an area's last block: the one below the first region
constexpr uint32_t kEmptyWord = 0xFFFFFFFFu;  // an unused table word
constexpr uint32_t kSignatureBytes = 10;      // "Voicemate2", no terminator
constexpr uint32_t kBadListAt = 256;          // entry 200, the socket's first bad block
constexpr uint32_t kEccHalfBytes = 128;

// ---- ECC and management-block layout (pure) -------------------------------
// The 32-bit parity code of n bytes, not inverted: bits 21-16 the column
// parities CP5..CP0 of the XOR of all bytes, bits 13-8 and 7-0 the line
// parities LP13..LP0 (LP(2k) over the bytes whose index has bit k clear,
// LP(2k+1) bit k set; k 0 to 6, only 0 and 1 when n is 4 or less).
uint32_t tools_calculate_ecc(const uint8_t* data, uint32_t n);
// Byte offset of management entry i: 10 + 4i below 100, 128 + 4(i - 100)
// below 200, 256 + 4(i - 200) from 200.
uint32_t EntryOffset(uint32_t entry);
// A(block) = block * unit, big-endian at the entry's offset.
void Store_Address_Into_Managment_Block(uint8_t* mgmt, uint32_t entry, uint32_t block, uint32_t unit);
// `value` big-endian at byte 124 (half 0) or 252 (half 1).
void Store_ECC_Into_Managment_Block(uint8_t* mgmt, uint32_t half, uint32_t value);

// ---- the per-scheme parameters --------------------------------------------
struct Area {
    uint32_t first;  // logical = physical start of the skip
    uint32_t last;   // last logical block; kBelowLang: the block below the first language region
    bool limit;      // results above `last` land on `last`
};

// A management entry below 100 that does not depend on the dynamic regions.
struct Entry {
    enum Kind : uint8_t {
        Block,      // A(block), written at every power-up before the lists are known
        FromEnd,    // A(N - block), likewise
        FirstGood,  // A(first good block at or after block), written once the lists are known
    };
    uint8_t entry;
    Kind kind;
    uint32_t block;
};

// A table outside the language regions: its words are redirected into
// block 2 of a dynamic region.
struct FixedTable {
    uint32_t table;       // logical table block
    uint32_t ecc;         // logical block of its ECC words
    uint32_t region;      // dynamic region the words are redirected into
    uint32_t first_slot;  // work-area slots: table, ECC, then the DUT copies in pairs
};

struct Descriptor {
    int id;
    const char* file;          // file-name literal of errors
    const char* trace;         // class name for the debug output
    bool lang_cnt_setting;     // the language-region count comes from "Voicemate2 - language cnt"
    uint32_t lang_count;       // otherwise this many
    uint32_t tail_blocks;      // skip area N - tail .. N - 1 after the regions (0: the regions reach the end)
    uint32_t lang_floor;       // the first region may not start below this block
    uint32_t lang_first_slot;  // work-area slot of region 0's first table block
    uint32_t dyn_first;        // first block of the dynamic area (the second management block)
    uint32_t dyn_last;         // last block of the dynamic area, where the blocks past the regions land
    uint32_t dyn_count;
    uint8_t dyn_size[kMaxDyn];     // blocks of each region
    uint8_t dyn_entries[kMaxDyn];  // management entries of each: A(start), then A(start + size) repeated
    uint32_t area_count;
    Area areas[kMaxAreas];
    uint32_t entry_count;
    Entry entries[kMaxEntries];
    uint32_t fixed_table_count;
    FixedTable fixed_tables[kMaxFixedTables];
};

// A run of table blocks in the work area: the image's blocks from
// first_slot, DUT d's copies from first_slot + count * (d + 1).
struct Group {
    uint32_t first_slot;
    uint32_t count;
    uint32_t block[kLangTables];
};
constexpr uint32_t kMaxGroups = kMaxFixedTables + kMaxLang;

// The members' parameters, defined in their scheme files.
extern const Descriptor kVoicemate2;    // ID 51, BBMgr_Voicemate2.cpp
extern const Descriptor kVoicemate2_1;  // ID 65, BBMgr_Voicemate2_1_27.cpp

// The descriptor's areas and regions laid out on a device of N blocks with
// R language regions; U bytes of block address per block.
struct Plan {
    const Descriptor* desc = nullptr;
    uint32_t dev_blocks = 0;
    uint32_t lang_count = 0;
    uint32_t addr_unit = 0;              // U
    uint32_t lang_first[kMaxLang] = {};  // L_r
    uint32_t dyn_logical[kMaxDyn] = {};  // first logical block of each region
    uint32_t shared_first = 0;           // the blocks from here to dyn_last share dyn_last
    uint32_t tail_first = 0;             // first tail block (dev_blocks when there is none)
    uint32_t group_count = 0;
    Group groups[kMaxGroups] = {};  // the fixed tables' groups, then one per language region
    uint32_t slots = 0;             // work-area slots
};

// False when the regions do not fit (the first would start below the
// descriptor's floor, or the plan passes the limits of the tables).
bool MakePlan(const Descriptor& desc, uint32_t dev_blocks, uint32_t lang_count, uint32_t addr_unit, Plan* plan);

// Per socket: where the dynamic and language regions were placed.
struct Placement {
    uint32_t dyn[kMaxDyn] = {};
    uint32_t p1[kMaxLang] = {};  // first table pair of each language region
    uint32_t p2[kMaxLang] = {};  // second table pair
};

// One socket's bad blocks (the bad-block fields of its list entries).
struct BadList {
    const BadBlockMgr::BadBlkTable* list;
    uint32_t count;
    bool Listed(uint32_t block) const;
};

// First good block at or after `start`.
uint32_t Search_Valid_Block(const BadList& bad, uint32_t start);
// Lowest b at or after `start` with b .. b + n - 1 all good: at each
// candidate, the next one is just past the highest listed block of its window.
uint32_t Assign_Dynamic_Region(const BadList& bad, uint32_t start, uint32_t n);
// The regions of one socket, placed one after the other.
Placement Place(const Plan& plan, const BadList& bad);

// How a logical block is translated.
struct Route {
    enum Kind : uint8_t {
        Skip,      // skip from `start`
        Region,    // dynamic region `index`, block `offset` of it
        Shared,    // the dynamic area's last block
        LangP1,    // language region `index`, first pair, block `offset`
        LangP2,    // second pair
        LangBody,  // skip from the second pair's end + 2, offset `offset`
        Outside,   // at or past the device: no row
    };
    Kind kind;
    uint32_t index;
    uint32_t start;
    uint32_t offset;
    uint32_t limit;  // kNoLimit or the last block results may reach
};
Route RouteOf(const Plan& plan, uint32_t logical);
// The block one socket gives `logical` along `route`, before the limit;
// may lie at or past the device (0xFFFFFFFF for Outside).
uint32_t RouteBlock(const Plan& plan, const Route& route, const Placement& placed, const BadList& bad,
                    uint32_t logical);

// The part of a management block known before the lists: all 0xFF, the
// signature, the Block and FromEnd entries. `bytes` is the page (data and
// spare) and holds at least kBadListAt bytes.
void MgmtBlockStart(const Plan& plan, uint8_t* mgmt, uint32_t bytes);
// The rest once the socket is placed: the FirstGood entries, the dynamic and
// language entries, both ECC halves and the bad-block list from entry 200
// (entries that would pass `bytes` are left out).
void MgmtBlockFinish(const Plan& plan, const Placement& placed, const BadList& bad, uint8_t* mgmt, uint32_t bytes);

// ---- image-side table readers (pure) --------------------------------------
// The per-DUT physical blocks of block b (b below the device).
using BlockMapFn = void (*)(void* ctx, uint32_t block, uint32_t* phys);

// Rewrites one language-region address table. `image` holds the table block
// as the image has it, `bytes` long, read as aligned 4-byte big-endian words
// (a trailing part word is ignored). For each word w other than FFFFFFFF,
// b = w / unit: map gives b's block per DUT, and DUT d's copy of the table
// gets w + (phys[d] - b) * unit and its copy of the ECC block the ECC of that
// word, both at the word's position, wherever phys[d] differs from b.
// copies[d] and ecc[d] are `bytes` long; a null pair skips DUT d. Answers
// false at the first word naming a block at or past `dev_blocks` (or on a
// zero unit), with that block in *bad_block and the word's byte offset in
// *bad_at; the words before it stay rewritten.
bool RewriteTable(const uint8_t* image, uint32_t bytes, uint32_t unit, uint32_t dev_blocks, BlockMapFn map, void* ctx,
                  uint8_t* const copies[4], uint8_t* const ecc[4], uint32_t* bad_block, uint32_t* bad_at);
// Redirects a table outside the language regions: for each word w other than
// FFFFFFFF and each DUT d whose target[d] differs from w / unit, DUT d's word
// becomes (w mod unit) + target[d] * unit, with its ECC in the ECC copy.
// Same buffers as RewriteTable; a zero unit changes nothing.
void RedirectTable(const uint8_t* image, uint32_t bytes, uint32_t unit, const uint32_t target[4],
                   uint8_t* const copies[4], uint8_t* const ecc[4]);

}  // namespace vm2

// The scheme object of both IDs; a member differs only in its descriptor.
class Voicemate2Model : public BBMgr_Skip {
public:
    ~Voicemate2Model() override;

    // Settings, management buffers, the work space, the image's table blocks
    // into their slots, block 65 into the program list, then the framework.
    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Page 0 of blocks 0 and 65: the socket's management block; any page of
    // a table block: the socket's copy; else the image page (blank-checked
    // where the block must be empty).
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    // Empties the lists, restarts the management blocks and refreshes every
    // socket's table copies from the image slots.
    void NewDevicesNotify() override;
    // The framework's checks, then placement, table rewriting and the blocks
    // that must be blank.
    bool BadBlocksReadNotify() override;

    // DUT mask of the sockets on which logical block b must be blank.
    uint8_t BlankMask(uint32_t b) const { return b < m_blank.size() ? m_blank[b] : 0; }

    // ---- state --------------------------------------------------------------
    uint8_t* m_pMgmtBlock[MAX_SOCKET_NUM];  // one full page per DUT, host memory
    uint8_t* m_pWorkArea;                   // host work space; the host's
    uint32_t m_mainarea_bytes;              // data bytes per page
    uint32_t m_spare_bytes;                 // spare bytes per page
    uint32_t m_page_bytes;                  // data + spare
    uint32_t m_block_bytes;                 // one slot: m_page_bytes * pages per block
    uint32_t m_DynRegion[MAX_SOCKET_NUM][vm2::kMaxDyn];
    uint32_t m_LangRegion[MAX_SOCKET_NUM][vm2::kMaxLang][2];
    uint32_t m_LangCnt;
    vm2::Plan m_plan;

protected:
    Voicemate2Model(const vm2::Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                    uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                    uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                    uint32_t whole_max, uint32_t mark_offset);

private:
    // Work-area slot of DUT d's copy (d = -1: the image) of a table block;
    // -1 when the block has none.
    int32_t SlotOf(uint32_t block, int dut) const;
    uint8_t* Slot(uint32_t slot) const { return m_pWorkArea + static_cast<size_t>(slot) * m_block_bytes; }
    // Each answers false when it raised (the host's error service returned).
    bool ReadLanguageCount();
    bool CheckGeometry();
    bool AllocateManagementBlocks();
    void ReadImageSlots();
    void RefreshCopies();
    void RewriteTables();
    void MarkBlankBlocks();
    vm2::BadList Bad(uint32_t d) const { return {m_pBadBlkTable[d], m_pBadBlkTable[d] ? m_numBadListed[d] : 0}; }
    vm2::Placement Placed(uint32_t d) const;
    void SetPlaced(uint32_t d, const vm2::Placement& p);

    const vm2::Descriptor& m_desc;
    std::vector<uint8_t> m_short;  // per image slot: the image read came back short
    std::vector<uint8_t> m_blank;  // per logical block: DUTs on which it must be blank
};
