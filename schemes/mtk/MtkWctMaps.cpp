/*
 * Computes where the logical blocks of one socket land on its physical blocks, given the layout,
 * the image's tables and the ascending bad-block list. Both mapping functions first set the map to
 * unmapped, then place the code partitions and after them the file-system area, because later
 * placements start from where earlier ones ended. FMD 4 derives positions by counting good blocks,
 * while FMD 5 walks the map table and the region tables and notes each replacement as a record.
 * Failures are collected as log lines and returned, and the caller decides what they mean for the
 * socket.
 */
#include "schemes/mtk/MtkWctMaps.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace mtk {

namespace {

// The format attribute goes on a separate declaration because GCC does not take it after the
// parameter list of a definition. Text beyond 159 characters is cut.
std::string Line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* fmt, ...) {
    char text[160];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

// An unmapped block, 0xFFFFFFFF, prints as -1 after this conversion.
int Num(uint64_t v) { return static_cast<int>(static_cast<uint32_t>(v)); }  // the lines' "%d"

// Successive good blocks from `from` upward.
class GoodWalk {
public:
    // Keeps a reference to the list, which must outlive the walk and be ascending. With blocks 2
    // and 3 listed and a start at 1, Next() gives 1, 4, 5.
    GoodWalk(const WctBadList& bad, uint64_t from)
        : m_bad(bad), m_i(std::lower_bound(bad.begin(), bad.end(), from) - bad.begin()), m_next(from) {}
    uint64_t Next() {
        while (m_i < m_bad.size() && m_bad[m_i] < m_next) ++m_i;
        while (m_i < m_bad.size() && m_bad[m_i] == m_next) {
            ++m_next;
            ++m_i;
        }
        // There is no upper bound here: the walk runs on past the device, and callers compare the
        // result with D.
        return m_next++;
    }

private:
    const WctBadList& m_bad;
    size_t m_i;
    uint64_t m_next;
};

// A block past the device reads as unmapped. Callers widen the result to 64 bits before adding to
// it, so 0xFFFFFFFF plus an offset stays beyond the device and does not wrap to a low block.
uint32_t Entry(const uint32_t* map, uint32_t dev_blocks, uint64_t l) {
    return l < dev_blocks ? map[l] : kWctUnmapped;
}

}  // namespace

bool WctListed(const WctBadList& bad, uint32_t block) { return std::binary_search(bad.begin(), bad.end(), block); }

uint64_t WctNthGood(const WctBadList& bad, uint64_t from, uint64_t n) {
    uint64_t b = from + n;
    // Each listed block inside the window pushes the result up by one, which can draw in the next
    // listed block. With 5 and 6 listed, from = 4 and n = 1, b goes 5, 6, 7.
    for (auto it = std::lower_bound(bad.begin(), bad.end(), from); it != bad.end() && *it <= b; ++it) ++b;
    return b;
}

uint32_t WctListedIn(const WctBadList& bad, uint32_t lo, uint32_t hi) {
    // An empty range has to be caught here, since the iterator difference could go negative: lo =
    // 5 and hi = 3 with block 4 listed would give -1.
    if (hi < lo) return 0;
    return static_cast<uint32_t>(std::upper_bound(bad.begin(), bad.end(), hi) -
                                 std::lower_bound(bad.begin(), bad.end(), lo));
}

WctFailures Fmd4MapBlocks(const WctLayout& l, const WctBadList& bad, const std::vector<uint32_t>& table,
                          uint32_t socket, WctSocketMaps& out) {
    WctFailures fail;
    // The file-system writes below index map[FL + j] and map[FL + NL + k] without a bound, so the
    // caller must have checked that FL + NL + R does not exceed D.
    const uint32_t D = l.dev_blocks, H = l.H(), N = l.code_parts;
    uint32_t* map = out.map;
    std::fill(map, map + D, kWctUnmapped);

    bool placed = false;
    uint32_t last = 0;           // map entry of the last code block placed
    uint64_t off_device = D;     // first logical block placed past the device
    // Enters one code block and remembers how far the code area reaches. Past the device the entry
    // is unmapped and `last` becomes 0xFFFFFFFF, so with a file-system area the test of FP against
    // `last` fails the socket. D can stand for "none yet" in off_device because the callers pass
    // lb below D.
    auto place = [&](uint64_t lb, uint64_t phys) {
        const uint32_t v = phys < D ? static_cast<uint32_t>(phys) : kWctUnmapped;
        map[lb] = v;
        placed = true;
        last = v;
        if (phys >= D && off_device == D) off_device = lb;
    };
    auto skip_from_h = [&](uint64_t end) {
        // Logical block H takes the first good block counted from physical block 0, so blocks
        // 0..H-1 use up no physical block.
        GoodWalk g(bad, 0);
        for (uint64_t lb = H; lb < end && lb < D; ++lb) place(lb, g.Next());
    };
    if (l.mode == 3) {
        skip_from_h(l.fs_start_l);
    } else if (l.mode == 2) {
        uint32_t q = 2;
        if (N > 2) {
            q = N;
            for (uint32_t p = 2; p < N && q == N; ++p)
                if (l.max_blks[p] != 0) q = p;
        }
        // Partitions before q form one skip-mapped run. With N = 5 and partition 3 the first one
        // from 2 up to have a max_blks value, q is 3: the run ends at start[3], and partitions 3
        // and 4 are placed separately below.
        skip_from_h(q == N ? l.fs_start_l : l.start[q]);
        for (uint32_t p = q; p < N; ++p) {
            const uint32_t prev = p - 1;
            // With a reserve, the partition starts max_blks behind its predecessor's first
            // physical block, however many of those were used: first block 40 and max_blks 10 give
            // 50. Without one it starts right behind the predecessor's last physical block.
            const uint64_t base =
                l.max_blks[prev] != 0
                    ? uint64_t{Entry(map, D, l.start[prev])} + l.max_blks[prev]
                    : uint64_t{Entry(map, D, uint64_t{l.start[prev]} + l.size[prev] - 1)} + 1;
            GoodWalk g(bad, base);
            for (uint64_t lb = l.start[p]; lb < uint64_t{l.start[p]} + l.size[p] && lb < D; ++lb) place(lb, g.Next());
        }
    }

    if (!l.file_system) {
        // Mend: a programmed code block past the device would land on the
        // last device block.
        if (off_device < l.prog_blocks)
            fail.push_back(Line("Code block %d does not fit the device on DUT%d \n", Num(off_device), socket));
        return fail;
    }
    const uint32_t FP = l.fs_start_p, FL = l.fs_start_l, NL = l.logical_blks, R = l.regions;
    // Mend: FP equal to the last code block fails too (FP <= last).
    if (placed && FP <= last) {
        fail.push_back(Line("FS Image start after %d, on DUT%d, currently %d \n", Num(FP), socket, Num(last)));
        return fail;
    }
    std::vector<int32_t> cap(R);
    std::vector<uint64_t> pattern(R);
    int32_t acc = 0;
    for (uint32_t k = 0; k < R; ++k) {
        const uint32_t rs = FP + kWctRegionBlocks * k;
        const uint32_t n = WctListedIn(bad, rs, rs + kWctRegionBlocks - 1);
        out.bad_in_region[k] = n;
        acc += static_cast<int32_t>(kWctRegionCapacity) - static_cast<int32_t>(n);
        // cap[k] is the running total up to and including region k. With no bad blocks in region 0
        // and four in region 1, the entries are 244 and 484.
        cap[k] = acc;
        pattern[k] = WctNthGood(bad, rs, 0);
    }
    uint32_t counter = 0, prev = 0;
    for (uint32_t j = 0; j < NL; ++j) {
        const uint32_t v = table[j];
        // The number of totals at or below the table value is the region index. With totals 244
        // and 484, value 243 falls into region 0 and 244 into region 1.
        const uint32_t r = static_cast<uint32_t>(
            std::count_if(cap.begin(), cap.end(), [v](int32_t c) { return static_cast<uint32_t>(c) <= v; }));
        if (r > prev) counter = 0;
        // Raised before use, so the first file-system block of a region gets 1 and lands on the
        // second good block, leaving the first to the pattern block. The table value picks the
        // region only, not the place inside it.
        ++counter;
        // Mend: a block whose region lies behind the last, or which runs off
        // its region, would share a block with other data.
        const uint64_t rs = uint64_t{FP} + uint64_t{kWctRegionBlocks} * r;
        const uint64_t phys = r < R ? WctNthGood(bad, rs, counter) : rs;
        if (r >= R || phys >= rs + kWctRegionBlocks || phys >= D) {
            fail.push_back(Line("FS block %d has no block in FS region %d on DUT%d \n", Num(j), Num(r), socket));
            return fail;
        }
        map[FL + j] = static_cast<uint32_t>(phys);
        prev = r;
    }
    for (uint32_t k = 0; k < R; ++k)
        map[FL + NL + k] = pattern[k] < D ? static_cast<uint32_t>(pattern[k]) : kWctUnmapped;
    return fail;
}

namespace {

// Code partition p on consecutive good map-table positions from `pos`;
// false (and the failure line) when the table ends first.
bool PlaceFmd5Partition(const WctLayout& l, const WctBadList& bad, const std::vector<uint32_t>& table,
                        WctFmd5CodeStep step, uint32_t p, uint64_t& pos, uint32_t socket, WctSocketMaps& out,
                        WctFailures& fail) {
    const uint64_t end = uint64_t{l.start[p]} + l.size[p];
    for (uint64_t lb = l.start[p]; lb < end && lb < l.dev_blocks; ++lb) {
        while (pos < table.size() && WctListed(bad, table[pos])) ++pos;
        // Running out of table is a failure of this socket, because its bad blocks use up entries
        // that another socket still has.
        if (pos >= table.size()) {
            fail.push_back(Line("Map table of %d entries ends before block %d on DUT%d \n", Num(table.size()),
                                Num(lb), socket));
            return false;
        }
        out.map[lb] = table[pos];
        // The position is kept beside the physical block: the reserve of a following partition is
        // counted in table positions, not in blocks.
        out.remap_idx[lb] = static_cast<uint32_t>(pos);
        ++pos;
    }
    // Logical start + i takes the entries of start + i + 1, the last block
    // the former entries of start (a one-block partition stays as it is).
    if (step == WctFmd5CodeStep::kRotateBit6 && (l.attr[p] & kWctRotated) && l.size[p] > 1 &&
        end <= l.dev_blocks) {
        // Both arrays rotate together so that position and physical block still belong to the same
        // logical block. Blocks 10, 11, 12 become 11, 12, 10. The bound on `end` keeps the
        // rotation inside the D entries.
        std::rotate(out.map + l.start[p], out.map + l.start[p] + 1, out.map + end);
        std::rotate(out.remap_idx + l.start[p], out.remap_idx + l.start[p] + 1, out.remap_idx + end);
    }
    return true;
}

void RemapFail(uint32_t socket, WctFailures& fail, bool& remap_failed) {
    // The flag spans the regions of one socket, so several shortages give a single log line.
    if (!remap_failed)
        fail.push_back(Line("Found too many bad blocks on DUT%d, Can not allocate FS remap block \n", socket));
    remap_failed = true;
}

// Region `rn`: its data blocks, listed bad ones replaced from their group's
// reserve entries with one record each, then its map block. False when the
// socket ran out of replacements: the walk stops there.
bool MapRegion(const WctLayout& l, const WctBadList& bad, const WctRegion& rg, uint32_t rn, uint32_t socket,
               WctSocketMaps& out, WctFailures& fail, bool& remap_failed) {
    uint32_t* map = out.map;
    const uint32_t phys_num = static_cast<uint32_t>(rg.entries.size());
    // Starts at the first reserve entry for each group and moves past an entry once it is used, so
    // no reserve entry serves two data blocks of the region.
    uint32_t idx[kWctGroups];  // RvdBlkIdx: next reserve entry per group
    std::fill(idx, idx + kWctGroups, rg.rvd_start);
    const uint32_t mb = rg.MapBlock();  // mb + 1 + DataBlknum <= D: checked when read
    for (uint32_t j = 0; j < rg.data_num; ++j) {
        uint32_t blk = rg.entries[j] >> 8;
        const uint32_t grp = rg.entries[j] & 0xFF;  // below 8 and GroupNum: checked when read
        map[mb + 1 + j] = blk;
        // A loop, since the replacement may be listed as bad too. Each attempt then makes its own
        // record, and the map keeps the last block tried.
        while (WctListed(bad, blk)) {
            uint32_t i = idx[grp];
            while (i < phys_num && (rg.entries[i] & 0xFF) != grp) ++i;
            // Mend: a group out of reserves, or more records than the socket
            // may list, fails the socket; nothing is written past the records.
            if (i >= phys_num || out.records_made >= out.record_cap) {
                RemapFail(socket, fail, remap_failed);
                return false;
            }
            blk = rg.entries[i] >> 8;
            map[mb + 1 + j] = blk;
            // Positions are stored in units of group_num entries: reserve entry 21 with group_num
            // 4 gives pos 5 and next_pos 6.
            out.records[out.records_made++] = MtkRemapRecord{static_cast<uint8_t>(rn),
                                                             0xFF,
                                                             static_cast<uint16_t>(j),
                                                             static_cast<uint8_t>(grp),
                                                             0xFF,
                                                             static_cast<uint16_t>(i / rg.group_num + 1),
                                                             static_cast<uint16_t>(i / rg.group_num)};
            idx[grp] = i + 1;
        }
    }
    if (l.mode != 1) {
        // Read after the replacements, so the start is compared with the block really used for the
        // first data block. A failure here does not stop the walk.
        const uint32_t first = Entry(map, l.dev_blocks, uint64_t{mb} + 1);
        if (l.fs_start_p > first)
            fail.push_back(
                Line("FS Image start after %d, on DUT%d, currently %d \n", Num(l.fs_start_p), socket, Num(first)));
    }
    // Searches downward and stops above idx[0], the next unused group-0 reserve, so the map block
    // cannot take an entry already given to a data block. The signed 64-bit index lets an empty
    // table end the loop at once.
    for (int64_t i = int64_t{phys_num} - 1; i > int64_t{idx[0]}; --i) {
        const uint32_t e = rg.entries[static_cast<size_t>(i)];
        if ((e & 0xFF) == 0 && !WctListed(bad, e >> 8)) {
            map[mb] = e >> 8;
            return true;
        }
    }
    RemapFail(socket, fail, remap_failed);
    // Unlike a data block without a replacement, a missing map block lets the walk go on to the
    // next region; the map entry stays unmapped.
    return true;
}

}  // namespace

WctFailures Fmd5MapBlocks(const WctLayout& l, const WctBadList& bad, const std::vector<uint32_t>& table,
                          const std::vector<WctRegion>& regions, WctFmd5CodeStep step, uint32_t socket,
                          WctSocketMaps& out) {
    WctFailures fail;
    const uint32_t D = l.dev_blocks, H = l.H();
    uint32_t* map = out.map;
    std::fill(map, map + D, kWctUnmapped);
    std::fill(out.remap_idx, out.remap_idx + D, kWctUnmapped);

    GoodWalk g(bad, 0);
    const uint64_t end0 = uint64_t{H} + l.size[0];
    for (uint64_t lb = H; lb < end0 && lb < D; ++lb) {
        const uint64_t phys = g.Next();
        map[lb] = phys < D ? static_cast<uint32_t>(phys) : kWctUnmapped;
    }
    // Partition 0 is placed by counting good blocks and the later ones by table position. The
    // physical block of its last logical block links the two: if that is 7 and table[3] is 7,
    // partition 1 begins searching at position 4.
    const uint32_t last0 = Entry(map, D, static_cast<uint32_t>(H + l.size[0] - 1));
    const auto hit = std::find(table.begin(), table.end(), last0);
    if (hit == table.end()) {
        // Mend: without the entry the positions of partition 1 are unknown.
        fail.push_back(Line("Partition 0 end block %d is not in the map table on DUT%d \n", Num(last0), socket));
        return fail;
    }
    uint64_t pos = static_cast<uint64_t>(hit - table.begin()) + 1;
    for (uint32_t p = 1; p < l.code_parts; ++p) {
        const uint32_t prev = p - 1;
        // The reserve counts from the predecessor's first table position, so position 10 with
        // max_blks 8 continues at 18. Partition 1 is left out because partition 0 has no entries
        // in remap_idx.
        if (p >= 2 && l.max_blks[prev] != 0) pos = uint64_t{Entry(out.remap_idx, D, l.start[prev])} + l.max_blks[prev];
        const uint32_t follow = p == 1 ? H + l.size[0] : l.start[prev] + l.size[prev];
        // Five table positions are passed over when the preceding partition ends exactly where
        // partition 3 starts. The step is added after any reserve, and a gap between the two
        // partitions suppresses it.
        if (follow == l.start[3]) pos += kWctFreeBeforePart3;
        if (!PlaceFmd5Partition(l, bad, table, step, p, pos, socket, out, fail)) return fail;
    }
    if (!l.file_system) return fail;

    // Clears what an earlier call left in the caller's buffer, so that old replacements do not
    // show up among those of the present device.
    std::fill(reinterpret_cast<uint8_t*>(out.records), reinterpret_cast<uint8_t*>(out.records + out.record_cap),
              0xFF);
    out.records_made = 0;
    bool remap_failed = false;
    for (uint32_t rn = 0; rn < regions.size(); ++rn)
        if (!MapRegion(l, bad, regions[rn], rn, socket, out, fail, remap_failed)) break;
    // Mend: outside mode 1 no page carries the records.
    if (l.mode != 1 && out.records_made > 0)
        fail.push_back(Line("FS remap record not written in mode %d on DUT%d \n", Num(l.mode), socket));
    return fail;
}

}  // namespace mtk
