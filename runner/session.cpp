/*
 * Drives one module from load to signal 4, tracking whether a usable object was received and
 * whether finish has run.
 */
#include "session.h"

#include <stdexcept>

namespace runner {

Session::Session(const std::string& module_path, bool echo_debug)
    : m_prog(std::make_unique<sim::Programmer>()) {
    m_prog->os().echo_debug(echo_debug);
    m_mod = m_prog->load(module_path);
}

Session::~Session() {
    if (m_alg != nullptr && !m_finished) finish();
}

void Session::handshake() {
    m_alg = m_mod->handshake();
    if (m_alg == nullptr) throw std::runtime_error("module did not answer the hand-shake");
    if (!sim::is_flash64(m_alg)) {
        // Cleared so that the destructor does not call finish for a rejected object.
        m_alg = nullptr;
        throw std::runtime_error("the module's algorithm object is not a flash algorithm with image paging");
    }
}

bool Session::finish() {
    // Set before the call, so the destructor does not repeat it.
    m_finished = true;
    return m_mod->destruct();
}

}  // namespace runner
