// Scheme 28 ("Samsung GBBM2_UPCB"): scheme 33's layout, replacements,
// translation and generated pages (BBMgr_GBBM2.cpp) for images that carry
// the control blocks' content themselves. On large pages (W = 1024 and
// 2048) page 0 of UPCB1, UPCB2 and the LPCB is the image page with the
// signature sector in S0 and S1 and its chunk in C0 and C1; UPCB2's copy
// names UPCB1 (bytes 10-11 and 522-523, low byte first, exchanged with the
// page when the 16-bit exchange applies). Page 1 carries the maps; later
// pages are 0xFF. Small pages keep scheme 33's table; on a 16-bit bus they
// get the small-page spare. No block-usage flag is set (a read covers the
// control blocks); the flags are committed.
//
// "LPCB location in image file": 0 the LPCB's image data is logical block
// N + 2; 1 it is device block D - 1 of a whole-device image (page 0 of the
// LPCB on large pages, and a read of block N + 2 lands at D - 1); 2 and any
// larger value behave as 0, with their own event-log line.
//
// Mend: an image page fetched from outside the current window goes into a
// page buffer of the scheme (ImageBufGet), never to an address outside the
// window; an answer other than one page raises 40.
// Mend: a read of block N + 2 with location 1 must find block D - 1 inside
// the current window (the read's data cannot land elsewhere); otherwise 40.
// Mend: "RBA area: Number of blocks" below 3 is refused (553) before the
// list size is derived from it; an image of fewer than UBA + RBA size
// blocks is refused (553).
// Mend: page buffers come from the heap (new (std::nothrow)); a failed allocation
// raises 553 "No Enough memory allocated\n".
// Mend: W = 1024 on an 8-bit bus and W = 2048 on a 16-bit bus, where
// composed pages do not fit, are refused at Initialize with 552 "Not
// defined spare area.".

#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "XsrScheme.h"

namespace {

using namespace xsr;

constexpr const char* kFile = "..\\BBMgr_GBBM2_UPCB";
constexpr const char* kLocation = "LPCB location in image file";

constexpr XsrSource kUpcb = Kind(kKindUpcb), kLpcb = Kind(kKindLpcb), kUnlocked = Kind(kKindUnlockedMap),
                    kLocked = Kind(kKindLockedMap);

// W = 1024 (16-bit bus) and 2048 (8-bit bus): composed 2048-byte pages.
constexpr XsrPageRow kLargePages[] = {
    ComposedPage(kLarge, 0, 0, 0, true, {kUpcb, kUpcb, kImage, kImage}, {kUpcb, kUpcb, kImage, kImage}),
    ComposedPage(kLarge, 1, 1, 0, true, {kUpcb, kUpcb, kImage, kImage}, {kUpcb, kUpcb, kImage, kImage}, true),
    ComposedPage(kLarge, 2, 2, 0, true, {kLpcb, kLpcb, kImage, kImage}, {kLpcb, kLpcb, kImage, kImage}),
    ComposedPage(kLarge, 0, 1, 1, false, {kUnlocked, kUnlocked, kHeaderOnly, kHeaderOnly},
                 {kUnlocked, kUnlocked, kUnlocked, kUnlocked}),
    ComposedPage(kLarge, 2, 2, 1, false, {kLocked, kLocked, kHeaderOnly, kHeaderOnly},
                 {kLocked, kLocked, kLocked, kLocked}),
};

// Small pages on a 16-bit bus: the small-page spare; a read covers N + 3 blocks.
constexpr XsrSchemeParams kRow = Gbbm2Row(kFile, X16Spare::kSmallPage, true, kLargePages);

class BBMgr_GBBM2_UPCB : public XsrMember<kRow> {
public:
    using XsrMember::XsrMember;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_GBBM2_UPCB>(p, 0); }

    void PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
        if (m_LPCB_Location == 1 && blk == m_usUBABlkAmount + 2) {
            uint64_t off = 0;
            uint8_t* p = nullptr;
            if (!ImagePageOffset(m_dev_blocks - 1, page, &off) || !WindowPageFind(info, off, m_page_sz_bytes, &p)) {
                ExcErrorMsg(40, __LINE__, kFile, nullptr);
                return;
            }
            data = p;
            return;
        }
        BadBlockMgr::PageDataGetRead(blk, page, data, info);
    }

    ~BBMgr_GBBM2_UPCB() override {
        delete[] m_extra_page;
        m_extra_page = nullptr;
        plat::dbgprintf("BBMgr_GBBM2_UPCB: dtor\n");
    }

    // The image page of any image block, inside the current window or not:
    // one pointer for all sockets, into the window or into the scheme's own
    // page buffer.
    virtual void PageDataGetExtra(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                  ImagePageInfo& info) {
        mode = DATA_MODE_COMMON;
        uint64_t off = 0;
        uint8_t* p = nullptr;
        if (!ImagePageOffset(blk, page, &off)) {
            ExcErrorMsg(40, __LINE__, kFile, nullptr);
            return;
        }
        if (!WindowPageFind(info, off, m_page_sz_bytes, &p)) {
            uint8_t* into = m_extra_page;
            if (off > UINT32_MAX || into == nullptr ||
                m_flashapi_p->ImageBufGet(static_cast<uint32_t>(off), &into, m_page_sz_bytes) != m_page_sz_bytes) {
                ExcErrorMsg(40, __LINE__, kFile, nullptr);
                return;
            }
            p = m_extra_page;
        }
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = p;
    }

    uint32_t m_LPCB_Location = 0;

protected:
    void ReadLayoutSettings() override {
        XsrScheme::ReadLayoutSettings();
        uint32_t v = 0;
        SFValueGetPrivate(kLocation, &v, __LINE__, kFile);
        m_LPCB_Location = v == 1 ? 1 : 0;
        switch (v) {
            case 0: m_flashapi_p->Post2EvtLog("m_LPCB_Location=0, Next block after UPCB#2"); break;
            case 1: m_flashapi_p->Post2EvtLog("m_LPCB_Location=1, Last block of device image"); break;
            case 2: m_flashapi_p->Post2EvtLog("m_LPCB_Location=2, Last block of device image (DLL handle)"); break;
            default: SchemePostf(m_flashapi_p, "Error: m_LPCB_Location = %u is larger than 2", v); break;
        }
    }

    void AllocatePageBuffers() override {
        XsrScheme::AllocatePageBuffers();
        if (m_extra_page == nullptr) m_extra_page = NewFilledPageBuffer();
    }

    const uint8_t* ImageStartPage(uint32_t k, uint32_t page, ImagePageInfo& info) override {
        if (k != 2 || m_LPCB_Location != 1) return XsrScheme::ImageStartPage(k, page, info);
        DATA_MODE_E mode = DATA_MODE_COMMON;
        uint8_t* data[MAX_SOCKET_NUM] = {};
        PageDataGetExtra(m_dev_blocks - 1, page, mode, data, info);
        return data[0];
    }

private:
    // Byte offset of an image page; false past the image or the block.
    bool ImagePageOffset(uint32_t blk, uint32_t page, uint64_t* off) const {
        const uint64_t stride = m_page_sz_bytes;
        *off = (uint64_t{blk} * m_pages_per_block + page) * stride;
        return page < m_pages_per_block && *off < uint64_t{m_image_blocks} * m_pages_per_block * stride;
    }

    uint8_t* m_extra_page = nullptr;  // image pages fetched from outside the window
};

constexpr BBSchemeInfo kScheme{28, "Samsung GBBM2_UPCB", kFile, &BBMgr_GBBM2_UPCB::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
