// The scheme registry: one query function per scheme file, appended by the
// files' static initialisers (zero-initialised storage, so registration may
// run before any other initialiser of the module), then only read.
#include <cstdio>
#include <cstring>
#include <string>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"

namespace {

constexpr const char* kFile = "..\\BadBlockMgr";

constexpr uint32_t kErrAssert = 32;
constexpr uint32_t kErrJob = 553;
constexpr size_t kListingFlush = 1024;

BBSchemeCallBack BBQ_Ptrs[BadBlockMgr::BBQ_MAX_ENTRIES];
int iNumBBQEntries = 0;

bool QueryId(BBSchemeCallBack q, int* id) {
    void* answer = nullptr;
    if (!q(BadBlockMgr::BB_QUERY_UNIQUE_ID, &answer)) return false;
    *id = BBQueryIdRead(&answer);
    return true;
}

}  // namespace

void BBQueryIdWrite(void** slot, int id) {
    *slot = nullptr;
    memcpy(slot, &id, sizeof id);
}

int BBQueryIdRead(void* const* slot) {
    int id = 0;
    memcpy(&id, slot, sizeof id);
    return id;
}

bool BBSchemeAnswer(const BBSchemeInfo& info, BadBlockMgr::BB_SUPPORT_QUERY_E kind, void** answer) {
    switch (kind) {
        case BadBlockMgr::BB_QUERY_NAME:
            *answer = const_cast<char*>(info.name);
            return true;
        case BadBlockMgr::BB_QUERY_UNIQUE_ID:
            BBQueryIdWrite(answer, info.id);
            return true;
        case BadBlockMgr::BB_QUERY_FILE_NAME:
            *answer = const_cast<char*>(info.file_name);
            return true;
        case BadBlockMgr::BB_QUERY_CONSTRUCTOR:
            *answer = reinterpret_cast<void*>(info.construct);
            return true;
    }
    return false;
}

int BadBlockMgr::AddBBScheme(BBSchemeCallBack query) {
    if (iNumBBQEntries >= BBQ_MAX_ENTRIES) {
        plat::dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n", iNumBBQEntries);
        return -1;
    }
    BBQ_Ptrs[iNumBBQEntries++] = query;
    return iNumBBQEntries;
}

int BadBlockMgr::GetAllBBSchemes() {
    std::string text = "Registered Bad Blocking schemes are:\n";
    for (int i = 0; i < iNumBBQEntries; ++i) {
        const BBSchemeCallBack q = BBQ_Ptrs[i];
        if (q == nullptr) {
            ExcErrorMsg(kErrAssert, __LINE__, kFile, "assert failed: fpQuery!=NULL");
            return iNumBBQEntries;
        }
        void* name = nullptr;
        void* id = nullptr;
        void* file = nullptr;
        void* ctr = nullptr;
        const bool ok = q(BB_QUERY_NAME, &name) && q(BB_QUERY_UNIQUE_ID, &id) && q(BB_QUERY_FILE_NAME, &file) &&
                        q(BB_QUERY_CONSTRUCTOR, &ctr);
        if (ok) {
            // Unbounded formatting: a long name or file name is listed whole.
            const char* fmt = "    %-30s\tID=0x%2X  FileName=%-20s\n";
            const char* n = name != nullptr ? static_cast<const char*>(name) : "";
            const char* f = file != nullptr ? static_cast<const char*>(file) : "";
            const unsigned v = static_cast<unsigned>(BBQueryIdRead(&id));
            const int len = snprintf(nullptr, 0, fmt, n, v, f);
            std::string line(static_cast<size_t>(len > 0 ? len : 0), '\0');
            snprintf(line.data(), line.size() + 1, fmt, n, v, f);
            text += line;
        } else {
            text += "Error querying BadBlocking Scheme\n";
        }
        if (text.size() >= kListingFlush) {
            plat::dbgwrite(text.data(), text.size());
            text.clear();
        }
    }
    if (!text.empty()) plat::dbgwrite(text.data(), text.size());
    return iNumBBQEntries;
}

BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* params, const char* setting_name) {
    const std::string setting = setting_name != nullptr ? setting_name : m_spec_func_BB_type;
    FlashProgAPI* api = params->flashapi_p;
    uint32_t value = 0;
    if (api->SFValueGet(setting.c_str(), &value) == 0) {
        BBErrorRaise(kErrJob, __LINE__, kFile, "Missing parameter: %s", setting.c_str());
        return nullptr;
    }

    BBSchemeCallBack found = nullptr;
    for (int i = 0; i < iNumBBQEntries && found == nullptr; ++i) {
        int id = 0;
        if (BBQ_Ptrs[i] != nullptr && QueryId(BBQ_Ptrs[i], &id) && static_cast<uint32_t>(id) == value)
            found = BBQ_Ptrs[i];
    }
    if (found == nullptr) {
        BBErrorRaise(kErrJob, __LINE__, kFile, "Unsupported %s ID=0x%2X", setting.c_str(), value);
        return nullptr;
    }

    void* name = nullptr;
    if (!found(BB_QUERY_NAME, &name) || name == nullptr) {
        ExcErrorMsg(kErrJob, __LINE__, kFile, "Error querying BadBlocking Scheme");
        return nullptr;
    }
    const std::string line = std::string("Bad blocking scheme = ") + static_cast<const char*>(name);
    api->Post2EvtLog(line.c_str());

    void* ctr = nullptr;
    if (!found(BB_QUERY_CONSTRUCTOR, &ctr) || ctr == nullptr) {
        ExcErrorMsg(kErrJob, __LINE__, kFile, "Error constructing BadBlocking Scheme");
        return nullptr;
    }
    return reinterpret_cast<BBSchemeCtr>(ctr)(params);
}

bool BadBlockMgr::GetBBSchemeCallBack(int id, BBSchemeCallBack* query) {
    *query = nullptr;
    for (int i = 0; i < iNumBBQEntries; ++i) {
        int answer = 0;
        if (BBQ_Ptrs[i] != nullptr && QueryId(BBQ_Ptrs[i], &answer) && answer == id) {
            *query = BBQ_Ptrs[i];
            return true;
        }
    }
    return false;
}

bool BadBlockMgr::BBSchemeGetName(BBSchemeCallBack query, const char** name) {
    *name = nullptr;
    if (query == nullptr) return false;
    void* answer = nullptr;
    const bool ok = query(BB_QUERY_NAME, &answer);
    *name = static_cast<const char*>(answer);
    return ok && *name != nullptr;
}

bool BadBlockMgr::BBSchemeContruct(BBSchemeCallBack query, BB_SCHEME_PARAMS* params, BadBlockMgr** mgr) {
    if (query == nullptr) return false;
    void* ctr = nullptr;
    if (!query(BB_QUERY_CONSTRUCTOR, &ctr)) return false;
    if (ctr == nullptr) return false;
    *mgr = reinterpret_cast<BBSchemeCtr>(ctr)(params);
    return true;
}
