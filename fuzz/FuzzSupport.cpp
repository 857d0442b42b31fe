// What a fuzz target needs besides the module's objects: the module binds
// its board at load; the routines fuzzed here never reach it.
#include "platform.h"

extern "C" plat::Platform* nandplat_attach(void) { return nullptr; }
