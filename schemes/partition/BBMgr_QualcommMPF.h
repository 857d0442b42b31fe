// The QMP partition model (ID 26, "Qualcomm Multiple Partition style") and
// the pieces the other partition schemes reuse.
//
// The image is a raw device image: image block k is what device block k holds
// on a chip without bad blocks. Up to 16 partitions come from job settings;
// partition index n (0 to 15, setting number n + 1) is the device region
// Start..End (inclusive) whose first Length image blocks carry data, the rest
// being spare room for that partition's bad blocks. On each DUT the data
// blocks go, in order, onto the good blocks of the region, so a bad block
// pushes its own partition up by one and never moves another. Image blocks
// outside the partitions' data are cleared in the host's program list. No
// table, metadata or spare code of its own; page data are the image's.
//
// Units: blocks are 32-bit block numbers; a Start of 0xFFFFFFFF marks an
// unused partition; map entries 0xFFFFFFFF mean "no device block on this DUT".
//
// The family (IDs 26, 105, 136, 153, 190, 217, 219, 221, 231) is one
// implementation: each member is a class of its own with a constant
// Descriptor for what differs (setting names, gap rule, mark table, message).
//
// Mend: the table is refused at Initialize (553, PartitionTableCheck.h)
// when a used partition ends below its Start, holds more data than blocks,
// starts inside or below the partition before it, or follows an unused one
// (the gap rule would clear its data); an End at or past the device stays
// the map build's error 32. The gap stretches are still clamped to the
// device and to nothing, so no count ever wraps.
// Mend: the special mark table has room for every entry the rules write
// (entry 0, entry 5 on 512-byte pages, the end code) whatever the spare
// size, and a "Bad Block Marker Offset" at or past the end code's entry is
// refused with 553 instead of overwriting the end code or memory past it.
// Mend: a host allocation that answers null for a map or the (settings-made)
// mark table raises 553 instead of being used.
#pragma once

#include <cstdint>

#include "BBMgr_Qualcomm.h"
#include "schemes/partition/PartitionTableCheck.h"

namespace qmp {

// The 48 setting names of a partition scheme, index n = partition n + 1,
// and how refusals name partition n ("QMP Partition %u" with n + 1).
struct PartitionNames {
    const char* const* start;
    const char* const* end;
    const char* const* length;
    const char* label;
};
extern const PartitionNames kQmpNames;  // "QMP Partition N Start" / "End" / "Length"
extern const PartitionNames kImpNames;  // "IMP Partition N Start" / "End" / "Length"

// Reads Start, End and Length of partitions 1 to 16 in that order (each
// required: 553 "Missing parameter: %s"), sets Size, and raises 553
// "Partition End Address exceeds device size." at once for an End other than
// -1 above the device block count (End equal to it passes here).
void ReadPartitionSettings(BadBlockMgr& mgr, const PartitionNames& names, SettingPartitionTable& t,
                           const char* file);

// The family check's rules for a table read with `names` on `mgr`'s device.
parttable::Rules TableRules(const BadBlockMgr& mgr, const PartitionNames& names, bool contiguous);

// One stretch of the program-list gap rule: blocks upper - 1 down to
// upper - count are cleared.
struct GapStretch {
    uint32_t upper;
    uint32_t count;
};

// The stretch below partition index n (what goes into the scheme's gap
// count): below partition 1, between the previous partition's data and
// Start, or, for the first unused index after a used one, from the last
// data to the device end. Clamped to the device and to nothing when the
// previous data end lies at or above the upper bound.
GapStretch GapBelow(const SettingPartitionTable& t, uint32_t n, uint32_t dev_blocks);
// The blocks above partition 16's data (used only when partition 16 is used).
GapStretch GapAbovePart16(const SettingPartitionTable& t, uint32_t dev_blocks);

struct GapRule {
    bool tail_above_16;  // clear the blocks above partition 16's data first
    bool commit;         // BlockUsageCommit after each partition index
};

// The gap rule over partition indexes 15 down to 0: program list (list 1)
// blocks cleared in descending order; gaps[n] gets each stretch's count.
void ApplyGapRule(FlashProgAPI* api, const SettingPartitionTable& t, uint32_t dev_blocks, GapRule rule,
                  uint32_t* gaps);

// Entries of the first `listed` list entries with start <= b <= end.
uint32_t CountListed(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t start, uint32_t end);

// Where the walk of a partition takes its device blocks from.
struct WalkRule {
    // The candidate starts `offset` blocks below Start (data behind a header
    // of that many image blocks); a candidate below block 0 is stored as -1.
    uint32_t offset = 0;
    // Any listed block pushes the candidate; else only those from Start on.
    bool skips_any = false;
};

// The partition walk over one region: logical block start + j goes to the
// j-th block at or after start - offset not on the (ascending) list, for
// logical blocks start..end (signed); the candidate may run past end. `map`
// must hold entries start..end.
void WalkPartition(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t start, uint32_t end,
                   uint32_t* map, WalkRule rule = {});

// How the spare-block shortage line names the socket.
enum class ShortMsg {
    Skt,  // "Not enough blocks in partition %d on SKT %d \n"
    Dut,  // "Not enough blocks in partition %d on DUT%d \n"
};

// The shortage line of partition index n for DUT d and its socket failure
// (READ, 1 << d, 0, 1); the answer is not used.
void ReportShortage(BadBlockMgr& mgr, uint32_t d, uint32_t n, ShortMsg msg);

// Error 32 "assert failed: endPart<m_dev_blocks" unless End lies below the
// device, "assert failed: logBlock>=0" for a negative Start.
void MapAsserts(const BadBlockMgr& mgr, uint32_t start, uint32_t end, const char* file);

// DUT d's listed blocks as the walks read them (null and 0 without a list).
uint32_t DutList(const BadBlockMgr& mgr, uint32_t d, const BadBlockMgr::BadBlkTable** list);

// DUT d's map (m_dev_blocks entries) and bad counts (16) rebuilt from
// `list`: map all -1, then per used partition the count check (shortage
// line and socket failure when short; the walk goes on), the asserts and the
// walk. The first form takes DUT d's own list.
void MapSocket(BadBlockMgr& mgr, const SettingPartitionTable& t, uint32_t d, const BadBlockMgr::BadBlkTable* list,
               uint32_t listed, uint32_t* map, uint32_t* bad_cnt, ShortMsg msg, const char* file);
void MapSocket(BadBlockMgr& mgr, const SettingPartitionTable& t, uint32_t d, uint32_t* map, uint32_t* bad_cnt,
               ShortMsg msg, const char* file);

// The mark settings ("Special BB Mark Valid", "Bad Block Marker Offset",
// "Bad Block Mark Masks"), each 0 when absent.
struct MarkSettings {
    uint32_t valid = 0;
    uint32_t offset = 0;
    uint32_t masks = 0;
};
MarkSettings ReadMarkSettings(FlashProgAPI* api);

// Entries of the settings-made table: the spare bytes per page, at least the
// entries the codes need (2, or 7 on 512-byte pages).
uint32_t MarkTableLengthBySpare(const BadBlockMgr& mgr);
// By the page's data area: 512 -> 16, 2048 -> 64, 4096 -> 224; other sizes
// take the spare rule.
uint32_t MarkTableLengthByPageArea(const BadBlockMgr& mgr);

// Fills a table of `entries` codes: SPBM_SKIP, the end code last, then the
// mark codes for the bus width (x8: low byte; x16: word, or a byte with
// masks 1 or 2 when the marker entry is valid) at entry 0, entry 5 on
// 512-byte pages and the marker offset when valid. Answers false (nothing
// written past the skips and end) for a bus width other than 1 or 2 bytes.
// The caller checks the offset against the table first.
bool MarkTableFill(uint16_t* table, uint32_t entries, uint32_t word_bytes, uint32_t page_bytes,
                   const MarkSettings& s);

// The settings-made mark table of `entries` codes in host memory, into
// `table`: a "Bad Block Marker Offset" at or past the end code's entry is
// refused with 553 before the table is kept (a corrected job builds it
// anew); a bus width other than 1 or 2 bytes raises 553 `width_error` with
// the table kept for the destructor. Answers the settings read.
MarkSettings BuildMarkTable(BadBlockMgr& mgr, uint32_t entries, uint16_t*& table, const char* file,
                            const char* width_error = "device data width specified niether 16 nor 8!?");

}  // namespace qmp

class BBMgr_QualcommMPF : public BBMgr_Qualcomm, public SettingPartitionTable {
public:
    enum class MarkTable {
        BySpare,     // spare bytes per page, codes from the settings
        ByPageArea,  // 16, 64 or 224 entries by the page's data area
        Fixed64,     // 64 entries
        FixedList,   // a built-in list, no settings; a null allocation leaves no table
    };

    // A built-in mark list per bus width: `entries` are allocated, the first
    // `x8_written` / `x16_written` of the list are written.
    struct FixedMarks {
        uint32_t entries;
        const uint16_t* x8;
        uint32_t x8_written;
        const uint16_t* x16;
        uint32_t x16_written;
    };

    struct Descriptor {
        const char* file_name;  // errors carry it
        const char* dtor_line;  // debug line of the destructor
        const qmp::PartitionNames* names;
        qmp::GapRule gap;
        qmp::ShortMsg short_msg;
        MarkTable mark_table;
        const FixedMarks* fixed;  // FixedList only
        bool mark_large_pages_only;  // HasSpecialBBmark only when m_page_size > 512
        uint32_t table_top_blocks;   // the device's last blocks hold the member's tables: no data on them
    };

    BBMgr_QualcommMPF(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                      uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                      uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                      uint32_t mark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Base Initialize, the partition settings, the gap rule, the maps (kept
    // across calls) and the mark table (built once).
    void Initialize() override;
    // phys[d] = DUT d's map entry; -1 for a block outside the device or
    // before the maps exist.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    // The whole device: blocks outside the partitions translate to -1.
    uint32_t NumBlocksProgGet() override;
    // Base checks; the maps are built unless they left no socket (answers 1).
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override;
    uint16_t* GetSpecialBBmark() override { return m_special_bb_mark_p; }
    ~BBMgr_QualcommMPF() override;

    // Rebuilds the four maps and bad counts from the current lists.
    void MapBlocks();

    uint32_t m_part_bad_cnt[MAX_SOCKET_NUM][kParts] = {};
    uint16_t* m_special_bb_mark_p = nullptr;
    uint32_t m_part_gap[kParts] = {};
    uint32_t* m_blk_map_p[MAX_SOCKET_NUM] = {};

protected:
    BBMgr_QualcommMPF(const Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                      uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                      uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                      uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset);

    // Initialize in two halves, for heirs that read more settings between:
    // base Initialize and the partition settings; then the table check, the
    // gap rule, the maps and the mark table.
    void InitializeSettings();
    void InitializeLayout();
    // The family's table check (553 for a refused layout); `contiguous` for
    // the members whose gap rule ends the table at the first unused partition.
    void CheckTable(bool contiguous) const;
    // The four maps, allocated when missing (kept across Initialize calls).
    void AllocateMaps();

    const Descriptor& m_desc;

private:
    void BuildMarkTable();
    void BuildFixedMarkTable();
};
