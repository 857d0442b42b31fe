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

    RigPlatform();
    ~RigPlatform();
    uint8_t read8(plat::BusAddr) override;
    uint16_t read16(plat::BusAddr a) override;
    uint32_t read32(plat::BusAddr a) override;
    void write8(plat::BusAddr, uint8_t) override;
    void write16(plat::BusAddr, uint16_t) override;
    void write32(plat::BusAddr, uint32_t) override;

    uint32_t spr_read(int) override;
    uint32_t irq_disable() override;
    void irq_restore(uint32_t) override;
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
    // The mock's defaults serve the state below (bodies in bbmgr_rig.cpp:
    // the mock's machinery is built there once, not in every test file).
    BBMgrRig();
    // The layer keeps its host for the life of the module; a rig that goes
    // away takes it back so a later rig in the same process starts clean.
    ~BBMgrRig();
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
    static void ReportLists(BadBlockMgr& mgr, const std::vector<uint32_t> (&lists)[4]);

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
