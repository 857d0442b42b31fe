// The partition family's table check (see PartitionTableCheck.h).
#include "schemes/partition/PartitionTableCheck.h"

#include <cstdio>

#include "BadBlockMgr.h"

// Checks a partition table and raises one refusal at most per call. Enforce runs Find over the
// entries, and Find returns at the first broken rule with the indexes involved; Message then turns
// that finding into text, which Enforce raises as error 553. The overload for the settings table
// first copies its 16 partitions into entries and joins the same path. No state is kept between
// calls, so the entries and rules passed in decide the result.
uint32_t SettingPartitionTable::LeadingUsedCount() const {
    // Starts at partitions 0, 1 and 3 give 2: counting ends at the gap, whatever comes after it.
    uint32_t k = 0;
    while (k < kParts && m_part_start[k] != kUnused) ++k;
    return k;
}

namespace parttable {
namespace {

constexpr uint32_t kErrJob = 553;

std::string Name(const Rules& r, uint32_t i) {
    if (r.names) return r.names[i];
    char buf[64];
    // r.name is itself the format, so it must hold a single conversion for an unsigned number.
    std::snprintf(buf, sizeof buf, r.name, static_cast<unsigned>(i + r.first_number));
    return buf;
}

// The other partition as the message refers to it.
std::string OtherName(const Rules& r, uint32_t i) {
    return r.names ? r.names[i] : "partition " + std::to_string(i + r.first_number);
}

}  // namespace

Finding Find(const Entry* entries, uint32_t count, const Rules& r) {
    bool have_prev = false, seen_unused = false;
    uint32_t prev = 0, unused = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Entry& p = entries[i];
        if (!p.used) {
            if (!seen_unused) unused = i;
            seen_unused = true;
            continue;
        }
        // Tested ahead of the deferral below, so a gap is refused here even when the partition's
        // End is left to the map build.
        if (r.contiguous && seen_unused) return {Fault::UsedAfterUnused, i, unused};
        const bool past = p.end >= r.dev_blocks;
        // The map build raises 32 for these at power-up, before any chip changes.
        if (r.end_left_to_map_build && (past || static_cast<int32_t>(p.start) < 0)) continue;
        if (p.end < p.start) return {Fault::EndBelowStart, i, 0};
        if (past) return {Fault::OffDevice, i, 0};
        const uint64_t size = uint64_t{p.end} - p.start + 1;
        if (p.length > size) return {Fault::LengthOverSize, i, 0};
        // Length is at most size by now, so the subtraction cannot wrap. Start 10, End 19 and
        // Length 8 leave 2 spare blocks, which refuses a header of 3.
        if (size - p.length < r.header_blocks) return {Fault::HeaderOverSpare, i, 0};
        if (r.table_count > 0 && p.length > 0) {
            // Zero length and zero count are excluded above because the - 1 would put the last
            // block before the first. Data on 100 to 119 collide with tables on 119 to 122; spare
            // blocks may overlap them.
            const uint64_t data_last = uint64_t{p.start} + p.length - 1;
            const uint64_t table_last = uint64_t{r.table_first} + r.table_count - 1;
            if (p.start <= table_last && data_last >= r.table_first) return {Fault::DataOnTable, i, 0};
        }
        // Touching is a fault and a gap is not: after End 19, Start 19 is refused while 20 or 30
        // pass.
        if (have_prev && p.start <= entries[prev].end) return {Fault::NotFollowing, i, prev};
        // Unused and deferred partitions do not get here, so the next one is compared with the
        // last that passed.
        have_prev = true;
        prev = i;
    }
    return {};
}

std::string Message(const Finding& f, const Entry* entries, const Rules& r) {
    if (f.fault == Fault::None) return {};
    const Entry& p = entries[f.index];
    const std::string name = Name(r, f.index);
    // Wraps to a huge value for EndBelowStart, whose text does not print it.
    const uint64_t size = uint64_t{p.end} - p.start + 1;
    char buf[256];
    switch (f.fault) {
        case Fault::EndBelowStart:
            std::snprintf(buf, sizeof buf, "%s: End block %u lies below Start block %u", name.c_str(), p.end, p.start);
            break;
        case Fault::LengthOverSize:
            std::snprintf(buf, sizeof buf, "%s: Length of %u blocks exceeds the partition's %llu blocks", name.c_str(),
                          p.length, static_cast<unsigned long long>(size));
            break;
        case Fault::HeaderOverSpare:
            std::snprintf(buf, sizeof buf, "%s: its spare room of %llu blocks cannot take the header of %u blocks",
                          name.c_str(), static_cast<unsigned long long>(size - p.length), r.header_blocks);
            break;
        case Fault::OffDevice:
            std::snprintf(buf, sizeof buf, "%s: blocks %u to %u lie past the %u device blocks", name.c_str(), p.start,
                          p.end, r.dev_blocks);
            break;
        case Fault::DataOnTable:
            std::snprintf(buf, sizeof buf, "%s: data blocks %u to %llu reach the table blocks %u to %llu",
                          name.c_str(), p.start, static_cast<unsigned long long>(uint64_t{p.start} + p.length - 1),
                          r.table_first, static_cast<unsigned long long>(uint64_t{r.table_first} + r.table_count - 1));
            break;
        case Fault::NotFollowing:
            std::snprintf(buf, sizeof buf, "%s: Start block %u does not follow %s, which ends at block %u",
                          name.c_str(), p.start, OtherName(r, f.other).c_str(), entries[f.other].end);
            break;
        case Fault::UsedAfterUnused:
            std::snprintf(buf, sizeof buf,
                          "%s follows the unused %s: this scheme needs its used partitions one after the other from "
                          "the first",
                          name.c_str(), OtherName(r, f.other).c_str());
            break;
        case Fault::None:
            break;
    }
    return buf;
}

void Enforce(const Entry* entries, uint32_t count, const Rules& rules, const char* file) {
    const Finding f = Find(entries, count, rules);
    // The text goes in as an argument, so a percent sign in a partition name is not read as a
    // format.
    if (f.fault != Fault::None) BBErrorRaise(kErrJob, __LINE__, file, "%s", Message(f, entries, rules).c_str());
}

void FromSettingTable(const SettingPartitionTable& t, Entry (&entries)[SettingPartitionTable::kParts]) {
    for (uint32_t n = 0; n < SettingPartitionTable::kParts; ++n)
        entries[n] = Entry{t.IsPartitionUsed(n), t.m_part_start[n], t.m_part_end[n], t.m_part_length[n]};
}

void Enforce(const SettingPartitionTable& t, const Rules& rules, const char* file) {
    Entry entries[SettingPartitionTable::kParts];
    FromSettingTable(t, entries);
    Enforce(entries, SettingPartitionTable::kParts, rules, file);
}

}  // namespace parttable
