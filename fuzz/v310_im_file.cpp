// Fuzz target: the MTK WCT V310 IM file read out of the image, and the
// per-socket layout built from it. For any image, device and bad-block list
// an accepted file holds only what its readers index by (entries, the
// control table and every region on the device, table fields inside their
// tables), and a layout without a fault puts every image block on its own
// good block and patches only the region's data bytes.
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "schemes/mtk/MtkImFile.h"
#include "schemes/mtk/MtkV310Layout.h"

namespace {

constexpr uint32_t kMaxBad = 8;

void ExpectFileHolds(const mtk::ImFile& im, const mtk::ImGeometry& g) {
    const uint32_t dev = g.dev_blocks;
    fuzz::Expect(!im.boot.empty() && !im.images.empty(), "both tables have entries");
    fuzz::Expect(im.code_count + im.fs_count == im.images.size(), "code and file-system images make the table");
    // The generated pages take boot entry k >= 1 at bytes 28 + 20(k - 1) ..
    // 35 + 20(k - 1) of the BRLYT page, code image k >= 1 at bytes 36 + 16k
    // .. 43 + 16k of the list page.
    fuzz::Expect(im.boot.size() < 2 || 36 + 20 * (im.boot.size() - 2) <= g.data_bytes, "boot entries fit a page");
    fuzz::Expect(im.code_count < 2 || 44 + 16 * (im.code_count - 1) <= g.data_bytes, "code images fit a page");
    for (uint32_t i = 0; i < im.code_count; ++i)
        fuzz::Expect(!(im.images[i].flags & mtk::kImFlagB) || i + 1 == im.code_count, "a B-image is the last code image");
    fuzz::Expect(im.u_image < 0 || (uint32_t(im.u_image) < im.code_count && im.LastCodeIsB()),
                 "a U-image is a code image before the B-image");
    for (const auto* table : {&im.boot, &im.images})
        for (const mtk::ImEntry& e : *table)
            fuzz::Expect(uint64_t{e.start} + e.count <= dev && e.reserve <= dev, "an entry lies on the device");
    fuzz::Expect(im.ctrl.size() <= dev, "the control table fits the device");
    std::vector<bool> seen(dev);
    for (uint32_t b : im.ctrl) {
        fuzz::Expect(b < dev && !seen[b], "control blocks are distinct blocks of the device");
        seen[b] = true;
    }
    for (const mtk::ImRegion& r : im.regions) {
        fuzz::Expect(r.fs_image >= im.code_count && r.fs_image < im.images.size(), "a region's image is a file system");
        const mtk::ImEntry& e = im.images[r.fs_image];
        fuzz::Expect(r.start >= e.start && r.End() <= uint64_t{e.start} + e.count && r.End() > r.start,
                     "a region lies inside its image");
        fuzz::Expect(r.first_index < r.table.size() && r.reserve_blocks <= r.table.size(),
                     "table fields index the mapping table");
        for (uint32_t t : r.table) fuzz::Expect((t >> 8) < dev && (t & 0xFF) < r.kinds, "mapping entries on the device");
    }
}

void ExpectLayoutHolds(const mtk::ImFile& im, const mtk::ImGeometry& g, const std::vector<uint32_t>& bad,
                       const mtk::V310Layout& lay, const std::vector<uint32_t>& map,
                       const std::vector<uint32_t>& in_use) {
    const uint32_t dev = g.dev_blocks;
    for (const mtk::V310Patch& p : lay.patches)
        fuzz::Expect(p.region < im.regions.size() && p.offset % 2 == 0 &&
                         uint64_t{p.offset} + 2 <= im.regions[p.region].data_bytes,
                     "a patch lies inside its region's data");
    for (uint32_t n : in_use) fuzz::Expect(n <= g.BlockDataBytes(), "served data fits a block");
    if (lay.fault != mtk::V310Fault::kNone) {
        fuzz::Expect(!lay.why.empty(), "a fault says why");
        return;
    }
    fuzz::Expect(lay.boot.size() == im.boot.size() && lay.code.size() == im.code_count, "a range per entry");
    std::vector<bool> taken(dev);
    for (uint32_t l = 0; l < dev; ++l) {
        const uint32_t p = map[l];
        if (p == mtk::kV310Unmapped) continue;
        fuzz::Expect(p < dev && !taken[p], "image blocks on distinct blocks of the device");
        taken[p] = true;
        for (uint32_t b : bad) fuzz::Expect(p != b, "no image block on a listed bad block");
    }
}

}  // namespace

// Input: geometry (data, spare and bus selector; pages per block; device
// blocks), the bad-block list (a count and 8 slots), then the image.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t sel = in.U8();
    mtk::ImGeometry g{};
    g.data_bytes = sel & 1 ? 2048 : 512;
    g.spare_bytes = sel & 2 ? 64 : 16;
    g.bus_width = sel & 4 ? 16 : 8;
    g.pages_per_block = 1 + in.U8() % 8;
    g.dev_blocks = 1 + in.U16() % 512;
    const uint32_t nbad = in.U8() % (kMaxBad + 1);
    std::vector<uint32_t> bad;
    for (uint32_t i = 0; i < kMaxBad; ++i) {
        const uint32_t b = in.U16() % (g.dev_blocks + 4);  // a few past the device: ignored
        if (i < nbad) bad.push_back(b);
    }
    const std::vector<uint8_t> image = in.Bytes(in.Left());

    mtk::ImFile im;
    const mtk::ImStatus st = mtk::ParseImFileBytes(image.data(), image.size(), g, im);
    if (!st.ok()) {
        fuzz::Expect(!st.detail.empty() || std::strcmp(st.message, mtk::kImBNotLast) == 0 ||
                         std::strcmp(st.message, mtk::kImUNotLast) == 0,
                     "a refusal says where");
        return 0;
    }
    ExpectFileHolds(im, g);

    const uint32_t dev = g.dev_blocks;
    std::vector<uint32_t> map(dev), vidx(dev), in_use(dev);
    std::vector<uint8_t> used(dev);
    mtk::V310Layout lay;
    mtk::V310LayOut(im, g, bad.data(), nbad, {map.data(), vidx.data(), used.data(), in_use.data()}, lay);
    std::vector<uint32_t> listed;
    for (uint32_t b : bad)
        if (b < dev) listed.push_back(b);
    ExpectLayoutHolds(im, g, listed, lay, map, in_use);
    return 0;
}
