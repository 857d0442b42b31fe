/*
 * Guards one pending board pointer: building the scope locks the mutex and sets the pointer,
 * destroying it clears the pointer before unlocking.
 */
#include "attach.h"

#include <mutex>

namespace sim {
namespace {
std::recursive_mutex g_load_mutex;
plat::Platform* g_pending = nullptr;
}  // namespace

AttachScope::AttachScope(plat::Platform* board) {
    g_load_mutex.lock();
    g_pending = board;
}

AttachScope::~AttachScope() {
    g_pending = nullptr;
    g_load_mutex.unlock();
}

}  // namespace sim

extern "C" plat::Platform* nandplat_attach(void) { return sim::g_pending; }
