// Fixture for the table-writing and rule-variant skip schemes: the bbmgr rig
// plus host memory that is really allocated (and checked for leaks), a host
// whose SocketFail takes the socket out of the active mask as the
// programmer does, scheme construction by ID through the registry, and
// one-block image windows of a made-up image.
#pragma once

#include <array>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bbmgr_rig.h"

namespace skiprig {

inline constexpr uint32_t kPageBytes = 2112;
inline constexpr uint32_t kBlockBytes = kPageBytes * 64;

class SchemeTest : public ::testing::Test {
protected:
    // Bodies in scheme_skip_rig.cpp: the mock's defaults are built there once.
    SchemeTest();
    ~SchemeTest() override;

    void SetActive(uint16_t mask) {
        active = mask;
        rig.SetActiveDuts(mask);
    }

    // Constructs the scheme of `id` through the registry and initialises it.
    BadBlockMgr& Build(int id, BadBlockMgr::BB_SCHEME_PARAMS p) {
        params = p;
        rig.state.settings["Bad block handling type"] = static_cast<uint32_t>(id);
        mgr.reset(nullptr);  // the pool is last in, first out
        mgr.reset(BadBlockMgr::Construct(&params, nullptr));
        mgr->Initialize();
        return *mgr.get();
    }
    BadBlockMgr& Build(int id) { return Build(id, rig.Params()); }

    // The engine's power-up sequence from the lists on: report, post, check.
    // Answers the check's result; the report lines are dropped.
    bool PowerUp(const std::vector<uint32_t> (&lists)[4]) {
        bbrig::BBMgrRig::ReportLists(*mgr.get(), lists);
        mgr->PostBadBlockInfo();
        rig.state.evtlog.clear();
        return mgr->BadBlocksReadNotify();
    }

    std::array<uint32_t, 4> Map(uint32_t logical) {
        std::array<uint32_t, 4> phys{};
        mgr->BlockNumTranslate(logical, phys.data());
        return phys;
    }

    // A one-block window of the image whose byte i of block b is
    // ImageByte(b, i).
    ImagePageInfo& Window(uint32_t block);
    static uint8_t ImageByte(uint32_t block, uint32_t i) { return static_cast<uint8_t>(i * 7 + block * 13 + (i >> 11)); }

    struct PageData {
        BadBlockMgr::DATA_MODE_E mode;
        std::array<uint8_t*, 4> ptr;
    };
    PageData Page(uint32_t blk, uint32_t page) {
        PageData d{BadBlockMgr::DATA_MODE_COMMON, {}};
        mgr->PageDataGet(blk, page, d.mode, d.ptr.data(), Window(blk));
        return d;
    }
    // Whether `p` is page `page` of the window's image block.
    bool IsImagePage(const uint8_t* p, uint32_t page) const {
        return p == window_data.data() + page * kPageBytes;
    }

    bbrig::BBMgrRig rig;
    bbrig::SchemeHolder mgr;
    BadBlockMgr::BB_SCHEME_PARAMS params{};
    uint16_t active = 0xF;
    uint64_t allocs = 0;
    uint64_t fail_alloc_at = 0;  // the n-th host allocation answers null
    std::set<void*> live;
    std::vector<uint8_t> window_data;
    ImagePageInfo window{};
};

// Blocks first .. first + n - 1.
inline std::vector<uint32_t> Blocks(uint32_t first, uint32_t n) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(first + i);
    return v;
}

// Registry answers of one ID: display name and file-name literal.
void ExpectIdentity(int id, const char* name, const char* file);

// The code, file and message of the host error `f` raises.
struct Raised {
    int code = -1;
    std::string file, message;
};
template <typename F>
Raised RaisedBy(F&& f) {
    Raised r;
    try {
        f();
    } catch (const HostError& e) {
        r.code = static_cast<int>(e.code);
        r.file = e.file ? e.file : "";
        r.message = e.message ? e.message : "";
    }
    return r;
}

}  // namespace skiprig
