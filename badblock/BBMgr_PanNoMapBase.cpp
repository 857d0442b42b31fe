// PAN no-map schemes, shared part (see BBMgr_PanNoMapBase.h).
#include "BBMgr_PanNoMapBase.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "SkipSchemeMaps.h"

namespace {

// Boot area N and reserve R by page geometry.
struct BootArea {
    uint32_t page_words, pages_per_block, blocks, reserve;
};
// For example, 2048-word pages with 64 pages per block give N = 512 and R = 32, so data occupies
// blocks 0 to 479 and the reserve blocks 480 to 511.
constexpr BootArea kBootAreas[] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};

}  // namespace

BBMgr_PanNoMapBase::BBMgr_PanNoMapBase(const Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks,
                                       uint32_t pages_per_block, uint32_t blk_bad_max, uint32_t page_words,
                                       uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                                       uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                                       uint32_t whole_max, uint32_t mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                  die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
      m_desc(desc) {
    // Both the page size in words and the pages per block must match a row exactly; there is no
    // nearest fit.
    const BootArea* area = std::find_if(std::begin(kBootAreas), std::end(kBootAreas), [&](const BootArea& a) {
        return a.page_words == m_page_size && a.pages_per_block == m_pages_per_block;
    });
    // The return keeps the end pointer from being dereferenced below; N and R stay 0 and the maps
    // null.
    if (area == std::end(kBootAreas)) {
        ExcErrorMsg(40, __LINE__, m_desc.file_name, "Device with these parameters is not found in table");
        return;
    }
    m_boot_blocks = area->blocks;
    m_reserve_blocks = area->reserve;
    m_allowed_boot_bad = area->reserve;
    // Each map starts as the identity, so translation gives valid blocks even before the bad block
    // lists have been read.
    for (uint32_t*& map : m_blk_map_p) {
        map = new uint32_t[m_boot_blocks];
        for (uint32_t k = 0; k < m_boot_blocks; ++k) map[k] = k;
    }
}

BBMgr_PanNoMapBase::~BBMgr_PanNoMapBase() {
    for (uint32_t*& map : m_blk_map_p) {
        delete[] map;
        map = nullptr;
    }
}

void BBMgr_PanNoMapBase::Initialize() {
    BadBlockMgr::Initialize();
    if (m_desc.boot_area_count) {
        // A setting of 0 is honoured: one bad block below N then fails the socket. Without the
        // setting the limit stays at R.
        uint32_t allowed = 0;
        if (m_flashapi_p->SFValueGet("# of Allowable Bad Blocks in Boot Area", &allowed)) m_allowed_boot_bad = allowed;
    }
    // The reserve and everything above the boot area leave the program list.
    for (uint32_t b = m_boot_blocks - m_reserve_blocks; b < m_dev_blocks; ++b) m_flashapi_p->BlockUsageFlagSet(1, b, 0);
}

uint32_t BBMgr_PanNoMapBase::NumBlocksProgGet() {
    // An image larger than the data part is cut: with N = 512 and R = 32, 600 image blocks give
    // 480.
    return std::min(m_image_blocks, m_boot_blocks - m_reserve_blocks);
}

uint32_t BBMgr_PanNoMapBase::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_PanNoMapBase::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    // The engine asks only below NumBlocksProgGet, inside the map.
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = logical < m_boot_blocks ? m_blk_map_p[d][logical] : logical;
}

// Works per socket in a fixed order: the base checks run first, then the count check, then the map
// is rebuilt from the list. The base result is kept and ORed with that of each socket failed here.
bool BBMgr_PanNoMapBase::BadBlocksReadNotify() {
    bool none_left = BadBlockMgr::BadBlocksReadNotify();
    uint16_t failed = 0;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint32_t* blocks = nullptr;
        const uint32_t n = GetBadBlockTable(d, &blocks);
        char line[100] = "";
        if (!m_desc.boot_area_count) {
            // With R = 32, 32 listed blocks pass and 33 fail.
            if (n > m_reserve_blocks)
                std::snprintf(line, sizeof line, "Too many bad blocks in SKT%u (%d bad blks)", SocketNumChange(d + 1),
                              static_cast<int>(n));
        } else {
            // Bad reserve blocks count too, since they lie below N. With x bad data blocks and y
            // bad reserve blocks, x + y <= R leaves R - y >= x good replacements.
            const uint32_t c = skipmaps::CountBelow(blocks, n, m_boot_blocks);
            if (c > m_allowed_boot_bad)
                std::snprintf(line, sizeof line, "Too many bad blocks in Boot Storage Area of SKT%u (%d bad blks)",
                              SocketNumChange(d + 1), static_cast<int>(c));
        }
        if (line[0]) {
            none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
            failed |= static_cast<uint16_t>(1u << d);
        }

        // A DUT failed here, by the default checks or by the host keeps an
        // identity map; only an active DUT can end the job for lack of reserve.
        uint32_t* map = m_blk_map_p[d];
        // The local mask takes out sockets failed in this same call, without relying on the active
        // mask to show them already.
        const bool active = (ActiveDUTMaskGet() & ~failed) >> d & 1u;
        const bool fits = skipmaps::ReserveMapBuild(blocks, n, m_boot_blocks, m_reserve_blocks, map);
        // Under ID 169 a setting above R can let a socket pass the count check and still run out
        // of reserve here.
        if (!fits && active) ExcErrorMsg(40, __LINE__, m_desc.file_name, "Too many bad blocks in Device");
        if (!active)
            for (uint32_t k = 0; k < m_boot_blocks; ++k) map[k] = k;
    }
    return none_left;
}
