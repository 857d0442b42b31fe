// Rig for the module's page-list and streaming members: a NANDHardwareAPI
// whose register map points at the pltest::Rig, a host that raises its
// errors as HostError and serves the image stream, and an OS that keeps the
// debug output.
#pragma once

#include <cstdlib>
#include <string>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "pagelist_rig.h"
#include "support/mock_host.h"

namespace pltest {

// Only what these members reach: errors, memory and the image stream.
class TestHost final : public FlashProgAPI {
public:
    explicit TestHost(sim::StreamCtrl& s) : m_stream(s) {}
    void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* message) override {
        throw HostError{code, line, file, message};
    }
    void* HostMemoryAlloc(uint32_t bytes) override { return std::malloc(bytes); }
    void HostMemoryFree(void* p) override { std::free(p); }
    int MassStorageCtrl(int cmd, uint32_t* a, uint64_t* b, uint32_t* c) override {
        return m_stream.mass_storage_ctrl(cmd, a, b, c);
    }

    void Supply1Set(uint16_t, int) override {}
    void Supply2Set(uint16_t, int) override {}
    void Supply3Set(uint16_t, int) override {}
    void PinSet(PIN_NAME_E, int, int, int) override {}
    int SysEvtChk() override { return 0; }
    void PinConfigSet(PIN_NAME_E, PIN_TYPE_E, int) override {}
    void DelayLong(uint32_t) override {}
    void DelayShort(uint32_t) override {}
    plat::BusAddr BaseAddrGet() override { return 0; }
    plat::BusAddr GangSktBaseAddrGet() override { return 0; }
    plat::BusAddr CompareAddrGet() override { return 0; }
    plat::BusAddr CompareMaskAddrGet() override { return 0; }
    const char* JobStringGet(int) override { return ""; }
    uint32_t SysValueGet(int) override { return 0; }
    plat::BusAddr SingleSktBaseAddrGet() override { return 0; }
    void PinsInit(int) override {}
    int SocketFail(AlgorithmTypes::DEV_OP_E, uint8_t, uint32_t, uint16_t) override { return 1; }
    int BlockUsageFlagGet(int, uint32_t) override { return 1; }
    void BlockUsageFlagSet(int, uint32_t, int) override {}
    void BusTimingSet(uint32_t) override {}
    int SFValueGet(const char*, uint32_t*) override { return 0; }
    int SFStringGet(const char*, char**) override { return 0; }
    void Post2EvtLog(const char*) override {}
    int PinAvailableGet(PIN_NAME_E) override { return 0; }
    void SktStatusSet(SKT_STAT_E, int) override {}
    void CurrentOperationGet(AlgorithmTypes::DEV_OP_E* op) override { *op = AlgorithmTypes::PROGRAM; }
    SKT_STAT_E SktStatusGet(int) override { return SKT_ENABLE; }
    uint32_t ScratchBufferGet(void** b) override { return *b = nullptr, 0; }
    uint32_t ImageBufGet(uint32_t, uint8_t** b, uint32_t) override { return *b = nullptr, 0; }
    plat::BusAddr RegisterAddrGet(int) override { return 0; }
    void BBScanStateSet(int) override {}
    void PowerStateSet(int) override {}
    void BlockUsageCommit() override {}
    int JobTypeGet() override { return 0; }
    void DevFactorySNSet(DevFactorySN*) override {}

private:
    sim::StreamCtrl& m_stream;
};

// The controller's identity for one rig: version, revision byte.
struct Variant {
    uint16_t version;
    uint8_t revision;  // top byte of register 12
};

struct ApiRig {
    explicit ApiRig(Variant v)
        : rig(sim::PageListConfig{true, v.version == 0xF112,
                                  uint8_t(v.version == 0xF112 ? 0 : v.revision)}),
          host(rig.stream) {
        platform = {&os, &rig.bus, nullptr};
        plat::Bind(&platform);
        api = NANDHardwareAPI::CreateObj();
        const bool sv = v.version == 0xF112;
        NANDHardwareAPI& a = *api;
        a.m_flashapi_p = &host;
        a.m_bAccelerated = true;
        a.m_FPGAVersion = v.version;
        a.m_FPGARevision = sv ? 0 : v.revision;
        a.m_SVRevision = sv ? v.revision : 0;
        a.m_SM_CTRL_REG = plat::Reg32(kB + 0x80);
        a.m_SM_COUNT_REG = plat::Reg32(kB + 0x84);
        a.m_SM_START_ADDR_REG = plat::Reg32(kB + 0x88);
        a.m_SM_COMP_Q_REG = plat::Reg32(kB + 0x8C);
        a.m_SM_SWITCH_MASK1_REG = plat::Reg32(kB + 0x90);
        a.m_SM_SWITCH_MASK2_REG = plat::Reg32(kB + 0x94);
        a.m_SM_SWITCH_MASK3_REG = plat::Reg32(kB + 0x98);
        a.m_SM_PIN_SELECT_REG = plat::Reg32(kB + 0xA0);
        a.m_SM_BITERR_REG = plat::Reg32(kB + 0xA4);
        a.m_SM_DUT_PIN_REG = plat::Reg32(kB + 0xA8);
        a.m_SM_BUSYWAIT_REG = plat::Reg32(kB + 0xAC);
        a.m_SV_PAGE_ADDR_REG = plat::Reg32(kB + 0xB0);
        a.m_SV_BRAM_ADDR_REG = plat::Reg32(kB + 0x250);
        a.m_PageBuf1 = kB + (sv ? 0x18000 : 0x10000);
        a.m_AddrListBuf = kB + 0x12000;
        a.m_PageBuf2 = kB + (sv ? 0x1A400 : 0x14000);
    }
    // The pool block goes back without the destructor: its hardware
    // defaults reach registers this rig does not have.
    ~ApiRig() {
        LM_Phapi::AlignedBufFree(api);
        plat::Bind(nullptr);
    }

    // The machine's set-up for this chip: 2112 bytes, 5 address cycles,
    // two-byte read, 8-bit bus; the bus handed to the machine.
    void init_chip(int width = 8) {
        NAND_API_PARMS p{};
        p.PageSize = width == 8 ? 0x840 : 0x420;
        p.NumAddrBytes = 5;
        p.DataWidth = uint32_t(width);
        p.TwoByteReadCmd = 1;
        api->SetFPGADefaults();
        api->SM_InitNandParameters(&p);
        api->SM_SetSwitchMask(2, 1);
    }

    // Runs `f`; answers the error it raised (code 0: none).
    template <typename F>
    HostError raised(F&& f) {
        try {
            f();
        } catch (const HostError& e) {
            return e;
        }
        return HostError{0, 0, nullptr, nullptr};
    }

    Rig rig;
    TestHost host;
    testsupport::QuietOs os;
    plat::Platform platform{};
    NANDHardwareAPI* api = nullptr;
};

inline std::string msg(const HostError& e) { return e.message ? e.message : ""; }

}  // namespace pltest
