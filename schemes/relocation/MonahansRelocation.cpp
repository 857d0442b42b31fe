// Relocation-table schemes, shared part (see MonahansRelocation.h).
#include "MonahansRelocation.h"

#include <cstring>

#include "LM_Phapi.h"
#include "MonahansEcc.h"
#include "RelocationTablePage.h"
#include "SchemeSupport.h"

namespace {
constexpr const char* kReservedSetting = "MON: Number of Reserved blocks";
constexpr const char* kNextSetting = "MON: Next Block of Reserved Area";
constexpr uint32_t kSectorBytes = 512;
// The last code, s = 3, ends at 40 + 6 * 4 = 64, exactly the spare size Initialize insists on.
constexpr uint32_t kSpareSectors = 4;  // codes at spare 40 + 6s, s = 0 to 3
}  // namespace

MonahansRelocationScheme::~MonahansRelocationScheme() { m_sockets.Release(m_flashapi_p); }

void MonahansRelocationScheme::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI* api = m_flashapi_p;
    const char* file = Desc().file_name;
    uint32_t v = 0;
    if (Desc().spare == SpareCode::OnChipAfter && api->SFValueGet("OMAP ECC Block Cnt", &v))
        m_omap_ecc_block_cnt = static_cast<int32_t>(v);

    if (m_spare_sz_bytes != 64) ExcErrorMsg(553, __LINE__, file, "Only Large page devices supportted by this BBM now");

    m_reserved_blocks = RequiredSetting(api, kReservedSetting,
                                        "Missed Special Feature 'MON: Number of Reserved blocks'", file, __LINE__);
    if (m_reserved_blocks > m_dev_blocks)
        ExcErrorMsg(553, __LINE__, file, "the value of 'MON: Number of Reserved blocks' is over range!");
    if (RelocationTableBytes(m_reserved_blocks) >= m_mainarea_sz_bytes)
        ExcErrorMsg(553, __LINE__, file, "No Enough space for the BB table\n");

    v = 0;
    if (api->SFValueGet(m_spec_func_spare_area_type, &v)) m_update_ecc = v != 0;
    v = 0;
    if (Desc().spare == SpareCode::Ecc2x3Byte && api->SFValueGet("ECC Byte Swap Enable", &v)) m_ecc_byte_swap = v != 0;
    v = 0;
    if (api->SFValueGet("MON: Force filling FF to reserved bad block tables", &v)) m_force_fill_ff = v == 1;
    v = m_dev_blocks;
    if (api->SFValueGet(kNextSetting, &v)) m_next_reserved_block = v;
    CheckReserve();

    // The device's last R blocks leave the program list, wherever N lies.
    for (uint32_t b = m_dev_blocks - m_reserved_blocks; b < m_dev_blocks; ++b) api->BlockUsageFlagSet(1, b, 0);
    api->BlockUsageCommit();

    m_sockets.Allocate(api, m_reserved_blocks, m_page_sz_bytes, file, __LINE__);
}

void MonahansRelocationScheme::CheckReserve() {
    const char* file = Desc().file_name;
    const uint32_t n = m_next_reserved_block;
    if (n > m_dev_blocks)
        BBErrorRaise(553, __LINE__, file, "'%s' %u lies past the %u device blocks", kNextSetting, n, m_dev_blocks);
    // Replacements are taken from N - 1 down, the lowest bad block first: with
    // the reserve above the image every image block's replacement lies in
    // it, however many of the reserve's own blocks are bad.
    const int64_t reserve_start = int64_t{n} - m_reserved_blocks;
    if (reserve_start < int64_t{NumBlocksProgGet()})
        BBErrorRaise(553, __LINE__, file, "'%s' %u puts the %u-block reserve (from block %lld) among the image's %u blocks",
                     kNextSetting, n, m_reserved_blocks, static_cast<long long>(reserve_start), NumBlocksProgGet());
}

uint32_t MonahansRelocationScheme::NumBlocksProgGet() {
    return RelocationBlocksProg(m_image_blocks, m_dev_blocks, m_reserved_blocks);
}

uint32_t MonahansRelocationScheme::NumBlocksReadGet() { return NumBlocksProgGet(); }

void MonahansRelocationScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    BlockNumTranslate(logical, phys, 0);
}

void MonahansRelocationScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    (void)start;
    m_sockets.Translate(*this, logical, phys, Desc().file_name);
}

bool MonahansRelocationScheme::BadBlocksReadNotify() {
    m_sockets.Reset();
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool none_left = false;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint32_t* blocks = nullptr;
        const uint32_t n = GetBadBlockTable(d, &blocks);
        if (RelocationSockets::TooMany(m_flashapi_p, d, n, m_reserved_blocks, none_left)) continue;
        RelocationReplacements(blocks, n, m_next_reserved_block, m_sockets.Replacements(d));
        RelocationTableBuild(m_sockets.Page(d), m_page_sz_bytes, blocks, m_sockets.Replacements(d), n,
                             m_reserved_blocks, m_next_reserved_block, m_dev_word_size);
        m_sockets.Keep(d, n);
    }
    return none_left;
}

MonahansRelocationScheme::SpareCode MonahansRelocationScheme::EffectiveSpare() const {
    if (Desc().spare != SpareCode::OnChipAfter) return Desc().spare;
    // The table page is in block 0, which lies below the count exactly when the count is positive.
    // This agrees with the answer QueryExpOnChipECCState gives for block 0.
    return m_omap_ecc_block_cnt > 0 ? SpareCode::Ecc6Byte : SpareCode::OnChip;
}

// The codes cover the main area, so the table and the image bytes behind it must be in place
// before this runs.
void MonahansRelocationScheme::SpareFill(uint8_t* page) const {
    uint8_t* spare = page + m_mainarea_sz_bytes;
    // Capped at four sectors, since a fifth code would run past the 64-byte spare.
    const uint32_t sectors =
        m_mainarea_sz_bytes / kSectorBytes < kSpareSectors ? m_mainarea_sz_bytes / kSectorBytes : kSpareSectors;
    const SpareCode code = EffectiveSpare();
    for (uint32_t s = 0; s < sectors; ++s) {
        if (code == SpareCode::OnChip) {
            // Touches spare bytes 8-15, 24-31, 40-47 and 56-63; the others keep the image's
            // values.
            std::memset(spare + 8 + 16 * s, 0xFF, 8);
            continue;
        }
        uint8_t ecc[6];
        bool exchange = m_dev_word_size == 2;
        if (code == SpareCode::Ecc2x3Byte) {
            ECC_Monahans_2_3BByte(page + kSectorBytes * s, ecc);
            exchange = exchange && !m_ecc_byte_swap;
        } else {
            ECC_Monahans_6BYTE(page + kSectorBytes * s, ecc, static_cast<uint8_t>(m_dev_word_size));
        }
        uint8_t* at = spare + 40 + 6 * s;
        // k ^ 1 swaps neighbours, storing ecc bytes in the order 1, 0, 3, 2, 5, 4.
        for (uint32_t k = 0; k < 6; ++k) at[k] = ecc[exchange ? k ^ 1u : k];
    }
}

void MonahansRelocationScheme::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                           ImagePageInfo& info) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_block) ExcErrorMsg(40, __LINE__, Desc().file_name, nullptr);
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (blk != 0) return;
    const uint32_t ppb = m_pages_per_block;
    if (page == ppb - 1) {
        const uint32_t head = static_cast<uint32_t>(RelocationTableBytes(m_reserved_blocks));
        mode = DATA_MODE_PER_SOCKET;
        m_sockets.HandOut(data[0], head, m_page_sz_bytes, data);
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
            if (data[d] && m_update_ecc) SpareFill(data[d]);
        return;
    }
    // Pages ppb - 24 to ppb - 2 (40 to 62 of 64) stay erased on every socket.
    if (m_force_fill_ff && page + 24 >= ppb && page + 2 <= ppb) {
        mode = DATA_MODE_COMMON;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
    }
}

uint8_t MonahansRelocationScheme::QueryExpOnChipECCState(int block) {
    switch (Desc().spare) {
        case SpareCode::OnChip:
            return 15;
        case SpareCode::OnChipAfter:
            // With a count of 1, block 0 answers 0 and block 1 onwards 15; with 0 or less, block 0
            // answers 15 too.
            return block < m_omap_ecc_block_cnt ? 0 : 15;
        default:
            return 0;
    }
}
