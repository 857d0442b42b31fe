// Per-DUT run state of the relocation-table schemes (see RelocationSockets.h).
#include "RelocationSockets.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "SchemeSupport.h"

namespace {
constexpr const char* kNoMemory = "No Enough memory allocated\n";
}  // namespace

void RelocationSockets::Allocate(FlashProgAPI* api, uint32_t reserved, uint32_t page_bytes, const char* file,
                                 uint16_t line) {
    // At least one entry, so a reserve of 0 still has a buffer.
    const uint32_t entries = reserved > 0 ? reserved : 1;
    for (uint32_t*& p : m_replace_blk_p) {
        if (p) continue;
        p = static_cast<uint32_t*>(api->HostMemoryAlloc(entries * sizeof(uint32_t)));
        if (!p) ExcErrorMsg(553, line, file, kNoMemory);
    }
    m_table_page_p.Allocate(api, page_bytes, file, line, kNoMemory);
}

void RelocationSockets::Release(FlashProgAPI* api) {
    for (uint32_t*& p : m_replace_blk_p) {
        if (p) api->HostMemoryFree(p);
        // Nulling the pointer makes a second Release harmless and lets a later Allocate see the
        // entry as missing.
        p = nullptr;
    }
    m_table_page_p.Release(api);
}

// The buffers stay allocated; clearing the count alone turns Translate into the identity, and
// clearing the flag makes HandOut answer null.
void RelocationSockets::Reset() {
    for (uint32_t d = 0; d < BadBlockMgr::MAX_SOCKET_NUM; ++d) {
        m_replace_count[d] = 0;
        m_table_built[d] = false;
    }
}

// Called with n = 0 it still marks the table built, so a DUT without bad blocks gets a page too.
void RelocationSockets::Keep(uint32_t d, uint32_t n) {
    m_replace_count[d] = n;
    m_table_built[d] = true;
}

void RelocationSockets::Translate(const BadBlockMgr& mgr, uint32_t logical, uint32_t* phys, const char* file) const {
    for (uint32_t d = 0; d < BadBlockMgr::MAX_SOCKET_NUM; ++d) {
        phys[d] = logical;
        // Entry j of the list pairs with replacement j: with bad blocks {5, 9} and replacements
        // {1023, 1022}, logical 9 gives 1022.
        for (uint32_t j = 0; j < m_replace_count[d]; ++j)
            if (mgr.m_pBadBlkTable[d][j].bad_blk == logical) {
                phys[d] = m_replace_blk_p[d][j];
                break;
            }
    }
    // Runs once every phys entry is filled; it also catches the 0xFFFFFFFF of a bad block left
    // without replacement.
    for (uint32_t d = 0; d < BadBlockMgr::MAX_SOCKET_NUM; ++d)
        if (phys[d] >= mgr.m_dev_blocks) ExcErrorMsg(40, __LINE__, file, nullptr);
}

bool RelocationSockets::TooMany(FlashProgAPI* api, uint32_t d, uint32_t n, uint32_t reserved, bool& none_left) {
    if (n <= reserved) return false;
    char line[120];
    std::snprintf(line, sizeof line, "Found too many bad blocks: %u, on DUT%u, max allowed is %u \n", n,
                  BadBlockMgr::SocketNumChange(d + 1), reserved);
    // OR keeps a true set by an earlier DUT.
    none_left |= SchemeSocketFail(api, d, line, 0, 1);
    return true;
}

void RelocationSockets::HandOut(const uint8_t* image, uint32_t head, uint32_t page_bytes, uint8_t** data) const {
    for (uint32_t d = 0; d < BadBlockMgr::MAX_SOCKET_NUM; ++d) {
        uint8_t* buf = m_table_built[d] ? m_table_page_p[d] : nullptr;
        data[d] = buf;
        // Only the tail is overwritten, so the generated table survives; head must not exceed
        // page_bytes, or the unsigned length wraps.
        if (buf) std::memcpy(buf + head, image + head, page_bytes - head);
    }
}
