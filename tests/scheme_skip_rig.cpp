#include "scheme_skip_rig.h"

namespace skiprig {

SchemeTest::SchemeTest() {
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

SchemeTest::~SchemeTest() {
    mgr.reset(nullptr);
    EXPECT_TRUE(live.empty()) << live.size() << " host blocks leaked";
    for (void* p : live) std::free(p);
}

ImagePageInfo& SchemeTest::Window(uint32_t block) {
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

void ExpectIdentity(int id, const char* name, const char* file) {
    BadBlockMgr::BBSchemeCallBack q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(id, &q)) << id;
    const char* n = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &n));
    EXPECT_STREQ(n, name);
    void* f = nullptr;
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &f));
    EXPECT_STREQ(static_cast<const char*>(f), file);
}

}  // namespace skiprig
