// MTK WCT/SE2/CS5 Style V310 (ID 232): the image is an IM file
// (MtkImFile.h) whose boot, image and control tables and file-system region
// headers say where its parts go. At every power-up the scheme lays them out
// per socket around that socket's bad blocks (MtkV310Layout.h), and writes
// every page in the target's sector format (MtkV310Sector.h). Image block 0
// is the dummy block, on each socket's highest good block: page 0 holds the
// re-mark text and, at byte 512, the re-mark BI (0x1234), all else 0xFF,
// without sector codes. Bad blocks are found by the engine's page check:
// the BI word at byte 512 of page 0 read against 0xFFFF and the re-mark BI;
// from the top of the device every block must be bad down to the dummy
// block of an earlier run, or the engine falls back to its own scan.
//
// Generated pages, written per socket with fresh sector codes: BRLYT (boot
// entry 0's first block, page 1: boot values A and B, the later boot ranges),
// CBR, list and space (code image 0's first block, pages 0, 2 and 3: F, L,
// the code ranges, the space checksum), the mapping-table pages of code
// images 1.. with flag 0x01 or 0x40 (their virtual indexes), and region data
// pages patched for the socket's replaced reserve blocks. The generated flag
// carries over from socket to socket, so a socket after one with a generated
// page gets its own copy in sector layout with fresh codes. Other pages go
// out in sector layout with the image's own spare bytes (no code computed),
// one buffer for all sockets; codes are recomputed on every verify. Numbers
// in generated pages are u32, little-endian on the 8-bit bus; on the 16-bit
// bus every page is patched, summed and coded as the target reads it (bytes
// of each 16-bit word exchanged) and exchanged back.
//
// Settings, both optional: "MTK: Rmark pattern" (the re-mark text, at most
// 512 bytes) and "MTK: Rmark pattern BI" (its low 16 bits replace the
// re-mark BI and stay in force for later jobs of the same module load).
//
// Mend: the IM file is outside input and is checked where it is read; refused
//   at Initialize with 553 "IM File Error.\n" (an event-log line says what
//   and where): a control table longer than the device or beyond the image,
//   a control-table entry past the device or named twice; boot or image
//   entries whose blocks pass the device or whose reserve is larger than it;
//   a region of no blocks or passing its image's end; mapping-table entries
//   past the device or with a kind at or past K, a first table index at or
//   past N, fewer entries than reserve blocks, patch offsets (2r and
//   D - 16 + 2k) outside the region's data; more boot entries or code images
//   than the BRLYT and list pages hold; and an image that cannot be placed
//   even on a socket without bad blocks (two image blocks on one block, a
//   cursor past its table).
// Mend: a socket whose cursor runs past its table, or whose bad blocks push
//   an image past its reserve onto another image's blocks, fails with "Not
//   enough blocks on SKT %d \n" as the budget failures do; a socket is failed
//   once per power-up and its layout ends there.
// Mend: with a single boot entry, boot value A is B (the reserve end of
//   entry 0, where a second range would begin).
// Mend: a "MTK: Rmark pattern" longer than 512 bytes would run into the BI
//   at byte 512: refused at Initialize (553).
// Mend: PageDataGet answers one buffer per socket whenever any socket's page
//   is generated, and ungenerated pages come from a buffer of their own, so
//   no socket's generated page is dropped or handed to another socket.
// Mend: the CBR, list and space pages are written only when image entry 0
//   is a code image; a boot entry without blocks begins at the cursor.
// Mend: every host allocation is checked (553 "No Enough memory
//   allocated\n"); the sector code needs no work buffers.
// Mend: the image data byte 2000 of a page lands in the factory-mark column
//   (device byte 2048); with "Check BB Marker In DataFile" on, a mark page
//   whose byte 2000 is not 0xFF stops the job (553): such jobs set it to 0.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BBByteOrder.h"
#include "BBMgr_Qualcomm.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "platform.h"
#include "schemes/mtk/FotaPages.h"
#include "schemes/mtk/MtkImFile.h"
#include "schemes/mtk/MtkV310Layout.h"
#include "schemes/mtk/MtkV310Sector.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_MTK_WCT_V310";
constexpr uint32_t kErrJob = 553;
constexpr uint32_t kErrFormat = 552;

constexpr char kRemarkPattern[] = "REMARKED BLOCK";
constexpr uint16_t kErasedBi = 0xFFFF;
constexpr uint32_t kBiOffset = 512;  // byte offset of the BI word, both checks
constexpr uint32_t kBiChecks = 2;

// The re-mark BI. Kept for the module's life: "MTK: Rmark pattern BI" set by
// one job stays in force for the later jobs of the same load.
uint16_t g_remarkBi = 0x1234;

// Generated-page fields (byte offsets in the page's data).
constexpr uint32_t kBrlytA = 12, kBrlytB = 16, kBrlytRanges = 28, kBrlytStep = 20;
constexpr uint32_t kCbrF = 64;
constexpr uint32_t kListF1 = 20, kListF = 24, kListL = 28, kListRanges = 36, kListStep = 16;
constexpr uint32_t kSpaceSpecial = 128, kSpaceSlots = 20, kSpaceChecksum = 268;

class HostImSource : public mtk::ImSource {
public:
    explicit HostImSource(FlashProgAPI* api) : m_api(api) {}
    uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t bytes) override {
        if (offset > 0xFFFFFFFFull) return 0;
        uint8_t* p = dst;
        return std::min(m_api->ImageBufGet(static_cast<uint32_t>(offset), &p, bytes), bytes);
    }

private:
    FlashProgAPI* m_api;
};

}  // namespace

class BBMgr_MTK_WCT_V310 : public BBMgr_Qualcomm {
public:
    BBMgr_MTK_WCT_V310(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                       uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                       uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                       uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_Qualcomm(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                         die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
          m_remark(kRemarkPattern) {
        plat::dbgprintf("BBMgr_MTK_WCT_V310: construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_MTK_WCT_V310>(p, 0); }

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    // The socket's map entry; an unmapped block gives the last device block.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_MarkQueryPage(int i, int block, int& page, uint16_t* values, uint16_t* masks) override;
    uint16_t BB_MarkAnalyzePageResult(int i, int block, uint16_t* result) override;
    int BB_MarkGetNumPages(int) override { return kBiChecks; }
    int BB_GetBadBlockInfo(uint8_t* info) override;
    ~BBMgr_MTK_WCT_V310() override;

private:
    mtk::ImGeometry Geometry() const {
        return {m_dev_blocks, m_pages_per_block, m_mainarea_sz_bytes, m_spare_sz_bytes, m_data_width};
    }
    uint8_t* HostBytes(uint64_t bytes);
    void Refuse(const mtk::ImStatus& st);
    void Allocate();
    void ResetSocket(uint32_t d);
    void FreeRegionBuffers();
    void SetProgramList();
    void ReadSettings();
    mtk::V310SocketArrays Arrays(uint32_t d) const {
        return {m_dwBlockMap[d], m_virtualIndex[d], m_blockUsed[d], m_dataInUse[d]};
    }
    void FillRegions(uint32_t d);
    uint32_t VirtualIndex(uint32_t d, uint64_t block) const {
        return block < m_dev_blocks ? m_virtualIndex[d][block] : mtk::kV310Unmapped;
    }
    // Generated fields, written on the page as the target reads it.
    void BrlytPage(uint32_t d, uint8_t* page) const;
    void CbrPage(uint32_t d, uint8_t* page) const;
    void ListPage(uint32_t d, uint8_t* page) const;
    void SpacePage(uint32_t d, uint8_t* page) const;
    bool MappingPage(uint32_t d, uint32_t j, uint32_t p, uint8_t* page) const;
    const uint8_t* RegionPage(uint32_t d, uint32_t blk, uint32_t page) const;
    void DummyPage(uint32_t page);

    bool m_ready = false;  // the last Initialize completed: every buffer is in place
    mtk::ImFile m_im;  // m_codeImageCnt = m_im.code_count, m_fsImageCnt, m_ctrlInfo = m_im.ctrl
    uint32_t m_sectors = 0;
    // Per socket, host memory, one entry per device block.
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM] = {};
    uint32_t* m_virtualIndex[MAX_SOCKET_NUM] = {};
    uint8_t* m_blockUsed[MAX_SOCKET_NUM] = {};
    uint32_t* m_dataInUse[MAX_SOCKET_NUM] = {};
    // Per socket and region: its data pages (data and spare), patched.
    std::vector<uint8_t*> m_regionData[MAX_SOCKET_NUM];
    mtk::V310Layout m_layout[MAX_SOCKET_NUM];
    bool m_laidOut[MAX_SOCKET_NUM] = {};  // the socket's layout is whole (as of the last power-up)
    uint8_t* m_pPageBuffer[MAX_SOCKET_NUM] = {};
    uint8_t* m_pWorkBuffer = nullptr;    // a socket's page before conversion
    uint8_t* m_pCommonBuffer = nullptr;  // the page every ungenerated socket answers
    uint8_t* m_pCompare[kBiChecks] = {}; // per block: DUTs whose BI differs from 0xFFFF / the re-mark BI
    std::string m_remark;
};

BBMgr_MTK_WCT_V310::~BBMgr_MTK_WCT_V310() {
    FreeRegionBuffers();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        for (void* p : {static_cast<void*>(m_dwBlockMap[d]), static_cast<void*>(m_virtualIndex[d]),
                        static_cast<void*>(m_blockUsed[d]), static_cast<void*>(m_dataInUse[d]),
                        static_cast<void*>(m_pPageBuffer[d])})
            if (p) m_flashapi_p->HostMemoryFree(p);
    }
    for (uint8_t* p : {m_pWorkBuffer, m_pCommonBuffer, m_pCompare[0], m_pCompare[1]})
        if (p) m_flashapi_p->HostMemoryFree(p);
    plat::dbgprintf("BBMgr_MTK_WCT_V310: dtor\n");
}

uint8_t* BBMgr_MTK_WCT_V310::HostBytes(uint64_t bytes) {
    void* p = bytes <= 0xFFFFFFFFull ? m_flashapi_p->HostMemoryAlloc(static_cast<uint32_t>(bytes)) : nullptr;
    if (!p) ExcErrorMsg(kErrJob, __LINE__, kFile, "No Enough memory allocated\n");
    return static_cast<uint8_t*>(p);
}

void BBMgr_MTK_WCT_V310::Refuse(const mtk::ImStatus& st) {
    if (st.ok()) return;
    if (!st.detail.empty()) m_flashapi_p->Post2EvtLog(st.detail.c_str());
    ExcErrorMsg(kErrJob, __LINE__, kFile, st.message);
}

void BBMgr_MTK_WCT_V310::FreeRegionBuffers() {
    for (std::vector<uint8_t*>& regions : m_regionData) {
        for (uint8_t* p : regions)
            if (p) m_flashapi_p->HostMemoryFree(p);
        regions.clear();
    }
}

// Sizes from this Initialize: the per-block arrays and page buffers once,
// the region buffers for this image's regions.
void BBMgr_MTK_WCT_V310::Allocate() {
    const uint32_t dev = m_dev_blocks;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_dwBlockMap[d]) m_dwBlockMap[d] = reinterpret_cast<uint32_t*>(HostBytes(uint64_t{dev} * 4));
        if (!m_virtualIndex[d]) m_virtualIndex[d] = reinterpret_cast<uint32_t*>(HostBytes(uint64_t{dev} * 4));
        if (!m_blockUsed[d]) m_blockUsed[d] = HostBytes(dev);
        if (!m_dataInUse[d]) m_dataInUse[d] = reinterpret_cast<uint32_t*>(HostBytes(uint64_t{dev} * 4));
        if (!m_pPageBuffer[d]) m_pPageBuffer[d] = HostBytes(m_page_sz_bytes);
        ResetSocket(d);
    }
    if (!m_pWorkBuffer) m_pWorkBuffer = HostBytes(m_page_sz_bytes);
    if (!m_pCommonBuffer) m_pCommonBuffer = HostBytes(m_page_sz_bytes);
    FreeRegionBuffers();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        for (const mtk::ImRegion& r : m_im.regions) {
            const uint64_t pages = (uint64_t{r.data_bytes} + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes;
            m_regionData[d].push_back(nullptr);
            if (pages) m_regionData[d].back() = HostBytes(pages * m_page_sz_bytes);
        }
    }
}

void BBMgr_MTK_WCT_V310::SetProgramList() {
    std::vector<uint8_t> on(m_dev_blocks, 0);
    auto set = [&](uint32_t first, uint32_t end) {
        for (uint32_t b = first; b < end; ++b) {
            on[b] = 1;
            m_flashapi_p->BlockUsageFlagSet(1, b, 1);
        }
    };
    for (const mtk::ImRegion& r : m_im.regions) set(r.DataStart(), r.End());
    for (const mtk::ImEntry& e : m_im.boot) set(e.start, e.start + e.count);
    for (uint32_t i = 0; i < m_im.code_count; ++i) set(m_im.images[i].start, m_im.images[i].start + m_im.images[i].count);
    if (on[0]) ExcErrorMsg(kErrJob, __LINE__, kFile, "DummyBlk shouldn't be programmed!");
    m_flashapi_p->BlockUsageFlagSet(1, 0, 1);
    m_flashapi_p->BlockUsageCommit();
}

void BBMgr_MTK_WCT_V310::ReadSettings() {
    char* text = nullptr;
    if (m_flashapi_p->SFStringGet("MTK: Rmark pattern", &text) && text) {
        const size_t len = std::strlen(text);
        if (len > kBiOffset)
            BBErrorRaise(kErrJob, __LINE__, kFile,
                         "MTK: Rmark pattern is %zu bytes long: at most %u fit before the BI at byte %u", len,
                         kBiOffset, kBiOffset);
        m_remark.assign(text, len);
    }
    uint32_t bi = 0;
    if (m_flashapi_p->SFValueGet("MTK: Rmark pattern BI", &bi)) g_remarkBi = static_cast<uint16_t>(bi);
}

void BBMgr_MTK_WCT_V310::Initialize() {
    m_ready = false;
    BBMgr_Qualcomm::Initialize();
    m_sectors = mtk::V310Sectors(m_mainarea_sz_bytes, m_spare_sz_bytes);
    if (m_sectors == 0)
        BBErrorRaise(kErrFormat, __LINE__, kFile,
                     "Pages of %u data and %u spare bytes are not whole sectors of 512 + 16 bytes",
                     m_mainarea_sz_bytes, m_spare_sz_bytes);
    for (uint8_t*& c : m_pCompare) {
        if (!c) {
            c = HostBytes(m_dev_blocks);
            std::memset(c, 0, m_dev_blocks);
        }
    }
    for (uint32_t b = 0; b < NumBlocksProgGet(); ++b) m_flashapi_p->BlockUsageFlagSet(1, b, 0);

    HostImSource src(m_flashapi_p);
    const mtk::ImGeometry geo = Geometry();
    Refuse(mtk::ParseImFile(src, geo, m_im));
    {
        // An image that cannot be placed on a socket without bad blocks is
        // the image's fault, not a socket's.
        std::vector<uint32_t> map(m_dev_blocks), vidx(m_dev_blocks), in_use(m_dev_blocks);
        std::vector<uint8_t> used(m_dev_blocks);
        mtk::V310Layout dry;
        mtk::V310LayOut(m_im, geo, nullptr, 0, {map.data(), vidx.data(), used.data(), in_use.data()}, dry);
        if (dry.fault != mtk::V310Fault::kNone) Refuse({mtk::kImFileError, "IM file: " + dry.why + "\n"});
    }
    Allocate();
    SetProgramList();
    ReadSettings();
    m_ready = true;
}

void BBMgr_MTK_WCT_V310::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        const uint32_t m = m_dwBlockMap[d] && logical < m_dev_blocks ? m_dwBlockMap[d][logical] : mtk::kV310Unmapped;
        phys[d] = m == mtk::kV310Unmapped ? m_dev_blocks - 1 : m;
    }
}

void BBMgr_MTK_WCT_V310::NewDevicesNotify() {
    BBMgr_Qualcomm::NewDevicesNotify();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
        if (m_pPageBuffer[d]) ResetSocket(d);
}

// Map and virtual indexes unmapped, no block used, no data served, the page
// buffer erased, no layout.
void BBMgr_MTK_WCT_V310::ResetSocket(uint32_t d) {
    const uint32_t dev = m_dev_blocks;
    std::fill(m_dwBlockMap[d], m_dwBlockMap[d] + dev, mtk::kV310Unmapped);
    std::fill(m_virtualIndex[d], m_virtualIndex[d] + dev, mtk::kV310Unmapped);
    std::fill(m_blockUsed[d], m_blockUsed[d] + dev, uint8_t{0});
    std::fill(m_dataInUse[d], m_dataInUse[d] + dev, 0u);
    std::memset(m_pPageBuffer[d], 0xFF, m_page_sz_bytes);
    m_layout[d] = mtk::V310Layout{};
    m_laidOut[d] = false;
}

bool BBMgr_MTK_WCT_V310::BadBlocksReadNotify() {
    if (BBMgr_Qualcomm::BadBlocksReadNotify()) return true;
    if (!m_ready) return false;
    const uint16_t active = LM_Phapi::ActiveDUTMaskGet();
    const mtk::ImGeometry geo = Geometry();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        std::vector<uint32_t> bad(m_numBadListed[d]);
        for (uint32_t i = 0; i < m_numBadListed[d]; ++i) bad[i] = m_pBadBlkTable[d][i].bad_blk;
        mtk::V310Layout& lay = m_layout[d];
        mtk::V310LayOut(m_im, geo, bad.data(), static_cast<uint32_t>(bad.size()), Arrays(d), lay);
        m_laidOut[d] = lay.fault == mtk::V310Fault::kNone;
        if (m_laidOut[d]) {
            FillRegions(d);
            continue;
        }
        plat::dbgprintf("BBMgr_MTK_WCT_V310: DUT%u: %s\n", d + 1, lay.why.c_str());
        // A socket already out (empty, or failed by the list check) is not failed again.
        if (!(active & (1u << d))) continue;
        char line[64];
        std::snprintf(line, sizeof line, "Not enough blocks on SKT %u \n", 4 - d);
        if (SchemeSocketFail(m_flashapi_p, d, lay.fault == mtk::V310Fault::kNotEnoughBlocks ? line : nullptr, 0, 1))
            return true;
    }
    return false;
}

// The socket's region buffers: each region with a replaced reserve block
// gets its data pages from the image and the socket's patches.
void BBMgr_MTK_WCT_V310::FillRegions(uint32_t d) {
    std::vector<uint8_t> loaded(m_im.regions.size(), 0);
    for (const mtk::V310Patch& pt : m_layout[d].patches) {
        const mtk::ImRegion& r = m_im.regions[pt.region];
        uint8_t* buf = m_regionData[d][pt.region];
        const uint64_t pages = (uint64_t{r.data_bytes} + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes;
        const uint64_t bytes = pages * m_page_sz_bytes;
        if (!loaded[pt.region]) {
            const uint64_t at = uint64_t{r.DataStart()} * m_pages_per_block * m_page_sz_bytes;
            uint8_t* dst = buf;
            const uint32_t got = at + bytes <= 0xFFFFFFFFull
                                     ? m_flashapi_p->ImageBufGet(static_cast<uint32_t>(at), &dst,
                                                                 static_cast<uint32_t>(bytes))
                                     : 0;
            if (got != bytes) ExcErrorMsg(kErrJob, __LINE__, kFile, mtk::kImShortRead);
            loaded[pt.region] = 1;
        }
        // Data byte offsets; the page images in the buffer carry spare bytes.
        const uint64_t at = uint64_t{pt.offset / m_mainarea_sz_bytes} * m_page_sz_bytes + pt.offset % m_mainarea_sz_bytes;
        if (at + 2 > bytes) ExcErrorMsg(kErrJob, __LINE__, kFile, "Algo logic error!.\n");
        if (m_data_width == 8) {
            PutLE16(buf + at, pt.value);
        } else if (m_data_width == 16) {
            PutBE16(buf + at, pt.value);  // the target's native word: the bus word carries the value
        } else {
            ExcErrorMsg(kErrJob, __LINE__, kFile, "Unsupported data width.\n");
        }
    }
}

// ---- generated pages -------------------------------------------------------

void BBMgr_MTK_WCT_V310::BrlytPage(uint32_t d, uint8_t* page) const {
    const mtk::V310Layout& lay = m_layout[d];
    PutLE32(page + kBrlytA, lay.boot_a);
    PutLE32(page + kBrlytB, lay.boot_b);
    for (uint32_t k = 1; k < m_im.boot.size(); ++k) {
        PutLE32(page + kBrlytRanges + kBrlytStep * (k - 1), lay.boot[k].first);
        PutLE32(page + kBrlytRanges + kBrlytStep * (k - 1) + 4, lay.boot[k].reserve_end);
    }
}

void BBMgr_MTK_WCT_V310::CbrPage(uint32_t d, uint8_t* page) const { PutLE32(page + kCbrF, m_layout[d].first_code); }

void BBMgr_MTK_WCT_V310::ListPage(uint32_t d, uint8_t* page) const {
    const mtk::V310Layout& lay = m_layout[d];
    PutLE32(page + kListF1, lay.first_code - 1);
    PutLE32(page + kListF, lay.first_code);
    PutLE32(page + kListL, lay.code_l);
    const uint32_t n = m_im.code_count - (m_im.LastCodeIsB() ? 1 : 0);
    for (uint32_t k = 1; k < n; ++k) {
        if (m_im.images[k].flags & mtk::kImFlagU) continue;
        PutLE32(page + kListRanges + kListStep * k, lay.code[k].first);
        PutLE32(page + kListRanges + kListStep * k + 4, lay.code[k].reserve_end);
    }
}

void BBMgr_MTK_WCT_V310::SpacePage(uint32_t d, uint8_t* page) const {
    const mtk::V310Layout& lay = m_layout[d];
    const uint32_t ppb = m_pages_per_block;
    std::memset(page + kSpaceSpecial, 0xFF, 16);
    const int32_t u = m_im.u_image;
    if (u >= 0 && static_cast<uint32_t>(u) < m_im.code_count) {
        PutLE32(page + kSpaceSpecial, lay.code[u].first / ppb);
        PutLE32(page + kSpaceSpecial + 4, lay.code[u].last_used / ppb);
    }
    if (m_im.LastCodeIsB()) {
        const mtk::V310PageRange& b = lay.code[m_im.code_count - 1];
        PutLE32(page + kSpaceSpecial + 8, b.first / ppb);
        PutLE32(page + kSpaceSpecial + 12, b.last_used / ppb);
    }
    // Slots 0..9 at 8 + 12k, slots 10..19 after the special slot.
    for (uint32_t k = 0; k < kSpaceSlots; ++k) {
        const uint32_t j = k + 1;
        if (j >= m_im.code_count || (m_im.images[j].flags & (mtk::kImFlagU | mtk::kImFlagB))) continue;
        const mtk::V310PageRange& r = lay.code[j];
        uint8_t* slot = page + (k < 10 ? 8 + 12 * k : 24 + 12 * k);
        const uint32_t first = r.first / ppb, last = r.last_used / ppb;
        PutLE32(slot, first);
        PutLE32(slot + 4, last);
        PutLE32(slot + 8, m_im.images[j].reserve ? first + m_im.images[j].reserve - 1 : last);
    }
    PutLE32(page + kSpaceChecksum, mtk::MtkSpaceChecksum(page));
}

// Page p of code image j's mapping table: the virtual indexes of the
// image's blocks from start + 1 on, data bytes / 4 per page. False when the
// page lies past the table.
bool BBMgr_MTK_WCT_V310::MappingPage(uint32_t d, uint32_t j, uint32_t p, uint8_t* page) const {
    const mtk::ImEntry& e = m_im.images[j];
    const uint32_t q = (e.flags & mtk::kImFlagMapFromPage1) ? p - 1 : p;
    const uint64_t per_page = m_mainarea_sz_bytes / 4;
    const uint64_t from = uint64_t{q} * per_page;
    if (from >= e.count) return false;
    const uint64_t to = std::min<uint64_t>(from + per_page, e.count);
    for (uint64_t k = from; k < to; ++k) PutLE32(page + 4 * (k - from), VirtualIndex(d, e.start + k + 1));
    return true;
}

// Page `page` of block `blk` in DUT d's region buffer (blk a data block of a
// region whose data the socket serves patched).
const uint8_t* BBMgr_MTK_WCT_V310::RegionPage(uint32_t d, uint32_t blk, uint32_t page) const {
    for (uint32_t ri = 0; ri < m_im.regions.size(); ++ri) {
        const mtk::ImRegion& r = m_im.regions[ri];
        const mtk::ImEntry& fs = m_im.images[r.fs_image];
        if (blk <= fs.start || blk >= uint64_t{fs.start} + fs.count) continue;
        if (blk < r.DataStart() || blk >= r.ReserveStart()) continue;
        const uint8_t* buf = m_regionData[d][ri];
        const uint64_t pages = (uint64_t{r.data_bytes} + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes;
        const uint64_t index = uint64_t{blk - r.DataStart()} * m_pages_per_block + page;
        if (buf && index < pages) return buf + index * m_page_sz_bytes;
        break;
    }
    ExcErrorMsg(kErrJob, __LINE__, kFile, "Algo logic error!.\n");
    return nullptr;
}

// Image block 0 on every socket: 0xFF, and on page 0 the re-mark text from
// byte 0 and the re-mark BI at byte 512. No sector code.
void BBMgr_MTK_WCT_V310::DummyPage(uint32_t page) {
    uint8_t* buf = m_pCommonBuffer;
    std::memset(buf, 0xFF, m_page_sz_bytes);
    if (page != 0) return;
    std::memcpy(buf, m_remark.data(), m_remark.size());
    PutLE16(buf + kBiOffset, g_remarkBi);
    if (m_data_width == 16) mtk::SwapBytePairs(buf, m_page_sz_bytes);  // text in byte pairs, the BI one bus word
}

void BBMgr_MTK_WCT_V310::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                     ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (!m_ready) return;
    if (blk == 0) {
        DummyPage(page);
        mode = DATA_MODE_COMMON;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_pCommonBuffer;
        return;
    }
    const uint8_t* image = data[0];
    const bool bus16 = m_data_width == 16;
    const uint32_t bytes = m_page_sz_bytes;
    uint8_t* work = m_pWorkBuffer;
    const bool boot0 = !m_im.boot.empty() && m_im.boot[0].count > 0;
    const bool code0 = m_im.code_count > 0 && m_im.images[0].count > 0 && blk == m_im.images[0].start;
    bool g = false, common = false, any = false;
    uint8_t* answer[MAX_SOCKET_NUM] = {};
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        // A socket without a layout (failed at power-up) is not programmed:
        // it answers the image page and leaves the flag as it stands.
        if (!m_laidOut[d]) {
            if (!common) mtk::ConvertFormat(image, m_mainarea_sz_bytes, m_spare_sz_bytes, m_pCommonBuffer);
            common = true;
            answer[d] = m_pCommonBuffer;
            continue;
        }
        // The socket's page, as the target reads it.
        std::memcpy(work, image, bytes);
        if (bus16) mtk::SwapBytePairs(work, bytes);
        if (boot0 && blk == m_im.boot[0].start && page == 1) {
            BrlytPage(d, work);
            g = true;
        } else if (code0) {
            g = true;
            if (page == 0) {
                CbrPage(d, work);
            } else if (page == 2) {
                ListPage(d, work);
            } else if (page == 3) {
                SpacePage(d, work);
            } else {
                g = false;
            }
        }
        for (uint32_t j = 1; j < m_im.code_count; ++j) {
            const mtk::ImEntry& e = m_im.images[j];
            if (!(e.flags & (mtk::kImFlagMapPages | mtk::kImFlagRotated)) || e.start != blk) continue;
            g = false;
            if (!((e.flags & mtk::kImFlagMapFromPage1) && page == 0) && MappingPage(d, j, page, work)) g = true;
        }
        const uint64_t in_use = blk < m_dev_blocks && m_dataInUse[d] ? m_dataInUse[d][blk] : 0;
        if ((in_use + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes > page) {
            std::memcpy(work, RegionPage(d, blk, page), bytes);
            if (bus16) mtk::SwapBytePairs(work, bytes);
            g = true;
        }
        if (g) {
            uint8_t* out = m_pPageBuffer[d];
            mtk::ConvertFormat(work, m_mainarea_sz_bytes, m_spare_sz_bytes, out);
            mtk::V310PageCodes(out, m_sectors, false);
            if (bus16) mtk::SwapBytePairs(out, bytes);
            answer[d] = out;
            any = true;
        } else {
            if (!common) mtk::ConvertFormat(image, m_mainarea_sz_bytes, m_spare_sz_bytes, m_pCommonBuffer);
            common = true;
            answer[d] = m_pCommonBuffer;
        }
    }
    mode = any ? DATA_MODE_PER_SOCKET : DATA_MODE_COMMON;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = answer[d];
}

// ---- bad-block marks --------------------------------------------------------

int BBMgr_MTK_WCT_V310::BB_MarkQueryPage(int i, int, int& page, uint16_t* values, uint16_t* masks) {
    page = i / static_cast<int>(kBiChecks);
    const uint16_t bi = static_cast<uint32_t>(i) % kBiChecks == 0 ? kErasedBi : g_remarkBi;
    std::fill(values, values + m_page_total_words, uint16_t{0xFFFF});
    std::fill(masks, masks + m_page_total_words, uint16_t{0xFFFF});
    if (m_data_width == 8) {
        values[kBiOffset] = bi & 0xFFu;
        values[kBiOffset + 1] = bi >> 8;
        masks[kBiOffset] = masks[kBiOffset + 1] = 0xFF00;
    } else if (m_data_width == 16) {
        values[kBiOffset / 2] = bi;
        masks[kBiOffset / 2] = 0;
    } else {
        ExcErrorMsg(kErrJob, __LINE__, kFile, "Unsupported data width");
    }
    return 1;
}

uint16_t BBMgr_MTK_WCT_V310::BB_MarkAnalyzePageResult(int i, int block, uint16_t* result) {
    if (block < 0 || static_cast<uint32_t>(block) >= m_dev_blocks) ExcErrorMsg(kErrJob, __LINE__, kFile, "Parament Error");
    uint16_t v = 0;
    if (m_data_width == 8) {
        v = result[kBiOffset] & result[kBiOffset + 1];
    } else if (m_data_width == 16) {
        v = result[kBiOffset / 2];
    } else {
        ExcErrorMsg(kErrJob, __LINE__, kFile, "Unsupported data width");
    }
    uint8_t* compare = m_pCompare[static_cast<uint32_t>(i) % kBiChecks];
    if (compare) compare[block] = static_cast<uint8_t>(v);
    return v;
}

// From the top of each enabled socket's device down: bad blocks (BI neither
// erased nor the re-mark BI) until the dummy block of an earlier run, which
// is then good. An erased BI first, or no dummy block at all, is an error.
int BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo(uint8_t* info) {
    uint8_t* erased = m_pCompare[0];
    uint8_t* remark = m_pCompare[1];
    if (!erased || !remark || !info) return 0;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (m_flashapi_p->SktStatusGet(static_cast<int>(4 - d)) != SKT_ENABLE) continue;
        const uint8_t bit = static_cast<uint8_t>(1u << d);
        bool found = false;
        for (uint32_t b = m_dev_blocks; b-- > 0 && !found;) {
            if (!(erased[b] & bit)) return 0;
            if (!(remark[b] & bit)) {
                erased[b] &= static_cast<uint8_t>(~bit);
                found = true;
            }
        }
        if (!found) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket %u\n", 4 - d);
            m_flashapi_p->Post2EvtLog(line);
            return 0;
        }
    }
    std::memcpy(info, erased, m_dev_blocks);
    return 1;
}

namespace {
constexpr BBSchemeInfo kScheme{232, "MTK WCT/SE2/CS5 Style V310", kFile, &BBMgr_MTK_WCT_V310::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
