#include "bbmgr_rig.h"

namespace bbrig {

RigPlatform::RigPlatform() = default;
RigPlatform::~RigPlatform() = default;

uint8_t RigPlatform::read8(plat::BusAddr) { return 0; }
uint16_t RigPlatform::read16(plat::BusAddr a) { return a == kSocketSelectReg ? socket_select : 0; }
uint32_t RigPlatform::read32(plat::BusAddr a) {
    // Chip select 3 carries the FPGA bank: board type 1.
    return a == kImmr + 0x100 + 8 * 3 ? 0xFA400001u : 0;
}
void RigPlatform::write8(plat::BusAddr, uint8_t) {}
void RigPlatform::write16(plat::BusAddr, uint16_t) {}
void RigPlatform::write32(plat::BusAddr, uint32_t) {}
uint32_t RigPlatform::spr_read(int) { return kImmr; }
uint32_t RigPlatform::irq_disable() { return 0; }
void RigPlatform::irq_restore(uint32_t) {}

BBMgrRig::BBMgrRig() {
    using ::testing::_;
    using ::testing::Invoke;
    board_ = plat::Platform{&platform_, &platform_, &platform_};
    plat::Bind(&board_);
    ON_CALL(host, RegisterAddrGet(_)).WillByDefault(Invoke([](int id) -> plat::BusAddr {
        return id == HWREG_SOCKET_SELECT ? kSocketSelectReg : 0xFA000100u + static_cast<uint32_t>(id);
    }));
    ON_CALL(host, SFValueGet(_, _)).WillByDefault(Invoke([this](const char* name, uint32_t* v) {
        auto it = state.settings.find(name);
        if (it == state.settings.end()) return 0;
        *v = it->second;
        return 1;
    }));
    ON_CALL(host, Post2EvtLog(_)).WillByDefault(Invoke([this](const char* line) {
        state.evtlog.emplace_back(line);
    }));
    ON_CALL(host, SocketFail(_, _, _, _))
        .WillByDefault(Invoke([this](AlgorithmTypes::DEV_OP_E, uint8_t mask, uint32_t, uint16_t) {
            state.failed_masks.push_back(mask);
            return state.socket_fail_answer;
        }));
    ON_CALL(host, ExceptionThrow(_, _, _, _))
        .WillByDefault(Invoke([](uint32_t code, uint16_t line, const char* file, const char* msg) {
            throw HostError{code, line, file, msg};
        }));
    ON_CALL(host, JobStringGet(18)).WillByDefault(Invoke([this](int) { return state.image_size.c_str(); }));
    LM_Phapi::LMRegisterAPI(&host);
}

BBMgrRig::~BBMgrRig() {
    LM_Phapi::m_flashapi_p = nullptr;
    LM_Phapi::m_initialized = 0;
    LM_Phapi::m_BBMgr_p = nullptr;
    plat::Bind(nullptr);
}

void BBMgrRig::ReportLists(BadBlockMgr& mgr, const std::vector<uint32_t> (&lists)[4]) {
    mgr.NewDevicesNotify();
    std::map<uint32_t, uint16_t> masks;
    for (int d = 0; d < 4; ++d)
        for (uint32_t b : lists[d]) masks[b] |= static_cast<uint16_t>(1u << d);
    for (auto [b, m] : masks) mgr.ReportBadBlock(m, b);
}

}  // namespace bbrig
