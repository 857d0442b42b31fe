// Table-block skip schemes, shared part (see BBMgr_TableBlock.h).
#include "BBMgr_TableBlock.h"

#include <cstdio>

#include "LM_Phapi.h"
#include "SchemeSupport.h"

BBMgr_TableBlock::~BBMgr_TableBlock() {
    m_table_page_p.Release(m_flashapi_p);
}

void BBMgr_TableBlock::Initialize() {
    BadBlockMgr::Initialize();
    uint32_t off = 0;
    // When the setting is not found the offset keeps its value, 0 in a fresh object, and that 0 is
    // what lets IsTableBlock find a table block. It must be read before the checks and before
    // NumBlocksProgGet below, since both depend on it.
    if (m_flashapi_p->SFValueGet("device blocks offset", &off)) m_dev_blocks_offset = off;

    // The sum is made in 64 bits so that a huge offset cannot wrap past the check. With 1024
    // device blocks and 20 allowed bad blocks, offset 1003 passes (1023) and 1004 is refused.
    if (static_cast<uint64_t>(m_dev_blocks_offset) + m_blk_bad_max >= m_dev_blocks)
        BBErrorRaise(553, __LINE__, m_desc.file_name,
                     "\"device blocks offset\" %u and %u allowed bad blocks leave no block of the %u device blocks",
                     m_dev_blocks_offset, m_blk_bad_max, m_dev_blocks);
    // Room is reserved for one 16-bit entry more than the allowed maximum: 20 allowed bad blocks
    // take 42 bytes after the list offset.
    const uint64_t table_bytes = skippages::TableBlockListOffset(m_desc.layout) + 2ull * (m_blk_bad_max + 1ull);
    if (table_bytes > m_page_size + m_spare_size)
        BBErrorRaise(553, __LINE__, m_desc.file_name,
                     "Bad block table of %llu bytes (%u bad blocks allowed) exceeds the page of %u bytes",
                     static_cast<unsigned long long>(table_bytes), m_blk_bad_max, m_page_size + m_spare_size);

    m_table_page_p.Allocate(m_flashapi_p, m_page_sz_bytes, m_desc.file_name, __LINE__);

    if (m_desc.flag_table_block) {
        const uint32_t table = NumBlocksProgGet() - 1;
        m_flashapi_p->BlockUsageFlagSet(1, table, 1);
        m_flashapi_p->BlockUsageFlagSet(0, table, 1);
        m_flashapi_p->BlockUsageCommit();
    }
}

skipmaps::TableBlockCounts BBMgr_TableBlock::Counts() {
    return skipmaps::TableBlockCountsGet(m_desc.table_replaces_last, m_image_blocks, m_dev_blocks,
                                         m_dev_blocks_offset, m_blk_bad_max);
}

uint32_t BBMgr_TableBlock::NumBlocksProgGet() { return Counts().prog; }

uint32_t BBMgr_TableBlock::NumBlocksReadGet() { return Counts().read; }

// The table takes the last logical number but the first good block. With 101 blocks and offset 0,
// logical 100 goes to good block 0 and logical 0 to 99 go to good blocks 1 to 100; with offset 3
// there is no table block and logical 0 goes to good block 4.
bool BBMgr_TableBlock::IsTableBlock(uint32_t logical) {
    return m_dev_blocks_offset == 0 && logical == NumBlocksProgGet() - 1;
}

void BBMgr_TableBlock::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    const uint32_t good = IsTableBlock(logical) ? 0 : logical + m_dev_blocks_offset + 1;
    SkipTranslate(*this, good, phys, 0, SkipCheck::ActiveDuts, m_desc.file_name);
}

void BBMgr_TableBlock::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                   ImagePageInfo& info) {
    if (blk > NumBlocksProgGet() || page > m_pages_per_block) ExcErrorMsg(40, __LINE__, m_desc.file_name, nullptr);
    if (!IsTableBlock(blk)) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        return;
    }
    m_table_page_p.HandOut(mode, data);
}

bool BBMgr_TableBlock::BadBlocksReadNotify() {
    // A true result returns before any page is rebuilt, so the table pages then keep their earlier
    // content.
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool none_left = false;
    const uint32_t need = skipmaps::TableBlockGoodNeeded(Counts(), m_dev_blocks_offset);
    const uint16_t active = ActiveDUTMaskGet();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint32_t* blocks = nullptr;
        const uint32_t n = GetBadBlockTable(d, &blocks);
        // Holds as long as the list names each bad block once: of 1024 blocks with 1003 needed, 21
        // listed blocks still pass and 22 fail the socket.
        const uint32_t good = m_dev_blocks - n;
        if ((active >> d & 1u) && good < need) {
            char line[100];
            std::snprintf(line, sizeof line, "Not enough good blocks on Skt%u: %u good, %u needed",
                          SocketNumChange(d + 1), good, need);
            none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
        }
        // Runs for inactive and just failed sockets too, so each socket's page matches its current
        // list.
        skippages::BuildTableBlockPage(m_desc.layout, blocks, n, m_table_page_p[d], m_page_sz_bytes);
    }
    return none_left;
}
