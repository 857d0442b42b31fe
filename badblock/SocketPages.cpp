// Per-DUT generated page buffers (see SocketPages.h).
#include "SocketPages.h"

#include "LM_Phapi.h"
#include "SchemeSupport.h"

// Keeps one host-memory page buffer per socket and lends the pointers out without giving up
// ownership. Allocation fills only empty slots, so a kept buffer retains its earlier size even if
// `bytes` has changed.
void SocketPages::Allocate(FlashProgAPI* api, uint32_t bytes, const char* file, uint16_t line,
                           const char* fail_message) {
    for (uint8_t*& p : m_page_p) {
        if (p) continue;
        if (!fail_message) {
            p = static_cast<uint8_t*>(SchemeHostAlloc(api, bytes, file, line));
            continue;
        }
        p = static_cast<uint8_t*>(api->HostMemoryAlloc(bytes));
        if (!p) ExcErrorMsg(553, line, file, fail_message);
    }
}

void SocketPages::Release(FlashProgAPI* api) {
    for (uint8_t*& p : m_page_p) {
        if (p) api->HostMemoryFree(p);
        // Clearing the slot makes a repeated Release harmless and lets Allocate fill it again.
        p = nullptr;
    }
}

void SocketPages::HandOut(BadBlockMgr::DATA_MODE_E& mode, uint8_t** data) const {
    mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
    for (int d = 0; d < BadBlockMgr::MAX_SOCKET_NUM; ++d) data[d] = m_page_p[d];
}
