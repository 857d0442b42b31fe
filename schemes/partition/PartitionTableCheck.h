// The partition table a partition scheme takes from job settings, and the
// one check every member of the partition family runs on it at Initialize,
// before the host's lists or any chip change.
//
// A partition is a device region Start..End (inclusive, 32-bit block
// numbers) whose first Length blocks (or Length blocks anywhere in it, for
// the members that place data otherwise) carry image data; the rest is spare
// room for the region's bad blocks. The check refuses, in index order, the
// first used partition that
//  - ends below its Start, or holds more data than blocks;
//  - cannot take a header of `header_blocks` in its spare room;
//  - lies past the device (unless the member leaves an End at or past the
//    device, or a negative Start, to its map build, which raises 32 at
//    power-up);
//  - has data on one of the member's table blocks;
//  - starts at or below the End of the used partition before it (the
//    partitions are in ascending order and never share a block);
//  - follows an unused partition, where the member's program-list rule ends
//    the table at the first unused partition.
// What it answers is a pure function of the table (Find); Enforce raises 553
// with a message naming the partition and the numbers.
#pragma once

#include <cstdint>
#include <string>

// The partition table of the QMP-style members: 16 partitions, index n =
// setting number n + 1.
struct SettingPartitionTable {
    static constexpr uint32_t kParts = 16;
    static constexpr uint32_t kUnused = 0xFFFFFFFFu;  // Start of an unused partition

    uint32_t m_part_start[kParts];
    uint32_t m_part_end[kParts];
    uint32_t m_part_length[kParts];
    uint32_t m_part_size[kParts];  // End - Start + 1 (32-bit wrap), for every partition

    // Whether partition index n (0 to 15) has a Start other than -1.
    bool IsPartitionUsed(uint32_t n) const { return n < kParts && m_part_start[n] != kUnused; }
    // Used partitions counted from index 0 up to the first unused one (0 to 16).
    uint32_t LeadingUsedCount() const;
};

namespace parttable {

// One partition as the check sees it.
struct Entry {
    bool used = false;
    uint32_t start = 0, end = 0;  // device region, inclusive
    uint32_t length = 0;          // data blocks
};

struct Rules {
    uint32_t dev_blocks = 0;
    // How messages name partition index i: `name` formatted with
    // i + first_number ("QMP Partition %u"), or names[i] when given.
    const char* name = "Partition %u";
    uint32_t first_number = 0;
    const char* const* names = nullptr;
    // The member's program-list rule ends the table at the first unused
    // partition (the QMP gap rule), so a used one after it is refused.
    bool contiguous = false;
    // An End at or past the device (also -1), and a negative Start, are left
    // to the map build, which refuses them with error 32 at power-up; else
    // they are refused here.
    bool end_left_to_map_build = true;
    // Blocks of a header before the data that every region's spare room
    // must take (the data are placed that many blocks up in the walk).
    uint32_t header_blocks = 0;
    // Device blocks table_first .. table_first + table_count - 1 hold the
    // member's tables: no partition's data may lie on them.
    uint32_t table_first = 0;
    uint32_t table_count = 0;
};

enum class Fault : uint8_t {
    None,
    EndBelowStart,
    LengthOverSize,
    HeaderOverSpare,
    OffDevice,
    DataOnTable,
    NotFollowing,     // starts at or below the previous used partition's End
    UsedAfterUnused,
};

struct Finding {
    Fault fault = Fault::None;
    uint32_t index = 0;  // the refused partition
    uint32_t other = 0;  // the previous used (NotFollowing) or the unused (UsedAfterUnused) partition
};

// The first fault of the `count` entries, in index order.
Finding Find(const Entry* entries, uint32_t count, const Rules& rules);

// The refusal's text; empty for Fault::None.
std::string Message(const Finding& f, const Entry* entries, const Rules& rules);

// Raises 553 (carrying `file`) with the message of the first fault.
void Enforce(const Entry* entries, uint32_t count, const Rules& rules, const char* file);

// The 16 entries of a QMP-style table (used: Start other than -1).
void FromSettingTable(const SettingPartitionTable& t, Entry (&entries)[SettingPartitionTable::kParts]);
void Enforce(const SettingPartitionTable& t, const Rules& rules, const char* file);

}  // namespace parttable
