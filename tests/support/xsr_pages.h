// Test-side pieces of XSR/GBBM control pages, written from the page
// layouts: signature sectors, map sectors, the large-page chunk and
// composed pages; and the scheme record of a synthetic geometry.
#pragma once

#include <cstdint>
#include <cstring>

#include "BBHammingEcc.h"
#include "BadBlockMgr.h"
#include <utility>
#include <vector>

namespace xsrtest {

using Bytes = std::vector<uint8_t>;

// "ULOCKPCH" / "LOCKPCHD", 1, the block's low 16 bits, eight 0x00, 0xFF.
inline Bytes SigSector(const char* sig, uint32_t block) {
    Bytes s(512, 0xFF);
    std::memcpy(s.data(), sig, 8);
    const uint8_t rest[12] = {1, 0, uint8_t(block), uint8_t(block >> 8), 0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(s.data() + 8, rest, 12);
    return s;
}

// FE FC 01 00, then {bad, offset from R} per entry, then 0xFF.
inline Bytes MapSector(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    Bytes s(512, 0xFF);
    const uint8_t head[4] = {0xFE, 0xFC, 0x01, 0x00};
    std::memcpy(s.data(), head, 4);
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint8_t e[4] = {uint8_t(entries[i].first), uint8_t(entries[i].first >> 8), uint8_t(entries[i].second),
                              uint8_t(entries[i].second >> 8)};
        std::memcpy(s.data() + 4 + 4 * i, e, 4);
    }
    return s;
}

// The first 16 spare bytes of a generated large page.
inline const Bytes kLargeChunk = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A scheme record of `dev` blocks (all of them image blocks) of `pages`
// pages of `words` + `spare` bus words, at most 40 bad blocks.
inline BadBlockMgr::BB_SCHEME_PARAMS Geometry(uint32_t dev, uint32_t pages, uint32_t words, uint32_t spare,
                                              uint8_t width) {
    BadBlockMgr::BB_SCHEME_PARAMS p{};
    p.dev_blocks = p.image_blocks = dev;
    p.pages_per_block = pages;
    p.blk_bad_max = 40;
    p.page_words = words;
    p.spare_words = spare;
    p.data_width = width;
    return p;
}

inline Bytes Range(const uint8_t* p, size_t from, size_t n) { return Bytes(p + from, p + from + n); }

// A composed 2048-byte page: its four sectors, and per chunk whether it is
// a generated chunk (FF FF FF FF FF FE FF FF, then the inverted EccGen3 of
// its sector) or sixteen 0xFF; the rest of the spare 0xFF.
inline Bytes Composed(const Bytes (&sector)[4], const bool (&coded)[4], uint32_t spare_bytes = 64) {
    Bytes page;
    for (const Bytes& s : sector) page.insert(page.end(), s.begin(), s.end());
    page.resize(2048 + spare_bytes, 0xFF);
    for (uint32_t c = 0; c < 4; ++c) {
        if (!coded[c]) continue;
        std::copy(kLargeChunk.begin(), kLargeChunk.end(), page.begin() + 2048 + 16 * c);
        HammingEcc3(page.data() + 512 * c, HammingLayout::kStandard, true, page.data() + 2048 + 16 * c + 8);
    }
    return page;
}

}  // namespace xsrtest
