// Scheme 11 ("File System style"): the image block for block below a reserve
// of K blocks at the top (K = the construction's bad-block maximum); every
// listed bad block of a socket, reserve blocks included, gets the next good
// reserve block counted up from N - K, and the pairs (bad block, replacement)
// go into that socket's copy of block 0, page 0, behind the image's first 8
// bytes: 16-bit fields, low byte first, high byte first on a 16-bit bus whose
// image words are exchanged (system value 8 = 0), FF after the last pair.
// Block 0 must be good: the required-good area is block 0 whatever the job
// says, and a socket listing it is failed twice over (by the framework check
// and by this scheme's own line), as the target's tools expect.
//
// Mend: a socket listing more blocks than the remap page holds ((P - 8) / 4
// pairs, P the page bytes with the spare), or one whose replacements would
// run past the device end, is failed (READ) with "Reserved area too small"
// instead of getting a cut table or replacements off the device.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BBByteOrder.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_FS";
constexpr uint32_t kImageBytesKept = 8;  // the image's own bytes at the page start
constexpr uint32_t kPairBytes = 4;

class BBMgrFS : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgrFS>(p, 0); }

    ~BBMgrFS() override {
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
            for (uint8_t* buf : {m_pMapPage[d], m_pPage0Buf[d]})
                if (buf != nullptr) m_flashapi_p->HostMemoryFree(buf);
    }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return std::min(m_image_blocks, m_dev_blocks - m_blk_bad_max); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    // PageDataGetRead keeps the framework's: Read puts block 0, page 0 into
    // the window like every other page.
    bool BadBlocksReadNotify() override;

    // Builds the replacements and the remap page of every DUT; true when no
    // socket is left.
    bool BMPBufferGenerate();

    uint32_t m_usRBAStartNo = 0;
    uint32_t m_usRBABlkAmount = 0;
    uint32_t m_page_bytes = 0;
    uint8_t* m_pMapPage[MAX_SOCKET_NUM] = {};   // host memory, m_page_bytes
    uint8_t* m_pPage0Buf[MAX_SOCKET_NUM] = {};  // host memory, m_page_bytes
};

void BBMgrFS::Initialize() {
    m_flashapi_p->Post2EvtLog("No image page get.\n");
    m_usRBABlkAmount = m_blk_bad_max;
    BadBlockMgr::Initialize();
    m_page_bytes = (m_page_size + m_spare_size) * m_dev_word_size;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (m_pMapPage[d] == nullptr) {
            m_pMapPage[d] = static_cast<uint8_t*>(m_flashapi_p->HostMemoryAlloc(m_page_bytes));
            if (m_pMapPage[d] == nullptr) ExcErrorMsg(553, __LINE__, kFile, "Allocation of FS map Failed.");
            std::memset(m_pMapPage[d], 0xFF, m_page_bytes);
        }
        if (m_pPage0Buf[d] == nullptr) {
            m_pPage0Buf[d] = static_cast<uint8_t*>(m_flashapi_p->HostMemoryAlloc(m_page_bytes));
            if (m_pPage0Buf[d] == nullptr) ExcErrorMsg(553, __LINE__, kFile, "Allocation of FS map page 0 Failed.");
        }
    }
    m_needed_good_blk_start = 0;
    m_needed_good_blk_size = 1;
    for (uint32_t& c : m_numBadListed) c = 0;

    m_usRBAStartNo = m_dev_blocks - m_blk_bad_max;
    SchemePostf(m_flashapi_p, "m_usRBAStartNo=%u, m_usRBABlkAmount=%u", m_usRBAStartNo, m_usRBABlkAmount);
    SchemePostf(m_flashapi_p, "m_usUBAStartNo=%u", 0u);
    if (m_image_blocks > m_dev_blocks) ExcErrorMsg(553, __LINE__, kFile, "Image blks exceed device blks");

    const uint64_t max = uint64_t{m_page_bytes} * m_usRBAStartNo * m_pages_per_block;
    SchemePostf(m_flashapi_p, "Max user data size = %llu bytes", static_cast<unsigned long long>(max));
    UserDataSizeCheck(static_cast<uint32_t>(std::min<uint64_t>(max, UINT32_MAX)));
}

void BBMgrFS::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    const uint32_t own = logical < m_usRBAStartNo ? logical : logical + m_usRBABlkAmount;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = own;
        for (uint32_t k = 0; k < m_numBadListed[d]; ++k)
            if (m_pBadBlkTable[d][k].bad_blk == logical) {
                phys[d] = m_pBadBlkTable[d][k].replace_blk;
                break;
            }
    }
}

void BBMgrFS::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (blk != 0 || page != 0) return;
    const uint8_t* image = data[0];
    mode = DATA_MODE_PER_SOCKET;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        std::memcpy(m_pPage0Buf[d], image, m_page_bytes);
        std::memcpy(m_pPage0Buf[d] + kImageBytesKept, m_pMapPage[d] + kImageBytesKept, m_page_bytes - kImageBytesKept);
        data[d] = m_pPage0Buf[d];
    }
}

bool BBMgrFS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return BMPBufferGenerate();
}

bool BBMgrFS::BMPBufferGenerate() {
    const uint32_t capacity = (m_page_bytes - kImageBytesKept) / kPairBytes;
    const bool high_first = m_dev_word_size == 2 && m_flashapi_p->SysValueGet(8) == 0;
    bool none_left = false;
    char line[80];
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        BadBlkTable* list = m_pBadBlkTable[d];
        const uint32_t n = m_numBadListed[d];
        if (n > 0 && list[0].bad_blk == 0) {
            std::snprintf(line, sizeof line, "Block 0 for map table is bad on DUT%u.", d + 1);
            none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 0);
        }
        bool short_of_room = n > capacity;
        uint32_t skip = 0;
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t c = m_usRBAStartNo + k + skip;
            for (uint32_t j = 0; j < n; ++j)
                if (list[j].bad_blk == c) {
                    ++skip;
                    ++c;
                }
            if (c >= m_dev_blocks) {
                short_of_room = true;
                c = 0xFFFFFFFFu;  // off the device: the engine then addresses the logical block
            }
            list[k].replace_blk = c;
        }
        if (short_of_room) {
            std::snprintf(line, sizeof line, "Reserved area too small on DUT%u \n", d + 1);
            none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
        }

        uint8_t* page = m_pMapPage[d];
        std::memset(page + kImageBytesKept, 0xFF, m_page_bytes - kImageBytesKept);
        auto put = high_first ? &PutBE16 : &PutLE16;
        for (uint32_t k = 0; k < n && k < capacity; ++k) {
            uint8_t* at = page + kImageBytesKept + kPairBytes * k;
            put(at, list[k].bad_blk & 0xFFFFu);
            put(at + 2, list[k].replace_blk & 0xFFFFu);
        }
    }
    return none_left;
}

constexpr BBSchemeInfo kScheme{11, "File System style", kFile, &BBMgrFS::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);

}  // namespace
