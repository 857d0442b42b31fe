// The algorithm classes: host hand-over, not-supported defaults, image-paging
// query and destruction of the object the host holds.
#include <functional>
#include <set>
#include <new>

#include "FlashAlg64.h"
#include "framework_rig.h"
#include "lm_alg.h"

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;
using namespace fwtest;

namespace {

// The file name an error carries depends on the class that raises it. Program(), Verify() and
// Read() without a page argument are expected to raise from FlashAlg, and the remaining rows of
// the table from FlashAlg64.
constexpr const char* kFlashAlg = "SW\\SRC\\include\\FlashAlg";
constexpr const char* kFlashAlg64 = "SW\\SRC\\include\\FlashAlg64";

// The three test classes take this record by address. Its supply values come back as the first
// arguments of Supply1Set to Supply3Set, and 2049 as the answer of GetNumSectors(). The p{} leaves
// the other fields zero.
DEVPARMS g_parms = [] {
    DEVPARMS p{};
    p.Supply1 = 330, p.Supply2 = 800, p.Supply3 = 300, p.NumSectors = 2049;
    return p;
}();

// Opens the protected state to the tests.
struct TestBase : PTAlgorithm {
    TestBase() : PTAlgorithm(&g_parms, nullptr) {}
    using PTAlgorithm::m_api_p;
    using PTAlgorithm::m_base_gang_addr;
    using PTAlgorithm::m_cmp_mask_reg_p;
    using PTAlgorithm::m_cmp_reg_p;
};

struct TestFlash : FlashAlg {
    TestFlash() : FlashAlg(&g_parms, nullptr, nullptr) {}
    using FlashAlg::m_api_p;
    using FlashAlg::m_flashapi_p;
};

// Counts finished and raising Test64 destructors alike. Nothing in this file sets it back to zero,
// so a test that expects exactly 1 relies on starting in a fresh process.
int g_dtors = 0;

struct Test64 : FlashAlg64 {
    // The kind must match where the object really lives, because AlgorithmDestruct chooses between
    // freeing a pool block, deleting and doing nothing by it.
    explicit Test64(uint32_t kind = AlgorithmTypes::ALGO_TYPE_FLASH64) : FlashAlg64(&g_parms, nullptr, nullptr) {
        m_algo_type = kind;
    }
    // The count goes up before the raise, so a destructor that ends in an exception is still
    // counted. noexcept(false) lets that exception leave the destructor.
    ~Test64() noexcept(false) override {
        ++g_dtors;
        if (raise_in_dtor) ExcErrorMsg(39, 1, "..\\Test64", nullptr);
    }
    // Answers the low 16 bits of m_algo_type, so a flag kept above them does not show up in the
    // kind.
    uint32_t AlgoTypeGet() override { return m_algo_type & 0xFFFFu; }
    bool raise_in_dtor = false;
};

// One row serves two tests: file is what the raised error must name, and answer is what the call
// must return when the error service comes back instead of throwing.
struct Default {
    const char* name;
    std::function<int(FlashAlg64&)> call;
    const char* file;
    int answer;
};

// Every default, called through the view the host would use.
const std::vector<Default>& Defaults() {
    // Static, so the lambdas below can use it without a capture.
    static ImagePageInfo w{};
    // The casts select the base class view, and with it the overload: Program() is reached through
    // FlashAlg and Program(w) through AlgImagePaging. PowerUp and PowerDown have no result to pass
    // on, so their lambdas return -1 themselves.
    static const std::vector<Default> list = {
        {"PowerUp", [](FlashAlg64& a) { static_cast<PTAlgorithm&>(a).PowerUp(); return -1; }, kFlashAlg64, -1},
        {"PowerDown", [](FlashAlg64& a) { static_cast<PTAlgorithm&>(a).PowerDown(); return -1; }, kFlashAlg64, -1},
        {"IDCheck", [](FlashAlg64& a) { return static_cast<FlashAlg&>(a).IDCheck(); }, kFlashAlg64, 0},
        {"BlankCheck", [](FlashAlg64& a) { return static_cast<FlashAlg&>(a).BlankCheck(); }, kFlashAlg64, 2},
        {"Erase", [](FlashAlg64& a) { return static_cast<FlashAlg&>(a).Erase(); }, kFlashAlg64, 2},
        {"Program()", [](FlashAlg64& a) { return static_cast<FlashAlg&>(a).Program(); }, kFlashAlg, 2},
        {"Protect", [](FlashAlg64& a) { return static_cast<FlashAlg&>(a).Protect(); }, kFlashAlg64, 2},
        {"Verify()", [](FlashAlg64& a) { return static_cast<FlashAlg&>(a).Verify(); }, kFlashAlg, 2},
        {"Read()", [](FlashAlg64& a) { return static_cast<FlashAlg&>(a).Read(); }, kFlashAlg, 2},
        {"Function1", [](FlashAlg64& a) { return static_cast<FlashAlg&>(a).Function1(nullptr, 0); }, kFlashAlg64, 0},
        {"Function2", [](FlashAlg64& a) { return static_cast<FlashAlg&>(a).Function2(nullptr, 0); }, kFlashAlg64, 0},
        {"Function3", [](FlashAlg64& a) { return static_cast<FlashAlg&>(a).Function3(nullptr, 0); }, kFlashAlg64, 0},
        {"Op1", [](FlashAlg64& a) { return static_cast<FlashAlg&>(a).Op1(nullptr, 0); }, kFlashAlg64, 0},
        {"Op2", [](FlashAlg64& a) { return static_cast<FlashAlg&>(a).Op2(nullptr, 0); }, kFlashAlg64, 0},
        {"Op3", [](FlashAlg64& a) { return static_cast<FlashAlg&>(a).Op3(nullptr, 0); }, kFlashAlg64, 0},
        {"EraseBlock", [](FlashAlg64& a) { return static_cast<FlashAlg&>(a).EraseBlock(1); }, kFlashAlg64, 0},
        {"ProgramBlock", [](FlashAlg64& a) { return static_cast<FlashAlg&>(a).ProgramBlock(1); }, kFlashAlg64, 0},
        {"ProtectBlock", [](FlashAlg64& a) { return static_cast<FlashAlg&>(a).ProtectBlock(1); }, kFlashAlg64, 0},
        {"Program(w)", [](FlashAlg64& a) { return static_cast<AlgImagePaging&>(a).Program(w); }, kFlashAlg64, 2},
        {"Verify(w)", [](FlashAlg64& a) { return static_cast<AlgImagePaging&>(a).Verify(w); }, kFlashAlg64, 2},
        {"VerifySecProt", [](FlashAlg64& a) { return static_cast<AlgImagePaging&>(a).VerifySecProt(); }, kFlashAlg64, 2},
        {"Read(w)", [](FlashAlg64& a) { return static_cast<AlgImagePaging&>(a).Read(w); }, kFlashAlg64, 2},
        {"ReadSecProt", [](FlashAlg64& a) { return a.ReadSecProt(); }, kFlashAlg64, 2},
    };
    return list;
}

}  // namespace

TEST(AlgDefaults, EveryDeviceOperationRaises33WithItsFile) {
    Rig rig;
    NiceMock<MockHost> host;
    Test64 alg;
    static_cast<PTAlgorithm&>(alg).ProgApiPtrSet(&host);
    // Holds line numbers alone, without the file. The 23 rows must therefore give 23 different
    // numbers, even between a raise in FlashAlg and one in FlashAlg64.
    std::set<uint16_t> lines;
    for (const Default& d : Defaults()) {
        const HostError e = RaisedBy([&] { d.call(alg); });
        EXPECT_EQ(e.code, 33u) << d.name;
        EXPECT_STREQ(e.file, d.file) << d.name;
        EXPECT_EQ(e.message, nullptr) << d.name;
        lines.insert(e.line);
    }
    EXPECT_EQ(lines.size(), Defaults().size()) << "each default raises from its own line";
}

TEST(AlgDefaults, AnswersWhenTheErrorServiceReturns) {
    Rig rig;
    NiceMock<MockHost> host;
    // Replaces the mock's throwing behaviour with a plain return. Control then runs on past the
    // raise, and the return statement behind it becomes visible.
    ON_CALL(host, ExceptionThrow(_, _, _, _)).WillByDefault(Return());
    Test64 alg;
    static_cast<PTAlgorithm&>(alg).ProgApiPtrSet(&host);
    for (const Default& d : Defaults()) EXPECT_EQ(d.call(alg), d.answer) << d.name;
}

TEST(AlgHandOver, PlainHostIsStoredButNotRegistered) {
    Rig rig;
    // A strict mock fails the test on any call that was not announced. This proves that
    // ProgApiPtrSet on the plain base class stores the pointer without calling the host.
    StrictMock<MockHost> host;
    TestBase alg;
    alg.Initialize();  // no host yet: nothing, not even a trace
    EXPECT_EQ(rig.os.debug, "PTAlgorithm Constructed\n");
    alg.ProgApiPtrSet(&host);
    EXPECT_EQ(alg.m_api_p, &host);
    EXPECT_EQ(alg.APITypeGet(), PROG_API_TYPE_PROG);
    EXPECT_EQ(alg.AlgoTypeGet(), uint32_t{AlgorithmTypes::ALGO_TYPE_BASE});
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
    EXPECT_EQ(LM_Phapi::m_initialized, 0);

    // The first base address must land in element 0 of each pair and the gang address in element
    // 1. The two compare addresses go to their own registers.
    EXPECT_CALL(host, BaseAddrGet()).WillOnce(Return(0xFA000000));
    EXPECT_CALL(host, GangSktBaseAddrGet()).WillOnce(Return(0xFA010000));
    EXPECT_CALL(host, CompareAddrGet()).WillOnce(Return(0xFA020010));
    EXPECT_CALL(host, CompareMaskAddrGet()).WillOnce(Return(0xFA020012));
    alg.Initialize();
    for (auto& pair : alg.m_base_gang_addr) {
        EXPECT_EQ(pair[0], 0xFA000000u);
        EXPECT_EQ(pair[1], 0xFA010000u);
    }
    EXPECT_EQ(alg.m_cmp_reg_p.addr(), 0xFA020010u);
    EXPECT_EQ(alg.m_cmp_mask_reg_p.addr(), 0xFA020012u);
    EXPECT_EQ(rig.os.debug, "PTAlgorithm Constructed\nPTAlgorithm Initialized\n");

    // PowerUp hands over the three levels from g_parms, and PowerDown sets the same supplies to 0.
    EXPECT_CALL(host, Supply1Set(330, 1));
    EXPECT_CALL(host, Supply2Set(800, 1));
    EXPECT_CALL(host, Supply3Set(300, 1));
    alg.PowerUp();
    EXPECT_CALL(host, Supply1Set(0, 1));
    EXPECT_CALL(host, Supply2Set(0, 1));
    EXPECT_CALL(host, Supply3Set(0, 1));
    alg.PowerDown();
}

TEST(AlgHandOver, FlashHostIsRegisteredAndInitialisesTheLayer) {
    Rig rig;
    NiceMock<MockHost> host;
    TestFlash alg;
    // Six fetches are the layer's whole set-up: registers 6, 5, 26, 12, 8 and 21. They show that
    // ProgApiPtrSet on a flash object also registers the host with LM_Phapi, which the plain base
    // class does not do.
    EXPECT_CALL(host, RegisterAddrGet(_)).Times(6);
    alg.ProgApiPtrSet(&host);
    EXPECT_EQ(alg.m_flashapi_p, &host);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host);
    EXPECT_EQ(LM_Phapi::m_initialized, 1);
    EXPECT_EQ(alg.GetNumSectors(), 2049u);
}

TEST(AlgHandOver, HostStaysUsableAfterBoardDetectionFails) {
    Rig rig(Board::kUnknown);
    NiceMock<MockHost> host;
    TestFlash alg;
    // Error 37 leaves ProgApiPtrSet before it returns normally, so both host pointers must be set
    // by the time registration can raise. Otherwise Erase() below would have no host to raise
    // through.
    EXPECT_EQ(RaisedBy([&] { alg.ProgApiPtrSet(&host); }).code, 37u);
    EXPECT_EQ(alg.m_api_p, &host);
    EXPECT_EQ(alg.m_flashapi_p, &host);
    // The next device operation still reaches the host.
    EXPECT_EQ(RaisedBy([&] { alg.Erase(); }).code, 33u);
}

TEST(AlgImagePagingQuery, OnlyImagePagingIsSupported) {
    Rig rig;
    Test64 alg;
    AlgImagePaging& paging = alg;
    // Starts non-null, so the checks can tell a cleared output from one that was left alone.
    void* out = &alg;
    EXPECT_FALSE(paging.IsSupported(AlgorithmTypes::ALG_SUPPORT_SV_MODE, &out));
    EXPECT_EQ(out, nullptr);
    out = &alg;
    EXPECT_TRUE(paging.IsSupported(AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING, &out));
    EXPECT_EQ(out, nullptr);
    // The output pointer is optional, and the answer does not depend on it.
    EXPECT_TRUE(paging.IsSupported(AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING, nullptr));
}

TEST(AlgDestruct, PoolObjectFreesItsBlockExactlyOnce) {
    Rig rig;
    NiceMock<MockHost> host;
    LM_Phapi::LMRegisterAPI(&host);
    // This block is taken first to expose a double release. If destruction gave back more than the
    // object's own block, the next request would no longer start at mem.
    void* below = LM_Phapi::AlignedBufGet(32);
    void* mem = LM_Phapi::AlignedBufGet(sizeof(Test64));
    // FlashAlg64 has more than one base class, so this view need not have the same address as mem.
    // The block is still expected back from its start.
    PTAlgorithm* view = static_cast<FlashAlg*>(
        new (mem) Test64(AlgorithmTypes::ALGO_TYPE_FLASH64 | AlgorithmTypes::ALGO_TYPE_IN_POOL));
    rig.os.debug.clear();
    PTAlgorithm::AlgorithmDestruct(view);
    EXPECT_EQ(g_dtors, 1);
    EXPECT_EQ(rig.os.debug, "PTAlg Destruct: manual delete from LM_Phapi buffer\n");
    // Only the object's block came back: the block below it is still live.
    EXPECT_EQ(LM_Phapi::AlignedBufGet(16), mem);
    // Guards the check above: it would prove little if both requests had been given the same
    // address.
    EXPECT_NE(below, mem);
}

TEST(AlgDestruct, ByKind) {
    Rig rig;
    // Null is accepted and ignored, which the count of 1 further down confirms.
    PTAlgorithm::AlgorithmDestruct(nullptr);
    // A heap object of kind 5 is deleted (the sanitizer run checks the free).
    PTAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(new Test64()));
    EXPECT_EQ(g_dtors, 1);
    // Kind 2 and unknown kinds are left alone.
    Test64 flash(AlgorithmTypes::ALGO_TYPE_FLASH), other(7);
    // These two objects live on the stack, so deleting them would be invalid. Their own
    // destructors run at the end of the test, after the last check of the count.
    PTAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(&flash));
    PTAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(&other));
    EXPECT_EQ(g_dtors, 1);
}

TEST(AlgDestruct, AnErrorInTheDestructorReachesTheCaller) {
    Rig rig;
    NiceMock<MockHost> host;
    // Registration is needed for the throw: without a host, ExcErrorMsg prints its line and
    // returns.
    LM_Phapi::LMRegisterAPI(&host);
    Test64* alg = new Test64();
    alg->raise_in_dtor = true;
    // The object must not be touched after this call, because its destructor has already been
    // entered. The count below shows that it ran once.
    EXPECT_EQ(RaisedBy([&] { PTAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(alg)); }).code, 39u);
    EXPECT_EQ(g_dtors, 1);
}

TEST(AlgCreateContract, AnswersNullWhenThePoolCannotHoldIt) {
    Rig rig;  // no host: the pool's error comes back as null
    // Takes one-byte blocks until the pool refuses even that, so no room for an algorithm object
    // can be left.
    while (LM_Phapi::AlignedBufGet(1) != nullptr) {
    }
    EXPECT_EQ(AlgoCreate(), nullptr);
}
