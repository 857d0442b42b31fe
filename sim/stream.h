// The streaming controller of the 0xF112 controller and the host's image
// stream that feeds it.
//
// The 0x4800-byte ring is the controller's block RAM (page buffer 1 at
// B + 0x18000, page buffer 2 half-way in at 0x2400, and the processor window
// at 0xFA824000, all the same bytes). A load copies units of 512 bytes from
// the stream's read pointer into the ring at the load address (B + 0x250
// holds it doubled); both advance. The ring keeps the target's byte order:
// ring byte n is the n-th byte on the NAND bus.
//
// Stream positions are image byte offsets: stream position X is image byte X.
// Setting the position (opening the stream, a seek, an advance) preloads 16
// units from X into the ring half the controller shows as current, and the
// read pointer becomes X + 0x2000.
//
// On the device clock every byte brought into the ring lasts kByteNs: a
// preload at once, a load by the status read that first shows it done.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bus_map.h"
#include "device_clock.h"
#include "pagelist.h"

namespace sim {

struct StreamFaults {
    bool invalid = false;       // the host answers the stream as not valid
    bool seek_fails = false;    // a seek answers 0
    uint32_t error_flag = 0;    // 0x800, 0x1000 or 0x2000 raised by the next load
    bool busy_forever = false;  // a load never ends
};

class StreamCtrl final : public BusDevice {
public:
    static constexpr plat::BusAddr kRegBase = 0xFA800218;  // control/status
    static constexpr uint32_t kRegSpan = 0x2C;             // up to 0xFA800243
    static constexpr uint32_t kLen1 = 0x10, kLen2 = 0x28;  // 0xFA800228, 0xFA800240
    static constexpr plat::BusAddr kWindow = 0xFA824000;
    static constexpr uint32_t kRingSize = 0x4800, kUnit = 512, kPreloadUnits = 16;
    // Control/status bits.
    static constexpr uint32_t kLoadBusy = 0x400, kErrors = 0x800 | 0x1000 | 0x2000,
                              kHalf = 0x4000, kStrobe = 0x20000, kWrap = 0x800000,
                              kUnits = 0x3F000000, kMux = 0xC0000000;

    // `ring` is the controller's 0x4800-byte ring; `machine` holds the load
    // address register.
    StreamCtrl(uint8_t* ring, PageListMachine& machine);
    // One byte from mass storage into the ring.
    static constexpr uint64_t kByteNs = 50;
    void set_device_clock(DeviceClock* c) { m_device = c; }

    // Registers at kRegBase (32-bit at offsets 0, kLen1, kLen2).
    bool accepts(uint32_t offset, int width) const override;
    uint32_t read(uint32_t offset, int width) override;
    void write(uint32_t offset, int width, uint32_t value) override;

    // The processor window onto the ring, mapped at kWindow.
    BusDevice& window() { return m_window; }

    // The image behind the stream; opening sets the position to 0. The host
    // opens it when an image operation starts: the machine's set-up at power-up
    // writes the first word of page buffer 1, which is ring byte 0.
    // The stream shares the image with its holder: opening copies nothing.
    void open(std::shared_ptr<const std::vector<uint8_t>> image);
    void open(std::vector<uint8_t> image);
    // The host's MassStorageCtrl: 1 query (*a valid, *b position), 2 advance
    // and 3 seek (position := *b); answers 0 when a seek fails.
    int mass_storage_ctrl(int cmd, uint32_t* a, uint64_t* b, uint32_t* c);

    // Test settings and peeks.
    void set_half(bool h);
    uint64_t position() const { return m_pos; }
    uint64_t read_pointer() const { return m_read; }
    uint32_t loads() const { return m_loads; }
    uint32_t busy_reads = 2;  // status reads a load stays busy
    StreamFaults faults;

private:
    class Window final : public BusDevice {
    public:
        explicit Window(uint8_t* ring) : m_ring(ring) {}
        bool accepts(uint32_t offset, int width) const override;
        uint32_t read(uint32_t offset, int width) override;
        void write(uint32_t offset, int width, uint32_t value) override;

    private:
        uint8_t* m_ring;
    };

    void set_position(uint64_t x);
    void load(uint32_t units);
    // Image bytes [from, from + n) into dst; past the image's end 0xFF.
    void copy_image(uint64_t from, uint8_t* dst, uint32_t n) const;

    uint8_t* m_ring;
    PageListMachine& m_machine;
    Window m_window;
    std::shared_ptr<const std::vector<uint8_t>> m_image = std::make_shared<const std::vector<uint8_t>>();
    uint32_t m_ctrl = 0;  // stored bits (no busy, no error flags)
    uint32_t m_errors = 0;
    uint32_t m_busy_left = 0;
    uint32_t m_len1 = 0, m_len2 = 0;
    uint64_t m_pos = 0, m_read = 0;
    uint32_t m_loads = 0;
    DeviceClock* m_device = nullptr;
    uint64_t m_load_end_ns = 0;  // the last load's end on the device clock
};

}  // namespace sim
