// BadBlockMgr: construction in the pool, the job-initialisation default, the
// skip rule, page sizes and page data from the image window, settings and
// the width utilities.
#include "BadBlockMgr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "BBSkipRule.h"
#include "LM_Phapi.h"

namespace {

// File name passed with the line number on the error calls raised from this source.
// SFValueGetPrivate is the exception and passes on its caller's own file and line.
constexpr const char* kFile = "..\\BadBlockMgr";

// Raised when a block, page or window access falls outside its bounds.
constexpr uint32_t kErrRange = 40;
// Raised for job settings and call parameters that cannot be used.
constexpr uint32_t kErrJob = 553;
constexpr int kJobImageSize = 18;

// Message of the last formatted error (the host may keep the pointer).
std::string g_error_text;

const char* SpareAreaName(uint32_t v) {
    switch (v) {
        case 0: return "unused";
        case 1: return "enabled";
        case 2: return "ecc";
        case 3: return "ecc linux";
        case 4: return "update ecc field";
        case 5: return "ecc imx31";
        default: return "unkonw option";
    }
}

}  // namespace

// SFValueGet looks settings up by this text, so changing a character changes which setting is
// found.
const char* const BadBlockMgr::m_spec_func_needed_good_blk_start = "Required good block area: Start block";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_size = "Required good block area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_spare_area_type = "Spare area";
const char* const BadBlockMgr::m_spec_func_BB_type = "Bad block handling type";
const char* const BadBlockMgr::m_spec_func_RBA_start = "RBA area: Start block";
const char* const BadBlockMgr::m_spec_func_RBA_size = "RBA area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_UBA_start = "UBA area: Start block";

// Formats in two passes: the first only measures, the second writes into g_error_text, which
// outlives the call. That storage is shared, so a message must be used before the next raise.
void BBErrorRaise(uint32_t code, uint16_t line, const char* file, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    // The measuring pass consumes `ap`, so the writing pass needs its own copy taken beforehand.
    va_copy(again, ap);
    const int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    // A formatting failure gives a negative length, and the error is then still raised, with an
    // empty message.
    g_error_text.assign(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The size counts the terminator, which lands on the string's own terminating zero.
    if (n > 0) vsnprintf(g_error_text.data(), static_cast<size_t>(n) + 1, fmt, again);
    va_end(again);
    ExcErrorMsg(code, line, file, g_error_text.c_str());
}

// ---- construction -------------------------------------------------------------

BadBlockMgr::BadBlockMgr(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                         uint32_t page_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t data_width,
                         uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                         uint32_t whole_max, uint32_t bb_mark_offset)
    : m_dev_blocks(dev_blocks),
      m_image_blocks(image_blocks),
      m_die_start(die_start),
      m_image_die_start(image_die_start),
      m_whole_max(whole_max),
      m_die_end(die_end),
      m_image_die_end(image_die_end),
      m_pages_per_block(pages_per_block),
      m_page_size(page_words),
      m_page_words(page_words),
      m_spare_size(spare_words),
      m_page_total_words(page_words + spare_words),
      m_mainarea_sz_bytes(page_words * data_width / 8u),
      m_spare_sz_bytes(spare_words * data_width / 8u),
      m_full_page_bytes(data_width / 8u * (page_words + spare_words)),
      m_page_sz_bytes(data_width / 8u * (page_words + spare_words)),
      m_dev_word_size(data_width / 8u),
      m_data_width(data_width),
      m_program_spare(0),
      m_blk_bad_max(blk_bad_max),
      m_needed_good_blk_start(0),
      m_needed_good_blk_size(0),
      m_initialized(0),
      m_flashapi_p(flashapi_p),
      m_pBadBlkTable{},
      m_pBBTableWords(nullptr),
      m_numBadListed{},
      m_numBadFound{},
      m_BBMarkOffset(bb_mark_offset),
      m_PostInfoCount(0) {}

// Also correct when Initialize never ran, because the constructor sets the pointers to null and
// delete[] accepts null. The object's own pool block is not released here; DeleteObj does that
// afterwards.
BadBlockMgr::~BadBlockMgr() {
    plat::dbgprintf("BadBlockMgr: dtor\n");
    for (BadBlkTable*& list : m_pBadBlkTable) {
        delete[] list;
        list = nullptr;
    }
    delete[] m_pBBTableWords;
    m_pBBTableWords = nullptr;
}

void* BadBlockMgr::operator new(size_t size, ALIGNED_BUF_E) {
    // A throwing operator new must not return null, since the constructor would then run on a null
    // object. Hence the exception below.
    void* p = LM_Phapi::AlignedBufGet(static_cast<unsigned int>(size));
    // Null only when the pool's error came back (no host registered).
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// The language calls this form when a constructor throws after the tagged operator new has
// succeeded; without it the pool block would stay taken.
void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E) { LM_Phapi::AlignedBufFree(p); }

void BadBlockMgr::operator delete(void* p) { LM_Phapi::AlignedBufFree(p); }

// The destructor must run first, because it reads the list pointers stored inside the block being
// freed. It is virtual, so a scheme's own cleanup runs too. Null is accepted and does nothing.
void BadBlockMgr::DeleteObj(BadBlockMgr* mgr) {
    if (mgr == nullptr) return;
    mgr->~BadBlockMgr();
    LM_Phapi::AlignedBufFree(mgr);
}

// ---- job initialisation ----------------------------------------------------------

void BadBlockMgr::Initialize() {
    // A setting that is absent leaves its member as it was, which is 0 after construction. The
    // area is checked before anything is allocated, so a rejected first run leaves m_initialized
    // at 0.
    FlashProgAPI* api = m_flashapi_p;
    uint32_t v = 0;
    if (api->SFValueGet(m_spec_func_needed_good_blk_start, &v) != 0) m_needed_good_blk_start = v;
    if (api->SFValueGet(m_spec_func_needed_good_blk_size, &v) != 0) m_needed_good_blk_size = v;
    // 64-bit sum: a large start and size must not wrap past the check.
    if (uint64_t{m_needed_good_blk_start} + m_needed_good_blk_size > m_dev_blocks) {
        // With 1024 device blocks, start 1000 and size 24 pass (the sum is 1024), while size 25
        // ends up here.
        ExcErrorMsg(kErrJob, __LINE__, kFile, "NeededGoodBlock area exceeds device size.");
        // Matters only if the error service comes back to its caller; the setup below must not run
        // with a rejected area.
        return;
    }

    // The spare area is part of every programmed page, whatever "Spare area" says.
    m_program_spare = 1;
    if (api->SFValueGet(m_spec_func_spare_area_type, &v) != 0) {
        const std::string line = std::string("Spare Area settings = ") + SpareAreaName(v);
        api->Post2EvtLog(line.c_str());
        plat::dbgprintf(
            "Please note spare area will normally programmed even set as DISABLED unless BBM has other handling\n");
    }
    plat::dbgprintf("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

    // One entry more than the limit, so a count of limit + 1 can mark overflow and still stay
    // inside the array: a limit of 20 gives 21 entries. Widening before the addition keeps the
    // largest 32-bit limit from wrapping to 0 where size_t is 64 bits.
    const size_t entries = size_t{m_blk_bad_max} + 1;
    // Initialize may run again on the same object, so the old arrays are released first. The
    // trailing parentheses zero the new entries.
    for (BadBlkTable*& list : m_pBadBlkTable) {
        delete[] list;
        list = new BadBlkTable[entries]();
    }
    delete[] m_pBBTableWords;
    m_pBBTableWords = new uint32_t[entries]();
    // The counts say how many entries are valid, so they must restart together with the emptied
    // lists.
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) m_numBadListed[d] = m_numBadFound[d] = 0;

    m_PostInfoCount = 0;
    m_initialized = 1;
    // The shared layer is set up only if its flag is still clear, and before this object is
    // registered with it. Registration happens on each run that gets this far.
    if (LM_Phapi::m_initialized == 0) LM_Phapi::Initialize();
    LM_Phapi::RegisterAPI(this);
}

void BadBlockMgr::NewImageDataNotify() {}

// ---- mapping -------------------------------------------------------------------------

void BadBlockMgr::BlockNumTranslate_Skip(uint32_t logical, uint32_t* phys, uint32_t start) {
    // Each DUT has its own list, so one logical block can land on different physical blocks. With
    // start 0 and blocks 3 and 5 listed, logical 4 gives 6, because 0, 1, 2 and 4 are the four
    // good blocks before it; a DUT with an empty list gives 4.
    const uint16_t active = LM_Phapi::ActiveDUTMaskGet();
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = SkipRuleBlock(m_pBadBlkTable[d], m_numBadListed[d], logical, start);
        // An inactive DUT keeps its out-of-range answer without error.
        if (phys[d] >= m_dev_blocks && ((active >> d) & 1) != 0) {
            // The saturated answer 0xFFFFFFFF is caught here as well. The loop stops at the first
            // failing active DUT, so later entries of `phys` are not written.
            ExcErrorMsg(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
    }
}

// ---- page sizes and page data ----------------------------------------------------------

uint32_t BadBlockMgr::NumWordsProgPerPageGet(uint32_t, uint32_t) {
    // With 1024 data and 32 spare words this gives 1056 once Initialize has set the flag, and 1024
    // before that.
    return m_program_spare != 0 ? m_page_size + m_spare_size : m_page_size;
}

// The call is virtual, so a scheme that overrides the program count changes the read count with
// it.
uint32_t BadBlockMgr::NumWordsReadPerPageGet(uint32_t blk, uint32_t page) { return NumWordsProgPerPageGet(blk, page); }

void BadBlockMgr::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
    mode = DATA_MODE_COMMON;
    const uint64_t stride = m_page_sz_bytes;
    // Byte position of the page in the image, where pages lie back to back with their spare. With
    // 64 pages per block and a stride of 2112, block 2 page 3 is page 131, at byte 276672.
    const uint64_t off = (uint64_t{blk} * m_pages_per_block + page) * stride;
    const uint64_t lim = uint64_t{m_image_blocks} * m_pages_per_block * stride;
    // Equality passes the block and page tests (page == pages per block is
    // the next block's page 0); the byte offset and the window bound memory.
    const bool blk_ok = blk <= NumBlocksProgGet() || blk <= NumBlocksReadGet();
    if (off >= lim || !blk_ok || page > m_pages_per_block) {
        ExcErrorMsg(kErrRange, __LINE__, kFile, nullptr);
        return;
    }
    // The window in 64 bits: a page must lie wholly inside it, which also
    // refuses one that starts before it.
    const uint64_t win_addr = (uint64_t{info.beg_addr_hi} << 32) | info.beg_addr;
    const uintptr_t beg = reinterpret_cast<uintptr_t>(info.beg_data_p);
    const uintptr_t end = reinterpret_cast<uintptr_t>(info.end_data_p);
    // end_data_p points at the last byte, not past it, hence the + 1. A null or reversed window
    // gets length 0 and fails the next test for any page of nonzero size.
    const uint64_t win_len = (info.beg_data_p != nullptr && end >= beg) ? uint64_t{end - beg} + 1 : 0;
    // The order matters: each unsigned subtraction is reached only after the test before it has
    // shown that it cannot wrap. A page ending exactly at the window's last byte is accepted.
    if (off < win_addr || off - win_addr > win_len || win_len - (off - win_addr) < stride) {
        ExcErrorMsg(kErrRange, __LINE__, kFile, nullptr);
        return;
    }
    uint8_t* p = info.beg_data_p + (off - win_addr);
    // No data is copied. The pointers lead into the host's window, so they are only good while
    // that window stays in place.
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = p;
}

void BadBlockMgr::PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
    DATA_MODE_E mode = DATA_MODE_COMMON;
    uint8_t* pages[MAX_SOCKET_NUM] = {};
    // The qualified name bypasses any override, so reads get the plain image page even when a
    // scheme builds its own program data. The array starts as nulls, so `data` becomes null if the
    // error service comes back.
    BadBlockMgr::PageDataGet(blk, page, mode, pages, info);
    data = pages[0];
}

// ---- settings and image size ------------------------------------------------------------

void BadBlockMgr::SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file) {
    // Read into a local first, so the caller's variable stays untouched when the setting is
    // missing.
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet(name, &v) == 0) {
        BBErrorRaise(kErrJob, line, file, "Missing parameter: %s", name);
        return;
    }
    *value = v;
}

void BadBlockMgr::UserDataSizeCheck(uint32_t max_bytes) {
    const char* text = m_flashapi_p->JobStringGet(kJobImageSize);
    // The string must start with a digit; a leading space or sign is refused. Text after the
    // digits is ignored, so "4096 x" reads as 4096.
    if (text == nullptr || text[0] < '0' || text[0] > '9') {
        ExcErrorMsg(kErrJob, __LINE__, kFile, "JobStringGet failed");
        return;
    }
    // Read in 64 bits so an image past 4 GB is not taken for a small one.
    uint64_t size = 0;
    // The bound keeps size * 10 + 9 within 64 bits. Stopping early leaves a value far above any
    // 32-bit limit, so an absurdly long number is still reported as too large.
    for (const char* c = text; *c >= '0' && *c <= '9' && size <= UINT64_MAX / 10 - 9; ++c) size = size * 10 + (*c - '0');

    const char* title = nullptr;
    uint64_t provided = 0;
    uint64_t maximum = 0;
    // Without a whole-device limit only `max_bytes` counts. Otherwise the whole image is checked
    // first, then the die part against the die space, then the die space against `max_bytes`; the
    // first failure supplies the message.
    if (m_whole_max == 0) {
        if (size > max_bytes) {
            title = "User data image size exceeds maximum available size";
            provided = size;
            maximum = max_bytes;
        }
    } else if (size > m_whole_max) {
        title = "Whole user data image size exceeds whole maximum available size on the devic";
        provided = size;
        maximum = m_whole_max;
    } else {
        // Both differences are unsigned, so each end must not lie below its start.
        const uint32_t a = m_image_die_end - m_image_die_start;
        const uint32_t b = m_die_end - m_die_start;
        if (a > b) {
            title = "User data image size for the Die exceeds maximum available size on the Die";
            provided = a;
            maximum = b;
        } else if (b > max_bytes) {
            title =
                "User data image size exceeds maximum available size on the Die for the requirement of the "
                "BadBlockScheme";
            provided = b;
            maximum = max_bytes;
        }
    }
    // A null title means that every check passed.
    if (title != nullptr)
        BBErrorRaise(41, __LINE__, kFile, "%s (%llu bytes provided, %llu bytes max)", title,
                     static_cast<unsigned long long>(provided), static_cast<unsigned long long>(maximum));
}

// ---- width utilities ---------------------------------------------------------------------

void BadBlockMgr::BBMgr_SwapEndian(uint8_t* src, uint32_t count, uint8_t* dst, uint8_t width) {
    // A null destination means swapping in place. This comes before the source check, so two null
    // pointers still raise the error.
    if (dst == nullptr) dst = src;
    if (src == nullptr) {
        ExcErrorMsg(kErrJob, __LINE__, kFile, "wrong parameters 1\n");
        return;
    }
    if (width == 0) width = static_cast<uint8_t>(m_dev_word_size * 8);
    // `count` is in bytes here, unlike in BBTable_Flexmemcpy, where it is in words.
    if (count == 0) count = m_page_sz_bytes;
    switch (width) {
        case 8:
            // One-byte units have no order to swap, so this is a plain copy; memmove allows the
            // ranges to overlap.
            if (dst != src) memmove(dst, src, count);
            return;
        case 16:
        case 32: {
            const uint32_t unit = width / 8u;
            // A partial last unit would be read and written past the end, so it is refused before
            // any byte changes.
            if (count % unit != 0) {
                ExcErrorMsg(kErrJob, __LINE__, kFile, "wrong parameters A\n");
                return;
            }
            for (uint32_t i = 0; i < count; i += unit) {
                // Buffering the whole unit makes the in-place case work. Bytes 11 22 33 44 become
                // 22 11 44 33 at width 16 and 44 33 22 11 at width 32. `dst` must equal `src` or
                // not overlap it, because a shifted overlap would overwrite units still to be
                // read.
                uint8_t b[4];
                for (uint32_t k = 0; k < unit; ++k) b[k] = src[i + k];
                for (uint32_t k = 0; k < unit; ++k) dst[i + k] = b[unit - 1 - k];
            }
            return;
        }
        default:
            ExcErrorMsg(kErrJob, __LINE__, kFile, "wrong parameters 2\n");
            return;
    }
}

// The source always holds two bytes per word. Width 16 writes 2 * count bytes unchanged, width 8
// writes only `count` bytes, so the destination size depends on the width.
void BadBlockMgr::BBTable_Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t count, uint8_t width) {
    if (width == 0) width = m_data_width;
    if (count == 0) count = m_page_size + m_spare_size;
    if (width == 16) {
        memmove(dst, src, size_t{count} * 2);
    } else if (width == 8) {
        // The low-order byte of every word. The table is an array of the
        // module's 16-bit words (the engine's page words), so each is read
        // as a value: taking byte 2i + 1 is only right where words are
        // stored big-endian. Ascending i never overwrites a source byte
        // still to be read.
        for (uint32_t i = 0; i < count; ++i) {
            // memcpy lets `src` sit at an odd address. The word 0x12AB, for example, stores 0xAB.
            uint16_t w;
            memcpy(&w, src + 2 * size_t{i}, sizeof w);
            dst[i] = static_cast<uint8_t>(w);
        }
    } else {
        ExcErrorMsg(kErrJob, __LINE__, kFile, "BBTable_Flexmemcpy Error\n");
    }
}

// ---- do-nothing hooks -------------------------------------------------------------------------

int BadBlockMgr::ReportBackBadBlock(uint8_t*) { return 0; }
// The answer 2 reports nothing to mark, and the output parameters are left unwritten, so a caller
// must not read them.
int BadBlockMgr::GetBlocksToMarkBad(int*, uint32_t**, uint8_t*, int*) { return 2; }
void BadBlockMgr::CleanUpGetBlocksToMarkBad(int*, uint32_t**) {}
// A scheme has to override this to have its bad blocks filled; the erase hook below only matters
// then.
int BadBlockMgr::FillBadBlocksWithZeros() { return 0; }
int BadBlockMgr::EraseBadBlockBeforeFillWithZeros() { return 0; }
uint32_t BadBlockMgr::GetPIValue(uint32_t*, uint32_t) { return 0; }
