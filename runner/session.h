// One module load driven by nandprog: a simulated programmer, the module
// loaded into it, the hand-shake, module calls through the host's wrapper,
// and signal 4 at the end.
#pragma once

#include <memory>
#include <string>

#include "alg_view.h"
#include "loader.h"
#include "programmer.h"

namespace runner {

class Session {
public:
    // Throws std::runtime_error (a message for the user) when the module
    // cannot be loaded.
    Session(const std::string& module_path, bool echo_debug);
    ~Session();

    sim::Programmer& prog() { return *m_prog; }
    sim::SimHost& host() { return m_prog->host(); }
    PTAlgorithm* alg() { return m_alg; }

    // Signal 3 and its reply. Throws std::runtime_error when no reply came
    // or the object is not an image-paging flash algorithm.
    void handshake();
    // Signal 4 and its reply; false when none came.
    bool finish();
    // The module's build record as one line: maker; OS=...; Compiler=...
    std::string build_record() const;

private:
    std::unique_ptr<sim::Programmer> m_prog;
    std::unique_ptr<sim::ModuleLoad> m_mod;
    PTAlgorithm* m_alg = nullptr;
    bool m_finished = false;
};

}  // namespace runner
