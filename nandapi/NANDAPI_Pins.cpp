// NANDHardwareAPI: control pins, bus cycles, data transfer and compare.
//
// Data go out in buffer order, one data-port write per bus word; on an 8-bit
// bus the first byte of a buffer is the first byte on the NAND bus. Compare
// results are DUT masks (bit d = DUT d).
#include <bit>
#include <iterator>

#include "LM_Phapi.h"
#include "NANDAPI.h"

namespace {

// Control-register and switch-mask bits of the accelerated controller's pins.
struct AccelPin {
    // Lookup key: find_pin compares this with the pin number passed to InitPins.
    PIN_NAME_E pin;
    uint32_t mask;        // control-register bit
    uint32_t switch2;     // switch mask 2 bit
    // Zero means the pin needs no selection, and InitPins then skips the register write.
    uint32_t pin_select;  // pin-select register bits
};
// The accelerated controller takes ALE on these three pins alone. The control bit equals 1 << (pin
// - 160): pin 178 gives bit 18, 0x00040000.
constexpr AccelPin kAccelAle[] = {
    {178, 0x00040000, 0x00040000, 0},
    {188, 0x10000000, 0x10000000, 0x02000000},
    {190, 0x40000000, 0x40000000, 0x20000000},
};
constexpr AccelPin kAccelCle[] = {
    {177, 0x00020000, 0x00020000, 0},
    {189, 0x20000000, 0x20000000, 0x0C000000},
};

// The result points into the constant table, so it needs no freeing; null means the pin is not
// supported and has to be checked before use.
const AccelPin* find_pin(const AccelPin* table, size_t n, PIN_NAME_E pin) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].pin == pin) return &table[i];
    return nullptr;
}

// Field of each pin in the per-DUT pin register (bit shift; -1: none).
int dut_pin_shift(PIN_NAME_E pin) {
    // Each field is four bits wide, one bit per DUT. Pins 8 and 4 share the field at bits 19-16,
    // so setting one also changes the other.
    switch (pin) {
    case 225: return 0;
    case 226: return 4;
    case 227: return 8;
    case 228: return 12;
    case 8:
    case 4: return 16;
    case 26: return 20;
    default: return -1;
    }
}

}  // namespace

// Works out the ALE and CLE masks that SetALE, SetCLE and AddrWriteSet depend on, so it must run
// before any command or address cycle. It also collects the switch masks for the page-list
// machine.
void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
    m_PinCE = ce;
    m_PinWE = we;
    m_PinOE = oe;
    m_PinALE = ale;
    m_PinCLE = cle;
    // The masks and the pin-select register are built up with OR below, so they have to start from
    // zero or bits of an earlier pin set would remain.
    m_SwitchMask2 = 0;
    m_SwitchMask3 = 0;
    m_SM_PIN_SELECT_REG.write(0);
    m_flashapi_p->PinsInit(16);

    if (m_bLegacy) {
        LM_Phapi::SetNandLegacyMode(true);
        m_LegacyStrobeReg.write(m_LegacyStrobeReg.read() | 0x0F);
        m_LegacyStrobeReg.write(m_LegacyStrobeReg.read() | 0x30);
        // Clears bit 0x40 among others, so the data-pin strobe used by SetDataPins starts out
        // inactive.
        m_LegacyStrobeReg.write(m_LegacyStrobeReg.read() & ~0xC0u);
        m_LegacyPinReg.write(uint16_t(m_LegacyPinReg.read() & ~0x0003u));
        // Legacy mode uses fixed control-register bits, so SetCLE and SetALE work unchanged in
        // both modes.
        m_CleMask = 0x10;
        m_AleMask = 0x20;
        m_NandModeReg.write(uint16_t(m_NandModeReg.read() | 0x100));
        m_SwitchMask2 = 0xF0;
        m_SwitchMask3 = 0;
        // CE is not checked: the legacy routing drives it from the control register.
        if (we != 166 || oe != 167 || ale != 165 || cle != 164) {
            ExceptionThrow(32, __LINE__, kNandApiFile, nullptr);
            return;
        }
    } else {
        if (oe == 5 || oe == 9) {
            m_SwitchMask3 |= 0x1;
        } else if (oe == 187) {
            // Replaces the low 12 bits. This has to precede the WE step, which keeps bits 15-10
            // and so preserves 0x0800; in the other order the WE bit 0x0100 would be wiped.
            // Starting from 0x3000, pins 187 and 186 give 0x3800 and then 0x3900.
            m_PinRouteReg.write(uint16_t((m_PinRouteReg.read() & 0xF000) | 0x0800));
            m_SwitchMask2 |= 0x08000000;
            m_SM_PIN_SELECT_REG.write(m_SM_PIN_SELECT_REG.read() | 0x00400000);
        } else {
            ExceptionThrow(33, __LINE__, kNandApiFile, "unsupported setting for OE pin");
            return;
        }
        if (we == 6 || we == 10) {
            m_SwitchMask3 |= 0x2;
        } else if (we == 186) {
            m_PinRouteReg.write(uint16_t((m_PinRouteReg.read() & 0xFC00) | 0x0100));
            m_SwitchMask2 |= 0x04000000;
        } else {
            ExceptionThrow(33, __LINE__, kNandApiFile, "unsupported setting for WE pin");
            return;
        }
        if (!m_bAccelerated) {
            // A standard controller accepts any pin from 160 to 191, one control bit each: pin 165
            // gives 0x20. Zero marks a pin outside that range.
            m_AleMask = GetAdxRegValue(ale);
            if (m_AleMask == 0) {
                ExceptionThrow(33, __LINE__, kNandApiFile, "unsupported setting for ALE pin");
                return;
            }
            m_CleMask = GetAdxRegValue(cle);
            if (m_CleMask == 0) {
                ExceptionThrow(33, __LINE__, kNandApiFile, "unsupported setting for CLE pin");
                return;
            }
        } else {
            const AccelPin* a = find_pin(kAccelAle, std::size(kAccelAle), ale);
            if (a == nullptr) {
                ExceptionThrow(33, __LINE__, kNandApiFile, "unsupported setting for ALE pin");
                return;
            }
            m_AleMask = a->mask;
            m_SwitchMask2 |= a->switch2;
            // Read and OR rather than overwrite, because OE on pin 187 may already have set a bit
            // here.
            if (a->pin_select) m_SM_PIN_SELECT_REG.write(m_SM_PIN_SELECT_REG.read() | a->pin_select);
            const AccelPin* c = find_pin(kAccelCle, std::size(kAccelCle), cle);
            if (c == nullptr) {
                ExceptionThrow(33, __LINE__, kNandApiFile, "unsupported setting for CLE pin");
                return;
            }
            m_CleMask = c->mask;
            m_SwitchMask2 |= c->switch2;
            if (c->pin_select) m_SM_PIN_SELECT_REG.write(m_SM_PIN_SELECT_REG.read() | c->pin_select);
        }
        // Reached once all five pins have been dealt with, so a refused OE, WE, ALE or CLE leaves
        // no pin configured by these calls.
        m_flashapi_p->PinConfigSet(ale, 1, 0);
        m_flashapi_p->PinConfigSet(cle, 1, 0);
        m_flashapi_p->PinConfigSet(ce, 1, 1);
        m_flashapi_p->PinConfigSet(we, 4, 1);
        m_flashapi_p->PinConfigSet(oe, 4, 1);
    }
    // Both latch signals start low in either mode; this has to wait until the masks are final.
    m_CtrlReg.write(m_CtrlReg.read() & ~(m_CleMask | m_AleMask));
}

// In legacy mode pin 8 is four control-register bits, one per DUT. Low is applied to the active
// DUTs only, so a mask of 0x5 clears bits 0 and 2, while high releases all four. Every other pin
// goes to the host.
void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
    if (m_bLegacy && pin == 8) {
        if (level == PIN_LOW) {
            m_CtrlReg.write(m_CtrlReg.read() & ~(uint32_t(LM_Phapi::ActiveDUTMaskGet()) & 0xF));
        } else if (level == PIN_HIGH) {
            m_CtrlReg.write(m_CtrlReg.read() | 0xF);
        } else {
            ExceptionThrow(553, __LINE__, kNandApiFile, nullptr);
        }
        return;
    }
    m_flashapi_p->PinSet(pin, level, 0, 0);
}

// The target reads a word-aligned buffer a 32-bit word at a time, high byte
// first; the bus sees the same bytes in the same order either way.
void NANDHardwareAPI::DataWriteBuff8(const unsigned char* data, uint32_t bytes) {
    // The data port broadcasts, so all four DUTs receive the same byte. A count of zero causes no
    // bus access.
    for (uint32_t i = 0; i < bytes; ++i) m_DataPort.write(data[i]);
}

void NANDHardwareAPI::DataWriteBuff16(const unsigned short* data, uint32_t words) {
    for (uint32_t i = 0; i < words; ++i) m_DataPort.write(data[i]);
}

// The expected byte must be in the compare port before the data port is read, as that read returns
// the mismatch bits. The loop does not stop at a mismatch, so all bytes are read: if DUT 1 fails
// at byte 3 and DUT 3 at byte 9, the answer is 0xA.
unsigned short NANDHardwareAPI::DataCompareBuff8(const unsigned char* data, uint32_t bytes) {
    unsigned short mism = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
        m_ComparePort.write(data[i]);
        mism |= m_DataPort.read();
    }
    return mism;
}

unsigned short NANDHardwareAPI::DataCompareBuff16(const unsigned short* data, uint32_t words) {
    unsigned short mism = 0;
    for (uint32_t i = 0; i < words; ++i) {
        m_ComparePort.write(data[i]);
        mism |= m_DataPort.read();
    }
    return mism;
}

// One element of a compare with allowance: counts the differing bits of the
// DUTs that mismatch and have not yet gone over.
uint16_t NANDHardwareAPI::CompareBits(uint32_t value, uint32_t i, int bits, int allowance, int* counts,
                                      uint32_t* records) {
    // On an 8-bit bus the upper half of a DUT read register must not count as bit errors.
    const uint32_t width = bits == 8 ? 0xFFu : 0xFFFFu;
    m_ComparePort.write(uint16_t(value));
    // This read has to come before the DUT read registers are used below, since it performs the
    // bus cycle whose data they hold.
    const uint16_t mism = m_DataPort.read();
    uint16_t over = 0;
    for (int d = 0; d < 4; ++d) {
        // A DUT's count freezes once it passes the allowance, so its record is written once. With
        // an allowance of 4, a count of 3 and two more wrong bits at element 0x120 give 5 and the
        // record 0x05000120.
        if ((mism >> d & 1) && counts[d] <= allowance) {
            counts[d] += std::popcount((m_DutReadReg[d].read() ^ value) & width);
            // The index shares the word with the count, so it must stay below 0x1000000. Entries
            // of DUTs within the allowance are not written; the caller has to preset them.
            if (counts[d] > allowance && records != nullptr) records[d] = i | uint32_t(counts[d]) << 24;
        }
        // Evaluated for every element, matching or not, so a DUT that went over stays in the
        // answer from then on.
        if (counts[d] > allowance) over |= uint16_t(1u << d);
    }
    return over;
}

unsigned short NANDHardwareAPI::DataCompareBuff8(const unsigned char* data, uint32_t bytes, int allowance,
                                                 uint32_t* records) {
    int counts[4] = {0, 0, 0, 0};
    unsigned short over = 0;
    // Keeping just the last answer is enough because CompareBits repeats earlier failures. The
    // counts start at zero on each call, so the allowance applies per call.
    for (uint32_t i = 0; i < bytes; ++i) over = CompareBits(data[i], i, 8, allowance, counts, records);
    return over;
}

unsigned short NANDHardwareAPI::DataCompareBuff16(const unsigned short* data, uint32_t words, int allowance,
                                                  uint32_t* records) {
    int counts[4] = {0, 0, 0, 0};
    unsigned short over = 0;
    for (uint32_t i = 0; i < words; ++i) over = CompareBits(data[i], i, 16, allowance, counts, records);
    return over;
}

bool NANDHardwareAPI::SetDataPins(unsigned short value, bool write) {
    if (!m_bLegacy) return false;
    m_CtrlReg.write(m_CtrlReg.read() | 0x40);
    m_LegacyStrobeReg.write(m_LegacyStrobeReg.read() | 0x40);
    // The value read is discarded here; the access itself makes the DUT read registers available
    // to the caller. It has to fall between raising and dropping the strobe.
    if (write) m_DataPort.write(value);
    else (void)m_DataPort.read();
    m_LegacyStrobeReg.write(m_LegacyStrobeReg.read() & ~0x40u);
    return true;
}

// Copies the present common levels into the per-DUT register before setting the enable bit, so the
// pins keep their levels at the hand-over. Levels 0x000C, for example, give 0x000F000F.
void NANDHardwareAPI::ExtPinEnable(bool on) {
    if (!IsDUTSpecificCESupported()) {
        ExceptionThrow(32, __LINE__, kNandApiFile, "assert failed: IsDUTSpecificCESupported()==true");
        return;
    }
    if (!on) {
        m_SocketModeReg.write(uint16_t(m_SocketModeReg.read() & ~0x4000u));
        return;
    }
    // Socket-mode level bit -> per-DUT pin field, all four DUTs alike.
    static constexpr struct {
        uint16_t level_bit;
        int shift;
    } kFields[] = {{0x4, 16}, {0x8, 0}, {0x10, 4}, {0x20, 8}, {0x40, 12}, {0x8000, 20}};
    const uint16_t levels = m_SocketModeReg.read();
    uint32_t pins = 0;
    for (const auto& f : kFields)
        if (levels & f.level_bit) pins |= 0xFu << f.shift;
    m_SM_DUT_PIN_REG.write(pins);
    m_SocketModeReg.write(uint16_t(m_SocketModeReg.read() | 0x4000));
}

void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, unsigned char dut_mask) {
    if (!IsDUTSpecificCESupported()) {
        ExceptionThrow(32, __LINE__, kNandApiFile, "assert failed: IsDUTSpecificCESupported()==true");
        return;
    }
    const int shift = dut_pin_shift(pin);
    if (shift < 0 || (level != PIN_LOW && level != PIN_HIGH)) {
        ExceptionThrow(39, __LINE__, kNandApiFile, nullptr);
        return;
    }
    // The mask is cut to four bits because higher ones would spill into the next pin's field. Pin
    // 226 with mask 0x5 gives 0x50.
    const uint32_t bits = uint32_t(dut_mask & 0xF) << shift;
    const uint32_t v = m_SM_DUT_PIN_REG.read();
    // Only the chosen DUTs' bits of this pin change; other DUTs and pins keep their levels.
    m_SM_DUT_PIN_REG.write(level == PIN_HIGH ? (v | bits) : (v & ~bits));
}
