// The Voicemate2 model (see Voicemate2Model.h): the pure layout, placement
// and table functions, and the scheme object both IDs share.
#include "schemes/filesystem/Voicemate2Model.h"

#include <cstring>

#include "BBByteOrder.h"
#include "BBSkipRule.h"
#include "BlankBlockRule.h"
#include "LM_Phapi.h"
#include "platform.h"

namespace vm2 {

namespace {

constexpr uint8_t kSignature[kSignatureBytes] = {'V', 'o', 'i', 'c', 'e', 'm', 'a', 't', 'e', '2'};
constexpr uint32_t kLastLowEntry = 27;  // entry 28 would reach the ECC at byte 124
constexpr uint32_t kLangEntries = 6;
constexpr uint32_t kLangBodyFirst = 4;    // u of the first block behind the table pairs
constexpr uint32_t kLangUpperFirst = 68;  // u of the upper part
constexpr uint32_t kLangSlots = kLangTables * (BadBlockMgr::MAX_SOCKET_NUM + 1);  // slots of one region's group

uint32_t AreaLast(const Plan& plan, const Area& a) { return a.last == kBelowLang ? plan.lang_first[0] - 1 : a.last; }

void Store(const Plan& plan, uint8_t* mgmt, uint32_t entry, uint32_t block) {
    Store_Address_Into_Managment_Block(mgmt, entry, block, plan.addr_unit);
}

// Half h's code, taken while its own four bytes are still 0xFF.
void StoreHalfEcc(uint8_t* mgmt, uint32_t half) {
    Store_ECC_Into_Managment_Block(mgmt, half, tools_calculate_ecc(mgmt + kEccHalfBytes * half, kEccHalfBytes));
}

uint32_t WordAt(const uint8_t* p) { return GetBE32(p); }

}  // namespace

uint32_t tools_calculate_ecc(const uint8_t* data, uint32_t n) {
    const uint32_t index_bits = n > 4 ? 7 : 2;
    uint32_t x = 0;
    uint32_t lines = 0;
    for (uint32_t i = 0; i < n; ++i) {
        x ^= data[i];
        if (__builtin_parity(data[i]))
            for (uint32_t k = 0; k < index_bits; ++k) lines ^= 1u << (2 * k + ((i >> k) & 1u));
    }
    auto bit = [x](unsigned j) { return (x >> j) & 1u; };
    const uint32_t columns = (bit(0) ^ bit(2) ^ bit(4) ^ bit(6)) << 0 | (bit(1) ^ bit(3) ^ bit(5) ^ bit(7)) << 1 |
                             (bit(0) ^ bit(1) ^ bit(4) ^ bit(5)) << 2 | (bit(2) ^ bit(3) ^ bit(6) ^ bit(7)) << 3 |
                             (bit(0) ^ bit(1) ^ bit(2) ^ bit(3)) << 4 | (bit(4) ^ bit(5) ^ bit(6) ^ bit(7)) << 5;
    return columns << 16 | lines;
}

uint32_t EntryOffset(uint32_t entry) {
    if (entry < 100) return 10 + 4 * entry;
    if (entry < 200) return 128 + 4 * (entry - 100);
    return kBadListAt + 4 * (entry - 200);
}

void Store_Address_Into_Managment_Block(uint8_t* mgmt, uint32_t entry, uint32_t block, uint32_t unit) {
    PutBE32(mgmt + EntryOffset(entry), block * unit);
}

void Store_ECC_Into_Managment_Block(uint8_t* mgmt, uint32_t half, uint32_t value) {
    PutBE32(mgmt + kEccHalfBytes * (half != 0) + kEccHalfBytes - 4, value);
}

bool MakePlan(const Descriptor& desc, uint32_t dev_blocks, uint32_t lang_count, uint32_t addr_unit, Plan* plan) {
    Plan p;
    p.desc = &desc;
    p.dev_blocks = dev_blocks;
    p.lang_count = lang_count;
    p.addr_unit = addr_unit;
    if (lang_count == 0 || lang_count > kMaxLang || desc.dyn_count == 0 || desc.dyn_count > kMaxDyn ||
        desc.area_count > kMaxAreas || desc.entry_count > kMaxEntries || desc.fixed_table_count > kMaxFixedTables)
        return false;
    const int64_t first = int64_t{dev_blocks} - desc.tail_blocks - int64_t{kRegionBlocks} * lang_count;
    if (first < int64_t{desc.lang_floor}) return false;
    for (uint32_t r = 0; r < lang_count; ++r) p.lang_first[r] = static_cast<uint32_t>(first) + kRegionBlocks * r;
    p.tail_first = dev_blocks - desc.tail_blocks;

    uint32_t logical = desc.dyn_first;
    uint32_t entry = 2;
    for (uint32_t i = 0; i < desc.dyn_count; ++i) {
        p.dyn_logical[i] = logical;
        logical += desc.dyn_size[i];
        entry += desc.dyn_entries[i];
    }
    p.shared_first = logical;
    if (logical > desc.dyn_last + 1 || desc.dyn_last >= p.lang_first[0] || entry > kLastLowEntry + 1) return false;
    for (uint32_t e = 0; e < desc.entry_count; ++e)
        if (desc.entries[e].entry > kLastLowEntry) return false;
    for (uint32_t a = 0; a < desc.area_count; ++a)
        if (desc.areas[a].last != kBelowLang && desc.areas[a].last >= p.lang_first[0]) return false;

    for (uint32_t t = 0; t < desc.fixed_table_count; ++t) {
        const FixedTable& f = desc.fixed_tables[t];
        p.groups[p.group_count++] = {f.first_slot, 2, {f.table, f.ecc}};
    }
    for (uint32_t r = 0; r < lang_count; ++r) {
        const uint32_t l = p.lang_first[r];
        p.groups[p.group_count++] = {desc.lang_first_slot + kLangSlots * r,
                                     kLangTables,
                                     {l, l + 1, l + 2, l + 3, l + kLangUpperFirst, l + kLangUpperFirst + 1}};
    }
    for (uint32_t g = 0; g < p.group_count; ++g) {
        const uint32_t end = p.groups[g].first_slot + p.groups[g].count * (BadBlockMgr::MAX_SOCKET_NUM + 1);
        if (end > p.slots) p.slots = end;
    }
    *plan = p;
    return true;
}

bool BadList::Listed(uint32_t block) const {
    for (uint32_t i = 0; i < count; ++i)
        if (list[i].bad_blk == block) return true;
    return false;
}

uint32_t Search_Valid_Block(const BadList& bad, uint32_t start) {
    uint32_t b = start;
    while (bad.Listed(b) && b != 0xFFFFFFFFu) ++b;
    return b;
}

uint32_t Assign_Dynamic_Region(const BadList& bad, uint32_t start, uint32_t n) {
    uint64_t b = start;
    for (;;) {
        uint64_t highest = 0;
        bool hit = false;
        for (uint32_t i = 0; i < bad.count; ++i) {
            const uint32_t x = bad.list[i].bad_blk;
            if (x >= b && x < b + n && (!hit || x > highest)) {
                highest = x;
                hit = true;
            }
        }
        if (!hit) break;
        b = highest + 1;  // each move passes a listed block: at most count moves
    }
    return b > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(b);
}

Placement Place(const Plan& plan, const BadList& bad) {
    const Descriptor& desc = *plan.desc;
    Placement p;
    uint32_t start = desc.dyn_first;
    for (uint32_t i = 0; i < desc.dyn_count; ++i) {
        p.dyn[i] = Assign_Dynamic_Region(bad, start, desc.dyn_size[i]);
        start = p.dyn[i] + desc.dyn_size[i];
    }
    for (uint32_t r = 0; r < plan.lang_count; ++r) {
        p.p1[r] = Assign_Dynamic_Region(bad, plan.lang_first[r], 2);
        p.p2[r] = Assign_Dynamic_Region(bad, p.p1[r] + 2, 2);
    }
    return p;
}

Route RouteOf(const Plan& plan, uint32_t logical) {
    if (plan.desc == nullptr || logical >= plan.dev_blocks) return {Route::Outside, 0, 0, 0, kNoLimit};
    const Descriptor& desc = *plan.desc;
    for (uint32_t a = 0; a < desc.area_count; ++a) {
        const Area& area = desc.areas[a];
        const uint32_t last = AreaLast(plan, area);
        if (logical >= area.first && logical <= last)
            return {Route::Skip, a, area.first, 0, area.limit ? last : kNoLimit};
    }
    if (logical >= desc.dyn_first && logical <= desc.dyn_last) {
        if (logical >= plan.shared_first) return {Route::Shared, 0, 0, 0, kNoLimit};
        uint32_t i = desc.dyn_count - 1;
        while (i > 0 && logical < plan.dyn_logical[i]) --i;
        return {Route::Region, i, 0, logical - plan.dyn_logical[i], kNoLimit};
    }
    if (logical >= plan.tail_first) return {Route::Skip, 0, plan.tail_first, 0, kNoLimit};
    if (logical < plan.lang_first[0]) return {Route::Outside, 0, 0, 0, kNoLimit};
    const uint32_t r = (logical - plan.lang_first[0]) / kRegionBlocks;
    const uint32_t l = plan.lang_first[r];
    const uint32_t u = logical - l;
    if (u < 2) return {Route::LangP1, r, 0, u, kNoLimit};
    if (u < kLangBodyFirst) return {Route::LangP2, r, 0, u - 2, kNoLimit};
    if (u < kLangUpperFirst) return {Route::LangBody, r, 0, u - kLangBodyFirst, l + kLangUpperFirst - 1};
    return {Route::Skip, r, l + kLangUpperFirst, 0, l + kRegionBlocks - 1};
}

uint32_t RouteBlock(const Plan& plan, const Route& route, const Placement& placed, const BadList& bad,
                    uint32_t logical) {
    switch (route.kind) {
        case Route::Skip:
            return SkipRuleBlock(bad.list, bad.count, logical, route.start);
        case Route::Region:
            return placed.dyn[route.index] + route.offset;
        case Route::Shared:
            return plan.desc->dyn_last;
        case Route::LangP1:
            return placed.p1[route.index] + route.offset;
        case Route::LangP2:
            return placed.p2[route.index] + route.offset;
        case Route::LangBody: {
            const uint64_t s = uint64_t{placed.p2[route.index]} + 2;
            if (s + route.offset > 0xFFFFFFFFu) return 0xFFFFFFFFu;
            return SkipRuleBlock(bad.list, bad.count, static_cast<uint32_t>(s) + route.offset,
                                 static_cast<uint32_t>(s));
        }
        case Route::Outside:
            break;
    }
    return 0xFFFFFFFFu;
}

void MgmtBlockStart(const Plan& plan, uint8_t* mgmt, uint32_t bytes) {
    const Descriptor& desc = *plan.desc;
    std::memset(mgmt, 0xFF, bytes);
    std::memcpy(mgmt, kSignature, kSignatureBytes);
    for (uint32_t e = 0; e < desc.entry_count; ++e) {
        const Entry& x = desc.entries[e];
        if (x.kind == Entry::Block) Store(plan, mgmt, x.entry, x.block);
        if (x.kind == Entry::FromEnd) Store(plan, mgmt, x.entry, plan.dev_blocks - x.block);
    }
}

void MgmtBlockFinish(const Plan& plan, const Placement& placed, const BadList& bad, uint8_t* mgmt, uint32_t bytes) {
    const Descriptor& desc = *plan.desc;
    for (uint32_t e = 0; e < desc.entry_count; ++e) {
        const Entry& x = desc.entries[e];
        if (x.kind == Entry::FirstGood) Store(plan, mgmt, x.entry, Search_Valid_Block(bad, x.block));
    }
    uint32_t entry = 2;
    for (uint32_t i = 0; i < desc.dyn_count; ++i) {
        Store(plan, mgmt, entry++, placed.dyn[i]);
        for (uint32_t k = 1; k < desc.dyn_entries[i]; ++k) Store(plan, mgmt, entry++, placed.dyn[i] + desc.dyn_size[i]);
    }
    StoreHalfEcc(mgmt, 0);
    for (uint32_t r = 0; r < plan.lang_count; ++r) {
        const uint32_t l = plan.lang_first[r];
        const uint32_t e = 100 + kLangEntries * r;
        const uint32_t c = Search_Valid_Block(bad, l + kLangUpperFirst);
        Store(plan, mgmt, e, placed.p1[r]);
        Store(plan, mgmt, e + 1, placed.p2[r]);
        Store(plan, mgmt, e + 2, l + kLangUpperFirst);
        Store(plan, mgmt, e + 3, c);
        Store(plan, mgmt, e + 4, Search_Valid_Block(bad, c + 1));
        Store(plan, mgmt, e + 5, l + kRegionBlocks);
    }
    StoreHalfEcc(mgmt, 1);
    for (uint32_t k = 0; k < bad.count && EntryOffset(200 + k) + 4 <= bytes; ++k)
        Store(plan, mgmt, 200 + k, bad.list[k].bad_blk);
}

bool RewriteTable(const uint8_t* image, uint32_t bytes, uint32_t unit, uint32_t dev_blocks, BlockMapFn map, void* ctx,
                  uint8_t* const copies[4], uint8_t* const ecc[4], uint32_t* bad_block, uint32_t* bad_at) {
    if (unit == 0) {
        *bad_block = 0;
        *bad_at = 0;
        return false;
    }
    for (uint32_t at = 0; at + 4 <= bytes; at += 4) {
        const uint32_t w = WordAt(image + at);
        if (w == kEmptyWord) continue;
        const uint32_t b = w / unit;
        if (b >= dev_blocks) {
            *bad_block = b;
            *bad_at = at;
            return false;
        }
        uint32_t phys[BadBlockMgr::MAX_SOCKET_NUM] = {b, b, b, b};
        map(ctx, b, phys);
        for (int d = 0; d < BadBlockMgr::MAX_SOCKET_NUM; ++d) {
            if (phys[d] == b || copies[d] == nullptr || ecc[d] == nullptr) continue;
            uint8_t word[4];
            PutBE32(word, w + (phys[d] - b) * unit);
            std::memcpy(copies[d] + at, word, 4);
            PutBE32(ecc[d] + at, tools_calculate_ecc(word, 4));
        }
    }
    return true;
}

void RedirectTable(const uint8_t* image, uint32_t bytes, uint32_t unit, const uint32_t target[4],
                   uint8_t* const copies[4], uint8_t* const ecc[4]) {
    if (unit == 0) return;
    for (uint32_t at = 0; at + 4 <= bytes; at += 4) {
        const uint32_t w = WordAt(image + at);
        if (w == kEmptyWord) continue;
        for (int d = 0; d < BadBlockMgr::MAX_SOCKET_NUM; ++d) {
            if (target[d] == w / unit || copies[d] == nullptr || ecc[d] == nullptr) continue;
            uint8_t word[4];
            PutBE32(word, w % unit + target[d] * unit);
            std::memcpy(copies[d] + at, word, 4);
            PutBE32(ecc[d] + at, tools_calculate_ecc(word, 4));
        }
    }
}

}  // namespace vm2

// ---- the scheme object ---------------------------------------------------------

namespace {
constexpr const char* kLangCntSetting = "Voicemate2 - language cnt";

void MapThroughScheme(void* ctx, uint32_t block, uint32_t* phys) {
    static_cast<Voicemate2Model*>(ctx)->BlockNumTranslate(block, phys);
}
}  // namespace

Voicemate2Model::Voicemate2Model(const vm2::Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks,
                                 uint32_t pages_per_block, uint32_t blk_bad_max, uint32_t page_words,
                                 uint32_t spare_words, FlashProgAPI* api, uint8_t width, uint32_t die_start,
                                 uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end, uint32_t whole_max,
                                 uint32_t mark_offset)
    : BBMgr_Skip(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width, die_start,
                 image_die_start, die_end, image_die_end, whole_max, mark_offset),
      m_pMgmtBlock{},
      m_pWorkArea(nullptr),
      m_mainarea_bytes(m_page_size * m_dev_word_size),
      m_spare_bytes(m_spare_size * m_dev_word_size),
      m_page_bytes(m_mainarea_bytes + m_spare_bytes),
      m_block_bytes(m_page_bytes * m_pages_per_block),
      m_DynRegion{},
      m_LangRegion{},
      m_LangCnt(desc.lang_count),
      m_desc(desc) {
    plat::dbgprintf("%s: construct\n", desc.trace);
}

Voicemate2Model::~Voicemate2Model() {
    for (uint8_t*& p : m_pMgmtBlock)
        if (p != nullptr) {
            m_flashapi_p->HostMemoryFree(p);
            p = nullptr;
        }
    plat::dbgprintf("%s: dtor\n", m_desc.trace);
}

bool Voicemate2Model::ReadLanguageCount() {
    if (!m_desc.lang_cnt_setting) return true;
    uint32_t v = 0;
    SFValueGetPrivate(kLangCntSetting, &v, __LINE__, m_desc.file);
    if (v != 4 && v != 5) {
        ExcErrorMsg(553, __LINE__, m_desc.file, "Parameter out of range: Voicemate2 - language cnt ");
        return false;
    }
    m_LangCnt = v;
    return true;
}

bool Voicemate2Model::CheckGeometry() {
    const uint32_t n = m_dev_blocks, unit = m_mainarea_bytes * m_pages_per_block;
    if (!vm2::MakePlan(m_desc, n, m_LangCnt, unit, &m_plan)) {
        if (m_desc.lang_cnt_setting)
            BBErrorRaise(553, __LINE__, m_desc.file, "Voicemate2 - language cnt %d does not fit the device",
                         static_cast<int>(m_LangCnt));
        else
            BBErrorRaise(553, __LINE__, m_desc.file,
                         "Voicemate2 - %u language regions and %u tail blocks do not fit above block %u of a "
                         "device of %u blocks",
                         m_LangCnt, m_desc.tail_blocks, m_desc.lang_floor, n);
        return false;
    }
    const uint64_t mgmt = vm2::kBadListAt + 4ull * m_blk_bad_max;
    if (m_page_bytes < mgmt) {
        BBErrorRaise(553, __LINE__, m_desc.file, "The management block needs %u bytes, a page holds %u",
                     static_cast<uint32_t>(mgmt), m_page_bytes);
        return false;
    }
    if (uint64_t{n} * unit > 0xFFFFFFFFull) {
        BBErrorRaise(553, __LINE__, m_desc.file, "Block addresses of %u blocks of %u bytes pass 32 bits", n, unit);
        return false;
    }
    return true;
}

bool Voicemate2Model::AllocateManagementBlocks() {
    for (uint8_t*& p : m_pMgmtBlock) {
        if (p == nullptr) p = static_cast<uint8_t*>(m_flashapi_p->HostMemoryAlloc(m_page_bytes));
        if (p == nullptr) {
            ExcErrorMsg(553, __LINE__, m_desc.file, "No Enough memory allocated\n");
            return false;
        }
    }
    return true;
}

int32_t Voicemate2Model::SlotOf(uint32_t block, int dut) const {
    for (uint32_t g = 0; g < m_plan.group_count; ++g) {
        const vm2::Group& x = m_plan.groups[g];
        for (uint32_t i = 0; i < x.count; ++i)
            if (x.block[i] == block) return static_cast<int32_t>(x.first_slot + x.count * (dut + 1) + i);
    }
    return -1;
}

void Voicemate2Model::ReadImageSlots() {
    m_short.assign(m_plan.slots, 0);
    for (uint32_t g = 0; g < m_plan.group_count; ++g) {
        const vm2::Group& x = m_plan.groups[g];
        for (uint32_t i = 0; i < x.count; ++i) {
            uint8_t* dst = Slot(x.first_slot + i);
            const uint64_t at = uint64_t{x.block[i]} * m_page_bytes * m_pages_per_block;
            const uint32_t got =
                at <= 0xFFFFFFFFull ? m_flashapi_p->ImageBufGet(static_cast<uint32_t>(at), &dst, m_block_bytes) : 0;
            if (got < m_block_bytes) {
                // Read and erase jobs have no image: the slot reads blank.
                std::memset(Slot(x.first_slot + i), 0xFF, m_block_bytes);
                m_short[x.first_slot + i] = 1;
            }
        }
    }
}

void Voicemate2Model::Initialize() {
    if (!ReadLanguageCount() || !CheckGeometry() || !AllocateManagementBlocks()) return;
    void* space = nullptr;
    const uint32_t have = m_flashapi_p->ScratchBufferGet(&space);
    if (space == nullptr || have < uint64_t{m_plan.slots} * m_block_bytes) {
        ExcErrorMsg(545, __LINE__, m_desc.file, "Work Space not large enough, check Database !!!");
        return;
    }
    m_pWorkArea = static_cast<uint8_t*>(space);
    ReadImageSlots();
    // Until the first power-up, the placement of sockets without bad blocks.
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) SetPlaced(d, vm2::Place(m_plan, {nullptr, 0}));
    m_blank.clear();
    m_flashapi_p->BlockUsageFlagSet(1, m_desc.dyn_first, 1);
    m_flashapi_p->BlockUsageCommit();
    BadBlockMgr::Initialize();
}

vm2::Placement Voicemate2Model::Placed(uint32_t d) const {
    vm2::Placement p;
    std::memcpy(p.dyn, m_DynRegion[d], sizeof p.dyn);
    for (uint32_t r = 0; r < vm2::kMaxLang; ++r) {
        p.p1[r] = m_LangRegion[d][r][0];
        p.p2[r] = m_LangRegion[d][r][1];
    }
    return p;
}

void Voicemate2Model::SetPlaced(uint32_t d, const vm2::Placement& p) {
    std::memcpy(m_DynRegion[d], p.dyn, sizeof p.dyn);
    for (uint32_t r = 0; r < vm2::kMaxLang; ++r) {
        m_LangRegion[d][r][0] = p.p1[r];
        m_LangRegion[d][r][1] = p.p2[r];
    }
}

void Voicemate2Model::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    const vm2::Route r = vm2::RouteOf(m_plan, logical);
    if (r.kind == vm2::Route::Outside) {
        ExcErrorMsg(40, __LINE__, m_desc.file, nullptr);
        return;
    }
    if (r.kind == vm2::Route::Skip) {
        BlockNumTranslate(logical, phys, r.start);  // 40 when a result passes the device, on any DUT
    } else {
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            phys[d] = vm2::RouteBlock(m_plan, r, Placed(d), Bad(d), logical);
            if (phys[d] >= m_dev_blocks) {
                ExcErrorMsg(40, __LINE__, m_desc.file, nullptr);
                return;
            }
        }
    }
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
        if (phys[d] > r.limit && phys[d] < m_dev_blocks) phys[d] = r.limit;
}

void Voicemate2Model::RefreshCopies() {
    for (uint32_t g = 0; g < m_plan.group_count; ++g) {
        const vm2::Group& x = m_plan.groups[g];
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
            std::memcpy(Slot(x.first_slot + x.count * (d + 1)), Slot(x.first_slot), size_t{x.count} * m_block_bytes);
    }
}

void Voicemate2Model::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (m_pWorkArea == nullptr) return;  // not initialised: the framework raised
    for (uint8_t* p : m_pMgmtBlock)
        if (p != nullptr) vm2::MgmtBlockStart(m_plan, p, m_page_bytes);
    RefreshCopies();
}

void Voicemate2Model::RewriteTables() {
    if (m_pWorkArea == nullptr) return;  // Initialize did not get this far
    const uint32_t unit = m_plan.addr_unit;
    for (uint32_t r = 0; r < m_plan.lang_count; ++r) {
        const uint32_t l = m_plan.lang_first[r];
        // Table blocks and their ECC blocks.
        const uint32_t pairs[3][2] = {{l, l + 2}, {l + 1, l + 3}, {l + 68, l + 69}};
        for (const auto& pr : pairs) {
            uint8_t* copies[MAX_SOCKET_NUM];
            uint8_t* ecc[MAX_SOCKET_NUM];
            for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
                copies[d] = Slot(static_cast<uint32_t>(SlotOf(pr[0], d)));
                ecc[d] = Slot(static_cast<uint32_t>(SlotOf(pr[1], d)));
            }
            uint32_t bad = 0, at = 0;
            if (!vm2::RewriteTable(Slot(static_cast<uint32_t>(SlotOf(pr[0], -1))), m_block_bytes, unit, m_dev_blocks,
                                   &MapThroughScheme, this, copies, ecc, &bad, &at)) {
                BBErrorRaise(553, __LINE__, m_desc.file,
                             "Address table in block %u: the word at byte %u names block %u, past the device", pr[0],
                             at, bad);
                return;
            }
        }
    }
    for (uint32_t t = 0; t < m_desc.fixed_table_count; ++t) {
        const vm2::FixedTable& x = m_desc.fixed_tables[t];
        uint8_t* copies[MAX_SOCKET_NUM];
        uint8_t* ecc[MAX_SOCKET_NUM];
        uint32_t target[MAX_SOCKET_NUM];
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
            copies[d] = Slot(static_cast<uint32_t>(SlotOf(x.table, d)));
            ecc[d] = Slot(static_cast<uint32_t>(SlotOf(x.ecc, d)));
            target[d] = m_DynRegion[d][x.region] + 2;
        }
        vm2::RedirectTable(Slot(static_cast<uint32_t>(SlotOf(x.table, -1))), m_block_bytes, unit, target, copies, ecc);
    }
}

void Voicemate2Model::MarkBlankBlocks() {
    m_blank.assign(m_dev_blocks, 0);
    for (uint32_t b = m_plan.shared_first; b <= m_desc.dyn_last; ++b) m_blank[b] = 0xF;
    vm2::Placement placed[MAX_SOCKET_NUM];
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) placed[d] = Placed(d);
    for (uint32_t b = 0; b < m_dev_blocks; ++b) {
        const vm2::Route r = vm2::RouteOf(m_plan, b);
        if (r.limit == vm2::kNoLimit) continue;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            const uint32_t raw = vm2::RouteBlock(m_plan, r, placed[d], Bad(d), b);
            if (raw > r.limit && raw < m_dev_blocks) m_blank[b] |= static_cast<uint8_t>(1u << d);
        }
    }
}

bool Voicemate2Model::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    // Every DUT, active or not: the table words of all four are rewritten.
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        const vm2::Placement p = vm2::Place(m_plan, Bad(d));
        SetPlaced(d, p);
        if (m_pMgmtBlock[d] != nullptr) vm2::MgmtBlockFinish(m_plan, p, Bad(d), m_pMgmtBlock[d], m_page_bytes);
    }
    RewriteTables();
    MarkBlankBlocks();
    return false;
}

void Voicemate2Model::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    if (page == 0 && (blk == 0 || blk == m_desc.dyn_first)) {
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_pMgmtBlock[d];
        return;
    }
    const int32_t slot = m_pWorkArea != nullptr ? SlotOf(blk, -1) : -1;
    if (slot >= 0) {
        if (page >= m_pages_per_block) {
            ExcErrorMsg(40, __LINE__, m_desc.file, nullptr);
            return;
        }
        if (m_short[static_cast<uint32_t>(slot)]) {
            BBErrorRaise(553, __LINE__, m_desc.file, "Image block %d could not be read", static_cast<int>(blk));
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int d = 0; d < MAX_SOCKET_NUM; ++d)
            data[d] = Slot(static_cast<uint32_t>(SlotOf(blk, d))) + size_t{page} * m_page_sz_bytes;
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const uint8_t must = BlankMask(blk);
    if (must == 0 || (must & ActiveDUTMaskGet()) == 0 || data[0] == nullptr) return;
    blankrule::BlankPageServe(blk, m_page_sz_bytes, mode, data, m_desc.file, __LINE__);
}
