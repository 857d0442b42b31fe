// A programmer with the build's module loaded into it, for tests that drive
// the module through the real loader and hand-shake.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "alg_view.h"
#include "loader.h"
#include "programmer.h"

namespace testsupport {

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct LoadedModule {
    explicit LoadedModule(sim::BoardType board = sim::BoardType::Type1)
        : prog(std::make_unique<sim::Programmer>(board)), mod(prog->load()) {}

    // Signal 4 (when the object was not destroyed yet), then the load goes;
    // the programmer must not have recorded a violation.
    ~LoadedModule() {
        mod.reset();
        for (const auto& v : prog->violations().list()) ADD_FAILURE() << v;
    }

    sim::SimHost& host() { return prog->host(); }
    const std::string& debug() { return prog->os().debug_output(); }

    std::unique_ptr<sim::Programmer> prog;
    std::unique_ptr<sim::ModuleLoad> mod;
};

}  // namespace testsupport
