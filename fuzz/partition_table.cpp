// Fuzz target: the partition family's table check. For any table and any
// rules Find names a used partition or accepts the table, Message formats
// every finding, and an accepted table holds what the family's walks rely on.
#include <vector>

#include "FuzzInput.h"
#include "schemes/partition/PartitionTableCheck.h"

namespace {

constexpr uint32_t kMaxEntries = 32;

// A block number: mostly near the device, sometimes anything, sometimes an edge.
uint32_t Block(fuzz::Input& in, uint32_t dev_blocks) {
    switch (in.U8() % 4) {
        case 0: return in.U32();
        case 1: {
            const uint32_t edges[] = {0, dev_blocks - 1, dev_blocks, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu};
            return edges[in.Below(6)];
        }
        default: return in.Below(dev_blocks + 16);
    }
}

const char* const kNames[kMaxEntries] = {"p0",  "p1",  "p2",  "p3",  "p4",  "p5",  "p6",  "p7",
                                         "p8",  "p9",  "p10", "p11", "p12", "p13", "p14", "p15",
                                         "p16", "p17", "p18", "p19", "p20", "p21", "p22", "p23",
                                         "p24", "p25", "p26", "p27", "p28", "p29", "p30", "p31"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    parttable::Rules r;
    r.dev_blocks = in.Between(1, 4096);
    r.name = "QMP Partition %u";
    r.first_number = in.Below(2);
    if (in.Bool()) r.names = kNames;
    r.contiguous = in.Bool();
    r.end_left_to_map_build = in.Bool();
    r.header_blocks = in.Below(64);
    if (in.Bool()) {
        r.table_count = in.Between(1, 4);
        r.table_first = in.Below(r.dev_blocks);
    }
    std::vector<parttable::Entry> e(in.Below(kMaxEntries + 1));
    for (parttable::Entry& p : e) {
        p.used = in.U8() % 4 != 0;
        p.start = Block(in, r.dev_blocks);
        p.end = Block(in, r.dev_blocks);
        p.length = in.Bool() ? in.Below(r.dev_blocks + 16) : Block(in, r.dev_blocks);
    }
    const uint32_t n = static_cast<uint32_t>(e.size());
    const parttable::Finding f = parttable::Find(e.data(), n, r);
    if (f.fault != parttable::Fault::None) {
        fuzz::Expect(f.index < n && e[f.index].used, "a finding names a used partition");
        fuzz::Expect(!parttable::Message(f, e.data(), r).empty(), "a finding has a message");
        return 0;
    }
    // Accepted: the checked partitions are on the device, hold their data
    // and the header's room, stay off the table blocks, ascend without
    // sharing a block, and follow each other where the rules ask for it.
    bool seen_unused = false;
    int64_t prev_end = -1;
    for (const parttable::Entry& p : e) {
        if (!p.used) {
            seen_unused = true;
            continue;
        }
        fuzz::Expect(!(r.contiguous && seen_unused), "no used partition after an unused one");
        if (r.end_left_to_map_build && (p.end >= r.dev_blocks || static_cast<int32_t>(p.start) < 0)) continue;
        fuzz::Expect(p.start <= p.end && p.end < r.dev_blocks, "the region is on the device");
        const uint64_t blocks = uint64_t{p.end} - p.start + 1;
        fuzz::Expect(p.length <= blocks && blocks - p.length >= r.header_blocks, "data and header fit");
        if (r.table_count > 0 && p.length > 0)
            fuzz::Expect(uint64_t{p.start} + p.length - 1 < r.table_first ||
                             p.start >= uint64_t{r.table_first} + r.table_count,
                         "data stay off the table blocks");
        fuzz::Expect(int64_t{p.start} > prev_end, "regions ascend without sharing a block");
        prev_end = p.end;
    }
    return 0;
}
