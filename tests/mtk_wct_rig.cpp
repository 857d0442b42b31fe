#include "mtk_wct_rig.h"

namespace wctrig {

WctTest::WctTest() {
    using ::testing::_;
    using ::testing::Invoke;
    ON_CALL(rig.host, ImageBufGet(_, _, _)).WillByDefault(Invoke([this](uint32_t off, uint8_t** buf, uint32_t n) {
        const uint64_t end = uint64_t{layout.blocks} * wctjob::kBlockBytes;
        uint32_t i = 0;
        for (; i < n && off + uint64_t{i} < end; ++i) (*buf)[i] = ImageAt(off + uint64_t{i});
        return i;
    }));
}

void WctTest::Use(const wctjob::Layout& l) {
    layout = l;
    for (const auto& [k, v] : l.settings) rig.state.settings[k] = v;
}

uint8_t WctTest::ImageAt(uint64_t offset) const {
    const auto it = layout.image.find(offset);
    if (it != layout.image.end()) return it->second;
    return ImageByte(static_cast<uint32_t>(offset / wctjob::kBlockBytes),
                     static_cast<uint32_t>(offset % wctjob::kBlockBytes));
}

std::vector<uint8_t> WctTest::ImagePage(uint32_t blk, uint32_t page) const {
    std::vector<uint8_t> p(wctjob::kPageBytes);
    const uint64_t at = blk * wctjob::kBlockBytes + uint64_t{page} * wctjob::kPageBytes;
    for (uint32_t i = 0; i < p.size(); ++i) p[i] = ImageAt(at + i);
    return p;
}

skiprig::SchemeTest::PageData WctTest::Gen(uint32_t blk, uint32_t page) {
    ImagePageInfo& w = Window(blk);
    const uint64_t at = blk * wctjob::kBlockBytes;
    for (auto it = layout.image.lower_bound(at); it != layout.image.end() && it->first < at + wctjob::kBlockBytes;
         ++it)
        window_data[it->first - at] = it->second;
    PageData d{BadBlockMgr::DATA_MODE_COMMON, {}};
    mgr->PageDataGet(blk, page, d.mode, d.ptr.data(), w);
    return d;
}

std::vector<uint8_t> Bytes(const uint8_t* p, uint32_t at, uint32_t n) { return {p + at, p + at + n}; }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint32_t Le16(const uint8_t* p) { return p[0] | p[1] << 8; }

}  // namespace wctrig
