// One simulated programmer: the bus and its devices, the OS, the processor,
// the board registers and the host. Tests and the runner build one, load the
// module into it and drive it. Nothing here is global: several programmers,
// each with its own module load, may live in one process.
#pragma once

#include <memory>
#include <string>

#include "board.h"
#include "bus_map.h"
#include "host.h"
#include "nand_ctrl.h"
#include "os.h"
#include "platform.h"

namespace sim {

class ModuleLoad;

class Programmer {
public:
    explicit Programmer(BoardType board = BoardType::Type1);
    ~Programmer();
    Programmer(const Programmer&) = delete;
    Programmer& operator=(const Programmer&) = delete;

    Violations& violations() { return m_violations; }
    BusMap& bus() { return m_bus; }
    SimOs& os() { return m_os; }
    SimCpu& cpu() { return m_cpu; }
    MemoryController& memory_controller() { return m_memctl; }
    BoardRegisters& regs() { return m_regs; }
    Reg16Device& scope_reg() { return m_scope; }
    SimHost& host() { return m_host; }
    // The FPGA NAND controller and its chips (default: CtrlConfig{}).
    NandCtrl& controller() { return *m_ctrl; }
    // Replaces the controller (another variant, other sockets), following
    // the host's supply and write-protect state.
    NandCtrl& fit_controller(CtrlConfig cfg);
    // What the module is bound to.
    plat::Platform* platform() { return &m_platform; }

    // Loads a private copy of the module file (default: the build's).
    std::unique_ptr<ModuleLoad> load(const std::string& path = default_module_path());
    static std::string default_module_path();

private:
    Violations m_violations;
    BusMap m_bus{m_violations};
    SimOs m_os{m_violations};
    SimCpu m_cpu{m_violations};
    MemoryController m_memctl;
    BoardRegisters m_regs;
    Reg16Device m_scope;
    SimHost m_host{m_violations, m_os, m_regs};
    plat::Platform m_platform{&m_os, &m_bus, &m_cpu};
    std::unique_ptr<NandCtrl> m_ctrl;
};

}  // namespace sim
