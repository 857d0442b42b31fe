// LM_Phapi's last-in-first-out buffer pool.
#include "framework_rig.h"

using ::testing::_;
using ::testing::NiceMock;
using ::testing::StrEq;
using namespace fwtest;

namespace {

// Hands blocks out as byte pointers, so the tests can subtract them and read spacing in bytes.
uint8_t* Get(unsigned size) { return static_cast<uint8_t*>(LM_Phapi::AlignedBufGet(size)); }

struct PoolWithHost : ::testing::Test {
    Rig rig;
    NiceMock<MockHost> host;
    // With a host registered, a pool error arrives as a thrown HostError, which RaisedBy catches.
    void SetUp() override { LM_Phapi::LMRegisterAPI(&host); }
};

}  // namespace

TEST_F(PoolWithHost, BlocksAreAlignedAndZeroTakesOneUnit) {
    uint8_t* a = Get(0);
    uint8_t* b = Get(1);
    uint8_t* c = Get(17);
    uint8_t* d = Get(16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % kPoolAlign, 0u);
    // A request for 0 bytes still uses up 16, so two live blocks never share an address.
    EXPECT_EQ(b - a, 16);
    EXPECT_EQ(c - b, 16);
    // 17 bytes round up to 32.
    EXPECT_EQ(d - c, 32);
}

TEST_F(PoolWithHost, RequestEndingAtPoolEndFitsOneByteMoreRaises31) {
    uint8_t* first = Get(16);
    // 16 + (kPsHeapSize - 16) fills the pool exactly.
    EXPECT_NE(Get(kPsHeapSize - 16), nullptr);
    // Null releases the newest block; the address first + 16 below depends on it.
    LM_Phapi::AlignedBufFree(nullptr);

    const HostError e = RaisedBy([] { Get(kPsHeapSize - 15); });
    EXPECT_EQ(e.code, 31u);
    EXPECT_STREQ(e.file, "..\\LM_Phapi");
    EXPECT_STREQ(e.message, ("unable to alloc " + std::to_string(kPsHeapSize - 15) + " bytes").c_str());
    // The failed request took nothing.
    EXPECT_EQ(Get(16), first + 16);
}

TEST_F(PoolWithHost, ThirteenLiveBlocksThenAFreedSlotIsReused) {
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < kPsMaxElements; ++i) blocks.push_back(Get(40));
    const HostError e = RaisedBy([] { Get(1); });
    EXPECT_EQ(e.code, 31u);
    EXPECT_STREQ(e.message, "too many elements allocated");

    // The newest block goes back, which frees both its place in the count and its address.
    LM_Phapi::AlignedBufFree(blocks.back());
    EXPECT_EQ(Get(8), blocks.back());
}

TEST(PoolWithoutHost, ErrorsComeBackAsNullAndTheDebugLine) {
    Rig rig;
    EXPECT_EQ(LM_Phapi::AlignedBufGet(kPsHeapSize + 1), nullptr);
    // MatchesRegex must match the whole text, so this one line is all the debug output.
    EXPECT_THAT(rig.os.debug, ::testing::MatchesRegex("Error at \\.\\.\\\\LM_Phapi line [0-9]+: unable to alloc " +
                                                      std::to_string(kPsHeapSize + 1) + " bytes\n"));
    // A free with no live block leaves the count at zero.
    LM_Phapi::AlignedBufFree(nullptr);
    uint8_t* a = Get(16);
    ASSERT_NE(a, nullptr);
    LM_Phapi::AlignedBufFree(a);
    // Getting the same address again shows that the count did not drop below zero.
    EXPECT_EQ(Get(16), a);
}
