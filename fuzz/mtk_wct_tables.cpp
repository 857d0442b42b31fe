// Fuzz target: the MTK WCT image tables (the FMD 5 regions and map table)
// read out of the image, and the per-socket block maps built from them and
// from the settings (FMD 4 and FMD 5). For any image, table and accepted
// settings, an accepted region keeps its blocks and indexes on the device
// and in its table; a map names only device blocks, map-table positions and
// the records it may write; a socket that does not fail has no image block
// on a listed bad block.
#include <algorithm>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "schemes/mtk/MtkWctMaps.h"
#include "schemes/mtk/MtkWctTables.h"

namespace {

class Image : public mtk::WctImage {
public:
    explicit Image(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    bool Read(uint64_t offset, uint32_t bytes, uint8_t* dst) override {
        if (offset > m_bytes.size() || bytes > m_bytes.size() - offset) return false;
        if (bytes) std::memcpy(dst, m_bytes.data() + offset, bytes);
        return true;
    }

private:
    const std::vector<uint8_t>& m_bytes;
};

// Settings as Initialize accepts them: partitions on the device (or
// unmapped), the file-system area inside it.
mtk::WctLayout Settings(fuzz::Input& in, uint32_t dev, uint32_t mode, bool fmd5, uint32_t bad_max) {
    mtk::WctLayout l;
    l.dev_blocks = dev;
    l.prog_blocks = dev - bad_max;
    l.mode = mode;
    l.parts = in.Between(1, mtk::kWctParts);
    for (uint32_t p = 0; p < l.parts; ++p) {
        l.start[p] = in.U8() == 0xFF ? mtk::kWctUnmapped : in.Below(dev + 1);
        l.size[p] = l.start[p] == mtk::kWctUnmapped ? in.U32() : in.Below(dev - l.start[p] + 1);
        l.attr[p] = in.U8();
        l.max_blks[p] = in.Bool() ? 0 : in.Below(dev);
    }
    l.code_parts = l.parts;
    if (mode == 1) {
        for (uint32_t p = 0; p < l.parts && l.code_parts == l.parts; ++p)
            if (l.attr[p] & mtk::kWctFileSystem) l.code_parts = p;
        l.file_system = l.code_parts < l.parts;
        l.fs_start_l = l.file_system ? l.start[l.code_parts] : dev;
        return l;
    }
    l.file_system = in.Bool();
    if (!l.file_system) {
        l.fs_start_l = dev;
        return l;
    }
    l.fs_start_p = in.Below(dev);
    if (fmd5) {
        l.fs_start_l = in.Below(dev + 1);
        l.logical_blks = in.Below(std::min<uint32_t>(dev - l.fs_start_l, 256) + 1);
        return l;
    }
    l.regions = in.Below(std::min(mtk::kWctMaxRegions, dev / mtk::kWctRegionBlocks) + 1);
    l.fs_start_p = in.Below(dev - mtk::kWctRegionBlocks * l.regions + 1);
    l.fs_start_l = in.Below(dev - l.regions + 1);
    l.logical_blks = in.Below(std::min<uint32_t>(dev - l.regions - l.fs_start_l, 300) + 1);
    return l;
}

void ExpectRegionsHold(const std::vector<mtk::WctRegion>& regions, uint32_t dev) {
    fuzz::Expect(regions.size() <= mtk::kWctMaxRegions, "at most 255 regions");
    for (const mtk::WctRegion& r : regions) {
        const uint32_t n = static_cast<uint32_t>(r.entries.size());
        fuzz::Expect(r.group_num > 0 && r.data_num <= n && r.rvd_start < n, "header fields index the table");
        fuzz::Expect(uint64_t{r.MapBlock()} + 1 + r.data_num <= dev, "map and data blocks on the device");
        for (uint32_t i = 0; i < n; ++i) {
            fuzz::Expect((r.entries[i] >> 8) < dev, "table entries on the device");
            if (i < r.data_num)
                fuzz::Expect((r.entries[i] & 0xFF) < std::min(mtk::kWctGroups, r.group_num), "data groups exist");
        }
    }
}

}  // namespace

// Input: device, bus, mode, FMD, page geometry and code step, the socket's
// bad list, the settings, the map table, then the image.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint32_t dev = in.Between(1, 2048);
    const uint8_t sel = in.U8();
    const bool word16 = sel & 1, fmd5 = !(sel & 2);
    const uint32_t mode = fmd5 ? sel >> 2 & 3 : 2 + (sel >> 2 & 1);  // FMD 4: modes 2 and 3 only
    const uint32_t data_bytes = sel & 16 ? 2048 : 512, spare = sel & 32 ? 64 : 16;
    const mtk::WctFmd5CodeStep step = sel & 64 ? mtk::WctFmd5CodeStep::kRotateBit6 : mtk::WctFmd5CodeStep::kInOrder;
    const uint32_t ppb = in.Between(1, 4);
    const uint32_t bad_max = in.Below(dev);
    mtk::WctBadList bad;
    for (uint32_t n = in.Below(std::min<uint32_t>(bad_max, 40) + 1), b = 0; n > 0; --n) {
        b += in.Between(bad.empty() ? 0 : 1, 64);
        if (b >= dev) break;
        bad.push_back(b);
    }
    const mtk::WctLayout base = Settings(in, dev, mode, fmd5, bad_max);

    // The map table: FMD 5's blocks (checked; NL of them behind a
    // file-system area outside mode 1), FMD 4's NL positions (any value).
    std::vector<uint32_t> table;
    if (fmd5) {
        const uint32_t count =
            base.file_system && mode != 1 ? base.logical_blks : in.Below(std::min<uint32_t>(dev, 64) + 1);
        std::vector<uint8_t> raw(size_t{count} * 4);
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t v = in.U16() % (dev + dev / 16 + 1);
            const uint8_t le[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
            for (uint32_t k = 0; k < 4; ++k) raw[4 * j + k] = le[word16 ? k ^ 1 : k];
        }
        std::string why;
        if (!mtk::WctReadMapTable(raw.data(), count, dev, word16, table, why)) {
            fuzz::Expect(!why.empty(), "a refused map table says why");
            return 0;
        }
        for (uint32_t j = 0; j < count; ++j)
            fuzz::Expect(table[j] == (raw[4 * j + (word16 ? 1 : 0)] | uint32_t{raw[4 * j + (word16 ? 0 : 1)]} << 8),
                         "map-table entries read in the bus's byte order");
    } else {
        for (uint32_t j = 0; j < base.logical_blks; ++j) table.push_back(in.Bool() ? in.U32() : in.Below(2000));
    }

    mtk::WctLayout l = base;
    std::vector<mtk::WctRegion> regions;
    if (fmd5 && l.file_system) {
        std::vector<mtk::WctDisk> disks;
        if (mode == 1) {
            for (uint32_t p = l.code_parts; p < l.parts; ++p) disks.push_back({l.start[p], l.size[p]});
        } else {
            disks.push_back({l.fs_start_l, l.logical_blks});
        }
        const std::vector<uint8_t> bytes = in.Bytes(in.Left());
        Image image(bytes);
        const mtk::WctTableGeometry g{dev, uint64_t{ppb} * (data_bytes + spare), uint64_t{ppb} * data_bytes, mode == 1,
                                      word16};
        std::string why;
        const mtk::WctRead r = mtk::WctReadRegions(image, disks, g, regions, why);
        if (r != mtk::WctRead::kOk) {
            fuzz::Expect(r == mtk::WctRead::kShort || !why.empty(), "a refused region says why");
            return 0;
        }
        ExpectRegionsHold(regions, dev);
        l.regions = static_cast<uint32_t>(regions.size());
    }

    std::vector<uint32_t> map(dev), remap(dev), in_region(std::max<uint32_t>(l.regions, 1));
    std::vector<mtk::MtkRemapRecord> records(std::max<uint32_t>(bad_max, 1));
    mtk::WctSocketMaps out;
    out.map = map.data();
    out.remap_idx = remap.data();
    out.bad_in_region = in_region.data();
    out.records = records.data();
    out.record_cap = bad_max;
    const mtk::WctFailures fails =
        fmd5 ? mtk::Fmd5MapBlocks(l, bad, table, regions, step, 1, out)
             : mtk::Fmd4MapBlocks(l, bad, table, 1, out);
    for (uint32_t b = 0; b < dev; ++b) {
        fuzz::Expect(map[b] < dev || map[b] == mtk::kWctUnmapped, "a map names device blocks");
        if (fmd5) fuzz::Expect(remap[b] < table.size() || remap[b] == mtk::kWctUnmapped, "positions in the table");
        if (fails.empty() && map[b] != mtk::kWctUnmapped)
            fuzz::Expect(!mtk::WctListed(bad, map[b]), "a passing socket has no image block on a listed bad block");
    }
    fuzz::Expect(out.records_made <= out.record_cap, "no more records than the socket may list");
    for (uint32_t i = 0; fmd5 && i < out.records_made; ++i) {
        const mtk::MtkRemapRecord& rec = records[i];
        fuzz::Expect(rec.region < regions.size() && rec.index < regions[rec.region].data_num &&
                         rec.group < mtk::kWctGroups,
                     "a record names a region's data block");
    }
    return 0;
}
