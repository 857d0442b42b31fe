// Hands each module load its board: the loader names the board, loads the
// module (whose static initialiser calls nandplat_attach), then clears it.
#pragma once

#include "platform.h"

namespace sim {

// Sets the board that the next nandplat_attach() answers (null: none).
// Serialises loads: hold the returned guard while the module is loaded.
class AttachScope {
public:
    explicit AttachScope(plat::Platform* board);
    ~AttachScope();
    AttachScope(const AttachScope&) = delete;
    AttachScope& operator=(const AttachScope&) = delete;
};

}  // namespace sim
