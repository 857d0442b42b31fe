#include "session.h"

#include <cstdint>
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

std::string Session::build_record() const {
    // A maker field of 40 bytes, then "key=value" lines; both end at a NUL.
    constexpr size_t kMakerField = 40, kRecordBytes = 1052;
    const uint8_t* r = m_mod->build_record();
    auto text = [&](size_t from) {
        std::string t;
        for (size_t i = from; i < kRecordBytes && r[i] != 0; ++i) t += char(r[i]);
        return t;
    };
    std::string out = text(0);
    std::string rest = text(kMakerField);
    size_t at = 0;
    while (at < rest.size()) {
        size_t nl = rest.find('\n', at);
        std::string line = rest.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!line.empty()) out += (out.empty() ? "" : "; ") + line;
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return out;
}

bool Session::finish() {
    // Set before the call, so the destructor does not repeat it.
    m_finished = true;
    return m_mod->destruct();
}

}  // namespace runner
