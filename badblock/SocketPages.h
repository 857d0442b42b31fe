// Four per-DUT page buffers in host memory that a scheme generates and hands
// out with DATA_MODE_PER_SOCKET. The scheme owns them: Allocate at
// Initialize (only the ones still empty, so a later Initialize keeps them),
// Release in its destructor.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

class SocketPages {
public:
    // A null answer from the host raises 553 with `fail_message`, or with
    // "HostMemoryAlloc of %u bytes failed" when that is null.
    void Allocate(FlashProgAPI* api, uint32_t bytes, const char* file, uint16_t line,
                  const char* fail_message = nullptr);
    void Release(FlashProgAPI* api);

    uint8_t* operator[](uint32_t dut) const { return m_page_p[dut]; }
    // Mode 1 with the four buffers.
    void HandOut(BadBlockMgr::DATA_MODE_E& mode, uint8_t** data) const;

private:
    uint8_t* m_page_p[BadBlockMgr::MAX_SOCKET_NUM] = {};
};
