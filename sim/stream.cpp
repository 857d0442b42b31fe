#include "stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sim {

StreamCtrl::StreamCtrl(uint8_t* ring, PageListMachine& machine)
    : m_ring(ring), m_machine(machine), m_window(ring) {}

bool StreamCtrl::accepts(uint32_t offset, int width) const {
    return width == 4 && (offset == 0 || offset == kLen1 || offset == kLen2);
}

uint32_t StreamCtrl::read(uint32_t offset, int) {
    if (offset == kLen1) return m_len1;
    if (offset == kLen2) return m_len2;
    bool busy = m_busy_left > 0 || faults.busy_forever;
    if (m_busy_left > 0) --m_busy_left;
    if (!busy && m_device) m_device->reach(m_load_end_ns);
    return m_ctrl | (busy ? kLoadBusy : 0u) | m_errors;
}

void StreamCtrl::write(uint32_t offset, int, uint32_t value) {
    if (offset == kLen1) {
        m_len1 = value;
        return;
    }
    if (offset == kLen2) {
        m_len2 = value;
        return;
    }
    // Busy and the error flags are status; the strobe triggers and reads 0.
    m_ctrl = value & ~(kLoadBusy | kErrors | kStrobe);
    // The unit field holds the count less one: 0x03000000 asks for 4 units, 2048 bytes. m_ctrl is
    // stored first because load() tests its wrap bit.
    if (value & kStrobe) load(((value & kUnits) >> 24) + 1);
}

void StreamCtrl::set_half(bool h) { m_ctrl = h ? (m_ctrl | kHalf) : (m_ctrl & ~kHalf); }

void StreamCtrl::open(std::shared_ptr<const std::vector<uint8_t>> image) {
    m_image = image ? std::move(image) : std::make_shared<const std::vector<uint8_t>>();
    set_position(0);
}

void StreamCtrl::open(std::vector<uint8_t> image) {
    open(std::make_shared<const std::vector<uint8_t>>(std::move(image)));
}

int StreamCtrl::mass_storage_ctrl(int cmd, uint32_t* a, uint64_t* b, uint32_t*) {
    switch (cmd) {
    case 1:  // query
        if (a != nullptr) *a = faults.invalid ? 0 : 1;
        if (b != nullptr) *b = m_pos;
        return 1;
    case 2:  // advance
        if (b == nullptr) return 0;
        set_position(*b);
        return 1;
    case 3:  // seek
        if (b == nullptr || faults.seek_fails) return 0;
        set_position(*b);
        return 1;
    default:
        return 0;
    }
}

void StreamCtrl::copy_image(uint64_t from, uint8_t* dst, uint32_t n) const {
    const std::vector<uint8_t>& img = *m_image;
    const uint64_t have = from < img.size() ? std::min<uint64_t>(n, img.size() - from) : 0;
    if (have != 0) std::memcpy(dst, img.data() + from, have);
    std::memset(dst + have, 0xFF, n - have);
}

void StreamCtrl::set_position(uint64_t x) {
    // The engine relies on these 0x2000 bytes being in the current half.
    m_pos = x;
    const uint32_t dest = (m_ctrl & kHalf) ? 0x2000 : 0;
    copy_image(x, m_ring + dest, kPreloadUnits * kUnit);
    m_read = x + kPreloadUnits * kUnit;
    if (m_device) m_device->advance_ns(kPreloadUnits * kUnit * kByteNs);
}

void StreamCtrl::load(uint32_t units) {
    ++m_loads;
    m_errors = 0;
    m_busy_left = busy_reads;
    if (faults.error_flag != 0) {
        m_errors = faults.error_flag & kErrors;
        faults.error_flag = 0;
        return;
    }
    const uint32_t bytes = units * kUnit;
    uint32_t addr = (m_machine.sv_bram_addr() / 2) % kRingSize;
    if (!(m_ctrl & kWrap) && addr + bytes > kRingSize) {
        m_errors = 0x800;
        return;
    }
    if (m_device) m_load_end_ns = m_device->now_ns() + bytes * kByteNs;
    for (uint32_t done = 0; done < bytes;) {
        const uint32_t n = std::min(bytes - done, kRingSize - addr);
        copy_image(m_read + done, m_ring + addr, n);
        done += n;
        addr = (addr + n) % kRingSize;
    }
    m_read += bytes;
    m_machine.set_sv_bram_addr(addr * 2);
}

bool StreamCtrl::Window::accepts(uint32_t offset, int width) const {
    return offset % width == 0 && offset + width <= kRingSize;
}

uint32_t StreamCtrl::Window::read(uint32_t offset, int width) {
    uint32_t v = 0;
    // The lowest address supplies the most significant byte: bytes 12 34 read as 0x1234.
    for (int k = 0; k < width; ++k) v = v << 8 | m_ring[offset + k];
    return v;
}

void StreamCtrl::Window::write(uint32_t offset, int width, uint32_t value) {
    for (int k = width - 1; k >= 0; --k, value >>= 8) m_ring[offset + k] = uint8_t(value);
}

}  // namespace sim
