// Zone skip schemes, shared part (see BBMgr_ZoneSkip.h).
#include "BBMgr_ZoneSkip.h"

#include <algorithm>
#include <cstdio>

#include "LM_Phapi.h"
#include "SchemeSupport.h"

void BBMgr_ZoneSkip::Initialize() {
    // The division drops a partial zone at the end: 4096 blocks give 4 zones, 1000 give none and
    // are refused.
    m_zones = static_cast<uint16_t>(m_dev_blocks / skipmaps::kZoneBlocks);
    if (m_zones == 0)
        ExcErrorMsg(553, __LINE__, m_desc.file_name,
                    "Device does not contain the correct number of blocks for this method");
    BadBlockMgr::Initialize();
}

uint32_t BBMgr_ZoneSkip::NumBlocksProgGet() {
    // ID 21's zone 0 carries one logical block more.
    const uint32_t spare = skipmaps::kZoneSpare * m_zones - (m_desc.first_zone_extra ? 1 : 0);
    // Four zones of 4096 blocks give up 96 spares and leave 4000 logical blocks, or 4001 with the
    // extra one; a smaller image lowers the count further.
    return std::min(m_image_blocks, m_dev_blocks - spare);
}

uint32_t BBMgr_ZoneSkip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_ZoneSkip::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    const skipmaps::ZonePlace z = skipmaps::ZonePlaceGet(m_desc.first_zone_extra, logical);
    // Counting bad blocks from the zone's first block keeps earlier zones out of the shift.
    // Without the extra block, logical 2500 starts at 2048 + 500 = 2548; a bad block 2050 moves it
    // to 2549, a bad block 100 does not.
    SkipTranslate(*this, z.start, phys, z.zone * skipmaps::kZoneBlocks, SkipCheck::ActiveDuts, m_desc.file_name);
}

bool BBMgr_ZoneSkip::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool none_left = false;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint32_t* blocks = nullptr;
        const uint32_t n = GetBadBlockTable(d, &blocks);
        for (uint32_t k = 0; k < m_zones; ++k) {
            const uint32_t count = skipmaps::ZoneBadCount(blocks, n, k);
            // A count equal to the limit still passes.
            if (count <= m_desc.zone_bad_limit) continue;
            char line[80];
            std::snprintf(line, sizeof line, "Too many bad blocks in DUT%d (Zone %d: %d blks)", static_cast<int>(d + 1),
                          static_cast<int>(k), static_cast<int>(count));
            none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
            // One zone over the limit is enough, so this loop fails a socket at most once and
            // reports its lowest such zone.
            break;
        }
    }
    return none_left;
}
