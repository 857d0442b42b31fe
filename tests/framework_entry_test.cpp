// The module entry: configuration block and build record bytes, the
// hand-shake and the service loop over the OS signals.
#include "FlashAlg64.h"
#include "framework_rig.h"
#include "lm_alg.h"

using ::testing::_;
using ::testing::HasSubstr;
using ::testing::NiceMock;
using namespace fwtest;

namespace {

// Puts the value together with the high byte first, whatever the byte order of the machine running
// the test: 0, 0, 0, 4 gives 4. Only the first byte needs widening, since shifting it by 24 could
// overflow a signed int.
uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Takes an explicit length, so zero bytes inside the range stay in the string and are compared
// too.
std::string Text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

bool AllZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// These lines come to 270 characters without the closing zero. The same number is expected in the
// block's length word at offset 8, so a changed key means changing both.
const char* kKeys =
    "OSE_LM_IDENTITY=5A3E07D2\n"
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
    "OSE_LM_POOL_SIZE=0x8000\n"
    "OSE_LM_SUPERVISOR_MODE=YES\n"
    "OSE_LM_MAIN_NAME=5A3E07D2\n"
    "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
    "OSE_LM_MAIN_PRIORITY=20\n";

}  // namespace

TEST(ModuleBlocks, ConfigurationBlockBytes) {
    const uint8_t* b = lm_config_block.bytes;
    // The size is a 68-byte header followed by a 4096-byte text area: 68 + 4096 = 4164.
    EXPECT_EQ(sizeof lm_config_block, 4164u);
    EXPECT_EQ(Be32(b + 0), 0x2BAD4ADAu);
    EXPECT_EQ(Be32(b + 4), 4096u);
    EXPECT_EQ(Be32(b + 8), 270u);
    EXPECT_TRUE(AllZero(b + 12, 8));
    // The block carries its own address in a 32-bit field, so on a 64-bit machine only the low
    // half is compared.
    EXPECT_EQ(Be32(b + 20), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&lm_config_block)));
    EXPECT_TRUE(AllZero(b + 24, 12));
    // The name takes 15 characters and is padded with 17 zeros to fill its 32 bytes, which end
    // where the text area begins at offset 68.
    EXPECT_EQ(Text(b + 36, 32), std::string("OSE load module") + std::string(17, '\0'));
    EXPECT_EQ(Text(b + 68, 270), kKeys);
    EXPECT_TRUE(AllZero(b + 68 + 270, 4096 - 270));
}

TEST(ModuleBlocks, BuildRecordBytes) {
    const uint8_t* r = lm_build_record.bytes;
    EXPECT_EQ(sizeof lm_build_record, 1052u);
    EXPECT_EQ(Text(r, 40), "Halvern Corporation Algorithm" + std::string(11, '\0'));
    // Built from a plain pointer, so it stops at the first zero byte. Its size then tells where
    // the padding begins, and the last check covers the rest of the record.
    const std::string lines(reinterpret_cast<const char*>(r + 40));
    EXPECT_THAT(lines, ::testing::MatchesRegex("OS=OSE 4\\.3\\.1\nCompiler=Diab 4\\.3F\n"
                                               "Builddate=(January|February|March|April|May|June|July|"
                                               "August|September|October|November|December) "
                                               "[0-3][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\n"));
    EXPECT_TRUE(AllZero(r + 40 + lines.size(), 1052 - 40 - lines.size()));
}

namespace {

constexpr plat::Process kHost = 7;

// A framework object whose destructor can raise.
int g_dtors = 0;
// The kind includes ALGO_TYPE_IN_POOL, so these objects have to be placed in an LM_Phapi block, as
// Make() does, and not on the stack or heap.
struct EntryAlg : FlashAlg64 {
    EntryAlg() : FlashAlg64(nullptr, nullptr, nullptr) {
        m_algo_type = AlgorithmTypes::ALGO_TYPE_FLASH64 | AlgorithmTypes::ALGO_TYPE_IN_POOL;
    }
    ~EntryAlg() noexcept(false) override {
        ++g_dtors;
        if (raise_in_dtor) ExcErrorMsg(39, 5, "..\\EntryAlg", nullptr);
    }
    uint32_t AlgoTypeGet() override { return m_algo_type & 0xFFFFu; }
    bool raise_in_dtor = false;
};

struct Entry : ::testing::Test {
    Rig rig;
    NiceMock<MockHost> host;
    // The cast through FlashAlg picks one definite path to PTAlgorithm. Pointers compared with a
    // reply must be made the same way.
    PTAlgorithm* Make() { return static_cast<FlashAlg*>(new (LM_Phapi::AlignedBufGet(sizeof(EntryAlg))) EntryAlg()); }
    // The service loop has no ordinary end in these tests. It leaves through NoSignal once the
    // queued signals are used up, so each test queues its whole script first.
    void Serve(PTAlgorithm* alg) { EXPECT_THROW(LmAlgServe(alg), NoSignal); }
    // The reply is 16 bytes: the signal number in bytes 0 to 3, high byte first, and the object
    // pointer from byte 8 in the machine's own format. Bytes 4 to 7 are not checked. A failed
    // ASSERT here leaves this helper but not the calling test.
    void ExpectApiReply(size_t i, PTAlgorithm* alg) {
        ASSERT_GT(rig.os.sent.size(), i);
        const FakeOs::Sent& s = rig.os.sent[i];
        ASSERT_EQ(s.bytes.size(), 16u);
        EXPECT_EQ(Be32(s.bytes.data()), 3u);
        PTAlgorithm* got = nullptr;
        memcpy(&got, s.bytes.data() + 8, sizeof got);
        EXPECT_EQ(got, alg);
        EXPECT_EQ(s.to, kHost);
    }
    // The answer to signal 4 is the bare signal number, with nothing behind it.
    void ExpectDestructReply(size_t i) {
        ASSERT_GT(rig.os.sent.size(), i);
        EXPECT_EQ(rig.os.sent[i].bytes, (std::vector<uint8_t>{0, 0, 0, 4}));
        EXPECT_EQ(rig.os.sent[i].to, kHost);
    }
};

}  // namespace

TEST_F(Entry, HandShakeThenDestructOnSignal4) {
    PTAlgorithm* alg = Make();
    rig.os.QueueApiPtr(&host, kHost);
    rig.os.Queue(4, 4, kHost);
    Serve(alg);
    ASSERT_EQ(rig.os.sent.size(), 2u);
    ExpectApiReply(0, alg);
    ExpectDestructReply(1);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host);
    EXPECT_EQ(g_dtors, 1);
    // Both received signals must be given back to the OS, the hand-shake as well as the destruct
    // request.
    EXPECT_EQ(rig.os.freed, 2);
    EXPECT_THAT(rig.os.debug, HasSubstr("LmAlgInit():  Received ptr to ProgAPI\n"
                                        "LmAlgInit():  Sent ptr to PTAlgorithm.\n"));
}

TEST_F(Entry, Signal4BeforeSignal3WaitsForTheHandShake) {
    PTAlgorithm* alg = Make();
    // The destruct request arrives first but must stay pending. The replies still come in
    // hand-shake order, and the object is destroyed once.
    rig.os.Queue(4, 8, kHost);
    rig.os.QueueApiPtr(&host, kHost);
    Serve(alg);
    ASSERT_EQ(rig.os.sent.size(), 2u);
    ExpectApiReply(0, alg);
    ExpectDestructReply(1);
    EXPECT_EQ(g_dtors, 1);
}

// Four signals give three replies, because the repeated signal 3 is only traced. The second signal
// 4 finds no object left, so it is answered without another destructor call. The first host stays
// registered, and all four signals are freed.
TEST_F(Entry, SecondSignal3IsUnknownAndEverySignal4IsAnswered) {
    NiceMock<MockHost> other;
    PTAlgorithm* alg = Make();
    rig.os.QueueApiPtr(&host, kHost);
    rig.os.QueueApiPtr(&other, kHost);
    rig.os.Queue(4, 4, kHost);
    rig.os.Queue(4, 4, kHost);
    Serve(alg);
    ASSERT_EQ(rig.os.sent.size(), 3u);
    ExpectApiReply(0, alg);
    ExpectDestructReply(1);
    ExpectDestructReply(2);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host);
    EXPECT_EQ(g_dtors, 1);
    EXPECT_EQ(rig.os.freed, 4);
    EXPECT_THAT(rig.os.debug, HasSubstr("LmAlgInit(): Received unknown signal\n"));
}

TEST_F(Entry, CreationFailedSignal3IsNeverAnswered) {
    rig.os.QueueApiPtr(&host, kHost);
    rig.os.Queue(4, 4, kHost);
    // Null stands for a failed creation. Signal 3 then counts as unknown and registers no host,
    // yet signal 4 is still answered, so the sender is not left waiting.
    Serve(nullptr);
    ASSERT_EQ(rig.os.sent.size(), 1u);
    ExpectDestructReply(0);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
    EXPECT_EQ(rig.os.debug,
              "LmAlgInit():  Unable to create algorithm.\n"
              "LmAlgInit(): Received unknown signal\n");
}

TEST_F(Entry, HostErrorsInTheMainProcessAreTracedAndStillAnswered) {
    // The board has to be unknown before the loop starts, so that the hand-shake itself raises
    // error 37. The loop must catch it and still send the object pointer.
    rig.SetBoard(Board::kUnknown);
    auto* alg = new (LM_Phapi::AlignedBufGet(sizeof(EntryAlg))) EntryAlg();
    alg->raise_in_dtor = true;
    rig.os.QueueApiPtr(&host, kHost);
    rig.os.Queue(4, 4, kHost);
    rig.os.Queue(4, 4, kHost);
    Serve(static_cast<FlashAlg*>(alg));
    ASSERT_EQ(rig.os.sent.size(), 3u);
    ExpectApiReply(0, static_cast<FlashAlg*>(alg));
    ExpectDestructReply(1);
    ExpectDestructReply(2);
    EXPECT_EQ(g_dtors, 1);  // forgotten after the raising destructor
    EXPECT_THAT(rig.os.debug, HasSubstr("error 37 in ProgApiPtrSet"));
    // The destructor's error path runs the layer's set-up first, which fails
    // again on this board.
    EXPECT_THAT(rig.os.debug, HasSubstr("error 37 in AlgorithmDestruct"));
    // The block returns to the pool even though the destructor ended in an exception.
    EXPECT_EQ(LM_Phapi::AlignedBufGet(8), static_cast<void*>(alg));
}

TEST_F(Entry, LmAlgInitBuildsThePoolObjectAndAnnouncesIt) {
    rig.os.QueueApiPtr(&host, kHost);
    rig.os.Queue(4, 4, kHost);
    // LmAlgInit creates the object itself, so the test can learn its address only from the first
    // reply.
    EXPECT_THROW(LmAlgInit(), NoSignal);
    ASSERT_EQ(rig.os.sent.size(), 2u);
    PTAlgorithm* alg = nullptr;
    // By now the object has been destroyed. The pointer serves as an address for comparison and
    // must not be used to call anything.
    memcpy(&alg, rig.os.sent[0].bytes.data() + 8, sizeof alg);
    ASSERT_NE(alg, nullptr);
    ExpectDestructReply(1);
    EXPECT_THAT(rig.os.debug, HasSubstr("PTAlg Destruct: manual delete from LM_Phapi buffer\n"));
    // The object was the pool's first block, and it came back.
    EXPECT_EQ(LM_Phapi::AlignedBufGet(8),
              static_cast<void*>(static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg))));
}
