// Test rig for the scheme framework and scheme classes: a GMock host whose
// settings, event log and socket answers are plain data, and a minimal board
// (register 6 holds the active-DUT mask) so the host-service layer
// initialises. Errors the module raises arrive as HostError exceptions.
//
// Usage: derive a fixture from BBMgrTest (or hold a BBMgrRig), set
// settings / active DUTs, then Construct or build a scheme.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "host_api.h"
#include "platform.h"
#include "support/mock_host.h"

namespace bbrig {

inline constexpr plat::BusAddr kImmr = 0xFF000000u;
inline constexpr plat::BusAddr kSocketSelectReg = 0xFA000006u;

class RigPlatform : public testsupport::QuietOs, public plat::Bus, public plat::Cpu {
public:
    uint16_t socket_select = 0xF000;  // all four DUTs active

    uint8_t read8(plat::BusAddr) override { return 0; }
    uint16_t read16(plat::BusAddr a) override { return a == kSocketSelectReg ? socket_select : 0; }
    uint32_t read32(plat::BusAddr a) override {
        // Chip select 3 carries the FPGA bank: board type 1.
        return a == kImmr + 0x100 + 8 * 3 ? 0xFA400001u : 0;
    }
    void write8(plat::BusAddr, uint8_t) override {}
    void write16(plat::BusAddr, uint16_t) override {}
    void write32(plat::BusAddr, uint32_t) override {}

    uint32_t spr_read(int) override { return kImmr; }
    uint32_t irq_disable() override { return 0; }
    void irq_restore(uint32_t) override {}
};

// The rig's view of what the module told the host.
struct RigState {
    std::map<std::string, uint32_t> settings;
    std::vector<std::string> evtlog;
    std::vector<uint8_t> failed_masks;  // SocketFail DUT masks, in call order
    int socket_fail_answer = 1;         // 0 = no socket left
    std::string image_size = "0";
};

class BBMgrRig {
public:
    BBMgrRig() {
        using ::testing::_;
        using ::testing::Invoke;
        using ::testing::Return;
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

    // The layer keeps its host for the life of the module; a rig that goes
    // away takes it back so a later rig in the same process starts clean.
    ~BBMgrRig() {
        LM_Phapi::m_flashapi_p = nullptr;
        LM_Phapi::m_initialized = 0;
        LM_Phapi::m_BBMgr_p = nullptr;
        plat::Bind(nullptr);
    }
    BBMgrRig(const BBMgrRig&) = delete;
    BBMgrRig& operator=(const BBMgrRig&) = delete;

    void SetActiveDuts(uint16_t mask) { platform_.socket_select = static_cast<uint16_t>(mask << 12); }
    const std::string& Debug() const { return platform_.debug; }

    // The usual record: 2048 blocks of 64 pages of 2048 + 64 bytes on an
    // 8-bit bus, at most 40 bad blocks.
    BadBlockMgr::BB_SCHEME_PARAMS Params(uint32_t dev_blocks = 2048, uint32_t image_blocks = 2048,
                                         uint32_t blk_bad_max = 40) {
        BadBlockMgr::BB_SCHEME_PARAMS p{};
        p.dev_blocks = dev_blocks;
        p.image_blocks = image_blocks;
        p.pages_per_block = 64;
        p.blk_bad_max = blk_bad_max;
        p.page_words = 2048;
        p.spare_words = 64;
        p.flashapi_p = &host;
        p.data_width = 8;
        return p;
    }

    // Lists of the four DUTs in ascending block order, reported as the
    // engine does at power-up.
    static void ReportLists(BadBlockMgr& mgr, const std::vector<uint32_t> (&lists)[4]) {
        mgr.NewDevicesNotify();
        std::map<uint32_t, uint16_t> masks;
        for (int d = 0; d < 4; ++d)
            for (uint32_t b : lists[d]) masks[b] |= static_cast<uint16_t>(1u << d);
        for (auto [b, m] : masks) mgr.ReportBadBlock(m, b);
    }

    ::testing::NiceMock<testsupport::MockFlashProgAPI> host;
    RigState state;

private:
    RigPlatform platform_;
    plat::Platform board_{};
};

// The code of a HostError the callable raises; -1 when it raises nothing.
template <typename F>
int RaisedCode(F&& f, std::string* message = nullptr) {
    try {
        f();
    } catch (const HostError& e) {
        if (message != nullptr) *message = e.message != nullptr ? e.message : "";
        return static_cast<int>(e.code);
    }
    return -1;
}

// Owns a pool-built scheme and returns it with DeleteObj.
class SchemeHolder {
public:
    explicit SchemeHolder(BadBlockMgr* mgr = nullptr) : mgr_(mgr) {}
    ~SchemeHolder() { BadBlockMgr::DeleteObj(mgr_); }
    SchemeHolder(const SchemeHolder&) = delete;
    SchemeHolder& operator=(const SchemeHolder&) = delete;
    void reset(BadBlockMgr* mgr) {
        BadBlockMgr::DeleteObj(mgr_);
        mgr_ = mgr;
    }
    BadBlockMgr* get() const { return mgr_; }
    BadBlockMgr* operator->() const { return mgr_; }

private:
    BadBlockMgr* mgr_;
};

}  // namespace bbrig
