// Scheme 111, Samsung PocketMory Filesystem (layout and mends in
// BBMgr_SAM_PocketMory.h, the records and pages in PocketMoryContext.h).
#include "BBMgr_SAM_PocketMory.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_SAM_PocketMory";
constexpr const char* kNoMemory = "No Enough memory allocated\n";
// Equals four 0xFF bytes, so the memset that Initialize runs over a new block map already marks
// each entry unmapped.
constexpr uint32_t kUnmapped = 0xFFFFFFFFu;
// An End setting of this value passes the device-size test in SettingsRead. LayoutCheck then
// refuses it for partitions 2, 4, 6 and 7, whose End MapDut uses in its arithmetic.
constexpr uint32_t kNoEnd = 0xFFFFFFFFu;

// Row n holds partition n + 1. SettingsRead picks the columns by index (0 Start, 1 End, 2 Length,
// 3 Option), so their order must not change.
constexpr const char* kSettingNames[pocketmory::kPartitions][4] = {
    {"PocketMory 1 Start", "PocketMory 1 End", "PocketMory 1 Length", "PocketMory 1 Option"},
    {"PocketMory 2 Start", "PocketMory 2 End", "PocketMory 2 Length", "PocketMory 2 Option"},
    {"PocketMory 3 Start", "PocketMory 3 End", "PocketMory 3 Length", "PocketMory 3 Option"},
    {"PocketMory 4 Start", "PocketMory 4 End", "PocketMory 4 Length", "PocketMory 4 Option"},
    {"PocketMory 5 Start", "PocketMory 5 End", "PocketMory 5 Length", "PocketMory 5 Option"},
    {"PocketMory 6 Start", "PocketMory 6 End", "PocketMory 6 Length", "PocketMory 6 Option"},
    {"PocketMory 7 Start", "PocketMory 7 End", "PocketMory 7 Length", "PocketMory 7 Option"},
};
}  // namespace

namespace pocketmory {

// Fills one socket's logical-to-physical map of lay.dev_blocks entries. The contexts in cxt must
// already have been filled by MakeVFLCxt for this socket, because steps 6 and 8 look replacements
// up in them and step 7 writes the choice back. A failure does not stop the mapping; it is only
// recorded for the caller. Later steps overwrite entries of earlier ones, so the order of the
// steps is part of the result.
MapOutcome MapDut(const Layout& lay, const BadSet& bad, VflContext* const* cxt, uint32_t* map) {
    MapOutcome out;
    const uint32_t dev = lay.dev_blocks;
    const uint64_t e7 = lay.P(7).end;
    // Keeps the first failure only; later ones are dropped, so the order of the steps also decides
    // which failure is reported.
    auto fail = [&out](MapFailure::Kind kind, uint64_t block) {
        if (out.failure.kind == MapFailure::None) out.failure = {kind, static_cast<uint32_t>(block)};
    };
    // Logical numbers past the device are ignored, which lets the loops over pairs and banks run
    // past the end without a bounds test of their own.
    auto set = [&](uint64_t logical, uint64_t phys) {
        if (logical < dev) map[logical] = static_cast<uint32_t>(phys);
    };
    // Both bounds are inclusive, since End is the number of a partition's last block.
    auto listed_in = [&](uint64_t lo, uint64_t hi, uint64_t b) { return lo <= b && b <= hi && bad.Bad(b); };

    // 1. Identity, bank by bank.
    for (uint32_t i = 0; i < dev; ++i) map[i] = kUnmapped;
    // Entries that neither this step nor a later one reaches stay kUnmapped, for instance a
    // remainder when the device does not divide evenly by the banks.
    const uint32_t per_bank = dev / lay.banks;
    for (uint32_t k = 0; k < lay.banks; ++k)
        for (uint32_t j = 0; j < per_bank; ++j) set(uint64_t{lay.log_start[k]} + j, uint64_t{lay.phys_start[k]} + j);

    // 2. and 3. Room in the TOC partition and the reserved area, over the
    // listed block numbers as they stand.
    int64_t toc = 0, reserve = 0;
    for (uint32_t b = 0; b < dev; ++b) {
        toc += listed_in(lay.P(2).start, lay.P(2).end, b);
        reserve += listed_in(lay.P(4).start, lay.P(4).end, b) || listed_in(lay.P(7).start, lay.P(7).end, b);
    }
    // Blocks S2 to E2 number E2 - S2 + 1, and Length of them must stay good. With Start 1, End 8
    // and Length 1 the room is 7: seven listed blocks pass, eight set the flag. The sum is signed
    // so that a Length beyond the span gives a negative room instead of a huge one.
    out.toc_short = toc > (int64_t{lay.P(2).end} - lay.P(2).start) - lay.P(2).length + 1;
    // The limit is End - Start, one less than the number of blocks in the span: with Start 100 and
    // End 109, nine listed blocks pass and ten set the flag.
    out.reserve_short = reserve > int64_t{lay.P(6).end} - lay.P(6).start;

    // 4. The TOC block: the first good block of S2 to E2.
    for (uint32_t k = 0; k < lay.banks; ++k) {
        const uint64_t f = lay.phys_start[k];
        // The search stops at E2 without testing it, so the block it ends on is mapped in either
        // case and tested once afterwards.
        uint64_t j = lay.P(2).start;
        while (j < lay.P(2).end && bad.Bad(f + j)) ++j;
        set(uint64_t{lay.log_start[k]} + lay.P(2).start, f + j);
        if (bad.Bad(f + j)) fail(MapFailure::TocBad, f + j);
    }

    // 5. Partition 3, bank 0: pairs of good blocks, one after the other.
    const uint64_t s4 = lay.P(4).start;
    // t is the next logical block to fill and b the physical pair being tried. A pair with one
    // listed block is skipped whole and t stays behind: with Start 10 and block 13 listed, 10 and
    // 11 map to themselves, the pair 12 and 13 is passed over, and logical 12 and 13 go to 14 and
    // 15.
    uint64_t t = lay.P(3).start;
    for (uint64_t b = lay.P(3).start; b <= uint64_t{lay.P(3).start} + lay.P(3).length && b + 1 <= e7; b += 2) {
        if (bad.Bad(b) || bad.Bad(b + 1)) continue;
        // The shift has pushed a logical block of the area below partition 4 onto a physical block
        // of partition 4. With S4 = 20, logical 18 landing on 20 fails. As long as no pair has
        // been skipped, t equals b and this cannot trigger.
        if ((t < s4 && b >= s4) || (t + 1 < s4 && b + 1 >= s4)) fail(MapFailure::Partition3Overlap, b);
        set(t, b);
        set(t + 1, b + 1);
        t += 2;
    }

    // 6. and 8. Partitions 4 and 7: a listed block goes to the reserved
    // block of the first table entry equal to it modulo floor(H / 2). The
    // pairs reach up to two blocks past the partition (into the candidates
    // or the pad behind it): those are mapped alike, but only a block of the
    // partition fails the socket.
    auto replace = [&](uint32_t n) {
        // last is one past the partition's final block. With Start 40 and Length 4 the pairs begin
        // at 40, 42 and 44, so bb runs to 45, while only 40 to 43 satisfy bb < last and can fail
        // the socket.
        const uint64_t s = lay.P(n).start, last = s + lay.P(n).length;
        for (uint64_t b = s; b <= last; b += 2)
            for (uint32_t k = 0; k < lay.banks; ++k)
                for (uint64_t bb = b; bb <= b + 1; ++bb) {
                    if (bb > e7) continue;  // the next bank's
                    const uint64_t f = lay.phys_start[k];
                    uint64_t p = f + bb;
                    if (bad.Bad(p)) {
                        // The table stores the reduced number, so the lookup must reduce the block
                        // the same way; a half of zero means numbers are compared as they are.
                        // With half 1024, bank start 1024 and S6 = 100, listed block 1069 gives
                        // key 45. If entry 3 holds 45, the replacement is 100 + 1024 + 3 = 1127.
                        const uint64_t key = lay.half ? p % lay.half : p;
                        uint32_t i = 0;
                        while (i < kReplaceEntries && cxt[k]->replace[i] != key) ++i;
                        // No entry names this block, so it stays mapped to itself even though it
                        // is listed.
                        if (i == kReplaceEntries) {
                            if (bb < last) fail(MapFailure::NoReplacement, p);
                        } else {
                            // The entry's index is the block's position in the reserved area, so
                            // the table's order carries meaning and entries must not be moved.
                            const uint64_t r = uint64_t{lay.P(6).start} + f + i;
                            // The replacement must itself be unlisted, lie no further than E6
                            // within its bank and exist on the device. The map takes it even when
                            // it fails these tests.
                            if (bb < last && (bad.Bad(r) || r > f + lay.P(6).end || r >= dev))
                                fail(MapFailure::NoReplacement, p);
                            p = r;
                        }
                    }
                    set(uint64_t{lay.log_start[k]} + bb, p);
                }
    };
    // Has to run after step 5, whose last pair can spill into partition 4's entries, and before
    // step 7, because the pairs behind partition 4 can overwrite the entry of the context block.
    replace(4);

    // 7. The context block: the first good candidate.
    for (uint32_t k = 0; k < lay.banks; ++k) {
        const uint64_t logical = uint64_t{lay.log_start[k]} + lay.P(5).start;
        const int j = FirstGoodCandidate(*cxt[k]);
        if (j >= 0) {
            // The stored choice is the candidate's index moved back by one, modulo 4: candidate 0
            // gives 3, 1 gives 0, 2 gives 1. It goes into the context that PageDataGet later hands
            // to the page builders, so those pages must not be built before the mapping has run.
            cxt[k]->choice = static_cast<uint32_t>(j + 3) % 4;
            set(logical, uint64_t{lay.phys_start[k]} + lay.P(5).start + static_cast<uint32_t>(j));
        }
        // Tests whatever the entry holds now. When no candidate was good, that is the mapping left
        // by the earlier steps.
        if (logical < dev && bad.Bad(map[logical])) fail(MapFailure::ContextBad, map[logical]);
    }

    replace(7);
    return out;
}

}  // namespace pocketmory

BBMgr_SAMSUNG_Pocketmory::BBMgr_SAMSUNG_Pocketmory(uint32_t dev_blocks, uint32_t image_blocks,
                                                   uint32_t pages_per_block, uint32_t blk_bad_max,
                                                   uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                                                   uint8_t width, uint32_t die_start, uint32_t image_die_start,
                                                   uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                                                   uint32_t mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                  die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
      m_dwTotBankNum(0),
      m_Layout(),
      m_pFFPage(nullptr),
      m_pListed(nullptr) {
    for (uint32_t n = 0; n < pocketmory::kPartitions; ++n)
        m_PMStart[n] = m_PMEnd[n] = m_PMLength[n] = m_PMOption[n] = m_dwPad[n] = 0;
    for (uint32_t k = 0; k < pocketmory::kMaxBanks; ++k) m_BankPhysStart[k] = m_BankLogStart[k] = 0;
    // The null pointers matter: Initialize allocates only what is still null, and the destructor
    // releases only what was allocated, also when Initialize stopped halfway.
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_pBlockMap[d] = nullptr;
        m_pPageBuf[d] = nullptr;
        m_bCxtFull[d] = false;
        for (uint32_t k = 0; k < pocketmory::kMaxBanks; ++k) m_pVFLCxt[d][k] = nullptr;
    }
    plat::dbgprintf("BBMgr_SAMSUNG_Pocketmory: ctor\n");
}

BBMgr_SAMSUNG_Pocketmory::~BBMgr_SAMSUNG_Pocketmory() {
    // Block maps and contexts came from HostMemoryAlloc and must go back to the host, while the
    // page buffers and the list flags came from new[] and take delete[]. The two kinds must not be
    // mixed.
    auto release = [this](void* p) {
        if (p) m_flashapi_p->HostMemoryFree(p);
    };
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        release(m_pBlockMap[d]);
        for (uint32_t k = 0; k < pocketmory::kMaxBanks; ++k) release(m_pVFLCxt[d][k]);
        delete[] m_pPageBuf[d];
    }
    delete[] m_pFFPage;
    delete[] m_pListed;
    plat::dbgprintf("BBMgr_SAMSUNG_Pocketmory: dtor\n");
}

BadBlockMgr* BBMgr_SAMSUNG_Pocketmory::Construct(BB_SCHEME_PARAMS* p) {
    return BBSchemeBuild<BBMgr_SAMSUNG_Pocketmory>(p, 0);
}

// The caller passes its own line, so the 553 error points at the allocation that failed and not at
// this helper. The contents are not initialised; callers fill them.
void* BBMgr_SAMSUNG_Pocketmory::HostAlloc(uint32_t bytes, uint16_t line) {
    void* p = m_flashapi_p->HostMemoryAlloc(bytes);
    if (!p) ExcErrorMsg(553, line, kFile, kNoMemory);
    return p;
}

uint8_t* BBMgr_SAMSUNG_Pocketmory::HeapAlloc(uint32_t bytes, uint16_t line) {
    // The nothrow form turns a failed allocation into the host's 553 error instead of a C++
    // exception.
    uint8_t* p = new (std::nothrow) uint8_t[bytes];
    if (!p) ExcErrorMsg(553, line, kFile, kNoMemory);
    return p;
}

// The sense is inverted compared with Listed: 0 means the block is listed as bad, 1 that it is
// not.
int BBMgr_SAMSUNG_Pocketmory::CheckInitialBad(uint32_t block, uint32_t dut) const {
    return DutListed(*this, dut, block) ? 0 : 1;
}

void BBMgr_SAMSUNG_Pocketmory::SettingsRead() {
    for (uint32_t n = 0; n < pocketmory::kPartitions; ++n) {
        SFValueGetPrivate(kSettingNames[n][0], &m_PMStart[n], __LINE__, kFile);
        SFValueGetPrivate(kSettingNames[n][1], &m_PMEnd[n], __LINE__, kFile);
        SFValueGetPrivate(kSettingNames[n][2], &m_PMLength[n], __LINE__, kFile);
        SFValueGetPrivate(kSettingNames[n][3], &m_PMOption[n], __LINE__, kFile);
        // An End equal to the device size passes here. For partition 7 the stricter bank test in
        // LayoutCheck follows, which counts End + 1 blocks a bank.
        if (m_PMEnd[n] > m_dev_blocks && m_PMEnd[n] != kNoEnd)
            ExcErrorMsg(553, __LINE__, kFile, "Partition End Address exceeds device size.");
    }
}

// Refuses layouts the later arithmetic cannot handle. It must run before ProgramListSet and
// MapDut, which convert pads to unsigned and subtract partition bounds without testing them again.
void BBMgr_SAMSUNG_Pocketmory::LayoutCheck() {
    const pocketmory::Layout& lay = m_Layout;
    for (uint32_t n : {2u, 4u, 6u, 7u})
        if (lay.P(n).end == kNoEnd)
            BBErrorRaise(553, __LINE__, kFile, "PocketMory %u End %u: partition %u needs its last block", n, kNoEnd,
                         n);
    // pad[n - 1] is the gap in front of partition n for 2 to 6; for partition 7 it is the room
    // behind it.
    for (uint32_t n = 2; n <= 6; ++n)
        if (lay.pad[n - 1] < 0)
            BBErrorRaise(553, __LINE__, kFile, "PocketMory %u Start %u lies below PocketMory %u Start %u + Length %u",
                         n, lay.P(n).start, n - 1, lay.P(n - 1).start, lay.P(n - 1).length);
    if (lay.pad[6] < 0)
        BBErrorRaise(553, __LINE__, kFile, "PocketMory 7 Start %u + Length %u passes PocketMory 7 End %u + 1",
                     lay.P(7).start, lay.P(7).length, lay.P(7).end);
    // Widened before adding 1 so that a large End cannot wrap to zero. With End 2047, two banks
    // need 4096 blocks and fit a device of 4096; End 2048 would need 4098 and is refused.
    const uint64_t bank_blocks = uint64_t{lay.P(7).end} + 1;
    if (lay.banks * bank_blocks > m_dev_blocks)
        BBErrorRaise(553, __LINE__, kFile, "PocketMory 7 End %u: %u banks of %llu blocks pass the device's %u blocks",
                     lay.P(7).end, lay.banks, static_cast<unsigned long long>(bank_blocks), m_dev_blocks);
    // Each reserved block needs its own table entry, as the entry index selects the block. If
    // partition 7 starts below partition 6, the unsigned difference wraps to a huge value and is
    // refused here as well.
    const uint64_t reserved = uint64_t{lay.P(7).start} - lay.P(6).start;
    if (reserved > pocketmory::kReplaceEntries)
        BBErrorRaise(553, __LINE__, kFile,
                     "PocketMory 7 Start %u - PocketMory 6 Start %u = %llu reserved blocks, more than the %u entries "
                     "of the VFL context",
                     lay.P(7).start, lay.P(6).start, static_cast<unsigned long long>(reserved),
                     pocketmory::kReplaceEntries);
    // Cannot wrap, because the pad test above has already placed partition 6 behind partition 5.
    const uint64_t candidates = uint64_t{lay.P(6).start} - lay.P(5).start;
    if (candidates > 2 * pocketmory::kCandidates)
        BBErrorRaise(553, __LINE__, kFile,
                     "PocketMory 6 Start %u - PocketMory 5 Start %u = %llu candidate blocks, more than the %u the "
                     "status bytes describe",
                     lay.P(6).start, lay.P(5).start, static_cast<unsigned long long>(candidates),
                     2 * pocketmory::kCandidates);
}

// Switches the usage flag off for the pad blocks of each bank and on for each bank's context block
// and block 0. Other blocks keep the flag they had.
void BBMgr_SAMSUNG_Pocketmory::ProgramListSet() {
    const pocketmory::Layout& lay = m_Layout;
    auto flag = [this](uint64_t block, int on) {
        if (block < m_dev_blocks) m_flashapi_p->BlockUsageFlagSet(1, static_cast<uint32_t>(block), on);
    };
    for (uint32_t n = pocketmory::kPartitions; n >= 1; --n) {
        for (uint32_t k = 0; k < lay.banks; ++k) {
            const uint64_t base = lay.log_start[k];
            const uint64_t pad = static_cast<uint64_t>(lay.pad[n - 1]);
            // For partition 3 with Start 64 and pad 4 this clears 60 to 63. For partition 7 with
            // Start 900, Length 100 and End 1023 the pad is 24 and it clears 1000 to 1023.
            const uint64_t first = n == 7 ? base + lay.P(7).start + lay.P(7).length : base + lay.P(n).start - pad;
            for (uint64_t b = first; b < first + pad; ++b) flag(b, 0);
            // Set after the pad is cleared, so the context block stays on even if a pad covers it,
            // as happens in front of partition 6 when partition 5 has Length 0. Block 0 is
            // restored below in the same way.
            flag(base + lay.P(5).start, 1);
        }
        flag(0, 1);
    }
    m_flashapi_p->BlockUsageCommit();
}

// Settings are read, turned into the layout and checked before anything is derived from them or
// allocated. The null tests on the buffers let a second call reuse them.
void BBMgr_SAMSUNG_Pocketmory::Initialize() {
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes < pocketmory::kContextBytes)
        BBErrorRaise(553, __LINE__, kFile, "Page main area of %u bytes cannot hold the %u-byte VFL context",
                     m_mainarea_sz_bytes, pocketmory::kContextBytes);
    SettingsRead();
    pocketmory::Partition part[pocketmory::kPartitions];
    for (uint32_t n = 0; n < pocketmory::kPartitions; ++n)
        part[n] = {m_PMStart[n], m_PMEnd[n], m_PMLength[n], m_PMOption[n]};
    m_Layout = pocketmory::MakeLayout(m_dev_blocks, part);
    LayoutCheck();
    m_dwTotBankNum = m_Layout.banks;
    for (uint32_t k = 0; k < pocketmory::kMaxBanks; ++k) {
        m_BankPhysStart[k] = m_Layout.phys_start[k];
        m_BankLogStart[k] = m_Layout.log_start[k];
    }
    for (uint32_t n = 0; n < pocketmory::kPartitions; ++n) m_dwPad[n] = static_cast<uint32_t>(m_Layout.pad[n]);
    ProgramListSet();

    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_pBlockMap[d]) {
            m_pBlockMap[d] = static_cast<uint32_t*>(HostAlloc(m_dev_blocks * 4, __LINE__));
            std::memset(m_pBlockMap[d], 0xFF, m_dev_blocks * 4);
        }
        if (!m_pPageBuf[d]) m_pPageBuf[d] = HeapAlloc(m_page_sz_bytes, __LINE__);
        // Contexts exist only for the banks in use; the remaining pointers stay null, so loops
        // over contexts must stop at m_dwTotBankNum.
        for (uint32_t k = 0; k < m_dwTotBankNum; ++k) {
            if (m_pVFLCxt[d][k]) continue;
            m_pVFLCxt[d][k] = static_cast<pocketmory::VflContext*>(HostAlloc(sizeof(pocketmory::VflContext), __LINE__));
            std::memset(static_cast<void*>(m_pVFLCxt[d][k]), 0xFF, sizeof(pocketmory::VflContext));
        }
    }
    if (!m_pFFPage) {
        m_pFFPage = HeapAlloc(m_page_sz_bytes, __LINE__);
        std::memset(m_pFFPage, 0xFF, m_page_sz_bytes);
    }
    if (!m_pListed) {
        // One flag for each block of each socket; socket d's row starts at d * m_dev_blocks.
        m_pListed = reinterpret_cast<bool*>(HeapAlloc(MAX_SOCKET_NUM * m_dev_blocks * sizeof(bool), __LINE__));
        std::memset(m_pListed, 0, MAX_SOCKET_NUM * m_dev_blocks * sizeof(bool));
    }
}

// Returns true once no socket is left to work on. The list flags must be rebuilt before MapBlocks,
// which reads them through Listed.
bool BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        bool* flags = m_pListed + uint64_t{d} * m_dev_blocks;
        std::memset(flags, 0, m_dev_blocks * sizeof(bool));
        // Block numbers past the device are skipped, since they would land in the next socket's
        // row or behind the array.
        for (uint32_t i = 0; i < m_numBadListed[d]; ++i)
            if (m_pBadBlkTable[d][i].bad_blk < m_dev_blocks) flags[m_pBadBlkTable[d][i].bad_blk] = true;
    }
    bool none_left = false;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
        for (uint32_t k = 0; k < m_dwTotBankNum; ++k) {
            // Each bank's first physical block must be good, as no step of MapDut replaces it on
            // its own account; a listed one fails the socket.
            if (CheckInitialBad(m_BankPhysStart[k], d) != 0) continue;
            char line[96];
            std::snprintf(line, sizeof line, "System block is bad, %u bad block in socket %u \n", m_BankPhysStart[k],
                          SocketNumChange(d + 1));
            if (SchemeSocketFail(m_flashapi_p, d, line, 0, 1)) none_left = true;
        }
    if (!none_left) none_left = MapBlocks();
    return none_left;
}

void BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs() {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        bool fits = true;
        // The call stands before "&& fits" on purpose: in the other order the first bank that does
        // not fit would keep the contexts of the later banks from being built.
        for (uint32_t k = 0; k < m_dwTotBankNum; ++k)
            fits = pocketmory::MakeVFLCxt(m_Layout, k, Listed(d), m_pVFLCxt[d][k]) && fits;
        m_bCxtFull[d] = !fits;
    }
}

// Contexts are built for all sockets first, then each socket is mapped and its failures reported.
// Sockets that failed earlier are mapped too.
bool BBMgr_SAMSUNG_Pocketmory::MapBlocks() {
    MakeVFLCxtLs();
    bool none_left = false;
    char line[96];
    // Sends whatever line holds, so each caller has to format its message first.
    auto fail = [&](uint32_t d) {
        if (SchemeSocketFail(m_flashapi_p, d, line, 0, 1)) none_left = true;
    };
    using Kind = pocketmory::MapFailure::Kind;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        const uint32_t skt = SocketNumChange(d + 1);
        // An overfull context does not skip the mapping: the map is still filled and the two
        // shortage tests still report. Only the mapping failure further down is suppressed, since
        // a missing table entry would show up there a second time.
        if (m_bCxtFull[d]) {
            std::snprintf(line, sizeof line, "Too many bad blocks for the VFL context on DUT%u \n", skt);
            fail(d);
        }
        const pocketmory::MapOutcome m = pocketmory::MapDut(m_Layout, Listed(d), m_pVFLCxt[d], m_pBlockMap[d]);
        if (m.toc_short) {
            std::snprintf(line, sizeof line, "Not enough blocks in TOC on DUT%u \n", skt);
            fail(d);
        }
        if (m.reserve_short)
            for (uint32_t k = 0; k < m_dwTotBankNum; ++k) {
                std::snprintf(line, sizeof line, "Not enough blocks in VFS reserved area on DUT%u \n", skt);
                fail(d);
            }
        if (m_bCxtFull[d] || m.failure.kind == Kind::None) continue;  // one such line a socket
        const uint32_t b = m.failure.block;
        switch (m.failure.kind) {
        case Kind::Partition3Overlap:
            std::snprintf(line, sizeof line, "Partition 3 overlaps partition 4 on DUT%u \n", skt);
            break;
        case Kind::TocBad: std::snprintf(line, sizeof line, "TOC block %u is bad on DUT%u \n", b, skt); break;
        case Kind::NoReplacement:
            std::snprintf(line, sizeof line, "No good replacement for block %u on DUT%u \n", b, skt);
            break;
        // Only ContextBad reaches this case, as None was skipped before the switch.
        default: std::snprintf(line, sizeof line, "Context block %u is bad on DUT%u \n", b, skt); break;
        }
        fail(d);
    }
    return none_left;
}

// On a logical number past the device, error 40 is raised and phys is left untouched. Before the
// first mapping the entries read kUnmapped.
void BBMgr_SAMSUNG_Pocketmory::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical >= m_dev_blocks) {
        ExcErrorMsg(40, __LINE__, kFile, nullptr);
        return;
    }
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_pBlockMap[d] ? m_pBlockMap[d][logical] : kUnmapped;
}

// The base class supplies the image page first; for the status and context pages of each bank its
// answer is then replaced by pages built from each socket's own context.
void BBMgr_SAMSUNG_Pocketmory::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                           ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const pocketmory::Layout& lay = m_Layout;
    for (uint32_t k = 0; k < m_dwTotBankNum; ++k) {
        const bool status = blk == lay.log_start[k] && page == pocketmory::kStatusPage;
        // Summed in 64 bits so that a large Start cannot wrap round to a low block number.
        const bool context = uint64_t{blk} == uint64_t{lay.log_start[k]} + lay.P(5).start && page == 0;
        if (!status && !context) continue;
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
            const pocketmory::VflContext& cxt = *m_pVFLCxt[d][k];
            if (status) pocketmory::StatusPageBuild(cxt, m_pPageBuf[d], m_mainarea_sz_bytes, m_spare_sz_bytes);
            else pocketmory::ContextPageBuild(cxt, m_pPageBuf[d], m_mainarea_sz_bytes, m_spare_sz_bytes);
            // Each socket has a single buffer, so this pointer holds its page only until the next
            // generated page is asked for.
            data[d] = m_pPageBuf[d];
        }
    }
    // A shared page that is 0xFF throughout, spare included, is handed out as null pointers.
    // Generated pages are exempt because their mode is per socket. Comparing data[0] is enough, as
    // in common mode the sockets share one page.
    if (mode == DATA_MODE_COMMON && data[0] && std::memcmp(data[0], m_pFFPage, m_page_sz_bytes) == 0)
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
}

namespace {
constexpr BBSchemeInfo kScheme{111, "Samsung PocketMory Filesystem", kFile, &BBMgr_SAMSUNG_Pocketmory::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
// The variable exists for its initialiser: it registers the scheme during static initialisation,
// before any code asks for scheme 111.
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
