// Host-side services shared by the skip-variant schemes (see SchemeSupport.h).
#include "SchemeSupport.h"

#include <cstdarg>
#include <cstdio>

#include "BBSkipRule.h"
#include "LM_Phapi.h"
#include "SkipVariantRules.h"

uint32_t SkipPlaceOnDut(const BadBlockMgr& mgr, uint32_t d, uint32_t logical, uint32_t start) {
    return SkipRuleBlock(mgr.m_pBadBlkTable[d], mgr.m_pBadBlkTable[d] ? mgr.m_numBadListed[d] : 0, logical, start);
}

void SkipTranslate(const BadBlockMgr& mgr, uint32_t logical, uint32_t* phys, uint32_t start, SkipCheck check,
                   const char* file) {
    const uint16_t active = check == SkipCheck::ActiveDuts ? ActiveDUTMaskGet() : 0xF;
    for (uint32_t d = 0; d < BadBlockMgr::MAX_SOCKET_NUM; ++d) {
        phys[d] = SkipPlaceOnDut(mgr, d, logical, start);
        if (phys[d] >= mgr.m_dev_blocks && (active & (1u << d))) {
            ExcErrorMsg(40, __LINE__, file, nullptr);
            return;
        }
    }
}

bool DutListed(const BadBlockMgr& mgr, uint32_t d, uint32_t block) {
    const BadBlockMgr::BadBlkTable* list = mgr.m_pBadBlkTable[d];
    if (!list) return false;
    for (uint32_t i = 0; i < mgr.m_numBadListed[d]; ++i)
        if (list[i].bad_blk == block) return true;
    return false;
}

bool SchemeSocketFail(FlashProgAPI* api, uint32_t d, const char* line, uint32_t address, uint16_t data) {
    if (line) api->Post2EvtLog(line);
    return api->SocketFail(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), address, data) == 0;
}

void* SchemeHostAlloc(FlashProgAPI* api, uint32_t bytes, const char* file, uint16_t line) {
    void* p = api->HostMemoryAlloc(bytes);
    if (!p) BBErrorRaise(553, line, file, "HostMemoryAlloc of %u bytes failed", bytes);
    return p;
}

uint32_t RequiredSetting(FlashProgAPI* api, const char* name, const char* missing, const char* file, uint16_t line) {
    uint32_t v = 0;
    if (!api->SFValueGet(name, &v)) ExcErrorMsg(553, line, file, missing);
    return v;
}

uint32_t LargePageMarkOffset(const BadBlockMgr& mgr, const char* file, uint32_t keep) {
    constexpr uint32_t kLargePageWords = 0x800;
    constexpr uint32_t kLargePageMarkOffset = 0x30;
    uint32_t v = 0;
    if (mgr.m_flashapi_p->SFValueGet("Bad Block Marker Offset", &v) == 0 || v != 1) return keep;
    // Raised from a constructor: the pool block goes back through the
    // placement delete while the host unwinds.
    if (mgr.m_page_size != kLargePageWords)
        ExcErrorMsg(553, __LINE__, file, "Invalid setting for \"BB Marker Offset\"");
    return kLargePageMarkOffset;
}

void LargePageOnlyCheck(const BadBlockMgr& mgr, const char* file) {
    if (mgr.m_spare_size != 64) ExcErrorMsg(553, __LINE__, file, "Only Large page devices supportted by this BBM now");
}

uint16_t* MarkListBuild(FlashProgAPI* api, uint32_t entries, uint32_t end_from, const uint32_t* positions,
                        uint32_t npos, uint16_t code, const char* file, uint16_t line) {
    auto* list = static_cast<uint16_t*>(SchemeHostAlloc(api, entries * 2, file, line));
    if (list) skiprules::MarkListFill(list, entries, end_from, positions, npos, code);
    return list;
}

bool WindowPageFind(const ImagePageInfo& info, uint64_t off, uint32_t bytes, uint8_t** page) {
    const uint64_t win_addr = (uint64_t{info.beg_addr_hi} << 32) | info.beg_addr;
    const uintptr_t beg = reinterpret_cast<uintptr_t>(info.beg_data_p);
    const uintptr_t end = reinterpret_cast<uintptr_t>(info.end_data_p);
    const uint64_t win_len = (info.beg_data_p && end >= beg) ? uint64_t{end - beg} + 1 : 0;
    if (off < win_addr || off - win_addr > win_len || win_len - (off - win_addr) < bytes) return false;
    *page = info.beg_data_p + (off - win_addr);
    return true;
}

uint8_t* WindowPage(const ImagePageInfo& info, uint64_t off, uint32_t bytes, const char* file) {
    uint8_t* page = nullptr;
    if (!WindowPageFind(info, off, bytes, &page)) {
        ExcErrorMsg(40, __LINE__, file, nullptr);
        return nullptr;
    }
    return page;
}

void SchemePostf(FlashProgAPI* api, const char* fmt, ...) {
    char msg[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    api->Post2EvtLog(msg);
}
