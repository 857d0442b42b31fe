// The built load module through the real loader: hand-shake orders, the
// framework-only object's answers through the host, host services from the
// main process, and the host's error caught inside the module.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/loaded_module.h"

namespace {

using testsupport::contains;
using testsupport::count_of;
using testsupport::LoadedModule;

// Reads a big-endian word whatever the byte order of the machine. The first byte is widened to
// unsigned before the shift, because a value of 0x80 or more moved up by 24 would not fit a signed
// int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Keeps two modules loaded side by side, takes each through hand-shake and destruction, then
// reloads one.
TEST(ModuleHandshake, TwoLoadsInOneProcessEachCompleteIt) {
    LoadedModule first;
    LoadedModule second;
    // The dynamic loader hands back the same module for a path it already has open, so separate
    // state needs separate files.
    EXPECT_NE(first.mod->copy_path(), second.mod->copy_path());
    PTAlgorithm* a = first.mod->handshake();
    PTAlgorithm* b = second.mod->handshake();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);  // each copy has its own pool
    EXPECT_TRUE(sim::is_flash64(a));
    EXPECT_TRUE(sim::is_flash64(b));
    for (LoadedModule* m : {&first, &second}) {
        EXPECT_TRUE(contains(m->debug(), "LmAlgInit():  Received ptr to ProgAPI\n"));
        EXPECT_TRUE(contains(m->debug(), "LmAlgInit():  Sent ptr to PTAlgorithm.\n"));
        // The block's own address, relocated at load, is in offset 20.
        const uint8_t* cfg = m->mod->config_block();
        EXPECT_EQ(be32(cfg), 0x2BAD4ADAu);
        // The stored word has 32 bits, so only the low half of a wider pointer is compared.
        EXPECT_EQ(be32(cfg + 20), uint32_t(reinterpret_cast<uintptr_t>(cfg)));
        EXPECT_TRUE(m->mod->destruct());
        EXPECT_TRUE(contains(m->debug(), "PTAlg Destruct: manual delete from LM_Phapi buffer\n"));
    }
    // A reload starts from fresh module state: the hand-shake works again.
    first.mod.reset();
    first.prog->os().clear_debug();
    first.mod = first.prog->load();
    EXPECT_NE(first.mod->handshake(), nullptr);
    EXPECT_TRUE(first.mod->destruct());
}

// A destruct request that arrives too early must neither get lost nor upset the hand-shake.
TEST(ModuleHandshake, SignalFourBeforeThreeIsServedAfterTheHandshake) {
    LoadedModule m;
    // Sent while the module still waits for the host pointer, so it has to stay queued until that
    // has come.
    m.mod->send(sim::ModuleLoad::kDestructSignal, 4);
    ASSERT_NE(m.mod->handshake(), nullptr);
    uint32_t size = 0;
    // The reply carries the same signal number as the request and is 4 bytes long.
    EXPECT_TRUE(m.mod->receive({sim::ModuleLoad::kDestructSignal}, &size, nullptr));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(count_of(m.debug(), "PTAlg Destruct"), 1u);
}

TEST(ModuleHandshake, EverySignalFourIsAnsweredOneDestroys) {
    LoadedModule m;
    ASSERT_NE(m.mod->handshake(), nullptr);
    EXPECT_TRUE(m.mod->destruct());
    // Nothing is left to destroy, yet the request still gets its reply; a sender waiting for one
    // would otherwise hang. The single debug line shows that the object was deleted once.
    EXPECT_TRUE(m.mod->destruct());
    EXPECT_EQ(count_of(m.debug(), "PTAlg Destruct"), 1u);
    EXPECT_EQ(m.host().live_blocks(), 0u);
}

TEST(ModuleHandshake, SecondSignalThreeIsUnknownAndUnanswered) {
    LoadedModule m;
    PTAlgorithm* alg = m.mod->handshake();
    ASSERT_NE(alg, nullptr);
    // A second, complete host, so a module that wrongly switched over would have somewhere to
    // report its errors.
    sim::SimHost other(m.prog->violations(), m.prog->os(), m.prog->regs());
    ProgAPI* other_api = &other;
    // Same number and size as the genuine hand-shake signal, so only the module's state can tell
    // them apart.
    m.mod->send(sim::ModuleLoad::kApiPtrSignal, sim::ModuleLoad::kApiPtrSize, other_api);
    EXPECT_FALSE(m.mod->receive({sim::ModuleLoad::kApiPtrSignal}, nullptr, nullptr));
    EXPECT_TRUE(contains(m.debug(), "LmAlgInit(): Received unknown signal\n"));
    // The first host stays the algorithm's host.
    auto r = m.host().call("PowerUp", AlgorithmTypes::POWERUP, [&] { sim::flash_view(alg)->PowerUp(); });
    EXPECT_TRUE(r.raised);
    EXPECT_TRUE(other.errors().empty());
    EXPECT_TRUE(m.mod->destruct());
}

TEST(ModuleHandshake, HostServesTheMainProcessDuringTheHandshake) {
    LoadedModule m;
    // Has to be set before the hand-shake, during which the service layer reads its settings.
    m.host().set_setting("Debug Messages in Eventlog", 1u);
    ASSERT_NE(m.mod->handshake(), nullptr);
    // The host-service layer initialised itself from the main process.
    EXPECT_GE(m.host().served_main_process(), 5);
    EXPECT_TRUE(m.host().errors().empty());
    EXPECT_TRUE(m.mod->destruct());
}

TEST(ModuleHandshake, HostErrorIsCaughtByTypeInsideTheModule) {
    // No controller board is recognised: the layer raises 37 from the main
    // process, the module catches the host's error and still replies.
    LoadedModule m(sim::BoardType::Unknown);
    // A pointer still comes back although the layer failed to initialise, so the error must not
    // escape the hand-shake.
    ASSERT_NE(m.mod->handshake(), nullptr);
    ASSERT_EQ(m.host().errors().size(), 1u);
    EXPECT_EQ(m.host().errors()[0].code, 37u);
    EXPECT_EQ(m.host().errors()[0].message, "unable to determine Controller Board type");
    // The error was raised during the hand-shake, outside any device operation.
    EXPECT_EQ(m.host().errors()[0].op, AlgorithmTypes::DEV_OP_NONE);
    EXPECT_TRUE(contains(m.debug(), "error 37"));
    EXPECT_TRUE(m.mod->destruct());
}

// One row per operation; `run` makes the call, and the flag selects which source name the error
// must carry.
struct DeviceOp {
    const char* name;
    bool flash_alg_file;  // FlashAlg's default rather than FlashAlg64's
    int64_t answer;
    std::function<int64_t(PTAlgorithm*, ImagePageInfo&)> run;
};

// Calls each operation the object does not override and expects error 33, raised inside the module
// and recorded by the host.
TEST(ModuleAlgorithmObject, OperationsLeftAtTheirDefaultsAnswerNotSupported) {
    LoadedModule m;
    PTAlgorithm* alg = m.mod->handshake();
    ASSERT_NE(alg, nullptr);
    ImagePageInfo& w = m.host().window(0, 1, false);
    // Calls through these views go across the module boundary on the same object.
    auto fa = [](PTAlgorithm* a) { return sim::flash_view(a); };
    auto ip = [](PTAlgorithm* a) { return sim::image_paging_view(a); };
    char arg[4] = {};
    const DeviceOp ops[] = {
        {"Program()", true, 2, [&](PTAlgorithm* a, ImagePageInfo&) { return fa(a)->Program(); }},
        {"Verify()", true, 2, [&](PTAlgorithm* a, ImagePageInfo&) { return fa(a)->Verify(); }},
        {"Read()", true, 2, [&](PTAlgorithm* a, ImagePageInfo&) { return fa(a)->Read(); }},
        {"Function1", false, 0, [&](PTAlgorithm* a, ImagePageInfo&) { return fa(a)->Function1(arg, 4); }},
        {"Function2", false, 0, [&](PTAlgorithm* a, ImagePageInfo&) { return fa(a)->Function2(arg, 4); }},
        {"Function3", false, 0, [&](PTAlgorithm* a, ImagePageInfo&) { return fa(a)->Function3(arg, 4); }},
        {"Op1", false, 0, [&](PTAlgorithm* a, ImagePageInfo&) { return fa(a)->Op1(arg, 4); }},
        {"Op2", false, 0, [&](PTAlgorithm* a, ImagePageInfo&) { return fa(a)->Op2(arg, 4); }},
        {"Op3", false, 0, [&](PTAlgorithm* a, ImagePageInfo&) { return fa(a)->Op3(arg, 4); }},
        {"EraseBlock", false, 0, [&](PTAlgorithm* a, ImagePageInfo&) { return fa(a)->EraseBlock(1); }},
        {"ProgramBlock", false, 0, [&](PTAlgorithm* a, ImagePageInfo&) { return fa(a)->ProgramBlock(1); }},
        {"ProtectBlock", false, 0, [&](PTAlgorithm* a, ImagePageInfo&) { return fa(a)->ProtectBlock(1); }},
    };
    for (const DeviceOp& op : ops) {
        SCOPED_TRACE(op.name);
        // The host notes which operation is running, which is why every error below carries
        // PROGRAM whatever function was called.
        auto r = m.host().call(op.name, AlgorithmTypes::PROGRAM, [&] { return op.run(alg, w); });
        ASSERT_TRUE(r.raised);
        EXPECT_EQ(r.error.code, 33u);
        // This error comes without text, so code and file name are what identify it.
        EXPECT_TRUE(r.error.null_message);
        EXPECT_EQ(r.error.file, op.flash_alg_file ? "SW\\SRC\\include\\FlashAlg" : "SW\\SRC\\include\\FlashAlg64");
        EXPECT_EQ(r.error.op, AlgorithmTypes::PROGRAM);
    }
    // The image-paging part answers its own query across the boundary.
    void* out = &out;
    EXPECT_TRUE(ip(alg)->IsSupported(AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING, &out));
    EXPECT_EQ(out, nullptr);
    // One error for each row and none from the paging query.
    EXPECT_EQ(m.host().errors().size(), std::size(ops));
    EXPECT_TRUE(m.mod->destruct());
}

}  // namespace
