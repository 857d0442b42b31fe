#include "programmer.h"

#include "loader.h"

namespace sim {

Programmer::Programmer(BoardType board) {
    m_memctl.preset(board);
    m_bus.map(kImmBase + 0x100, 0x40, &m_memctl, "memory controller");
    m_bus.map(kBoardRegBase, 4 * kBoardRegCount, &m_regs, "board registers");
    m_bus.map(kScopeReg, 2, &m_scope, "scope register");
}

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
