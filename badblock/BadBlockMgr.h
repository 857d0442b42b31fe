// BadBlockMgr: the abstract base of every bad-block scheme, its shared types
// and the scheme registry.
//
// Conventions of this file and of every scheme:
//  - Block numbers are 32-bit. "Logical" blocks are image blocks, "physical"
//    blocks are blocks of one DUT's chip.
//  - DUT d (0 to 3) is bit d of every DUT mask and host socket 4 - d;
//    messages that name a socket ("Skt%d") go through SocketNumChange.
//  - Sizes named *_size / *_words are bus words, *_bytes are bytes.
//  - Errors go to the host's error service (ExcErrorMsg), which does not
//    return: it unwinds the host's call into the module.
//
// The engine owns exactly one scheme and talks to it only through the 42
// virtual slots below, in the order they are declared; the order is the
// table every scheme repeats and extends, so do not reorder it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_api.h"

class BadBlockMgr {
public:
    // The 13 words the engine fills and every scheme's Construct receives,
    // in this order.
    struct BB_SCHEME_PARAMS {
        uint32_t dev_blocks;       // device blocks
        uint32_t image_blocks;     // blocks the image may cover
        uint32_t pages_per_block;
        uint32_t blk_bad_max;      // bad blocks listed per socket at most
        uint32_t page_words;       // data bus words per page
        uint32_t spare_words;      // spare bus words per page
        FlashProgAPI* flashapi_p;  // host interface
        uint8_t data_width;        // bus width in bits, 8 or 16
        uint32_t die_start;        // start of the space available on the die
        uint32_t image_die_start;  // start of the image part for the die
        uint32_t die_end;          // end of the space available on the die
        uint32_t image_die_end;    // end of the image part for the die
        uint32_t whole_max;        // whole-device user-data limit, bytes; 0 = none
    };

    // How PageDataGet hands back page data.
    enum DATA_MODE_E : int32_t {
        DATA_MODE_COMMON = 0,      // one image page for every socket, all four pointers equal
        DATA_MODE_PER_SOCKET = 1,  // one buffer per DUT (data and spare); null = not programmed there
    };

    // One bad-block list entry.
    struct BadBlkTable {
        uint32_t bad_blk;      // physical block on that DUT
        uint32_t replace_blk;  // replacement chosen by remapping schemes; skip schemes leave 0
    };

    // What a registry query function is asked.
    enum BB_SUPPORT_QUERY_E : int32_t {
        BB_QUERY_NAME = 0,         // display name, const char*
        BB_QUERY_UNIQUE_ID = 1,    // unique ID, int (BBQueryIdWrite / BBQueryIdRead)
        BB_QUERY_FILE_NAME = 2,    // file-name literal, const char*
        BB_QUERY_CONSTRUCTOR = 3,  // BBSchemeCtr
    };

    // Placement tag of the scheme operator new; the value is not examined.
    enum ALIGNED_BUF_E : int32_t { ALIGNED_BUF_POOL = 1 };

    using BBSchemeCallBack = bool (*)(BB_SUPPORT_QUERY_E kind, void** answer);
    using BBSchemeCtr = BadBlockMgr* (*)(BB_SCHEME_PARAMS* params);

    static constexpr int MAX_SOCKET_NUM = 4;
    static constexpr int BBQ_MAX_ENTRIES = 256;

    // Setting names shared by the framework and schemes.
    static const char* const m_spec_func_needed_good_blk_start;  // "Required good block area: Start block"
    static const char* const m_spec_func_needed_good_blk_size;   // "Required good block area: Number of blocks"
    static const char* const m_spec_func_spare_area_type;        // "Spare area"
    static const char* const m_spec_func_BB_type;                // "Bad block handling type"
    static const char* const m_spec_func_RBA_start;              // "RBA area: Start block"
    static const char* const m_spec_func_RBA_size;               // "RBA area: Number of blocks"
    static const char* const m_spec_func_UBA_start;              // "UBA area: Start block"

    // Stores the arguments and derives the page sizes; allocates nothing.
    // Every scheme constructor takes the same fourteen parameters and passes
    // them on unchanged; `bb_mark_offset` is a constant of each scheme class.
    BadBlockMgr(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                uint32_t page_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t data_width,
                uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                uint32_t whole_max, uint32_t bb_mark_offset);

    BadBlockMgr(const BadBlockMgr&) = delete;
    BadBlockMgr& operator=(const BadBlockMgr&) = delete;

    // Objects live in the framework's fixed pool (last in, first out). The
    // matching placement delete returns the block when a constructor raises.
    static void* operator new(size_t size, ALIGNED_BUF_E tag);
    static void operator delete(void* p, ALIGNED_BUF_E tag);
    // Only reached through a deleting destructor; DeleteObj is the way out.
    static void operator delete(void* p);

    // Runs the virtual destructor, then returns the object's pool block.
    static void DeleteObj(BadBlockMgr* mgr);

    // ---- registry ---------------------------------------------------------
    // Appends a query function; answers the new count, or -1 when full.
    static int AddBBScheme(BBSchemeCallBack query);
    // Lists the registry to the debug output; answers the number of entries.
    static int GetAllBBSchemes();
    // Builds the scheme whose ID the numeric setting `setting_name` holds
    // (null: "Bad block handling type"), after posting its event-log line.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, const char* setting_name);
    // First query function answering `id`; *query is null when none.
    static bool GetBBSchemeCallBack(int id, BBSchemeCallBack* query);
    static bool BBSchemeGetName(BBSchemeCallBack query, const char** name);
    static bool BBSchemeContruct(BBSchemeCallBack query, BB_SCHEME_PARAMS* params, BadBlockMgr** mgr);

    // DUT number n counted from 1 (1 to 4) to host socket 5 - n.
    static uint32_t SocketNumChange(uint32_t n) { return 5 - n; }

    // ---- virtual slots, in table order ------------------------------------
    // 1. Job initialisation default; overrides call it first.
    virtual void Initialize();
    // 2. Physical block per DUT of a logical block below the block counts.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys) = 0;
    // 3. Logical blocks that program, blank check and erase walk.
    virtual uint32_t NumBlocksProgGet() = 0;
    // 4. Logical blocks that read walks.
    virtual uint32_t NumBlocksReadGet() = 0;
    // 5. Bus words to program and verify: data words, plus spare words once
    //    m_program_spare is set.
    virtual uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t page);
    // 6. Bus words to read: the virtual NumWordsProgPerPageGet.
    virtual uint32_t NumWordsReadPerPageGet(uint32_t blk, uint32_t page);
    // 7. Page data; default one image page from the window for all sockets.
    virtual void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info);
    // 8. Page data for read: BadBlockMgr::PageDataGet's DUT 0 pointer.
    virtual void PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& data, ImagePageInfo& info);
    // 9. Appends `block` to the list of every DUT in the mask; answers 0.
    virtual int ReportBadBlock(uint16_t dut_mask, uint32_t block);
    // 10. The bad-block information after the last ReportBadBlock; answers 0.
    virtual int ReportBackBadBlock(uint8_t* bad_block_info);
    // 11. Empties the lists before they are rebuilt.
    virtual void NewDevicesNotify();
    // 12. Checks the lists and fails sockets; true when no socket is left.
    virtual bool BadBlocksReadNotify();
    // 13. After Initialize and after every successful read; default nothing.
    virtual void NewImageDataNotify();
    // 14. Nonzero replaces the chip's bad-block mark offset.
    virtual uint32_t GetBadBlockMarkOffset() { return m_BBMarkOffset; }
    // 15. Per-socket bad-block report to the event log.
    virtual void PostBadBlockInfo();
    // 16. Blocks to treat as bad, per DUT; 2 = nothing to mark (default).
    virtual int GetBlocksToMarkBad(int* counts, uint32_t** lists, uint8_t* mark_page, int* num_pages);
    // 17. At power-down; default nothing.
    virtual void CleanUpGetBlocksToMarkBad(int* counts, uint32_t** lists);
    // 18. 1 = fill the bad blocks with zeros at the first Program.
    virtual int FillBadBlocksWithZeros();
    // 19. 1 = erase each bad block before filling it.
    virtual int EraseBadBlockBeforeFillWithZeros();
    // 20./21. A special bad-block mark list (ended by SPBM_END) instead of
    //     the standard mark.
    virtual int HasSpecialBBmark() { return 0; }
    virtual uint16_t* GetSpecialBBmark() { return nullptr; }
    // 22./23. Blocks programmed before the image: the logical block of index
    //     i, with its physical block per DUT; 0xFFFFFFFF = none.
    virtual int GetNumBlocksPreProg() { return 0; }
    virtual uint32_t GetPreProgBlock(uint32_t index, uint32_t* phys) {
        (void)index;
        (void)phys;
        return 0xFFFFFFFFu;
    }
    // 24. The skip rule from `start`; error 40 when an active DUT's result
    //     falls outside the device. A utility for schemes.
    virtual void BlockNumTranslate_Skip(uint32_t logical, uint32_t* phys, uint32_t start);
    // 25. Copy or byte swap by width (0: bus width); count 0 = one page with spare.
    virtual void BBMgr_SwapEndian(uint8_t* src, uint32_t count, uint8_t* dst, uint8_t width);
    // 26. Nonzero: blank check asks PageDataGet for page 0 of every block.
    virtual int BBMDisturbBlankCheck() { return 0; }
    // 27. A table of 16-bit big-endian words for the bus width (0: bus
    //     width); count 0 = one page of words.
    virtual void BBTable_Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t count, uint8_t width);
    // 28. BB_MARK_STYLE_E of the bad-block detection.
    virtual int BB_QueryStyle() { return BBMARK_DEFAULT; }
    // 29. At the start of every detection; answer not used.
    virtual int BB_InitialHandleBBMark() { return 1; }
    // 30.-32. BBMARK_PAGECHECK: page and expected words of check i, the
    //     verdict (high byte: rejected DUTs, low byte: a finding), checks per block.
    virtual int BB_MarkQueryPage(int i, int block, int& page, uint16_t* values, uint16_t* masks) {
        (void)i;
        (void)block;
        (void)page;
        (void)values;
        (void)masks;
        return 0;
    }
    virtual uint16_t BB_MarkAnalyzePageResult(int i, int block, uint16_t* result) {
        (void)i;
        (void)block;
        (void)result;
        return 0xFF00;
    }
    virtual int BB_MarkGetNumPages(int block) {
        (void)block;
        return 0;
    }
    // 33.-35. BBMARK_TABLE: block and page of table page i, its analysis
    //     (nonzero: go on), number of table pages.
    virtual int BB_TableQueryPage(int i, int& block, int& page) {
        (void)i;
        (void)block;
        (void)page;
        return 0;
    }
    virtual int BB_TableAnalyzeResult(int i, uint16_t** data) {
        (void)i;
        (void)data;
        return 0;
    }
    virtual int BB_TableGetNumPages() { return 0; }
    // 36. After a page-check or table scan: nonzero = info filled.
    virtual int BB_GetBadBlockInfo(uint8_t* bad_block_info) {
        (void)bad_block_info;
        return 0;
    }
    // 37. Not called; answers 0.
    virtual uint32_t GetPIValue(uint32_t* value, uint32_t index);
    // 38. DUT mask of chips working the block with on-die ECC.
    virtual uint8_t QueryExpOnChipECCState(int block) {
        (void)block;
        return 0;
    }
    // 39. Nonzero: erase only the blocks the host's erase list names.
    virtual int NeedBBMStyleErase() { return 0; }
    // 40./41. Verify allowances; 0xFFFFFFFF = no limit.
    virtual uint32_t ErrorBitsAllowedPerSector(int block) {
        (void)block;
        return 0xFFFFFFFFu;
    }
    virtual uint32_t TotallyErrorBitsAllowedInBlock(int block) {
        (void)block;
        return 0xFFFFFFFFu;
    }
    // 42. Frees the lists and the word table.
    virtual ~BadBlockMgr();

    // ---- non-virtual services ---------------------------------------------
    // Posts a long text in event-log lines of at most 85 characters, each cut
    // after the last comma of its stretch (at 85 when the stretch has none).
    // The text is its characters up to the terminator or to `limit`,
    // whichever comes first (nothing is read beyond `limit`); an empty text
    // posts nothing.
    void MgrLogMsg(const char* text, int limit);
    // Copies DUT `dut`'s listed blocks into the shared word table (zeroed and
    // refilled on every call), points *table at it and answers the count.
    uint32_t GetBadBlockTable(uint32_t dut, uint32_t** table);
    // A required numeric setting; absent: 553 "Missing parameter: %s" with
    // the caller's line and file.
    void SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file);
    // Checks the job's image size (job string 18) against `max_bytes` and the
    // die limits; too large: 41.
    void UserDataSizeCheck(uint32_t max_bytes);

    // Bad-block mark styles (BB_QueryStyle).
    enum BB_MARK_STYLE_E : int32_t {
        BBMARK_DEFAULT = 0,    // the engine reads the mark positions itself
        BBMARK_PAGECHECK = 1,  // the scheme names pages and compare values and judges
        BBMARK_TABLE = 2,      // the scheme names on-flash table pages and decodes them
    };

    // ---- state (declaration order is kept) ---------------------------------
    uint32_t m_dev_blocks;
    uint32_t m_image_blocks;
    uint32_t m_die_start;
    uint32_t m_image_die_start;
    uint32_t m_whole_max;
    uint32_t m_die_end;
    uint32_t m_image_die_end;
    uint32_t m_pages_per_block;
    uint32_t m_page_size;          // data bus words per page
    uint32_t m_page_words;         // the same value
    uint32_t m_spare_size;         // spare bus words per page
    uint32_t m_page_total_words;   // data + spare words
    uint32_t m_mainarea_sz_bytes;  // data bytes per page
    uint32_t m_spare_sz_bytes;     // spare bytes per page
    uint32_t m_full_page_bytes;    // bytes per page including spare
    uint32_t m_page_sz_bytes;      // the same value: the image stride of one page
    uint32_t m_dev_word_size;      // bytes per bus word, 1 or 2
    uint8_t m_data_width;          // bus width in bits
    uint32_t m_program_spare;      // 1 after Initialize: the spare is part of every programmed page
    uint32_t m_blk_bad_max;
    uint32_t m_needed_good_blk_start;
    uint32_t m_needed_good_blk_size;  // 0 = no required-good area
    uint8_t m_initialized;
    FlashProgAPI* m_flashapi_p;
    BadBlkTable* m_pBadBlkTable[MAX_SOCKET_NUM];  // m_blk_bad_max + 1 entries each
    uint32_t* m_pBBTableWords;                    // m_blk_bad_max + 1 words
    uint32_t m_numBadListed[MAX_SOCKET_NUM];      // entries per list; max + 1 = overflow
    uint32_t m_numBadFound[MAX_SOCKET_NUM];       // bad blocks reported, listed or not
    uint32_t m_BBMarkOffset;
    uint32_t m_PostInfoCount;                     // PostBadBlockInfo calls since Initialize
};

using BBSchemeCallBack = BadBlockMgr::BBSchemeCallBack;
using BBSchemeCtr = BadBlockMgr::BBSchemeCtr;

// Special bad-block mark: one code per spare bus word from the spare start,
// the list ended by SPBM_END. Odd codes: good when any position is erased;
// even codes: good only when all are.
enum SPECIAL_BB_MARK_CODE_E : uint16_t {
    SPBM_SKIP = 0,            // read and ignored (as every code not listed here)
    SPBM_WORD_ANY = 1,        // whole word
    SPBM_WORD_ALL = 2,
    SPBM_LOW_BYTE_ANY = 3,    // bits 0-7 (compare mask 0xFF00)
    SPBM_LOW_BYTE_ALL = 4,
    SPBM_HIGH_BYTE_ANY = 5,   // bits 8-15 (compare mask 0x00FF)
    SPBM_HIGH_BYTE_ALL = 6,
    SPBM_END = 15,
};
using SPECIAL_BB_MARK = uint16_t;

// Bad-block information: one byte per device block, bit d set when the chip
// at DUT index d has the block bad.
using BadBlockInfo = uint8_t;

// Raises `code` through the host's error service with a printf-formatted
// message held in module storage (the host may keep the pointer while it
// unwinds; the next raise overwrites it). Any length fits.
void BBErrorRaise(uint32_t code, uint16_t line, const char* file, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// ---- the per-file registration piece ---------------------------------------
// A scheme file holds one descriptor and registers it in two lines:
//
//   namespace {
//   constexpr BBSchemeInfo kScheme{1, "Skip Bad Blocks", "..\\BBMgr_Skip", &BBMgr_Skip::Construct};
//   bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
//   const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
//   }
//
// The file-name literal is "..\" and the source file's name without extension.
struct BBSchemeInfo {
    int id;
    const char* name;
    const char* file_name;
    BBSchemeCtr construct;
};

// The ID answer is an int carried in the void* slot. Both sides go through
// these two, so the bytes of the 8-byte slot the int occupies do not matter.
void BBQueryIdWrite(void** slot, int id);
int BBQueryIdRead(void* const* slot);

// Answers one query from the descriptor: kinds 0 to 3 write and answer true,
// any other kind writes nothing and answers false.
bool BBSchemeAnswer(const BBSchemeInfo& info, BadBlockMgr::BB_SUPPORT_QUERY_E kind, void** answer);

// The body of every scheme's static Construct: the object from the pool,
// built with record fields 0 to 12 in order and the class's mark offset.
template <class Scheme>
BadBlockMgr* BBSchemeBuild(const BadBlockMgr::BB_SCHEME_PARAMS* p, uint32_t bb_mark_offset) {
    return new (BadBlockMgr::ALIGNED_BUF_POOL)
        Scheme(p->dev_blocks, p->image_blocks, p->pages_per_block, p->blk_bad_max, p->page_words, p->spare_words,
               p->flashapi_p, p->data_width, p->die_start, p->image_die_start, p->die_end, p->image_die_end,
               p->whole_max, bb_mark_offset);
}
