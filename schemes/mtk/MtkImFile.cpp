#include "schemes/mtk/MtkImFile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "BBByteOrder.h"

namespace mtk {

namespace {

constexpr uint32_t kHeaderBytes = 48;
constexpr uint32_t kEntryBytes = 16;
constexpr uint32_t kRegionHeaderBytes = 48;
// The generated pages the tables feed (see the scheme): boot entry k >= 1
// writes bytes 28 + 20(k - 1) .. 35 + 20(k - 1) of the BRLYT page, code
// image k >= 1 bytes 36 + 16k .. 43 + 16k of the list page.
constexpr uint32_t kBrlytEntryAt = 28, kBrlytEntryStep = 20;
constexpr uint32_t kListEntryAt = 36, kListEntryStep = 16;

ImStatus Refuse(const char* message, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
ImStatus Refuse(const char* message, const char* fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return {message, std::string("IM file: ") + text + "\n"};
}

unsigned long long Ull(uint64_t v) { return v; }

// Reads of the image, each checked against the device's image size and
// against what the source answers.
class Reader {
public:
    Reader(ImSource& src, const ImGeometry& g) : m_src(src), m_g(g) {}

    // Raw offset of the first data byte at or after `at`.
    uint64_t DataStart(uint64_t at) const {
        const uint64_t pb = m_g.PageBytes();
        return at % pb < m_g.data_bytes ? at : (at / pb + 1) * pb;
    }
    // Raw offset just after `n` (>= 1) data bytes taken from `at` on.
    uint64_t DataEnd(uint64_t at, uint64_t n) const {
        const uint64_t pb = m_g.PageBytes();
        const uint64_t first = DataStart(at);
        const uint64_t col = first % pb;
        const uint64_t pos = col + n - 1;  // data-byte position of the last byte, counted from its page
        return (first / pb + pos / m_g.data_bytes) * pb + pos % m_g.data_bytes + 1;
    }

    // `n` data bytes from `at` on into dst; *end gets the raw offset after
    // the last one.
    ImStatus DataPart(const char* what, uint64_t at, uint8_t* dst, uint64_t n, uint64_t* end) {
        if (n == 0) return Refuse(kImInvalidRead, "the %s has no entries", what);
        const uint64_t stop = at < m_g.ImageBytes() ? DataEnd(at, n) : at + 1;
        if (at >= m_g.ImageBytes() || stop > m_g.ImageBytes())
            return Refuse(kImInvalidRead, "the %s (%llu data bytes at image offset %llu) reaches past the %llu bytes "
                                          "of a whole-device image",
                          what, Ull(n), Ull(at), Ull(m_g.ImageBytes()));
        uint64_t pos = DataStart(at), got = 0;
        const uint64_t pb = m_g.PageBytes();
        while (got < n) {
            const uint32_t chunk =
                static_cast<uint32_t>(std::min<uint64_t>(n - got, m_g.data_bytes - pos % pb));
            if (m_src.Read(pos, dst + got, chunk) != chunk)
                return Refuse(kImShortRead, "the image ends inside the %s (%llu data bytes at image offset %llu)", what,
                              Ull(n), Ull(at));
            got += chunk;
            pos = DataStart(pos + chunk);
        }
        if (end) *end = stop;
        return {};
    }

    // `n` raw bytes from `at` on.
    ImStatus Plain(const char* what, uint64_t at, uint8_t* dst, uint64_t n) {
        if (n == 0 || at >= m_g.ImageBytes() || n > m_g.ImageBytes() - at)
            return Refuse(kImInvalidRead, "the %s (%llu bytes at image offset %llu) reaches past the %llu bytes of a "
                                          "whole-device image",
                          what, Ull(n), Ull(at), Ull(m_g.ImageBytes()));
        uint64_t got = 0;
        while (got < n) {
            const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(n - got, uint64_t{1} << 30));
            if (m_src.Read(at + got, dst + got, chunk) != chunk)
                return Refuse(kImShortRead, "the image ends inside the %s (%llu bytes at image offset %llu)", what,
                              Ull(n), Ull(at));
            got += chunk;
        }
        return {};
    }

private:
    ImSource& m_src;
    const ImGeometry& m_g;
};

ImEntry EntryAt(const uint8_t* p) { return {GetLE32(p), GetLE32(p + 4), GetLE32(p + 8), GetLE32(p + 12)}; }

// A table of `n` entries; each entry's blocks and reserve within the device.
ImStatus ReadEntries(Reader& rd, const ImGeometry& g, const char* what, uint32_t at, uint32_t n,
                     std::vector<ImEntry>& out) {
    std::vector<uint8_t> raw(size_t{n} * kEntryBytes);
    ImStatus st = rd.DataPart(what, at, raw.data(), raw.size(), nullptr);
    if (!st.ok()) return st;
    out.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const ImEntry e = EntryAt(raw.data() + size_t{i} * kEntryBytes);
        if (uint64_t{e.start} + e.count > g.dev_blocks)
            return Refuse(kImFileError, "%s entry %u: blocks %u to %llu pass the device's %u blocks", what, i, e.start,
                          Ull(uint64_t{e.start} + e.count - 1), g.dev_blocks);
        if (e.reserve > g.dev_blocks)
            return Refuse(kImFileError, "%s entry %u: a reserve of %u blocks is more than the device's %u blocks",
                          what, i, e.reserve, g.dev_blocks);
        out[i] = e;
    }
    return {};
}

ImStatus ReadControlTable(Reader& rd, const ImGeometry& g, uint32_t at, std::vector<uint32_t>& ctrl) {
    uint8_t head[4];
    uint64_t next = 0;
    ImStatus st = rd.DataPart("control table", at, head, 4, &next);
    if (!st.ok()) return st;
    const uint32_t size = GetLE32(head);
    if (size == 0) return {};
    // A list of distinct blocks of the device holds at most dev_blocks.
    if (size > g.dev_blocks)
        return Refuse(kImFileError, "the control table's %u entries are more than the device's %u blocks", size,
                      g.dev_blocks);
    if (next >= g.ImageBytes() || rd.DataEnd(next, uint64_t{size} * 4) > g.ImageBytes())
        return Refuse(kImFileError, "the control table's %u entries at image offset %u do not fit the image", size,
                      at);
    std::vector<uint8_t> raw(size_t{size} * 4);
    st = rd.DataPart("control table", next, raw.data(), raw.size(), nullptr);
    if (!st.ok()) return st;
    ctrl.resize(size);
    std::vector<uint32_t> seen(g.dev_blocks, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t b = GetLE32(raw.data() + 4 * size_t{i});
        if (b >= g.dev_blocks)
            return Refuse(kImFileError, "control table entry %u: block %u is past the device's %u blocks", i, b,
                          g.dev_blocks);
        // Two positions naming one block would give it to two image blocks.
        if (seen[b] != 0xFFFFFFFFu)
            return Refuse(kImFileError, "control table entries %u and %u both name block %u", seen[b], i, b);
        seen[b] = i;
        ctrl[i] = b;
    }
    return {};
}

// Walks file-system image `j`'s regions from its start block to its end.
ImStatus WalkRegions(Reader& rd, const ImGeometry& g, uint32_t j, const ImEntry& e, std::vector<ImRegion>& out) {
    const uint64_t end = uint64_t{e.start} + e.count;
    uint64_t s = e.start;
    while (s < end) {
        uint8_t h[kRegionHeaderBytes];
        ImStatus st = rd.Plain("region header", s * g.BlockBytes(), h, sizeof h);
        if (!st.ok()) return st;
        ImRegion r{};
        r.fs_image = j;
        r.start = static_cast<uint32_t>(s);
        r.header_blocks = GetLE32(h);
        r.kinds = GetLE32(h + 4);
        const uint32_t entries = GetLE32(h + 8);
        r.reserve_blocks = GetLE32(h + 12);
        r.first_index = GetLE32(h + 20);
        r.data_bytes = GetLE32(h + 28);
        const uint64_t data_blocks = (uint64_t{r.data_bytes} + g.BlockDataBytes() - 1) / g.BlockDataBytes();
        const uint64_t blocks = uint64_t{r.header_blocks} + data_blocks + r.reserve_blocks;
        // A region of no blocks would not move the walk on.
        if (blocks == 0)
            return Refuse(kImFileError, "the region at block %llu of image entry %u has no blocks", Ull(s), j);
        if (s + blocks > end)
            return Refuse(kImFileError, "the region at block %llu of image entry %u (%u header, %llu data, %u "
                                        "reserve blocks) passes the image's end at block %llu",
                          Ull(s), j, r.header_blocks, Ull(data_blocks), r.reserve_blocks, Ull(end));
        r.data_blocks = static_cast<uint32_t>(data_blocks);
        // One entry per physical block at most.
        if (entries > g.dev_blocks)
            return Refuse(kImFileError, "the mapping table of the region at block %llu has %u entries, more than the "
                                        "device's %u blocks",
                          Ull(s), entries, g.dev_blocks);
        r.table.resize(entries);
        out.push_back(std::move(r));
        s += blocks;
    }
    return {};
}

// The region's mapping table and the fields that index it or its data.
ImStatus ReadRegionTable(Reader& rd, const ImGeometry& g, ImRegion& r) {
    const uint32_t n = static_cast<uint32_t>(r.table.size());
    const uint32_t s = r.start;
    if (n > 0) {
        std::vector<uint8_t> raw(size_t{n} * 4);
        ImStatus st = rd.Plain("mapping table", uint64_t{s} * g.BlockBytes() + kRegionHeaderBytes, raw.data(),
                               raw.size());
        if (!st.ok()) return st;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t e = GetLE32(raw.data() + 4 * size_t{i});
            if ((e >> 8) >= g.dev_blocks)
                return Refuse(kImFileError, "region at block %u, mapping-table entry %u: block %u is past the "
                                            "device's %u blocks",
                              s, i, e >> 8, g.dev_blocks);
            if ((e & 0xFFu) >= r.kinds)
                return Refuse(kImFileError, "region at block %u, mapping-table entry %u: kind %u, the region has %u",
                              s, i, e & 0xFFu, r.kinds);
            r.table[i] = e;
        }
    }
    if (r.first_index >= n)
        return Refuse(kImFileError, "region at block %u: first table index %u, the mapping table has %u entries", s,
                      r.first_index, n);
    if (r.reserve_blocks > n)
        return Refuse(kImFileError, "region at block %u: %u reserve blocks, the mapping table has %u entries", s,
                      r.reserve_blocks, n);
    // A replaced reserve block r of kind k patches the 16-bit values at data
    // bytes 2r and D - 16 + 2k (made even).
    for (uint32_t i = 0; i < r.reserve_blocks; ++i) {
        const uint32_t k = r.table[i] & 0xFFu;
        const uint64_t at_index = 2 * uint64_t{i};
        const int64_t at_count = (int64_t{r.data_bytes} - 16 + 2 * int64_t{k}) & ~int64_t{1};
        if (at_index + 2 > r.data_bytes || at_count < 0 || uint64_t(at_count) + 2 > r.data_bytes)
            return Refuse(kImFileError, "region at block %u: reserve block %u (kind %u) patches data bytes %llu and "
                                        "%lld, the region has %u data bytes",
                          s, i, k, Ull(at_index), static_cast<long long>(at_count), r.data_bytes);
    }
    // The region's data pages are read at power-up: the image must hold them.
    if (r.data_bytes > 0) {
        const uint64_t pages = (uint64_t{r.data_bytes} + g.data_bytes - 1) / g.data_bytes;
        uint8_t last = 0;
        ImStatus st = rd.Plain("region data", uint64_t{r.DataStart()} * g.BlockBytes() + pages * g.PageBytes() - 1,
                               &last, 1);
        if (!st.ok()) return st;
    }
    return {};
}

}  // namespace

ImStatus ParseImFile(ImSource& src, const ImGeometry& g, ImFile& out) {
    out = ImFile{};
    if (g.data_bytes < 512 || g.pages_per_block == 0 || g.dev_blocks == 0 ||
        uint64_t{4} * g.dev_blocks * g.pages_per_block > 0xFFFFFFFFull)
        return Refuse(kImUnmatch, "a device of %u blocks of %u pages of %u data bytes is not supported", g.dev_blocks,
                      g.pages_per_block, g.data_bytes);
    Reader rd(src, g);
    uint8_t h[kHeaderBytes];
    ImStatus st = rd.DataPart("header", 0, h, sizeof h, nullptr);
    if (!st.ok()) return st;
    const uint32_t page = GetLE16(h), block_kb = GetLE16(h + 2), io = h[8];
    const uint32_t feature = h[9] | h[10] << 8 | h[11] << 16;
    const uint32_t fdm = GetLE16(h + 12), ecc = GetLE16(h + 14), imex = GetLE32(h + 16);
    if (feature != 0 || fdm != 0x500 || ecc != 3 || imex != 1)
        return Refuse(kImNotSupported, "feature set 0x%X, FDM version 0x%X, ECC version %u, IMEX version %u (0, 0x500, "
                                       "3 and 1 are read)",
                      feature, fdm, ecc, imex);
    const uint32_t dev_kb = static_cast<uint32_t>(g.BlockDataBytes() / 1024);
    if (block_kb != dev_kb || page != g.data_bytes || io != g.bus_width)
        return Refuse(kImUnmatch, "pages of %u bytes, blocks of %u KB, %u-bit I/O; the device has %u, %u and %u", page,
                      block_kb, io, g.data_bytes, dev_kb, g.bus_width);
    const uint32_t boot_at = GetLE32(h + 32), image_at = GetLE32(h + 36), ctrl_at = GetLE32(h + 40);
    const uint32_t nboot = GetLE16(h + 44), nimage = GetLE16(h + 46);

    st = ReadEntries(rd, g, "boot table", boot_at, nboot, out.boot);
    if (!st.ok()) return st;
    if (nboot >= 2 && kBrlytEntryAt + kBrlytEntryStep * (nboot - 2) + 8 > g.data_bytes)
        return Refuse(kImFileError, "%u boot entries do not fit the %u data bytes of the BRLYT page", nboot,
                      g.data_bytes);
    st = ReadEntries(rd, g, "image table", image_at, nimage, out.images);
    if (!st.ok()) return st;

    out.code_count = nimage;
    for (uint32_t i = 0; i < nimage && out.code_count == nimage; ++i)
        if (out.images[i].flags & kImFlagFs) out.code_count = i;
    out.fs_count = nimage - out.code_count;
    if (out.code_count >= 2 && kListEntryAt + kListEntryStep * (out.code_count - 1) + 8 > g.data_bytes)
        return Refuse(kImFileError, "%u code images do not fit the %u data bytes of the list page", out.code_count,
                      g.data_bytes);
    st = ReadControlTable(rd, g, ctrl_at, out.ctrl);
    if (!st.ok()) return st;

    const uint32_t last = out.code_count - 1;
    for (uint32_t i = 0; i < out.code_count; ++i) {
        const uint32_t f = out.images[i].flags;
        if ((f & kImFlagB) && i != last) return {kImBNotLast, {}};
        if (f & kImFlagU) {
            if (!out.LastCodeIsB()) return {kImUNotLast, {}};
            out.u_image = static_cast<int32_t>(i);
        }
    }

    for (uint32_t j = out.code_count; j < nimage; ++j) {
        st = WalkRegions(rd, g, j, out.images[j], out.regions);
        if (!st.ok()) return st;
    }
    for (ImRegion& r : out.regions) {
        st = ReadRegionTable(rd, g, r);
        if (!st.ok()) return st;
    }
    return {};
}

namespace {
class BytesSource : public ImSource {
public:
    BytesSource(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t bytes) override {
        if (offset >= m_n) return 0;
        const uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(bytes, m_n - offset));
        std::memcpy(dst, m_p + offset, got);
        return got;
    }

private:
    const uint8_t* m_p;
    size_t m_n;
};
}  // namespace

ImStatus ParseImFileBytes(const uint8_t* image, size_t size, const ImGeometry& geo, ImFile& out) {
    BytesSource src(image, image ? size : 0);
    return ParseImFile(src, geo, out);
}

}  // namespace mtk
