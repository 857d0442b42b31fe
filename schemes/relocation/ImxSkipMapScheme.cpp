// Shared part of the iMX skip schemes (see ImxSkipMapScheme.h).
#include "ImxSkipMapScheme.h"

#include <cstring>

#include "BBSkipRule.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"

namespace {
constexpr const char* kNoMemory = "No Enough memory allocated\n";
constexpr uint32_t kNoPlace = 0xFFFFFFFFu;
}  // namespace

// ---- ImxSkipMapScheme ---------------------------------------------------------

ImxSkipMapScheme::~ImxSkipMapScheme() {
    for (uint32_t*& map : m_pBlockMap) {
        if (map) m_flashapi_p->HostMemoryFree(map);
        map = nullptr;
    }
}

void ImxSkipMapScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
        phys[d] = m_pBlockMap[d] && logical < m_dev_blocks ? m_pBlockMap[d][logical] : kNoPlace;
}

uint32_t ImxSkipMapScheme::NumBlocksProgGet() { return m_dev_blocks; }

uint32_t ImxSkipMapScheme::NumBlocksReadGet() { return NumBlocksProgGet(); }

void ImxSkipMapScheme::MapsAllocate() {
    for (uint32_t*& map : m_pBlockMap) {
        if (map) continue;
        map = static_cast<uint32_t*>(m_flashapi_p->HostMemoryAlloc(m_dev_blocks * 4));
        if (!map) ExcErrorMsg(553, __LINE__, FileName(), kNoMemory);
        for (uint32_t i = 0; i < m_dev_blocks; ++i) map[i] = kNoPlace;
    }
}

void ImxSkipMapScheme::MapsBuild(uint32_t top_blocks) {
    for (uint32_t* map : m_pBlockMap)
        for (uint32_t i = 0; i < m_dev_blocks; ++i) map[i] = kNoPlace;
    const uint32_t skipped = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    uint32_t phys[MAX_SOCKET_NUM];
    for (uint32_t i = 0; i < skipped; ++i) {
        BBMgr_Skip::BlockNumTranslate(i, phys, 0);
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) m_pBlockMap[d][i] = phys[d];
    }
    for (uint32_t k = 0; k < top_blocks && k < m_dev_blocks; ++k) {
        const uint32_t i = m_dev_blocks - 1 - k;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
            m_pBlockMap[d][i] = TopDownRuleBlock(m_pBadBlkTable[d], m_numBadListed[d], m_dev_blocks, i);
    }
}

bool ImxSkipMapScheme::DutActive(uint32_t d) { return (ActiveDUTMaskGet() >> d) & 1u; }

// ---- ImxBootTableScheme -------------------------------------------------------

void ImxBootTableScheme::LayoutCheck() {
    const Descriptor& ds = Desc();
    if (m_dev_blocks < m_blk_bad_max + kBootBlocks)
        BBErrorRaise(553, __LINE__, ds.file_name,
                     "%u blocks cannot hold %u reserve blocks and the %u boot-table blocks", m_dev_blocks,
                     m_blk_bad_max, kBootBlocks);
    if (uint64_t{m_page_sz_bytes} * ds.boot_pages != ds.layout.bytes || m_pages_per_block < ds.boot_pages)
        BBErrorRaise(553, __LINE__, ds.file_name,
                     "The boot table (%u bytes in %u pages) does not fit pages of %u + %u bytes, %u a block",
                     ds.layout.bytes, ds.boot_pages, m_mainarea_sz_bytes, m_spare_sz_bytes, m_pages_per_block);
}

void ImxBootTableScheme::BootTableLoad() {
    const Descriptor& ds = Desc();
    const imxboot::Layout& lay = ds.layout;
    void* ws = nullptr;
    const uint32_t ws_bytes = m_flashapi_p->ScratchBufferGet(&ws);
    if (!ws || ws_bytes < lay.bytes * (MAX_SOCKET_NUM + 1))
        ExcErrorMsg(545, __LINE__, ds.file_name, "Work Space not large enough, check Database !!!");
    m_pWorkspace = static_cast<uint8_t*>(ws);

    const uint32_t block = m_dev_blocks - kBootBlocks;
    const uint64_t offset = uint64_t{m_page_sz_bytes} * m_pages_per_block * block;
    if (offset > UINT32_MAX)
        BBErrorRaise(553, __LINE__, ds.file_name, "The boot table of block %u lies past the host's image offsets",
                     block);
    uint8_t* dst = m_pWorkspace;
    const uint32_t got = m_flashapi_p->ImageBufGet(static_cast<uint32_t>(offset), &dst, lay.bytes);
    if (got < lay.bytes)
        BBErrorRaise(553, __LINE__, ds.file_name, "The image holds %u of the %u boot-table bytes of block %u", got,
                     lay.bytes, block);

    const imxboot::ReadVerdict v =
        imxboot::BootTableRead(m_pWorkspace, lay.bytes, lay, m_dev_blocks, m_blk_bad_max, m_BootTableEntry);
    switch (v.result) {
        case imxboot::ReadResult::Ok:
            break;
        case imxboot::ReadResult::NoSignature:
            if (ds.signature_line) m_flashapi_p->Post2EvtLog(ds.signature_line);
            ExcErrorMsg(40, __LINE__, ds.file_name, nullptr);
            break;
        case imxboot::ReadResult::BlockOffDevice:
            BBErrorRaise(553, __LINE__, ds.file_name, "Boot table entry %u names block %u, past the %u device blocks",
                         v.entry, v.block, m_dev_blocks);
            break;
        case imxboot::ReadResult::BlockInReserve:
            BBErrorRaise(553, __LINE__, ds.file_name,
                         "Boot table entry %u names block %u, a reserve block without placement (%u to %u)", v.entry,
                         v.block, m_dev_blocks - m_blk_bad_max, m_dev_blocks - 5);
            break;
        case imxboot::ReadResult::Short:
            BBErrorRaise(553, __LINE__, ds.file_name, "The boot table is shorter than %u bytes", lay.bytes);
            break;
    }
    m_table_read = true;
}

void ImxBootTableScheme::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (!m_table_read) return;
    const uint32_t bytes = Desc().layout.bytes;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) std::memcpy(Copy(d), m_pWorkspace, bytes);
}

bool ImxBootTableScheme::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_table_read) return false;
    MapsBuild(kBootBlocks);
    const uint32_t first_after = DataBlocks();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint8_t* copy = Copy(d);
        imxboot::BootTablePatch(copy, Desc().layout, m_BootTableEntry, m_pBlockMap[d], m_dev_blocks,
                                m_pBlockMap[d][first_after], m_numBadListed[d]);
        CopyFinish(copy);
    }
    return false;
}

void ImxBootTableScheme::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                     ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (!m_table_read || blk + kBootBlocks < m_dev_blocks || page >= Desc().boot_pages) return;
    mode = DATA_MODE_PER_SOCKET;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = Copy(d) + page * m_page_sz_bytes;
}
