// Mixed style Multiple Partition (see BBMgr_MixedStyleMPF.h).
#include "BBMgr_MixedStyleMPF.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"
#include "schemes/partition/PartitionTableCheck.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MixedStyleMPF";
constexpr int BLOCK_LIST_PROGRAM = 1;  // the host's program list
constexpr uint32_t kFragment = 528;     // 512 table bytes, 16 spare bytes
// Each table byte holds four blocks at two bits each, so 512 bytes cover 2048 blocks.
constexpr uint32_t kFragmentBlocks = 2048;

// Partitions of these two styles carry bad block tables in their leading pages; style 2 sits at
// the top of its partition and skips downward, style 3 stays in place.
bool IsMapStyle(uint32_t style) { return style == 2 || style == 3; }
// First block that fragment f of table page q covers.
uint64_t FragmentFirst(uint64_t main_bytes, uint32_t q, uint32_t f) {
    // With 2048 main bytes a page covers 8192 blocks, so page 1, fragment 2 begins at 8192 + 4096
    // = 12288. The 64-bit result lets callers compare it with the device size without wrapping.
    return q * main_bytes * 4 + uint64_t{kFragmentBlocks} * f;
}
}  // namespace

BBMgr_MixedStyleMPF::BBMgr_MixedStyleMPF(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                                         uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words,
                                         FlashProgAPI* api, uint8_t width, uint32_t die_start,
                                         uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                                         uint32_t whole_max, uint32_t mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                  die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {
    plat::dbgprintf("BBMgr_MixedStyleMPF: construct\n");
}

BadBlockMgr* BBMgr_MixedStyleMPF::Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_MixedStyleMPF>(p, 0); }

// The buffers belong to the host allocator, so they go back through the same API object, which
// must still exist here.
BBMgr_MixedStyleMPF::~BBMgr_MixedStyleMPF() {
    plat::dbgprintf("BBMgr_MixedStyleMPF: dtor\n");
    for (uint8_t*& p : m_bbt_page_p) {
        if (p) m_flashapi_p->HostMemoryFree(p);
        p = nullptr;
    }
    if (m_swap_page_p) m_flashapi_p->HostMemoryFree(m_swap_page_p);
    if (m_BadBlockInfo_p) m_flashapi_p->HostMemoryFree(m_BadBlockInfo_p);
    m_swap_page_p = m_BadBlockInfo_p = nullptr;
}

// The end is not looked at: a start and a non-zero length are enough. A missing length setting is
// stored as 0 and so leaves the partition unused.
bool BBMgr_MixedStyleMPF::IsPartitionUsed(uint32_t n) const {
    return m_part_start[n] != kNone && m_part_length[n] != 0 && m_part_length[n] != kNone;
}

// The lowest-numbered map partition is the one whose blocks are queried for tables at power-up;
// kParts means there is none.
uint32_t BBMgr_MixedStyleMPF::FirstMapPartition() const {
    for (uint32_t n = 0; n < kParts; ++n)
        if (IsPartitionUsed(n) && IsMapStyle(m_part_style[n])) return n;
    return kParts;
}

void BBMgr_MixedStyleMPF::Initialize() {
    BadBlockMgr::Initialize();
    m_bbmap_blk = kNone;
    for (uint8_t*& p : m_bbt_page_p)
        if (!p) p = static_cast<uint8_t*>(SchemeHostAlloc(m_flashapi_p, m_full_page_bytes, kFile, __LINE__));
    if (!m_swap_page_p)
        m_swap_page_p = static_cast<uint8_t*>(SchemeHostAlloc(m_flashapi_p, m_full_page_bytes, kFile, __LINE__));

    for (uint32_t n = 0; n < kParts; ++n) {
        auto get = [&](const char* fmt, uint32_t* v) {
            char name[48];
            std::snprintf(name, sizeof name, fmt, static_cast<int>(n + 1));
            return m_flashapi_p->SFValueGet(name, v) != 0;
        };
        uint32_t v = 0, attr = 0;
        m_part_start[n] = get("QMP Partition %d Start", &v) ? v : kNone;
        m_part_end[n] = get("QMP Partition %d End", &v) ? v : kNone;
        m_part_length[n] = get("QMP Partition %d Length", &v) ? v : 0;
        m_part_image_start[n] = m_part_start[n];
        m_part_no_padding[n] = 0;
        const bool has_attr = get("QMP Partition %d Attribute", &attr);
        if (get("QMP Partition %d Style", &v) && v != kNone) {
            m_part_style[n] = v;
        } else if (has_attr && (attr & 0xFF) != 0xFF) {
            m_part_style[n] = attr & 0x7F;
            m_part_no_padding[n] = (attr >> 7) & 1;
        } else {
            m_part_style[n] = 1;
        }
        const uint32_t span = m_part_end[n] - m_part_start[n];
        if (get("QMP Partition %d maxBB", &v) && v != kNone) {
            m_part_max_bb[n] = v;
        } else if (has_attr && (attr >> 16) != 0xFFFF) {
            m_part_max_bb[n] = attr >> 16;
        } else if (m_part_style[n] == 0) {
            m_part_max_bb[n] = span;
        } else if (m_part_style[n] == 3) {
            m_part_max_bb[n] = span ? span - 1 : 0;
        } else {
            m_part_max_bb[n] = span - m_part_length[n] + 1;
        }
    }

    for (uint32_t i = 0; i < kParts; ++i) {
        if (!IsPartitionUsed(i) || !m_part_no_padding[i]) continue;
        const uint32_t pad = m_part_end[i] - m_part_start[i] - m_part_length[i] + 1;
        for (uint32_t j = 0; j < kParts; ++j)
            if (IsPartitionUsed(j) && m_part_start[j] > m_part_start[i]) m_part_image_start[j] -= pad;
    }

    for (uint32_t n = 0; n < kParts; ++n) {
        if (!IsPartitionUsed(n)) continue;
        if (m_part_end[n] != kNone && m_part_end[n] >= m_dev_blocks)
            ExcErrorMsg(553, __LINE__, kFile, "Partition End Address exceeds device size.");
        char line[200];
        std::snprintf(line, sizeof line,
                      "Partition#%d: start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) %sstyle = "
                      "0x%X, maxBB = #%d [IN BLOCK]\n",
                      static_cast<int>(n), m_part_start[n], m_part_end[n], m_part_length[n],
                      static_cast<int>(m_part_image_start[n]), m_part_no_padding[n] ? "NO PADDING " : "",
                      m_part_style[n], static_cast<int>(m_part_max_bb[n]));
        m_flashapi_p->Post2EvtLog(line);
    }
    m_flashapi_p->Post2EvtLog(
        "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n");
    CheckPartitions();

    for (uint32_t b = 0; b < NumBlocksProgGet(); ++b) {
        const uint32_t n = FindPartition(b);
        if (n == kParts) {
            m_flashapi_p->BlockUsageFlagSet(BLOCK_LIST_PROGRAM, b, 0);
            m_flashapi_p->BlockUsageCommit();
        } else if (IsMapStyle(m_part_style[n])) {
            m_bbmap_blk = b;
            plat::dbgprintf("Found BBMAP block, setting program flag for block #%d\n", static_cast<int>(b));
            m_flashapi_p->BlockUsageFlagSet(BLOCK_LIST_PROGRAM, b, 1);
            m_flashapi_p->BlockUsageCommit();
        }
    }

    if (!m_BadBlockInfo_p) m_BadBlockInfo_p = static_cast<uint8_t*>(m_flashapi_p->HostMemoryAlloc(m_dev_blocks));
    if (!m_BadBlockInfo_p) ExcErrorMsg(32, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");

    m_bbmarkmask = 0xFF00;
    m_bbmark_location = m_full_page_bytes / kFragment * kFragment - 15;
    if (m_data_width == 16)
        m_flashapi_p->Post2EvtLog(
            "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
            "under 16bit mode.\n");

    const uint64_t per_copy = uint64_t{4} * m_mainarea_sz_bytes;
    m_BBTablepagesPerBlock = per_copy ? static_cast<uint32_t>((m_dev_blocks + per_copy - 1) / per_copy) : 1;
    const uint32_t first = FirstMapPartition();
    m_BBTablepages = first == kParts ? 0 : m_BBTablepagesPerBlock * m_part_length[first];
    plat::dbgprintf("m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n", static_cast<int>(m_BBTablepagesPerBlock),
                    static_cast<int>(m_BBTablepages));
    SchemePostf(m_flashapi_p, "BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
                static_cast<int>((m_bbmark_location - m_page_words) / m_dev_word_size), m_bbmarkmask);
}

void BBMgr_MixedStyleMPF::CheckPartitions() const {
    for (uint32_t n = 0; n < kParts; ++n) {
        if (!IsPartitionUsed(n)) continue;
        if (m_part_style[n] > 3)
            BBErrorRaise(553, __LINE__, kFile, "QMP Partition %u Style %u is not supported (styles 0 to 3)", n + 1,
                         m_part_style[n]);
    }
    parttable::Entry entries[kParts];
    for (uint32_t n = 0; n < kParts; ++n)
        entries[n] = {IsPartitionUsed(n), m_part_start[n], m_part_end[n], m_part_length[n]};
    parttable::Rules rules;
    rules.dev_blocks = m_dev_blocks;
    rules.name = "QMP Partition %u";
    rules.first_number = 1;
    rules.end_left_to_map_build = false;
    parttable::Enforce(entries, kParts, rules, kFile);
}

// A padded style 2 partition has its data at the top in the image too: start 100, end 109 and
// length 2 give image block 108 if nothing before it was shifted. Without padding the data begins
// right at the image start.
uint32_t BBMgr_MixedStyleMPF::ImageFirst(uint32_t n) const {
    const uint32_t size = m_part_end[n] - m_part_start[n] + 1;
    const bool top = m_part_style[n] == 2 && !m_part_no_padding[n];
    return m_part_image_start[n] + (top ? size - m_part_length[n] : 0);
}

// The nominal device block, before any bad block is skipped. Style 2 fills the last blocks of the
// partition, the other styles the first ones. The caller must pass a block that belongs to
// partition n.
uint32_t BBMgr_MixedStyleMPF::DeviceBlock(uint32_t n, uint32_t b) const {
    const uint32_t first = m_part_style[n] == 2 ? m_part_end[n] - m_part_length[n] + 1 : m_part_start[n];
    return b - ImageFirst(n) + first;
}

// The lowest-numbered match wins, and kParts means no partition. The sum is 64-bit so that a large
// length cannot wrap.
uint32_t BBMgr_MixedStyleMPF::FindPartition(uint32_t b) const {
    for (uint32_t n = 0; n < kParts; ++n) {
        if (!IsPartitionUsed(n)) continue;
        const uint32_t first = ImageFirst(n);
        if (b < first || uint64_t{b} >= uint64_t{first} + m_part_length[n]) continue;
        const uint32_t p = DeviceBlock(n, b);
        // A length beyond the partition is cut here: start 10, end 19 and length 15 in style 1
        // leave image blocks 20 to 24 without this partition.
        if (m_part_start[n] <= p && p <= m_part_end[n]) return n;
    }
    return kParts;
}

uint32_t BBMgr_MixedStyleMPF::NumBlocksProgGet() { return std::min(m_image_blocks, m_dev_blocks); }

uint32_t BBMgr_MixedStyleMPF::NumBlocksReadGet() { return NumBlocksProgGet(); }

// While programming, image block 0 and the map block trade places, provided both exist in a
// partition. Other operations see the plain order. BlockNumTranslate and PageDataGet both ask here
// and must keep agreeing, or one block's data would land at the other's address.
bool BBMgr_MixedStyleMPF::Swapping() const {
    if (m_bbmap_blk == kNone || FindPartition(0) == kParts) return false;
    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::DEV_OP_NONE;
    m_flashapi_p->CurrentOperationGet(&op);
    return op == AlgorithmTypes::PROGRAM || op == AlgorithmTypes::PROG_VERIFY_PRE_SEC;
}

void BBMgr_MixedStyleMPF::BlockNumTranslate(uint32_t b, uint32_t* phys) {
    if ((b == 0 || b == m_bbmap_blk) && Swapping()) b = b == 0 ? m_bbmap_blk : 0;
    const uint32_t n = FindPartition(b);
    if (n == kParts) {
        ExcErrorMsg(40, __LINE__, kFile, nullptr);
        return;
    }
    const uint32_t p = DeviceBlock(n, b);
    // Every DUT starts with the nominal block. Styles 0 and 3 leave it so, even where it is bad,
    // and PageDataGet then withholds the data from that DUT.
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = p;
    switch (m_part_style[n]) {
        case 0:
        case 3:
            if (p >= m_dev_blocks) ExcErrorMsg(40, __LINE__, kFile, nullptr);
            return;
        case 1:
            // The skip is given the partition's start, so that bad blocks of earlier partitions do
            // not shift this one.
            BlockNumTranslate_Skip(p, phys, m_part_start[n]);
            return;
        case 2:
            Skip_Rev(p, phys, m_part_end[n]);
            return;
        default:
            ExcErrorMsg(40, __LINE__, kFile, nullptr);
    }
}

// Moves a block down by the bad blocks between it and the partition's end. Each round counts those
// in the stretch just crossed, until a stretch has none. With end 109, block 108 and bad blocks
// 109 and 107, x goes from 108 to 107 to 106, where the walk stops.
void BBMgr_MixedStyleMPF::Skip_Rev(uint32_t logical, uint32_t* phys, uint32_t end) {
    const uint16_t active = LM_Phapi::ActiveDUTMaskGet();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint32_t* list = nullptr;
        const uint32_t n = GetBadBlockTable(d, &list);
        // Signed 64-bit, so a walk past block 0 turns negative and ends the loop instead of
        // wrapping to a huge block number.
        int64_t x = logical, top = end;
        for (;;) {
            uint32_t c = 0;
            for (uint32_t i = 0; i < n; ++i)
                if (list[i] >= x && list[i] <= top) ++c;
            // The next round looks only at the blocks below the old x, so no bad block is counted
            // twice.
            top = x - 1;
            x -= c;
            if (c == 0 || x < 0) break;
        }
        phys[d] = static_cast<uint32_t>(x);
        // Only an active DUT raises the error; for an inactive one the value is stored unchecked.
        if ((x < 0 || x >= m_dev_blocks) && (active >> d & 1u)) ExcErrorMsg(40, __LINE__, kFile, nullptr);
    }
}

// Turns the image page in buf into DUT d's table page q for nominal device block p. The spare
// bytes not written here keep the image's content. The buffer arrives and leaves in bus byte
// order, and the two swaps around the work make the fixed offsets hold on either bus width.
void BBMgr_MixedStyleMPF::BuildTablePage(uint32_t d, uint32_t q, uint32_t p, uint8_t* buf) {
    BBMgr_SwapEndian(buf, m_full_page_bytes, nullptr, 0);
    // The last device block gets one signature, every other block the other. BB_TableAnalyzeResult
    // accepts both.
    std::memcpy(buf + 514, p == m_dev_blocks - 1 ? "Bbt0" : "1tbB", 4);
    uint32_t* list = nullptr;
    const uint32_t n = GetBadBlockTable(d, &list);
    for (uint32_t f = 0; f < Fragments(); ++f) {
        uint8_t* frag = buf + kFragment * f;
        const uint64_t first = FragmentFirst(m_mainarea_sz_bytes, q, f);
        // All bits set means good, so fragments beyond the device simply stay at 0xFF and still
        // get their parity.
        std::memset(frag, 0xFF, 512);
        if (f == 1) frag[512] = 0x01;
        for (uint32_t i = 0; i < n && first < m_dev_blocks; ++i) {
            if (list[i] < first || list[i] >= first + kFragmentBlocks) continue;
            const uint32_t rel = static_cast<uint32_t>(list[i] - first);
            // Clears the block's two bits: relative block 5 is in byte 1, bits 2 and 3, turning
            // 0xFF into 0xF3.
            frag[rel / 4] = static_cast<uint8_t>(frag[rel / 4] & ~(3u << (2 * (rel % 4))));
        }
        // Must follow the table bits, since the parity covers these 512 bytes. The signature and
        // byte 512 lie outside it.
        m_rs.Parity(frag, 512, frag + 518);
    }
    BBMgr_SwapEndian(buf, m_full_page_bytes, nullptr, 0);
}

void BBMgr_MixedStyleMPF::PageDataGet(uint32_t b, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                      ImagePageInfo& info) {
    // The base would deliver the requested block, so for a swapped pair the page is read from the
    // image here. b is changed as well, so that the partition and style checks below apply to the
    // block whose data is really delivered.
    if ((b == 0 || b == m_bbmap_blk) && Swapping()) {
        const uint32_t from = b == 0 ? m_bbmap_blk : 0;
        b = from;
        // Computed in 64 bits so that an offset beyond the 32-bit parameter of ImageBufGet is
        // caught rather than truncated.
        const uint64_t off = (uint64_t{page} + uint64_t{from} * m_pages_per_block) * m_page_sz_bytes;
        if (off > 0xFFFFFFFFu || page > m_pages_per_block) ExcErrorMsg(40, __LINE__, kFile, nullptr);
        uint8_t* dst = m_swap_page_p;
        if (m_flashapi_p->ImageBufGet(static_cast<uint32_t>(off), &dst, m_page_sz_bytes) != m_page_sz_bytes)
            ExcErrorMsg(552, __LINE__, kFile, "ImageBufGet Failed");
        mode = DATA_MODE_COMMON;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_swap_page_p;
    } else {
        BadBlockMgr::PageDataGet(b, page, mode, data, info);
    }
    const uint32_t n = FindPartition(b);
    if (n == kParts) return;
    const uint32_t p = DeviceBlock(n, b);
    const uint32_t style = m_part_style[n];
    // These styles never move data off a bad block, so a DUT that lists p as bad gets no data. The
    // pointers now differ between DUTs, hence the per-socket mode.
    if (style == 0 || style == 3) {
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (!DutListed(*this, d, p)) continue;
            mode = DATA_MODE_PER_SOCKET;
            data[d] = nullptr;
        }
    }
    // Only the pages that still cover device blocks become tables: with 4096 blocks and 2048 main
    // bytes that is page 0 alone. Later pages keep the image's data.
    if (IsMapStyle(style) && uint64_t{page} * m_mainarea_sz_bytes * 4 < m_dev_blocks) {
        mode = DATA_MODE_PER_SOCKET;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (!data[d]) continue;
            // Each DUT has its own bad block list, so the table is built in a private copy and the
            // page the DUTs may share stays untouched. DUTs already withheld above keep their null
            // pointer.
            std::memcpy(m_bbt_page_p[d], data[d], m_full_page_bytes);
            BuildTablePage(d, page, p, m_bbt_page_p[d]);
            data[d] = m_bbt_page_p[d];
        }
    }
}

// Answers 1 as soon as a used partition keeps bad blocks in place; styles 1 and 2 step over them.
int BBMgr_MixedStyleMPF::BBMDisturbBlankCheck() {
    for (uint32_t n = 0; n < kParts; ++n)
        if (IsPartitionUsed(n) && (m_part_style[n] == 0 || m_part_style[n] == 3)) return 1;
    return 0;
}

int BBMgr_MixedStyleMPF::BB_QueryStyle() { return FirstMapPartition() == kParts ? BBMARK_DEFAULT : BBMARK_TABLE; }

// Has to run before the table pages are analyzed: results are only ORed in, so bits of an earlier
// run would survive. -1 means no page accepted yet.
int BBMgr_MixedStyleMPF::BB_InitialHandleBBMark() {
    for (int32_t& done : m_bbt_page_done) done = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

// Query i walks page by page through one copy, then on to the next block. With two pages per copy,
// end 109 and length 2 in style 2, i = 3 is copy 1, page 1, in block 109. The answer is 0 once i
// passes the last copy.
int BBMgr_MixedStyleMPF::BB_TableQueryPage(int i, int& block, int& page) {
    const uint32_t n = FirstMapPartition();
    if (i < 0 || static_cast<uint32_t>(i) >= m_BBTablepages || n == kParts) return 0;
    const uint32_t copy = static_cast<uint32_t>(i) / m_BBTablepagesPerBlock;
    page = static_cast<int>(static_cast<uint32_t>(i) % m_BBTablepagesPerBlock);
    block = static_cast<int>(m_part_style[n] == 3 ? m_part_start[n] + copy
                                                  : m_part_end[n] - m_BBTablepages / m_BBTablepagesPerBlock + 1 + copy);
    plat::dbgprintf("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", block, page);
    return 1;
}

// Checks one table page per active DUT and merges its bad blocks. A DUT whose page fails is passed
// over and the answer is still 1, so another copy can supply the page; BB_GetBadBlockInfo decides
// whether enough was read.
int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int i, uint16_t** data) {
    if (i < 0 || static_cast<uint32_t>(i) >= m_BBTablepages || !data) return 0;
    const uint16_t active = LM_Phapi::ActiveDUTMaskGet();
    const uint32_t q = static_cast<uint32_t>(i) % m_BBTablepagesPerBlock;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!(active >> d & 1u) || !data[d] || !m_BadBlockInfo_p) continue;
        uint8_t* buf = m_bbt_page_p[d];
        std::memset(buf, 0xFF, m_page_sz_bytes);
        // The engine's bus words by value: the byte of an 8-bit bus, or the
        // two bytes of a 16-bit word high first, then into device order.
        for (uint32_t w = 0; w < m_page_total_words; ++w) {
            if (m_dev_word_size == 2) {
                buf[2 * w] = static_cast<uint8_t>(data[d][w] >> 8);
                buf[2 * w + 1] = static_cast<uint8_t>(data[d][w]);
            } else {
                buf[w] = static_cast<uint8_t>(data[d][w]);
            }
        }
        BBMgr_SwapEndian(buf, m_full_page_bytes, nullptr, 0);
        // All fragments are checked before the first bit is merged, so a damaged page adds nothing
        // to the bad block info.
        bool good = true;
        for (uint32_t f = 0; f < Fragments() && good; ++f) {
            const uint64_t first = FragmentFirst(m_mainarea_sz_bytes, q, f);
            if (first >= m_dev_blocks) break;
            const uint8_t* frag = buf + kFragment * f;
            if (f == 0 && std::memcmp(frag + 514, "Bbt0", 4) != 0 && std::memcmp(frag + 514, "1tbB", 4) != 0) {
                plat::dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
                good = false;
                break;
            }
            uint8_t parity[RsGf1024::kParityBytes];
            // The parity is only compared, not used to correct: one flipped bit in the 512 table
            // bytes rejects the page.
            m_rs.Parity(frag, 512, parity);
            if (std::memcmp(parity, frag + 518, sizeof parity) != 0) {
                plat::dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
                good = false;
            }
        }
        if (!good) continue;
        for (uint32_t f = 0; f < Fragments(); ++f) {
            const uint64_t first = FragmentFirst(m_mainarea_sz_bytes, q, f);
            if (first >= m_dev_blocks) break;
            const uint8_t* frag = buf + kFragment * f;
            for (uint32_t k = 0; k < 512; ++k) {
                if (frag[k] == 0xFF) continue;
                for (uint32_t j = 0; j < 4; ++j) {
                    const uint64_t blk = first + 4 * k + j;
                    // The reverse of BuildTablePage: 0xF3 in byte 1 of the first fragment marks
                    // block 5. Any pair other than 11 counts as bad. The bound is needed because
                    // the last fragment can reach past the device.
                    if ((frag[k] >> (2 * j) & 3u) != 3u && blk < m_dev_blocks)
                        m_BadBlockInfo_p[blk] = static_cast<uint8_t>(m_BadBlockInfo_p[blk] | 1u << d);
                }
            }
        }
        // The maximum keeps page 0 of a later copy from lowering the mark that page 1 of an
        // earlier copy has set.
        m_bbt_page_done[d] = std::max(m_bbt_page_done[d], static_cast<int32_t>(q));
    }
    return 1;
}

// Answers 0 and leaves info unwritten until every active DUT has reached the last page of a copy.
// info must have room for one byte per device block.
int BBMgr_MixedStyleMPF::BB_GetBadBlockInfo(uint8_t* info) {
    if (!info || !m_BadBlockInfo_p) return 0;
    const uint16_t active = LM_Phapi::ActiveDUTMaskGet();
    // The cast keeps the comparison signed; as unsigned, the -1 of a DUT without any page would
    // pass as a huge number.
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
        if ((active >> d & 1u) && m_bbt_page_done[d] < static_cast<int32_t>(m_BBTablepagesPerBlock) - 1) return 0;
    std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}

// Fails each DUT with more bad blocks in a partition than its limit; a count equal to the limit
// still passes. True tells the caller to stop, either from the base or because SocketFail answered
// 0.
bool BBMgr_MixedStyleMPF::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint32_t count[kParts] = {};
        uint32_t* list = nullptr;
        const uint32_t n = GetBadBlockTable(d, &list);
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t k = 0; k < kParts; ++k) {
                if (IsPartitionUsed(k) && m_part_start[k] <= list[i] && list[i] <= m_part_end[k]) {
                    ++count[k];
                    // A bad block counts for the first partition that holds it, so overlapping
                    // ranges do not count it twice.
                    break;
                }
            }
        }
        for (uint32_t k = 0; k < kParts; ++k) {
            if (!IsPartitionUsed(k) || count[k] <= m_part_max_bb[k]) continue;
            SchemePostf(m_flashapi_p, "There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB allowed\n",
                        static_cast<int>(count[k]), static_cast<int>(k), static_cast<int>(d),
                        static_cast<int>(m_part_max_bb[k]));
            if (m_flashapi_p->SocketFail(AlgorithmTypes::POWERUP, static_cast<uint8_t>(1u << d), 0, 1) == 0)
                return true;
        }
    }
    return false;
}

namespace {
constexpr BBSchemeInfo kScheme{156, "Mixed style Multiple Partition", kFile, &BBMgr_MixedStyleMPF::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
// The initializer registers the scheme during static initialization; the value itself is not read.
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
