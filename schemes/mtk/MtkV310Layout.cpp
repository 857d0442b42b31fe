#include "schemes/mtk/MtkV310Layout.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace mtk {

namespace {

// Page arithmetic is 64-bit signed and stored as the target's u32 (a "last
// used page" before page 0 is 0xFFFFFFFF). The parser bounds every input, so
// nothing else wraps.
constexpr uint32_t U32(int64_t v) { return static_cast<uint32_t>(v); }

class Lay {
public:
    Lay(const ImFile& im, const ImGeometry& g, const V310SocketArrays& a, V310Layout& out)
        : m_im(im), m_g(g), m_a(a), m_out(out), m_ppb(g.pages_per_block), m_n(im.ctrl.size()) {}

    bool Run(const uint32_t* bad, uint32_t nbad) {
        const uint32_t dev = m_g.dev_blocks;
        std::fill(m_a.map, m_a.map + dev, kV310Unmapped);
        std::fill(m_a.vidx, m_a.vidx + dev, kV310Unmapped);
        std::fill(m_a.used, m_a.used + dev, uint8_t{0});
        std::fill(m_a.data_in_use, m_a.data_in_use + dev, 0u);
        for (uint32_t i = 0; i < nbad; ++i)
            if (bad[i] < dev) m_a.used[bad[i]] = 1;
        uint32_t top = dev;
        for (uint32_t b = dev; b-- > 0;) {
            if (!m_a.used[b]) {
                top = b;
                break;
            }
        }
        if (top == dev) return Fail(V310Fault::kNoGoodBlock, "no good block is left for image block 0");
        m_a.map[0] = top;
        m_a.used[top] = 1;
        return Boot() && Code() && Fs() && Unshared();
    }

private:
    bool Fail(V310Fault f, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
        char text[200];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
        m_out.fault = f;
        m_out.why = text;
        return false;
    }

    uint32_t Ctrl(int64_t v) const { return m_im.ctrl[static_cast<size_t>(v)]; }
    bool CtrlUsed(int64_t v) const { return m_a.used[Ctrl(v)] != 0; }

    void Assign(uint32_t b, uint32_t phys, int64_t v) {
        m_a.map[b] = phys;
        m_a.vidx[b] = U32(v);
    }

    // More used blocks among physical blocks start .. start + count - 1 than
    // the entry's reserve (when it has one).
    bool OverBudget(const ImEntry& e) const {
        if (e.reserve == 0) return false;
        const uint32_t used = static_cast<uint32_t>(
            std::count_if(m_a.used + e.start, m_a.used + e.start + e.count, [](uint8_t u) { return u != 0; }));
        return used > e.reserve;
    }

    // The next control-table position at or after c whose block is not used.
    bool NextFree(int64_t& c, const char* what, uint32_t i) {
        while (c < m_n && CtrlUsed(c)) ++c;
        if (c >= m_n) return Fail(V310Fault::kNotEnoughBlocks, "%s %u: the control table ends", what, i);
        return true;
    }

    bool Boot() {
        int64_t c = 0;
        const uint32_t dev = m_g.dev_blocks;
        for (uint32_t i = 0; i < m_im.boot.size(); ++i) {
            const ImEntry& e = m_im.boot[i];
            if (OverBudget(e))
                return Fail(V310Fault::kNotEnoughBlocks, "boot entry %u: more bad blocks than its reserve of %u", i,
                            e.reserve);
            for (uint32_t b = e.start; b < e.start + e.count; ++b) {
                if (i == 0) {
                    while (c < dev && m_a.used[c]) ++c;
                    if (c >= dev) return Fail(V310Fault::kNotEnoughBlocks, "boot entry 0 runs past the device");
                    Assign(b, U32(c), c);
                } else {
                    if (!NextFree(c, "boot entry", i)) return false;
                    Assign(b, Ctrl(c), c);
                }
                ++c;
            }
            if (i == 0 && e.count > 0) {
                const uint32_t last = m_a.map[e.start + e.count - 1];
                const auto it = std::find(m_im.ctrl.begin(), m_im.ctrl.end(), last);
                if (it != m_im.ctrl.end()) c = (it - m_im.ctrl.begin()) + 1;
            }
            // An entry without blocks begins where the cursor stands.
            const int64_t first = int64_t{i == 0 ? e.start : (e.count ? m_a.vidx[e.start] : U32(c))} * m_ppb;
            const int64_t reserve_end = e.reserve ? first + int64_t{e.reserve} * m_ppb : c * m_ppb;
            m_out.boot.push_back({U32(first), U32(reserve_end), U32(c * m_ppb - 1)});
            c = reserve_end / m_ppb;
        }
        if (m_out.boot.empty()) return true;
        m_out.boot_b = m_out.boot.back().reserve_end;
        m_out.boot_a = m_out.boot.size() > 1 ? m_out.boot[1].first : m_out.boot_b;
        return true;
    }

    // Flag 0x40: block b (after the first) trades its assignment with the
    // image's first block.
    void Rotate(const ImEntry& e, uint32_t b) {
        if (!(e.flags & kImFlagRotated) || b == e.start) return;
        std::swap(m_a.map[b], m_a.map[e.start]);
        std::swap(m_a.vidx[b], m_a.vidx[e.start]);
    }

    bool Code() {
        const int64_t f = m_out.boot_b / m_ppb;
        m_out.first_code = U32(f);
        int64_t c = f;
        for (uint32_t i = 0; i < m_im.code_count; ++i) {
            const ImEntry& e = m_im.images[i];
            if (OverBudget(e))
                return Fail(V310Fault::kNotEnoughBlocks, "code image %u: more bad blocks than its reserve of %u", i,
                            e.reserve);
            int64_t c2 = f + e.count;  // image 0's replacements
            for (uint32_t b = e.start; b < e.start + e.count; ++b) {
                if (i == 0) {
                    if (c >= m_n) return Fail(V310Fault::kNotEnoughBlocks, "code image 0: the control table ends");
                    if (CtrlUsed(c)) {
                        if (!NextFree(c2, "code image", 0)) return false;
                        Assign(b, Ctrl(c2), c);
                        ++c2;
                    } else {
                        Assign(b, Ctrl(c), c);
                    }
                } else {
                    if (!NextFree(c, "code image", i)) return false;
                    Assign(b, Ctrl(c), c);
                }
                ++c;
                Rotate(e, b);
            }
            if (i == 0) c = c2;
            const int64_t first = i == 0 ? f * m_ppb : int64_t{m_out.code.back().reserve_end} + 1;
            const int64_t reserve_end = e.reserve ? first + int64_t{e.reserve} * m_ppb - 1 : c * m_ppb - 1;
            m_out.code.push_back({U32(first), U32(reserve_end), U32(c * m_ppb - 1)});
            c = (reserve_end + 1) / m_ppb;
        }
        if (m_im.code_count > 0) {
            const ImEntry& e0 = m_im.images[0];
            m_out.code_l = e0.reserve ? U32(f + e0.reserve - 1) : m_out.code[0].reserve_end / m_ppb;
        }
        return true;
    }

    bool Fs() {
        for (uint32_t ri = 0; ri < m_im.regions.size(); ++ri) {
            const ImRegion& r = m_im.regions[ri];
            const uint32_t n = static_cast<uint32_t>(r.table.size());
            auto block = [&](uint32_t t) { return r.table[t] >> 8; };
            auto kind = [&](uint32_t t) { return r.table[t] & 0xFFu; };
            std::array<uint32_t, 256> t;  // per kind; kinds are 8 bits
            t.fill(r.first_index);
            bool patched = false;
            for (uint32_t i = 0; i < r.reserve_blocks; ++i) {
                const uint32_t rb = r.ReserveStart() + i;
                const uint32_t p = block(i), k = kind(i);
                if (!m_a.used[p]) {
                    m_a.map[rb] = p;
                    continue;
                }
                uint32_t& tk = t[k];
                while (tk < n && (kind(tk) != k || m_a.used[block(tk)])) ++tk;
                if (tk >= n)
                    return Fail(V310Fault::kNotEnoughBlocks, "region at block %u: no good block of kind %u is left",
                                r.start, k);
                m_a.map[rb] = block(tk);
                const uint32_t v = tk / r.kinds;
                m_out.patches.push_back({ri, 2 * i, static_cast<uint16_t>(v)});
                m_out.patches.push_back({ri, (r.data_bytes - 16 + 2 * k) & ~1u, static_cast<uint16_t>(v + 1)});
                ++tk;
                patched = true;
            }
            if (patched) {
                const uint32_t share = static_cast<uint32_t>(m_g.BlockDataBytes());
                for (uint32_t j = 0; j < r.data_blocks; ++j)
                    m_a.data_in_use[r.DataStart() + j] = j + 1 < r.data_blocks ? share : r.data_bytes - j * share;
            }
            int64_t pos = n;
            for (uint32_t j = 0; j < r.data_blocks; ++j) {
                do {
                    --pos;
                } while (pos >= int64_t{t[0]} && (kind(U32(pos)) != 0 || m_a.used[block(U32(pos))]));
                if (pos < int64_t{t[0]})
                    return Fail(V310Fault::kNotEnoughBlocks, "region at block %u: no good kind-0 block is left for "
                                                             "data block %u",
                                r.start, j);
                m_a.map[r.DataStart() + j] = block(U32(pos));
            }
        }
        return true;
    }

    bool Unshared() {
        std::vector<uint32_t> owner(m_g.dev_blocks, kV310Unmapped);
        for (uint32_t l = 0; l < m_g.dev_blocks; ++l) {
            const uint32_t p = m_a.map[l];
            if (p == kV310Unmapped) continue;
            if (p >= m_g.dev_blocks) return Fail(V310Fault::kNotEnoughBlocks, "image block %u: block %u is past the device", l, p);
            if (owner[p] != kV310Unmapped)
                return Fail(V310Fault::kNotEnoughBlocks, "image blocks %u and %u would share block %u", owner[p], l, p);
            owner[p] = l;
        }
        return true;
    }

    const ImFile& m_im;
    const ImGeometry& m_g;
    const V310SocketArrays& m_a;
    V310Layout& m_out;
    const int64_t m_ppb;
    const int64_t m_n;  // control-table entries
};

}  // namespace

void V310LayOut(const ImFile& im, const ImGeometry& geo, const uint32_t* bad, uint32_t nbad,
                const V310SocketArrays& a, V310Layout& out) {
    out = V310Layout{};
    Lay(im, geo, a, out).Run(bad, nbad);
}

}  // namespace mtk
