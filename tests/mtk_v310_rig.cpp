#include "mtk_v310_rig.h"

#include "schemes/mtk/MtkV310Sector.h"

namespace v310rig {

namespace {

void PutLe(std::vector<uint8_t>& v, size_t at, uint32_t x, int n) {
    for (int i = 0; i < n; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// Writes bytes at raw offset `at` and on through the data areas only; what
// falls past the image is dropped.
void DataPut(std::vector<uint8_t>& img, uint64_t at, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        if (at % kPageBytes >= kData) at = (at / kPageBytes + 1) * kPageBytes;
        if (at >= img.size()) return;
        img[at++] = b;
    }
}

std::vector<uint8_t> Entries(const std::vector<mtk::ImEntry>& es) {
    std::vector<uint8_t> out(16 * es.size());
    for (size_t i = 0; i < es.size(); ++i) {
        PutLe(out, 16 * i, es[i].start, 4);
        PutLe(out, 16 * i + 4, es[i].count, 4);
        PutLe(out, 16 * i + 8, es[i].flags, 4);
        PutLe(out, 16 * i + 12, es[i].reserve, 4);
    }
    return out;
}

}  // namespace

ImRecipe Standard() {
    ImRecipe s;
    s.boot = {{1, 2, 0, 4}, {3, 2, 0, 3}};
    s.images = {{5, 2, 0, 3},    {7, 3, 0x01, 5}, {10, 3, 0x60, 4},
                {13, 1, 0x10, 0}, {14, 1, 0x80, 2}, {16, 5, 0x04, 0}};
    for (uint32_t b = 0; b < 40; ++b) s.ctrl.push_back(b);
    s.regions = {{1, 2, 2, 2, 131172,
                  {100u << 8, 101u << 8 | 1, 102u << 8, 103u << 8 | 1, 104u << 8, 105u << 8 | 1, 106u << 8,
                   107u << 8, 108u << 8},
                  {}}};
    return s;
}

uint8_t PatternByte(uint32_t block, uint32_t page, uint32_t i) {
    if (i == kData || i == kData + 1) return 0xFF;
    return static_cast<uint8_t>(block * 29 + page * 3 + i * 7 + (i >> 9));
}

std::vector<uint8_t> BuildImage(const ImRecipe& s) {
    std::vector<uint8_t> img(size_t{s.blocks} * kBlockBytes);
    for (uint32_t b = 0; b < s.blocks; ++b)
        for (uint32_t p = 0; p < kPages; ++p)
            for (uint32_t i = 0; i < kPageBytes; ++i)
                img[(size_t{b} * kPages + p) * kPageBytes + i] = PatternByte(b, p, i);

    std::vector<uint8_t> h(48, 0);
    PutLe(h, 0, s.page, 2);
    PutLe(h, 2, s.block_kb, 2);
    h[8] = static_cast<uint8_t>(s.io);
    PutLe(h, 9, s.feature, 3);
    PutLe(h, 12, s.fdm, 2);
    PutLe(h, 14, s.ecc, 2);
    PutLe(h, 16, s.imex, 4);
    PutLe(h, 32, s.boot_at, 4);
    PutLe(h, 36, s.image_at, 4);
    PutLe(h, 40, s.ctrl_at, 4);
    PutLe(h, 44, s.nboot.value_or(static_cast<uint32_t>(s.boot.size())), 2);
    PutLe(h, 46, s.nimage.value_or(static_cast<uint32_t>(s.images.size())), 2);
    DataPut(img, 0, h);
    DataPut(img, s.boot_at, Entries(s.boot));
    DataPut(img, s.image_at, Entries(s.images));
    std::vector<uint8_t> ctrl(4 + 4 * s.ctrl.size());
    PutLe(ctrl, 0, s.ctrl_size.value_or(static_cast<uint32_t>(s.ctrl.size())), 4);
    for (size_t i = 0; i < s.ctrl.size(); ++i) PutLe(ctrl, 4 + 4 * i, s.ctrl[i], 4);
    DataPut(img, s.ctrl_at, ctrl);

    uint32_t at = 0;
    for (const mtk::ImEntry& e : s.images)
        if (e.flags & mtk::kImFlagFs) {
            at = e.start;
            break;
        }
    for (const Region& r : s.regions) {
        const size_t o = size_t{at} * kBlockBytes;
        PutLe(img, o, r.header_blocks, 4);
        PutLe(img, o + 4, r.kinds, 4);
        PutLe(img, o + 8, r.entries.value_or(static_cast<uint32_t>(r.table.size())), 4);
        PutLe(img, o + 12, r.reserve_blocks, 4);
        PutLe(img, o + 20, r.first_index, 4);
        PutLe(img, o + 28, r.data_bytes, 4);
        for (size_t i = 0; i < r.table.size(); ++i) PutLe(img, o + 48 + 4 * i, r.table[i], 4);
        const uint32_t data_blocks = (r.data_bytes + kData * kPages - 1) / (kData * kPages);
        at += r.header_blocks + data_blocks + r.reserve_blocks;
    }
    return img;
}

std::vector<uint8_t> FromSectors(const std::vector<uint8_t>& dev) {
    std::vector<uint8_t> out(kPageBytes);
    for (uint32_t s = 0; s < 4; ++s) {
        std::copy(dev.begin() + 528 * s, dev.begin() + 528 * s + 512, out.begin() + 512 * s);
        std::copy(dev.begin() + 528 * s + 512, dev.begin() + 528 * s + 528, out.begin() + kData + 16 * s);
    }
    return out;
}

std::vector<uint8_t> ToDevice(const std::vector<uint8_t>& page, bool coded) {
    std::vector<uint8_t> out(kPageBytes);
    mtk::ConvertFormat(page.data(), kData, 64, out.data());
    if (coded) mtk::V310PageCodes(out.data(), 4, false);
    return out;
}

}  // namespace v310rig
