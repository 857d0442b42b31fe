#include "programmer.h"

#include "loader.h"

namespace sim {

Programmer::Programmer(BoardType board) {
    m_memctl.preset(board);
    m_bus.map(kImmBase + 0x100, 0x40, &m_memctl, "memory controller");
    m_bus.map(kBoardRegBase, 4 * kBoardRegCount, &m_regs, "board registers");
    m_bus.map(kScopeReg, 2, &m_scope, "scope register");
    fit_controller(CtrlConfig{});
    m_host.on_supply1([this](uint16_t level) { m_ctrl->supply1(level != 0); });
    m_host.on_pin([this](PIN_NAME_E pin, int level) { m_ctrl->host_pin(pin, level); });
    m_os.on_advance([this](uint64_t us) { m_ctrl->advance(us * NandCtrl::kTicksPerUs); });
    m_os.device_clock().count_bus(&m_bus, NandCtrl::kCycleNs);
    // The host's image stream is the fitted controller's streaming model.
    m_host.set_mass_storage([this](int cmd, uint32_t* a, uint64_t* b, uint32_t* c) {
        return m_ctrl->stream().mass_storage_ctrl(cmd, a, b, c);
    });
}

NandCtrl& Programmer::fit_controller(CtrlConfig cfg) {
    if (m_ctrl) m_ctrl->unmap_from(m_bus);
    m_ctrl.reset();
    m_ctrl = std::make_unique<NandCtrl>(m_violations, m_regs, cfg);
    m_ctrl->set_device_clock(&m_os.device_clock());
    m_ctrl->map_into(m_bus);
    m_ctrl->host_pin(SimHost::kWriteProtectPin, m_host.write_protect_level());
    m_ctrl->supply1(m_host.supply1_applied() != 0);
    return *m_ctrl;
}

// Ends the main process while the members its code may use still exist.
Programmer::~Programmer() { m_os.end_main(); }

std::unique_ptr<ModuleLoad> Programmer::load(const std::string& path) {
    return std::make_unique<ModuleLoad>(*this, path);
}

std::string Programmer::default_module_path() {
#ifdef NANDALG_MODULE_PATH
    return NANDALG_MODULE_PATH;
#else
    return "nandalg.so";
#endif
}

}  // namespace sim
