// Per-DUT run state of the relocation-table schemes (IDs 108, 201, 225, 230,
// 233): the replacement block of each listed bad block and the DUT's table
// page (RelocationTablePage.h), rebuilt at every power-up. The scheme owns
// one object and keeps the bad-block lists; the buffers are host memory.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "SocketPages.h"

// Blocks programmed: the image, at most up to the device's last R blocks.
inline uint32_t RelocationBlocksProg(uint32_t image_blocks, uint32_t dev_blocks, uint32_t reserved) {
    const uint32_t room = dev_blocks > reserved ? dev_blocks - reserved : 0;
    return image_blocks < room ? image_blocks : room;
}

class RelocationSockets {
public:
    // The replacement arrays (`reserved` entries, at least one) and page
    // buffers (`page_bytes`) still missing, so a later Initialize keeps them;
    // a null answer raises 553 "No Enough memory allocated\n".
    void Allocate(FlashProgAPI* api, uint32_t reserved, uint32_t page_bytes, const char* file, uint16_t line);
    // Returns the buffers present.
    void Release(FlashProgAPI* api);

    // Forgets every DUT's table: stale replacements must not outlive the
    // lists they were computed for.
    void Reset();
    uint32_t* Replacements(uint32_t d) const { return m_replace_blk_p[d]; }
    uint8_t* Page(uint32_t d) const { return m_table_page_p[d]; }
    // DUT d's first n replacements and its table page hold until Reset.
    void Keep(uint32_t d, uint32_t n);

    // Per DUT the replacement of a listed bad block, else `logical`; a
    // result at or past the device raises 40 (no message) whatever the DUT's
    // state.
    void Translate(const BadBlockMgr& mgr, uint32_t logical, uint32_t* phys, const char* file) const;

    // More than `reserved` listed blocks on DUT d: logs "Found too many bad
    // blocks: ..." and fails the socket (READ); true then. `none_left` is set
    // when the host answers that no socket is left.
    static bool TooMany(FlashProgAPI* api, uint32_t d, uint32_t n, uint32_t reserved, bool& none_left);

    // Block 0's last page: data[d] is DUT d's kept table page, its bytes from
    // `head` to `page_bytes` copied from `image`, or null for a DUT without
    // a table.
    void HandOut(const uint8_t* image, uint32_t head, uint32_t page_bytes, uint8_t** data) const;

private:
    uint32_t* m_replace_blk_p[BadBlockMgr::MAX_SOCKET_NUM] = {};  // R entries each, index as the DUT's list
    uint32_t m_replace_count[BadBlockMgr::MAX_SOCKET_NUM] = {};   // entries valid since the last power-up
    bool m_table_built[BadBlockMgr::MAX_SOCKET_NUM] = {};
    SocketPages m_table_page_p;
};
