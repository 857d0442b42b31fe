// Monahans_FX41_MIX (ID 236): one device split between two registered
// schemes built through the registry. A, "Monahans BBM" (108), sees the
// whole device: blocks 0 to m - 1 are its own, its relocation table sits in
// block 0's last page and its reserve at the device end (D - r to D - 1).
// B, "Datalight FlashFX Pro 4.1" (210), sees D - (r + m) blocks starting at
// composite block m and an image of I - (r + m) blocks; its blocks are
// offset by m. Page 0 of B's two block-map blocks (composite X and X + 1,
// X = m + B's blocks programmed - 2) is B's map page with spare bytes 0 to 7
// set to FF FF 8A 0C 13 0F BB BB; every other page is handed out by A. A
// read keeps the framework's mapping (the image as laid out).
//
// Kept as the target expects: the fixed spare bytes cover B's status byte;
// B sets program flags in its own block numbers; A requires
// "MON: Number of Reserved blocks" although r has a default here.
//
// Mend: m and r that leave B no device (r + m >= D) or an image shorter
// than r + m are refused at Initialize before B is built, instead of B's
// block counts wrapping.
#include "BBMgr_Monahans_FX41_MIX.h"

#include <cstdio>

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Monahans_FX41_MIX";
constexpr int kMonahansId = 108;
constexpr int kFx41Id = 210;
// Spare bytes 0 to 7 of B's block-map pages.
constexpr uint8_t kMapSpare[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
}  // namespace

BadBlockMgr& BBMgr_Monahans_FX41_MIX::A() const {
    if (!m_monahans_p) ExcErrorMsg(553, __LINE__, kFile, "Monahans not contructed");
    return *m_monahans_p;
}

BadBlockMgr& BBMgr_Monahans_FX41_MIX::B() const {
    if (!m_fx41_p) ExcErrorMsg(553, __LINE__, kFile, "FX41 not contructed");
    return *m_fx41_p;
}

uint32_t BBMgr_Monahans_FX41_MIX::MapBlock() { return m_monahans_blocks + B().NumBlocksProgGet() - 2; }

BadBlockMgr* BBMgr_Monahans_FX41_MIX::Construct(BB_SCHEME_PARAMS* params, int id) {
    BBSchemeCallBack query = nullptr;
    if (!GetBBSchemeCallBack(id, &query)) BBErrorRaise(553, __LINE__, kFile, "Unsupported  ID=0x%2X", id);
    const char* name = nullptr;
    if (!BBSchemeGetName(query, &name)) ExcErrorMsg(553, __LINE__, kFile, "Error, BBM not contructed");
    SchemePostf(params->flashapi_p, "Bad blocking scheme = %s", name);
    BadBlockMgr* mgr = nullptr;
    if (!BBSchemeContruct(query, params, &mgr)) ExcErrorMsg(553, __LINE__, kFile, "Error, BBM not contructed");
    return mgr;
}

BBMgr_Monahans_FX41_MIX::~BBMgr_Monahans_FX41_MIX() {
    // A first: the pool is last in, first out, and both blocks go back.
    DeleteObj(m_monahans_p);
    DeleteObj(m_fx41_p);
    m_monahans_p = m_fx41_p = nullptr;
    plat::dbgprintf("BBMgr_Monahans_FX41_MIX: dtor\n");
}

BadBlockMgr::BB_SCHEME_PARAMS BBMgr_Monahans_FX41_MIX::Record(uint32_t dev_blocks, uint32_t image_blocks) const {
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = dev_blocks;
    p.image_blocks = image_blocks;
    p.pages_per_block = m_pages_per_block;
    p.blk_bad_max = m_blk_bad_max;
    p.page_words = m_page_size;
    p.spare_words = m_spare_size;
    p.flashapi_p = m_flashapi_p;
    p.data_width = m_data_width;
    p.die_start = m_die_start;
    p.image_die_start = m_image_die_start;
    p.die_end = m_die_end;
    p.image_die_end = m_image_die_end;
    p.whole_max = m_whole_max;
    return p;
}

void BBMgr_Monahans_FX41_MIX::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI* api = m_flashapi_p;
    if (m_mainarea_sz_bytes != 2048)
        ExcErrorMsg(553, __LINE__, kFile, "Only 2048 page devices supportted by this BBM now");

    uint32_t v = m_monahans_blocks;
    if (api->SFValueGet("MONFX41_MIX: Monahans blocks", &v)) m_monahans_blocks = v;
    v = m_monahans_blocks - 1;
    api->SFValueGet("MON: Number of Reserved blocks", &v);
    m_reserved_blocks = v;
    SchemePostf(api,
                "Monahans Managed Area takes #%u blocks(in the front of the chip) and reserved #%u blocks for BB(at "
                "the end of the chip)\n",
                m_monahans_blocks, m_reserved_blocks);

    const uint64_t outside = uint64_t{m_reserved_blocks} + m_monahans_blocks;  // r + m
    if (outside >= m_dev_blocks || m_image_blocks < outside)
        BBErrorRaise(553, __LINE__, kFile,
                     "%u Monahans blocks and %u reserved blocks leave no room for FlashFX (%u device blocks, %u image "
                     "blocks)",
                     m_monahans_blocks, m_reserved_blocks, m_dev_blocks, m_image_blocks);

    if (!m_monahans_p) {
        BB_SCHEME_PARAMS a = Record(m_dev_blocks, m_image_blocks);
        m_monahans_p = Construct(&a, kMonahansId);
    }
    if (!m_fx41_p) {
        BB_SCHEME_PARAMS b = Record(m_dev_blocks - static_cast<uint32_t>(outside),
                                    m_image_blocks - static_cast<uint32_t>(outside));
        m_fx41_p = Construct(&b, kFx41Id);
    }
    A().Initialize();
    A().NewImageDataNotify();
    B().Initialize();
    B().NewImageDataNotify();

    const uint32_t x = MapBlock();
    api->BlockUsageFlagSet(1, x, 1);
    api->BlockUsageFlagSet(1, x + 1, 1);
    api->BlockUsageCommit();
}

uint32_t BBMgr_Monahans_FX41_MIX::NumBlocksProgGet() {
    if (!m_fx41_p) return 0;
    const uint64_t q = uint64_t{m_fx41_p->NumBlocksProgGet()} + m_monahans_blocks;
    uint64_t n = q < m_dev_blocks ? q : m_dev_blocks;
    if (m_image_blocks < n) n = m_image_blocks;
    return static_cast<uint32_t>(n);
}

void BBMgr_Monahans_FX41_MIX::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    const uint32_t m = m_monahans_blocks;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = logical;
    if (logical < m) {
        A().BlockNumTranslate(logical, phys);
        return;
    }
    if (logical >= m_dev_blocks - m_reserved_blocks)
        ExcErrorMsg(553, __LINE__, kFile, "BlockNumTranslate() blk over range!");
    B().BlockNumTranslate(logical - m, phys);
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] += m;
}

void BBMgr_Monahans_FX41_MIX::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                          ImagePageInfo& info) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_block) ExcErrorMsg(40, __LINE__, kFile, nullptr);
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (blk < MapBlock() || page != 0) {
        A().PageDataGet(blk, page, mode, data, info);
        return;
    }
    if (blk >= m_dev_blocks - m_reserved_blocks)
        ExcErrorMsg(553, __LINE__, kFile, "PageDataGet() block_num over range!");
    B().PageDataGet(blk - m_monahans_blocks, 0, mode, data, info);
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!data[d]) continue;
        for (uint32_t i = 0; i < sizeof kMapSpare; ++i) data[d][m_mainarea_sz_bytes + i] = kMapSpare[i];
    }
}

int BBMgr_Monahans_FX41_MIX::ReportBadBlock(uint16_t dut_mask, uint32_t block) {
    int answer = BadBlockMgr::ReportBadBlock(dut_mask, block);
    // Every bad block counts in A's ranks and reserve limit; B knows only
    // those of its own range.
    answer = A().ReportBadBlock(dut_mask, block);
    if (block >= m_monahans_blocks && block < m_dev_blocks - m_reserved_blocks)
        answer = B().ReportBadBlock(dut_mask, block - m_monahans_blocks);
    return answer;
}

void BBMgr_Monahans_FX41_MIX::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    A().NewDevicesNotify();
    B().NewDevicesNotify();
}

bool BBMgr_Monahans_FX41_MIX::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (A().BadBlocksReadNotify()) return true;
    return B().BadBlocksReadNotify();
}

namespace {
constexpr BBSchemeInfo kScheme{236, "Monahans_FX41_MIX", kFile,
                               static_cast<BBSchemeCtr>(&BBMgr_Monahans_FX41_MIX::Construct)};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
