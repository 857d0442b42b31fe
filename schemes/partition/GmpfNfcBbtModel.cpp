// The NFC bad-block-table partition model (see GmpfNfcBbtModel.h).
#include "GmpfNfcBbtModel.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "schemes/partition/PartitionMaps.h"

namespace {

constexpr uint32_t kUnused = SettingPartitionTable::kUnused;
constexpr const char* kDebugSetting = "Debug Messages in Eventlog";
constexpr const char* kMallocFailed = "Malloc is not successful.";
constexpr uint32_t kSig = TwoBitBBTPage::kSectorDataBytes;  // sector 0's spare in a raw page

// The parity of an all-0xFF sector 0 whose spare starts "Bbt0" / "1tbB" 01 FF FF.
constexpr uint8_t kMainParity[RsGf512::kParityBytes] = {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
constexpr uint8_t kMirrorParity[RsGf512::kParityBytes] = {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

}  // namespace

// All buffers came from the host's allocator, so they go back through the same API object, which
// has to outlive this one.
GmpfNfcBbtModel::~GmpfNfcBbtModel() {
    partmap::FreeHost(m_flashapi_p, m_blk_map_p);
    partmap::FreeHost(m_flashapi_p, m_bb_info_p);
    partmap::FreeHost(m_flashapi_p, m_special_bb_mark_p);
    m_page_buf.Release(m_flashapi_p);
}

// The line buffer holds 255 characters and the terminator; vsnprintf cuts longer messages.
void GmpfNfcBbtModel::Logf(const char* fmt, ...) {
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    m_flashapi_p->Post2EvtLog(line);
}

// The caller passes its own line number so that error 553 points at the allocation that failed
// rather than at this helper. Callers use the result without testing it.
void* GmpfNfcBbtModel::HostAlloc(uint32_t bytes, uint16_t line) {
    void* p = m_flashapi_p->HostMemoryAlloc(bytes);
    if (!p) ExcErrorMsg(553, line, m_desc.file_name, kMallocFailed);
    return p;
}

// The Imx35() variant reads its debug level in Initialize; the other variant reads it again at
// each hook that calls this, so a changed setting takes effect without a new Initialize.
void GmpfNfcBbtModel::DebugRead() {
    if (!Imx35()) m_flashapi_p->SFValueGet(kDebugSetting, &m_debug);
}

// Byte offset of the signature within the page. Without Imx35() the table bytes fill everything
// below it, so the offset is also the table's size limit: an m_page_size of 2048 puts the table in
// bytes 0 to 511 and the signature at 512.
uint32_t GmpfNfcBbtModel::SignatureAt() const { return Imx35() ? kSig : m_page_size / 4; }

TwoBitBBTPage::Placement GmpfNfcBbtModel::Placement() const {
    return Imx35() ? TwoBitBBTPage::Placement::Sectored : TwoBitBBTPage::Placement::Linear;
}

// ---- Initialize ------------------------------------------------------------------------

void GmpfNfcBbtModel::Initialize() {
    // The defaults are stored before the settings are read. The build line logs both values, so
    // the reads have to come before it.
    if (Imx35()) {
        m_bbt_enabled = 0;
        m_debug = 1;
        m_flashapi_p->SFValueGet("BBT Enabled", &m_bbt_enabled);
        m_flashapi_p->SFValueGet(kDebugSetting, &m_debug);
        Logf("BBMgr_GMPF_NFC_BBT_ECC was built on %s %s    Bbt-P?:%d dbg:%d", __DATE__, __TIME__,
             static_cast<int>(m_bbt_enabled), static_cast<int>(m_debug));
    } else {
        DebugRead();
        Logf("BBMgr_GMPF_NFC_IMX_ECC_BBT was built on %s %s", __DATE__, __TIME__);
    }
    BadBlockMgr::Initialize();
    // Runs ahead of the allocations and every table routine: those subtract kTablePages from
    // m_dev_blocks and index signature and parity bytes without further bounds checks.
    CheckLayout();
    m_page_buf.Allocate(m_flashapi_p, m_page_sz_bytes, m_desc.file_name, __LINE__, kMallocFailed);
    // One byte per device block, in which bit d says that DUT d's stored table lists the block as
    // bad. Like the other buffers it is kept when Initialize runs again.
    if (!m_bb_info_p) m_bb_info_p = static_cast<uint8_t*>(HostAlloc(m_dev_blocks, __LINE__));

    CheckPartitions();
    // One past the highest used partition, not a count: with only partitions 0 and 2 used it
    // becomes 3. SetUsageFlags takes the partition below it as the table area, so it must be set
    // first.
    m_used_parts = 0;
    for (uint32_t j = 0; j < kParts; ++j)
        if (IsPartitionUsed(j)) m_used_parts = j + 1;
    SetUsageFlags();

    // Only the space is reserved here. MapBlocks fills the maps once the bad block lists are
    // known, so BadBlocksReadNotify has to run before BlockNumTranslate can give a real mapping.
    for (uint32_t*& map : m_blk_map_p)
        if (!map) map = static_cast<uint32_t*>(HostAlloc(m_dev_blocks * 4, __LINE__));
    if (!m_special_bb_mark_p) BuildMarkList();
}

// Refuses a device whose table cannot be stored in one page. The Imx35() page must hold the two
// whole sectors that get Reed-Solomon parity; the other page must hold the signature area behind
// the table and at least one sector's data.
void GmpfNfcBbtModel::CheckLayout() {
    const uint32_t sig = SignatureAt();
    const uint32_t need = Imx35() ? 2 * TwoBitBBTPage::kSectorBytes : std::max(sig + 11, kSig);
    // The table packs four blocks into a byte, so 4096 blocks take 1024 table bytes, and a linear
    // table must end before the signature.
    const bool fits = m_dev_blocks >= kTablePages && m_page_sz_bytes >= need &&
                      TwoBitBBTPage::Fits(m_dev_blocks, Placement(), Imx35() ? m_page_sz_bytes : sig);
    if (!fits)
        BBErrorRaise(553, __LINE__, m_desc.file_name,
                     "Bad block table of %u blocks does not fit the page of %u bytes", m_dev_blocks, m_page_sz_bytes);
}

// Reads the partition settings and refuses inconsistent ones before flags or maps are derived from
// them. End is inclusive throughout.
void GmpfNfcBbtModel::CheckPartitions() {
    qmp::ReadPartitionSettings(*this, qmp::kQmpNames, *this, m_desc.file_name);
    for (uint32_t j = 0; j < kParts; ++j) {
        const uint32_t start = m_part_start[j], end = m_part_end[j];
        if (end != kUnused && end < start)
            ExcErrorMsg(553, __LINE__, m_desc.file_name, "Partition Start address exceeds end address.");
        // Size minus Length is the partition's reserve for bad blocks. MapBlocks subtracts the two
        // as unsigned numbers and relies on Length not being the larger.
        if (start != kUnused && end != kUnused && m_part_size[j] < m_part_length[j])
            ExcErrorMsg(553, __LINE__, m_desc.file_name, "Partition length exceeds partition size.");
        // Each partition is compared with its predecessor only, so they must be listed in
        // ascending order. After an End of 99 the next Start may be 100, but not 99.
        if (j >= 1 && start != kUnused && start <= m_part_end[j - 1])
            ExcErrorMsg(553, __LINE__, m_desc.file_name, "Partition overlap.");
    }
    parttable::Enforce(*this, qmp::TableRules(*this, qmp::kQmpNames, false), m_desc.file_name);
}

// Clears the program list and then flags only Length blocks of each used partition, so reserve
// blocks and blocks outside the partitions stay unflagged. The commit comes once, after the last
// flag.
void GmpfNfcBbtModel::SetUsageFlags() {
    FlashProgAPI* api = m_flashapi_p;
    for (uint32_t b = 0; b < m_dev_blocks; ++b) api->BlockUsageFlagSet(1, b, 0);
    auto set_from_start = [&](uint32_t j) {
        // The sum is formed in 64 bits so that a large Start plus Length cannot wrap before it is
        // limited to the device. Start 100 with Length 20 flags blocks 100 to 119.
        const uint64_t end = std::min<uint64_t>(uint64_t{m_part_start[j]} + m_part_length[j], m_dev_blocks);
        for (uint64_t b = m_part_start[j]; b < end; ++b) api->BlockUsageFlagSet(1, static_cast<uint32_t>(b), 1);
    };
    for (uint32_t j = 0; j < OrdinaryParts(); ++j)
        if (IsPartitionUsed(j)) set_from_start(j);
    if (HasTableArea()) {
        const uint32_t j = m_used_parts - 1;
        if (!Imx35()) {
            set_from_start(j);
        } else {
            // The table area's data are its last Length blocks, flagged from End down.
            for (uint32_t i = 0; i < m_part_length[j]; ++i) {
                // End 2047 with Length 4 flags 2047, 2046, 2045 and 2044. The range test below
                // drops numbers past the device.
                const uint32_t b = m_part_end[j] - i;
                if (b < m_dev_blocks) api->BlockUsageFlagSet(1, b, 1);
            }
        }
    }
    api->BlockUsageCommit();
}

// Builds the list of spare words to test for a bad-block mark. Each entry starts as "skip" and the
// last one is the terminator. Initialize calls this only while no list exists, so later changes to
// the marker settings do not alter it.
void GmpfNfcBbtModel::BuildMarkList() {
    m_special_bb_mark_p = static_cast<uint16_t*>(HostAlloc(kMarkEntries * 2, __LINE__));
    uint16_t* list = m_special_bb_mark_p;
    std::fill(list, list + kMarkEntries - 1, uint16_t{SPBM_SKIP});
    list[kMarkEntries - 1] = SPBM_END;
    const qmp::MarkSettings s = qmp::ReadMarkSettings(m_flashapi_p);
    // The width is checked first because the page size in bytes handed to MarkTableFill is derived
    // from it.
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        ExcErrorMsg(553, __LINE__, m_desc.file_name, "device data width specified nither 16 nor 8!?");
    // The last entry is reserved for SPBM_END, so the highest usable offset is kMarkEntries - 2.
    if (s.valid && s.offset >= kMarkEntries - 1)
        BBErrorRaise(553, __LINE__, m_desc.file_name,
                     "\"Bad Block Marker Offset\" %u lies outside the special mark list of %u entries", s.offset,
                     kMarkEntries);
    qmp::MarkTableFill(list, kMarkEntries, m_dev_word_size, m_page_size * m_dev_word_size, s);
    // x8 pages of 512 bytes carry their mark at byte 5 only.
    if (m_dev_word_size == 1 && m_page_size == 512 && !(s.valid && s.offset == 0)) list[0] = SPBM_SKIP;
}

// ---- mapping ---------------------------------------------------------------------------

void GmpfNfcBbtModel::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    // The maps have m_dev_blocks entries, so the number is checked before any of them is indexed.
    // A DUT without a map gets the logical number back unchanged.
    if (logical > m_dev_blocks - 1) ExcErrorMsg(552, __LINE__, m_desc.file_name, "Wrong Block # Passed In");
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_blk_map_p[d] ? m_blk_map_p[d][logical] : logical;
}

// Builds each DUT's logical-to-device map from its bad block list. Ordinary partitions are walked
// upwards from Start; the table area also gets a table block, chosen from its End downwards.
// Returns true once a failed socket made the host answer that none is left; the remaining DUTs are
// still mapped.
bool GmpfNfcBbtModel::MapBlocks() {
    bool none_left = false;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint32_t* map = m_blk_map_p[d];
        if (!map) continue;
        // Identity is the starting point, so blocks outside every partition keep their own number.
        for (uint32_t k = 0; k < m_dev_blocks; ++k) map[k] = k;
        std::fill(m_part_bad_cnt[d], m_part_bad_cnt[d] + kParts, 0u);
        const BadBlkTable* list = m_pBadBlkTable[d];
        // The count is capped at m_blk_bad_max, and a missing list counts as empty. The backward
        // scans further down need the entries in ascending block order.
        const uint32_t listed = list ? std::min(m_numBadListed[d], m_blk_bad_max) : 0;
        const int skt = static_cast<int>(SocketNumChange(d + 1));
        char line[120];
        for (uint32_t j = 0; j < kParts; ++j) {
            if (!IsPartitionUsed(j)) continue;
            const uint32_t start = m_part_start[j], end = m_part_end[j];
            const uint32_t bad = qmp::CountListed(list, listed, start, end);
            m_part_bad_cnt[d][j] = bad;
            // A partition of 50 blocks with Length 45 tolerates five bad blocks; the sixth fails
            // the socket.
            if (bad > m_part_size[j] - m_part_length[j]) {
                std::snprintf(line, sizeof line, "Not enough blocks in partition %d on DUT%d \n", static_cast<int>(j),
                              skt);
                none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
            }
            // The walks write map entries up to End, which must therefore lie inside the map.
            if (end >= m_dev_blocks) ExcErrorMsg(32, __LINE__, m_desc.file_name, "assert failed: endPart<m_dev_blocks");
            if (j < OrdinaryParts()) {
                if (static_cast<int32_t>(start) < 0)
                    ExcErrorMsg(32, __LINE__, m_desc.file_name, "assert failed: logBlock>=0");
                qmp::WalkPartition(list, listed, start, end, map);
                continue;
            }
            // A table area needs at least two blocks. With End equal to Start the socket is failed
            // and the map entry of the last block is left as it was.
            if (end <= start) {
                std::snprintf(line, sizeof line, "Too many bad (%d) blocks in partition %d on DUT%d",
                              static_cast<int>(bad), static_cast<int>(j), skt);
                none_left |= SchemeSocketFail(m_flashapi_p, d, line, bad, 0x4444);
                continue;
            }
            // The table block goes to the highest good block at or below End.
            uint32_t top = end;
            // pos is one past the list entry under inspection and moves down together with top.
            // With End 1023 and bad blocks 1010, 1022 and 1023, top steps to 1022 and then 1021,
            // where it stays because the next entry is 1010. It does not go below Start.
            uint32_t pos = listed;
            while (pos > 0 && list[pos - 1].bad_blk > top) --pos;
            while (top > start && pos > 0 && list[pos - 1].bad_blk == top) --top, --pos;
            if (Imx35()) {
                // The area's data are its last Length blocks: from End down
                // onto its good blocks from `top` down.
                uint32_t candidate = top;
                // Carries on from the same pos. In the example above with Length 4, logical 1023,
                // 1022, 1021 and 1020 go to device blocks 1021, 1020, 1019 and 1018. Were the area
                // longer, 1010 would be passed over when the candidate reached it.
                for (uint32_t i = 0; i < m_part_length[j] && end - i >= start; ++i) {
                    while (pos > 0 && list[pos - 1].bad_blk > candidate) --pos;
                    while (candidate > start && pos > 0 && list[pos - 1].bad_blk == candidate) --candidate, --pos;
                    map[end - i] = candidate;
                    // Held at Start, so the candidate neither wraps below zero nor enters the
                    // partition underneath.
                    if (candidate > start) --candidate;
                }
            } else {
                // The area's data are its first Length blocks: the partition walk.
                qmp::WalkPartition(list, listed, start, end, map);
            }
            // The device's last logical block stands for the table block everywhere in this class,
            // even where the area ends lower. Written after the walks so that it overrides
            // whatever they put there.
            map[m_dev_blocks - 1] = top;
            if (top != m_dev_blocks - 1)
                Logf("Mapped socket: %d  BB/PP-table blocks to: %d ", skt, static_cast<int>(top));
        }
    }
    return none_left;
}

// A true answer from the base class is passed on at once and the maps stay untouched. Otherwise
// the maps are rebuilt and, depending on variant and debug level, listed in the event log.
bool GmpfNfcBbtModel::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    DebugRead();
    const bool none_left = MapBlocks();
    if (Imx35() || m_debug != 0) {
        const uint16_t active = LM_Phapi::ActiveDUTMaskGet();
        for (uint32_t d = MAX_SOCKET_NUM; d-- > 0;) {
            if (active >> d & 1u) PrintPartitionTable(d);
            PrintMappedBlocks(d);
        }
    }
    return none_left;
}

// The Size column carries the Length setting, and BB the count that MapBlocks stored for this DUT,
// so the listing is meaningful only after mapping.
void GmpfNfcBbtModel::PrintPartitionTable(uint32_t d) {
    Logf("Skt P StartB EndB Size BB");
    for (uint32_t j = 0; j < kParts; ++j)
        if (IsPartitionUsed(j))
            Logf("%3X %1X %4d %4d %4d %4d", SocketNumChange(d + 1), j, static_cast<int>(m_part_start[j]),
                 static_cast<int>(m_part_end[j]), static_cast<int>(m_part_length[j]),
                 static_cast<int>(m_part_bad_cnt[d][j]));
}

void GmpfNfcBbtModel::PrintMappedBlocks(uint32_t d) {
    if (!m_blk_map_p[d] || !m_pBadBlkTable[d]) return;
    const uint32_t listed = std::min(m_numBadListed[d], m_blk_bad_max);
    for (uint32_t i = 0; i < listed; ++i) {
        const uint32_t b = m_pBadBlkTable[d][i].bad_blk;
        // A listed number may lie outside the device, while the map has only m_dev_blocks entries.
        if (b < m_dev_blocks)
            Logf("SKT:%d, Blocks mapped %d --> %d", static_cast<int>(SocketNumChange(d + 1)), static_cast<int>(b),
                 static_cast<int>(m_blk_map_p[d][b]));
    }
}

// The index plays no part: the answer is the last logical block, with phys receiving each DUT's
// own table block from the maps.
uint32_t GmpfNfcBbtModel::GetPreProgBlock(uint32_t index, uint32_t* phys) {
    (void)index;
    const uint32_t table = m_dev_blocks - 1;
    BlockNumTranslate(table, phys);
    Logf(Imx35() ? "PreProgram (BB-table) Block # %d " : "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ",
         static_cast<int>(table));
    return table;
}

// ---- table pages -----------------------------------------------------------------------

void GmpfNfcBbtModel::SwapEndianBuff(uint8_t* buf, uint32_t bytes) {
    // Exchanges the two bytes of each 16-bit word in place; an odd last byte stays where it is.
    // "Bbt0" becomes "bB0t".
    for (uint32_t i = 0; i + 1 < bytes; i += 2) std::swap(buf[i], buf[i + 1]);
}

void GmpfNfcBbtModel::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                  ImagePageInfo& info) {
    // The base class goes first because it supplies the image page that the builders replace or
    // copy. Only page 0 of the table blocks is changed: the last two logical blocks with Imx35(),
    // otherwise just the last.
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (page != 0) return;
    if (Imx35() && blk >= m_dev_blocks - 2) {
        BuildImx35Page(blk, mode, data);
    } else if (!Imx35() && blk >= m_dev_blocks - 1) {
        BuildImxEccPage(page, mode, data);
    }
}

// Builds a table page for each active DUT from nothing but its bad block list. The last block gets
// the main signature and the block before it the mirror one.
void GmpfNfcBbtModel::BuildImx35Page(uint32_t blk, DATA_MODE_E& mode, uint8_t** data) {
    Logf("PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", static_cast<int>(blk), 0,
         static_cast<int>(m_page_sz_bytes), m_bbt_enabled);
    // With a nonzero setting the page delivered by the base class goes out unchanged, and mode is
    // left alone too.
    if (m_bbt_enabled != 0) return;
    mode = DATA_MODE_PER_SOCKET;
    // The fixed parity templates hold only for a sector of 0xFF bytes, so the fill has to precede
    // the signature and the parity check.
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) std::memset(m_page_buf[d], 0xFF, m_page_sz_bytes);
    const bool main = blk == m_dev_blocks - 1;
    const TwoBitBBTPage::Copy copy = main ? TwoBitBBTPage::Copy::Main : TwoBitBBTPage::Copy::Mirror;
    const uint8_t* parity = main ? kMainParity : kMirrorParity;
    const uint16_t active = LM_Phapi::ActiveDUTMaskGet();
    int first = -1;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!(active >> d & 1u)) continue;
        uint8_t* buf = m_page_buf[d];
        TwoBitBBTPage::WriteSignature(buf + kSig, copy, TwoBitBBTPage::kVersion);
        std::memcpy(buf + RsGf512::kMessageBytes, parity, RsGf512::kParityBytes);
        // The built-in template must be a code word of its own sector.
        uint8_t check[RsGf512::kParityBytes];
        RsGf512::SectorParity(buf, check);
        if (m_debug >= 1)
            Logf("ecc-SanityChk %X %X %X %X %X %X %X %X %X", check[0], check[1], check[2], check[3], check[4],
                 check[5], check[6], check[7], check[8]);
        // The comparison must happen before any bad block is entered, since table bits in sector 0
        // change the parity. A mismatch raises 552.
        for (uint32_t i = 0; i < RsGf512::kParityBytes; ++i)
            if (check[i] != parity[i]) {
                Logf("BB-TABLE ECC Calculation Error! %X %X %X ", i, parity[i], check[i]);
                ExcErrorMsg(552, __LINE__, m_desc.file_name, "Bbt0 Signature has wrong ECC value.");
            }
        uint32_t* blocks = nullptr;
        const uint32_t n = GetBadBlockTable(d, &blocks);
        // Block 1030 is kept in table byte 1030 >> 2 = 257; the block's low two bits select its
        // pair of bits there.
        TwoBitBBTPage::MarkBad(buf, m_page_sz_bytes, TwoBitBBTPage::Placement::Sectored, blocks, n);
        if (m_debug >= 2)
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t at = TwoBitBBTPage::ByteOffset(blocks[i] >> 2, TwoBitBBTPage::Placement::Sectored);
                if (at < m_page_sz_bytes)
                    Logf("Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x", SocketNumChange(d + 1), blk,
                         static_cast<int>(blocks[i]), at, buf[at], TwoBitBBTPage::ClearMask(blocks[i]));
            }
        // On x16 devices the bytes are exchanged before the parity is computed, so the parity
        // covers the page in its exchanged order. It also replaces the template parity of sector
        // 0.
        if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_sz_bytes);
        TwoBitBBTPage::CodeSectorsRs(buf, m_page_sz_bytes, 2);
        const uint8_t* p0 = buf + RsGf512::kMessageBytes;
        const uint8_t* p1 = p0 + TwoBitBBTPage::kSectorBytes;
        if (m_debug >= 2)
            Logf("ecc-tbl0Check %X %X %X %X %X %X %X %X %X", p0[0], p0[1], p0[2], p0[3], p0[4], p0[5], p0[6], p0[7],
                 p0[8]);
        if (m_debug >= 1)
            Logf("ecc-tbl1Check %X %X %X %X %X %X %X %X %X", p1[0], p1[1], p1[2], p1[3], p1[4], p1[5], p1[6], p1[7],
                 p1[8]);
        // Inactive DUTs keep the pointer the base class gave them.
        data[d] = buf;
        if (first < 0) first = static_cast<int>(d);
    }
    if (m_debug != 0 && first >= 0)
        Logf("Added BB-TABLE in image.bin %d %d %x %x", static_cast<int>(blk), 0, m_page_buf[first][kSig],
             m_page_buf[first][kSig + 1]);
}

// Builds the table page for every DUT, active or not, on top of a copy of the image page. The
// image only has to prove with a signature at its first byte that a table belongs here; the stored
// page has its signature behind the table.
void GmpfNfcBbtModel::BuildImxEccPage(uint32_t page, DATA_MODE_E& mode, uint8_t** data) {
    // Taken before the last loop, which redirects data[0] to a socket buffer.
    const uint8_t* image = data[0];
    mode = DATA_MODE_PER_SOCKET;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) std::memcpy(m_page_buf[d], image, m_page_sz_bytes);
    if (!TwoBitBBTPage::HasSignature(image, TwoBitBBTPage::Copy::Main, TwoBitBBTPage::kVersion)) {
        Logf("BB-TABLE not found in image.bin - %d", static_cast<int>(page));
        ExcErrorMsg(552, __LINE__, m_desc.file_name, "Bbt0 Signature not found in image.bin");
    }
    const uint32_t n = SignatureAt();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint8_t* buf = m_page_buf[d];
        // Wipes the copied image bytes, including the image's own signature, so that all blocks
        // start out as good.
        std::memset(buf, 0xFF, n);
        TwoBitBBTPage::WriteSignature(buf + n, TwoBitBBTPage::Copy::Main, TwoBitBBTPage::kVersion);
        // The buffer still holds image bytes from n onwards, unlike the Imx35() page, which was
        // filled with 0xFF, so this byte is set explicitly.
        buf[n + 5] = 0xFF;
        uint32_t* blocks = nullptr;
        const uint32_t count = GetBadBlockTable(d, &blocks);
        TwoBitBBTPage::MarkBad(buf, n, TwoBitBBTPage::Placement::Linear, blocks, count);
        // The byte exchange comes before the Hamming code, which is computed over the exchanged
        // bytes and is not exchanged itself.
        if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_sz_bytes);
        TwoBitBBTPage::CodeSectorHamming(buf, buf + n);
        data[d] = buf;
    }
}

// ---- power-up read-back ----------------------------------------------------------------

int GmpfNfcBbtModel::BB_InitialHandleBBMark() {
    DebugRead();
    m_table_found_idx = -1;
    std::fill(m_table_found_blk, m_table_found_blk + MAX_SOCKET_NUM, 0u);
    if (m_bb_info_p) std::memset(m_bb_info_p, 0, m_dev_blocks);
    return 1;
}

// Names the page to read for search step i and answers 0 when the steps are used up. Step 0 is
// block m_dev_blocks - kTablePages and the final step is the last block; BB_TableAnalyzeResult
// uses the same numbering.
int GmpfNfcBbtModel::BB_TableQueryPage(int i, int& block, int& page) {
    if (i < 0 || i >= static_cast<int>(kTablePages)) return 0;
    block = static_cast<int>(m_dev_blocks - kTablePages) + i;
    page = 0;
    if (Imx35() && m_debug >= (i == 0 ? 1u : 3u))
        Logf("GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", i, block, m_page_sz_bytes);
    if (!Imx35() && i == 0) Logf("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", i, block);
    return 1;
}

// Unpacks device words into bytes. A zero width or count selects the device's width or the full
// page including its spare. At width 16 the high byte goes first, so 0x4262 gives 42 62 and dst
// needs two bytes per word.
void GmpfNfcBbtModel::Flexmemcpy(uint8_t* dst, const uint16_t* words, uint32_t count, uint32_t width) {
    if (width == 0) width = 8 * m_dev_word_size;
    if (count == 0) count = m_page_total_words;
    if (width == 8) {
        for (uint32_t k = 0; k < count; ++k) dst[k] = static_cast<uint8_t>(words[k]);
    } else if (width == 16) {
        for (uint32_t k = 0; k < count; ++k) {
            dst[2 * k] = static_cast<uint8_t>(words[k] >> 8);
            dst[2 * k + 1] = static_cast<uint8_t>(words[k]);
        }
    } else {
        ExcErrorMsg(553, __LINE__, m_desc.file_name, "Flexmemcpy Error\n");
    }
}

// Looks for a table in the page read at step i and merges it into m_bb_info_p. The page is
// unpacked into the same per-DUT buffers that PageDataGet uses, overwriting their contents. DUTs
// that are inactive or have no data are passed over, and the answer is 1 whether or not a table
// was found.
int GmpfNfcBbtModel::BB_TableAnalyzeResult(int i, uint16_t** data) {
    if (i < 0 || i >= static_cast<int>(kTablePages) || !m_bb_info_p) return 0;
    const uint32_t blk = m_dev_blocks - kTablePages + static_cast<uint32_t>(i);
    const uint16_t active = LM_Phapi::ActiveDUTMaskGet();
    const uint32_t sig = SignatureAt();
    const uint32_t table_limit = Imx35() ? m_page_sz_bytes : sig;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!(active >> d & 1u) || !data || !data[d]) continue;
        uint8_t* buf = m_page_buf[d];
        Flexmemcpy(buf, data[d], 0, 0);
        BBMgr_SwapEndian(buf, m_page_sz_bytes, buf, 0);
        const int skt = static_cast<int>(SocketNumChange(d + 1));
        if (Imx35() && m_debug >= 2)
            Logf("GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x", skt, 0, i,
                 m_page_sz_bytes, active, d, buf[kSig], buf[kSig + 1]);
        // Only the main signature is accepted; a page with the mirror signature is passed over.
        if (!TwoBitBBTPage::HasSignature(buf + sig, TwoBitBBTPage::Copy::Main, TwoBitBBTPage::kVersion)) continue;
        if (m_debug >= (Imx35() ? 1u : 2u))
            Logf("BB-Signature found in device: %d  block: %d  index: %d", skt, static_cast<int>(blk), i);
        // DUT 2 sets bit 0x04 in the byte of each block its table lists. The block holding the
        // table is the exception: a mark on itself goes to OwnBlockMarked and is not recorded.
        TwoBitBBTPage::ForEachBad(buf, table_limit, Placement(), m_dev_blocks, [&](uint32_t b) {
            if (b == blk) OwnBlockMarked(d, b, i);
            else m_bb_info_p[b] |= static_cast<uint8_t>(1u << d);
        });
        // If several searched blocks carry a table, the last one read is remembered, while the bad
        // blocks of all of them accumulate.
        m_table_found_blk[d] = blk;
        m_table_found_idx = i;
    }
    return 1;
}

// Decides whether the table block may be erased and programmed although its own table marks it
// bad. With Imx35() any debug level from 1 enables it. In the other variant level 1 disables it
// and level 2 upwards enables it. At level 0 the flags are not touched.
void GmpfNfcBbtModel::OwnBlockMarked(uint32_t d, uint32_t b, int i) {
    const int skt = static_cast<int>(SocketNumChange(d + 1));
    int on = -1;
    if (Imx35() ? m_debug >= 1 : m_debug >= 2) {
        Logf("BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.", skt, static_cast<int>(b), i);
        on = 1;
    } else if (!Imx35() && m_debug == 1) {
        Logf("BBmark found: s:%d b:%d i:%d, Disabling Erase & Program for BBTABLE block.", skt, static_cast<int>(b),
             i);
        on = 0;
    }
    if (on < 0) return;
    // The flags are indexed by logical block, so they go to the last one, not to the device block
    // b where the table was read.
    m_flashapi_p->BlockUsageFlagSet(0, m_dev_blocks - 1, on);
    m_flashapi_p->BlockUsageFlagSet(1, m_dev_blocks - 1, on);
    m_flashapi_p->BlockUsageCommit();
}

// Hands the collected table to the caller, whose buffer must hold m_dev_blocks bytes. The answer 0
// means nothing was written, as when no DUT carried a table.
int GmpfNfcBbtModel::BB_GetBadBlockInfo(uint8_t* bad_block_info) {
    DebugRead();
    if (!bad_block_info || m_table_found_idx < 0 || !m_bb_info_p) return 0;
    const uint16_t active = LM_Phapi::ActiveDUTMaskGet();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        // Reached only when at least one DUT has a table, so an active DUT without one is fresh
        // among programmed devices. Its socket is failed, and the information for the others is
        // still delivered.
        if (!(active >> d & 1u) || m_table_found_blk[d] != 0) continue;
        Logf("Fresh and Reprogram devices are mixed %x", static_cast<unsigned>(m_table_found_idx));
        (void)m_flashapi_p->SocketFail(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0x4242, 1);
    }
    std::memcpy(bad_block_info, m_bb_info_p, m_dev_blocks);
    return 1;
}
