#include "schemes/mtk/MtkWctTables.h"

#include <cstdarg>
#include <cstdio>

#include "BBByteOrder.h"

namespace mtk {

namespace {

constexpr uint32_t kRegionHeaderBytes = 48;

WctRead Refuse(std::string& why, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
WctRead Refuse(std::string& why, const char* fmt, ...) {
    char text[200];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    why = text;
    return WctRead::kRefused;
}

// Region `rn` at image block `s`.
WctRead ReadRegion(WctImage& image, const WctTableGeometry& g, uint32_t rn, uint64_t s, WctRegion& rg,
                   std::string& why) {
    auto u32 = [&](const uint8_t* p) { return WctImageU32(p, g.word16); };
    uint8_t h[kRegionHeaderBytes];
    if (!image.Read(s * g.block_bytes, kRegionHeaderBytes, h)) return WctRead::kShort;
    rg.first_block = static_cast<uint32_t>(s);
    rg.lead_blks = u32(h + 0);
    rg.group_num = u32(h + 4);
    const uint32_t phys_num = u32(h + 8);
    rg.data_num = u32(h + 12);
    rg.rvd_start = u32(h + 20);
    rg.table_size = u32(h + 28);
    const uint32_t s32 = rg.first_block;
    if (rg.group_num == 0) return Refuse(why, "FS region %u at block %u: GroupNum is 0.", rn, s32);
    if (kRegionHeaderBytes + uint64_t{phys_num} * 4 > g.block_bytes)
        return Refuse(why, "FS region %u at block %u: PhysicalBlkNum %u runs the region table past its block.", rn,
                      s32, phys_num);
    if (rg.data_num > phys_num)
        return Refuse(why, "FS region %u at block %u: DataBlknum %u exceeds PhysicalBlkNum %u.", rn, s32, rg.data_num,
                      phys_num);
    if (rg.rvd_start >= phys_num)
        return Refuse(why, "FS region %u at block %u: RvdBlkStartAddr %u is not below PhysicalBlkNum %u.", rn, s32,
                      rg.rvd_start, phys_num);
    if (s + rg.lead_blks + rg.data_num + 1 > g.dev_blocks)
        return Refuse(why, "FS region %u at block %u: %u lead and %u data blocks exceed device size.", rn, s32,
                      rg.lead_blks, rg.data_num);
    if (g.mode1 && (rg.table_size > g.table_max || rg.table_size < 2 * uint64_t{rg.data_num} + 16))
        return Refuse(why, "FS region %u at block %u: mapping_table_size %u is outside %u .. %u.", rn, s32,
                      rg.table_size, 2 * rg.data_num + 16, static_cast<uint32_t>(g.table_max));
    std::vector<uint8_t> raw(uint64_t{phys_num} * 4);
    if (!image.Read(s * g.block_bytes + kRegionHeaderBytes, static_cast<uint32_t>(raw.size()), raw.data()))
        return WctRead::kShort;
    for (uint32_t i = 0; i < phys_num; ++i) {
        const uint32_t e = u32(&raw[4 * i]);
        if ((e >> 8) >= g.dev_blocks)
            return Refuse(why, "FS region %u at block %u: region-table entry %u (block %u) is past the device.", rn,
                          s32, i, e >> 8);
        const uint32_t grp = e & 0xFF;
        if (i < rg.data_num && (grp >= kWctGroups || grp >= rg.group_num))
            return Refuse(why, "FS region %u at block %u: data entry %u is in group %u (GroupNum %u, at most %u groups).",
                          rn, s32, i, grp, rg.group_num, kWctGroups);
        rg.entries.push_back(e);
    }
    return WctRead::kOk;
}

}  // namespace

uint32_t WctImageU32(const uint8_t* p, bool word16) {
    if (word16) return uint32_t{p[1]} | uint32_t{p[0]} << 8 | uint32_t{p[3]} << 16 | uint32_t{p[2]} << 24;
    return GetLE32(p);
}

WctRead WctReadRegions(WctImage& image, const std::vector<WctDisk>& disks, const WctTableGeometry& g,
                       std::vector<WctRegion>& out, std::string& why) {
    out.clear();
    for (const WctDisk& disk : disks) {
        for (uint64_t o = 0; o < disk.size;) {
            const uint32_t rn = static_cast<uint32_t>(out.size());
            if (rn == kWctMaxRegions) return Refuse(why, "The image holds more than %u FS regions.", kWctMaxRegions);
            WctRegion rg;
            const WctRead r = ReadRegion(image, g, rn, disk.start + o, rg, why);
            if (r != WctRead::kOk) return r;
            o += uint64_t{rg.lead_blks} + rg.data_num + 1;
            out.push_back(std::move(rg));
        }
    }
    return WctRead::kOk;
}

bool WctReadMapTable(const uint8_t* raw, uint32_t count, uint32_t dev_blocks, bool word16, std::vector<uint32_t>& out,
                     std::string& why) {
    out.clear();
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t e = WctImageU32(raw + 4 * uint64_t{j}, word16);
        if (e >= dev_blocks) {
            Refuse(why, "Map table entry %u (%u) is past the device.", j, e);
            return false;
        }
        out.push_back(e);
    }
    return true;
}

}  // namespace mtk
