// NANDHardwareAPI on a simulated programmer: the module's objects linked in,
// bound to the programmer's platform, the host registered with LM_Phapi.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "programmer.h"

namespace apitest {

// Puts a NANDHardwareAPI on a simulated programmer for the length of one test. The controller is
// fitted, the platform bound and the host registered before the object is created. Calls passed to
// call() run inside the simulated host, which records an error or an answer.
struct ApiRig {
    sim::Programmer prog;
    NANDHardwareAPI* api = nullptr;

    explicit ApiRig(uint32_t version) {
        prog.fit_controller(sim::CtrlConfig{version});
        plat::Bind(prog.platform());
        LM_Phapi::LMRegisterAPI(&prog.host());
        api = NANDHardwareAPI::CreateObj();
    }
    ~ApiRig() {
        if (api != nullptr) call([&] { NANDHardwareAPI::DeleteObj(api); });
        // Read after DeleteObj, so rule violations during the deletion fail the test too.
        for (const auto& v : prog.controller().violations()) ADD_FAILURE() << v;
    }
    sim::SimHost& host() { return prog.host(); }
    sim::NandCtrl& ctrl() { return prog.controller(); }
    template <typename F>
    sim::CallRecord call(F&& f) {
        return host().call("test", AlgorithmTypes::DEV_OP_NONE, std::forward<F>(f));
    }
    sim::CallRecord init(bool legacy = true) {
        return call([&] { return api->Initialize(&host(), legacy); });
    }
    // Matches a whole log line, not a part of one.
    bool logged(const std::string& line) {
        for (const auto& l : prog.host().event_log())
            if (l == line) return true;
        return false;
    }
    const std::string& debug() { return prog.os().debug_output(); }
};

}  // namespace apitest
