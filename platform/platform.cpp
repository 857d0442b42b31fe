// Module side of the platform binding.
#include "platform.h"

#include <cstdarg>
#include <cstdio>

namespace plat {

namespace detail {
// Constant-initialised, so it is already null before any static constructor runs.
Platform* g_platform = nullptr;
}

namespace {

using detail::g_platform;

// Runs at load (dlopen), before the main process starts.
struct AttachAtLoad {
    AttachAtLoad() {
        // A board bound earlier through Bind is kept.
        if (g_platform == nullptr) g_platform = nandplat_attach();
    }
} g_attach_at_load;

}  // namespace

Platform* Current() { return detail::g_platform; }
void Bind(Platform* p) { detail::g_platform = p; }

// Without a board or OS the text is dropped, so logging works before binding, unlike os().
void dbgwrite(const char* text, size_t len) {
    if (detail::g_platform != nullptr && detail::g_platform->os != nullptr) detail::g_platform->os->dbgwrite(text, len);
}

void dbgprintf(const char* fmt, ...) {
    char buf[1000];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf returns the untruncated length: 1200 is cut to the 999 characters stored.
    size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
    dbgwrite(buf, len);
}

}  // namespace plat
