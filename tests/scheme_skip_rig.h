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
    SchemeTest() {
        using ::testing::_;
        using ::testing::Invoke;
        ON_CALL(rig.host, HostMemoryAlloc(_)).WillByDefault(Invoke([this](uint32_t n) -> void* {
            if (++allocs == fail_alloc_at) return nullptr;
            void* p = std::malloc(n ? n : 1);
            std::memset(p, 0xA5, n);
            live.insert(p);
            return p;
        }));
        ON_CALL(rig.host, HostMemoryFree(_)).WillByDefault(Invoke([this](void* p) {
            EXPECT_EQ(live.erase(p), 1u) << "freeing host memory the scheme does not hold";
            std::free(p);
        }));
        ON_CALL(rig.host, SocketFail(_, _, _, _))
            .WillByDefault(Invoke([this](AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t addr, uint16_t data) {
                EXPECT_EQ(op, AlgorithmTypes::READ);
                EXPECT_EQ(addr, 0u);
                EXPECT_EQ(data, 1u);
                rig.state.failed_masks.push_back(mask);
                SetActive(static_cast<uint16_t>(active & ~mask));
                return active != 0 ? 1 : 0;
            }));
    }

    ~SchemeTest() override {
        mgr.reset(nullptr);
        EXPECT_TRUE(live.empty()) << live.size() << " host blocks leaked";
        for (void* p : live) std::free(p);
    }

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
    ImagePageInfo& Window(uint32_t block) {
        window_data.resize(kBlockBytes);
        for (uint32_t i = 0; i < kBlockBytes; ++i) window_data[i] = ImageByte(block, i);
        window = ImagePageInfo{};
        window.beg_data_p = window_data.data();
        window.end_data_p = window_data.data() + kBlockBytes - 1;
        window.beg_addr = block * kBlockBytes;
        window.start_sector = block;
        window.num_sectors = 1;
        return window;
    }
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
inline void ExpectIdentity(int id, const char* name, const char* file) {
    BadBlockMgr::BBSchemeCallBack q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(id, &q)) << id;
    const char* n = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &n));
    EXPECT_STREQ(n, name);
    void* f = nullptr;
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &f));
    EXPECT_STREQ(static_cast<const char*>(f), file);
}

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
