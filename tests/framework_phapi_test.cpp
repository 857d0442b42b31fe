// LM_Phapi: board detection, wait states, register services, fail records,
// errors without a host, the event-log splitter and fc_printf.
#include "framework_rig.h"

using ::testing::_;
using ::testing::DoAll;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::StrEq;
using namespace fwtest;

namespace {

// Type 0 stands for a board that cannot be detected. Its wait-state value goes unused, because the
// test returns before that check.
struct BoardCase {
    Board board;
    int type;
    int ws;
};

// GoogleTest finds this printer through the argument's namespace, so it has to stay in the same
// one as BoardCase.
void PrintTo(const BoardCase& c, std::ostream* os) { *os << "type" << c.type; }

class BoardDetection : public ::testing::TestWithParam<BoardCase> {};

}  // namespace

TEST_P(BoardDetection, SetsTypeWaitStatesAndRegisters) {
    const BoardCase c = GetParam();
    Rig rig(c.board);
    NiceMock<MockHost> host;
    ON_CALL(host, SingleSktBaseAddrGet()).WillByDefault(Return(0xFA700000));
    ON_CALL(host, GangSktBaseAddrGet()).WillByDefault(Return(0xFA710000));

    // A failed detection keeps the host but leaves m_initialized at 0. That combination makes the
    // next service call run the set-up again.
    if (c.type == 0) {
        const HostError e = RaisedBy([&] { LM_Phapi::LMRegisterAPI(&host); });
        EXPECT_EQ(e.code, 37u);
        EXPECT_STREQ(e.message, "unable to determine Controller Board type");
        EXPECT_STREQ(e.file, "..\\LM_Phapi");
        EXPECT_EQ(LM_Phapi::m_initialized, 0);
        EXPECT_EQ(LM_Phapi::m_flashapi_p, &host);
        // The next user tries again, and fails the same way.
        EXPECT_EQ(RaisedBy([] { ActiveDUTMaskGet(); }).code, 37u);
        return;
    }
    LM_Phapi::LMRegisterAPI(&host);
    EXPECT_EQ(LM_Phapi::m_initialized, 1);
    EXPECT_EQ(theLM_Phapi.m_board_type, c.type);
    EXPECT_EQ(theLM_Phapi.m_ws_saved, c.ws);
    EXPECT_EQ(theLM_Phapi.m_dut_sel_reg_p.addr(), kReg6);
    EXPECT_EQ(theLM_Phapi.m_scope_reg_p.addr(), kScope);
    EXPECT_EQ(theLM_Phapi.m_skt_mode_reg_p.addr(), RegAddr(5));
    EXPECT_EQ(theLM_Phapi.m_nand_mode_reg_p.addr(), RegAddr(26));
    EXPECT_EQ(theLM_Phapi.m_fpga_ver_reg_p.addr(), RegAddr(12));
    EXPECT_EQ(theLM_Phapi.m_osc_ctrl_reg_p.addr(), RegAddr(8));
    EXPECT_EQ(theLM_Phapi.m_osc_freq_reg_p.addr(), RegAddr(21));
    // The two socket bases are fetched from the host during set-up, so the mock's answers must be
    // in place before registration.
    EXPECT_EQ(SingleSktBaseAddrGet(), 0xFA700000u);
    EXPECT_EQ(GangSktBaseAddrGet(), 0xFA710000u);
}

INSTANTIATE_TEST_SUITE_P(Presets, BoardDetection,
                         ::testing::Values(BoardCase{Board::kType1, 1, 5}, BoardCase{Board::kType2, 2, 9},
                                           BoardCase{Board::kUnknown, 0, 8}));

TEST(LMPhapi, RegistrationInitialisesOnceInOrder) {
    Rig rig;
    NiceMock<MockHost> host, second;
    {
        // The sequence fixes the order of the host calls as well as their number. Moving a
        // register fetch within the set-up breaks this test.
        InSequence seq;
        for (int id : {6, 5, 26, 12}) EXPECT_CALL(host, RegisterAddrGet(id));
        EXPECT_CALL(host, SingleSktBaseAddrGet());
        EXPECT_CALL(host, GangSktBaseAddrGet());
        EXPECT_CALL(host, CompareAddrGet());
        EXPECT_CALL(host, CompareMaskAddrGet());
        for (int id : {8, 21}) EXPECT_CALL(host, RegisterAddrGet(id));
        EXPECT_CALL(host, SFValueGet(StrEq("Debug Messages in Eventlog"), _));
    }
    // A null callback still takes a slot and gets its trace line. A null host, by contrast, is
    // ignored and starts nothing.
    LM_Phapi::InitCallbackSet(nullptr);
    LM_Phapi::LMRegisterAPI(nullptr);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
    LM_Phapi::LMRegisterAPI(&host);
    EXPECT_EQ(rig.os.debug, "LM_Phapi: InitializeCallBack_0\n");

    // A later host replaces the pointer, but the register addresses fetched from the first one are
    // kept.
    EXPECT_CALL(second, RegisterAddrGet(_)).Times(0);
    LM_Phapi::LMRegisterAPI(&second);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &second);
}

TEST(LMPhapi, InitCallbacksRunInOrderAndAreCappedAtTen) {
    Rig rig;
    NiceMock<MockHost> host;
    // Static, so the callbacks can append to it without a capture.
    static std::string order;
    LM_Phapi::InitCallbackSet([] { order += 'a'; });
    LM_Phapi::InitCallbackSet([] { order += 'b'; });
    // Two real callbacks and eight null ones fill the ten slots, 0 to 9. The next one is refused
    // with a trace, so 'x' never reaches the string.
    for (int i = 2; i < LM_Phapi::MAX_INIT_CALLBACKS; ++i) LM_Phapi::InitCallbackSet(nullptr);
    LM_Phapi::InitCallbackSet([] { order += 'x'; });
    EXPECT_EQ(rig.os.debug, "LM_Phapi::InitCallbackSet: Max exceeded\n");
    LM_Phapi::LMRegisterAPI(&host);
    EXPECT_EQ(order, "ab");
    EXPECT_THAT(rig.os.debug, ::testing::EndsWith("LM_Phapi: InitializeCallBack_9\n"));
}

TEST(LMPhapi, WaitStatesGoToChipSelect3OnBoardType1) {
    Rig rig(Board::kType1);
    NiceMock<MockHost> host;
    LM_Phapi::LMRegisterAPI(&host);
    // The wait states sit in bits 4 to 7 of the option register: 12 is 0xC and turns the low byte
    // into 0xC4.
    LM_Phapi::SetFPGAAccessWS(12);
    // Other bits kept; the patch bit of chip select 3 cleared, with a trace.
    EXPECT_EQ(rig.bus.mem[kOr3], 0xFFFF0FC4u);
    EXPECT_EQ(rig.os.debug, "LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
    // -1 brings back the value saved at set-up, which is 5 on this board, so the low byte becomes
    // 0x54.
    LM_Phapi::SetFPGAAccessWS(-1);
    EXPECT_EQ(rig.bus.mem[kOr3], 0xFFFF0F54u);
    // The accepted range is 0 to 15 plus the special value -1. These are the nearest values
    // outside it on either side.
    for (int bad : {16, -2}) {
        const HostError e = RaisedBy([bad] { LM_Phapi::SetFPGAAccessWS(bad); });
        EXPECT_EQ(e.code, 39u);
        EXPECT_EQ(e.message, nullptr);
    }
}

TEST(LMPhapi, WaitStatesGoToChipSelect0OnBoardType2) {
    Rig rig(Board::kType2);
    NiceMock<MockHost> host;
    LM_Phapi::LMRegisterAPI(&host);
    LM_Phapi::SetFPGAAccessWS(3);
    // 3 goes into bits 4 to 7 of chip select 0 and gives 0x34, while chip select 3 must keep its
    // value.
    EXPECT_EQ(rig.bus.mem[kOr0], 0xFF800034u);
    EXPECT_EQ(rig.bus.mem[kOr3], 0xFFFF0F54u);
}

TEST(LMPhapi, UnknownBoardWaitStatesRaise37) {
    Rig rig(Board::kUnknown);
    NiceMock<MockHost> host;
    EXPECT_THROW(LM_Phapi::LMRegisterAPI(&host), HostError);
    // Fix the board: the layer initialises on next use; break it again
    // afterwards by hand to reach the wait-state check itself.
    rig.SetBoard(Board::kType1);
    LM_Phapi::Initialize();
    // Zeroing the type in an initialised layer keeps the set-up from running again, so the error
    // comes from SetFPGAAccessWS. Its message differs from the one detection gives.
    theLM_Phapi.m_board_type = 0;
    const HostError e = RaisedBy([] { LM_Phapi::SetFPGAAccessWS(4); });
    EXPECT_EQ(e.code, 37u);
    EXPECT_STREQ(e.message, "unknown Controller Board type");
}

TEST(LMPhapi, SocketRegisterServices) {
    Rig rig;
    NiceMock<MockHost> host;
    LM_Phapi::LMRegisterAPI(&host);
    // The DUT mask is the top four bits, here 0xA. The socket mask has the same bits in reverse
    // order: 1010 becomes 0101, which is 0x5.
    rig.bus.mem[kReg6] = 0xA3FF;
    EXPECT_EQ(ActiveDUTMaskGet(), 0xAu);
    EXPECT_EQ(ActiveSocketMaskGet(), 0x5u);

    // DUTs count from 1 here, so DUT 3 sets bit 2 of the mask and the top digit becomes 4.
    // Reversed, 0100 is 0010, which is socket 2. The low byte of the register is left alone.
    LM_Phapi::SetSingleSktMode(3);
    EXPECT_EQ(rig.bus.mem[kReg6], 0x42FFu);
    EXPECT_EQ(rig.bus.mem[RegAddr(5)], 0x200u);
    unsigned short dut = 0, skt = 0;
    EXPECT_TRUE(LM_Phapi::ActiveReadDUTGet(&dut));
    EXPECT_TRUE(LM_Phapi::ActiveReadSocketGet(&skt));
    EXPECT_EQ(dut, 3);
    EXPECT_EQ(skt, 2);

    LM_Phapi::SetGangSktMode(0x5);
    EXPECT_EQ(rig.bus.mem[kReg6], 0x52FFu);
    EXPECT_EQ(rig.bus.mem[RegAddr(5)], 0u);
    // Gang mode takes a four-bit mask, so 16 is the first value too large. Single mode takes a DUT
    // number, and 5 is one past the last.
    EXPECT_EQ(RaisedBy([] { LM_Phapi::SetGangSktMode(16); }).code, 39u);
    EXPECT_EQ(RaisedBy([] { LM_Phapi::SetSingleSktMode(5); }).code, 39u);

    ScopePinSet(true);
    EXPECT_EQ(rig.bus.mem[kScope], 0x80u);
    LM_Phapi::SetNandLegacyMode(true);
    LM_Phapi::Set32BitAddressShift(1);
    EXPECT_EQ(rig.bus.mem[RegAddr(26)], 0x410u);
    LM_Phapi::EnableAddressShift(true);  // byte swap off: the bit takes the negation
    EXPECT_EQ(rig.bus.mem[RegAddr(26)], 0x410u);
    LM_Phapi::SetNandLegacyMode(false);
    // The byte swap is set before the address shift, because the bit written for the shift depends
    // on the swap setting at that moment.
    LM_Phapi::EnableHWByteSwap(true);
    LM_Phapi::EnableAddressShift(true);
    EXPECT_EQ(rig.bus.mem[RegAddr(26)], 0x402u);

    // Only the low eight bits of the frequency are used, moved up by 16: 0x1A5 gives 0xA5, and so
    // 0x00A50000.
    LM_Phapi::OSC_Control_A31(true, static_cast<AlgorithmTypes::OSC_FREQ_E>(0x1A5));
    EXPECT_EQ(rig.bus.mem[RegAddr(21)], 0x00A50000u);
    EXPECT_EQ(rig.bus.mem[RegAddr(5)] & 0x1000, 0x1000u);
    // Switching off clears bit 0x1000 of register 5 again and leaves the top bit set in register
    // 8.
    LM_Phapi::OSC_Control_A31(false, {});
    EXPECT_EQ(rig.bus.mem[RegAddr(8)], 0x80000000u);
    EXPECT_EQ(rig.bus.mem[RegAddr(5)] & 0x1000, 0u);
}

TEST(LMPhapi, FailRecordsPerDut) {
    Rig rig;
    NiceMock<MockHost> host;
    LM_Phapi::LMRegisterAPI(&host);
    // The mask names DUTs by bit. 0x1 marks DUT 0, then 0x5 marks DUTs 0 and 2, so the later
    // PROGRAM record replaces the ERASE one. The second address needs more than 32 bits, which
    // shows that it is not cut.
    LM_Phapi::SocketFailStatusSet(AlgorithmTypes::ERASE, 0x1, 0x7000);
    LM_Phapi::SocketFailStatusSet(AlgorithmTypes::PROGRAM, 0x5, 0x123456789ull);
    const struct {
        AlgorithmTypes::DEV_OP_E op;
        unsigned long long addr;
    } want[4] = {{AlgorithmTypes::PROGRAM, 0x123456789ull},
                 {AlgorithmTypes::DEV_OP_NONE, 0},
                 {AlgorithmTypes::PROGRAM, 0x123456789ull},
                 {AlgorithmTypes::DEV_OP_NONE, 0}};
    for (int d = 0; d < 4; ++d) {
        // Both outputs start with values no record holds, so a DUT without a failure must actively
        // write DEV_OP_NONE and 0.
        AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::IDCHECK;
        unsigned long long addr = 1;
        LM_Phapi::SocketFailStatusGet(d, op, addr);
        EXPECT_EQ(op, want[d].op) << d;
        EXPECT_EQ(addr, want[d].addr) << d;
    }
    // DUTs count from 0 in this call, so 4 is the first invalid index. Each end of the range has
    // its own assert text.
    HostError e = RaisedBy([] {
        AlgorithmTypes::DEV_OP_E op;
        unsigned long long a;
        LM_Phapi::SocketFailStatusGet(4, op, a);
    });
    EXPECT_EQ(e.code, 32u);
    EXPECT_STREQ(e.message, "assert failed: nDUT<MAX_SOCKET_NUM");
    e = RaisedBy([] {
        AlgorithmTypes::DEV_OP_E op;
        unsigned long long a;
        LM_Phapi::SocketFailStatusGet(-1, op, a);
    });
    EXPECT_STREQ(e.message, "assert failed: nDUT>=0");

    LM_Phapi::SocketFailStatusClear();
    AlgorithmTypes::DEV_OP_E op;
    unsigned long long addr;
    LM_Phapi::SocketFailStatusGet(2, op, addr);
    EXPECT_EQ(op, AlgorithmTypes::DEV_OP_NONE);
    EXPECT_EQ(addr, 0u);
}

TEST(LMPhapi, ErrorsWithoutHostPrintTheSameLineAndReturn) {
    Rig rig;
    // The member function and the free function must print identical lines. With a null message,
    // the colon and text are left out. Neither may throw, since there is no host to raise through.
    LM_Phapi::ExceptionThrow(553, 71, "..\\X", "Missing parameter: a");
    ExcErrorMsg(553, 71, "..\\X", "Missing parameter: a");
    LM_Phapi::ExceptionThrow(40, 9, "..\\Y", nullptr);
    ExcErrorMsg(40, 9, "..\\Y", nullptr);
    EXPECT_EQ(rig.os.debug,
              "Error at ..\\X line 71: Missing parameter: a\n"
              "Error at ..\\X line 71: Missing parameter: a\n"
              "Error at ..\\Y line 9\n"
              "Error at ..\\Y line 9\n");
    // Register services have nothing to work on yet.
    EXPECT_EQ(ActiveDUTMaskGet(), 0u);
    EXPECT_TRUE(rig.bus.log.empty());
}

TEST(LMPhapi, ExcErrorMsgInitialisesFirstThenRaises) {
    Rig rig(Board::kUnknown);
    NiceMock<MockHost> host;
    EXPECT_THROW(LM_Phapi::LMRegisterAPI(&host), HostError);
    // With the board now readable, ExcErrorMsg completes the pending set-up and then raises its
    // own code. Had the set-up failed again, the caller would have seen 37 instead of 552.
    rig.SetBoard(Board::kType2);
    const HostError e = RaisedBy([] { ExcErrorMsg(552, 12, "..\\Z", "bad"); });
    EXPECT_EQ(e.code, 552u);
    EXPECT_EQ(e.line, 12);
    EXPECT_EQ(LM_Phapi::m_initialized, 1);
}

namespace {

struct SplitCase {
    std::string text;
    std::vector<std::string> posted;
};

// Spells out CR and LF and shows at most 12 characters plus the full length, so the 200-character
// case stays readable.
void PrintTo(const SplitCase& c, std::ostream* os) {
    for (char ch : c.text.substr(0, 12)) *os << (ch == '\r' ? "CR" : ch == '\n' ? "LF" : std::string(1, ch));
    *os << "_" << c.text.size();
}

class EvtLogSplit : public ::testing::TestWithParam<SplitCase> {};

}  // namespace

TEST_P(EvtLogSplit, PostsEachLine) {
    Rig rig;
    NiceMock<MockHost> host;
    std::vector<std::string> posted;
    // Each line is copied as it arrives, so the comparison does not depend on the caller's buffer.
    ON_CALL(host, Post2EvtLog(_)).WillByDefault([&](const char* l) { posted.emplace_back(l); });
    LM_Phapi::LMRegisterAPI(&host);
    Post2EvtLog(GetParam().text.c_str());
    EXPECT_EQ(posted, GetParam().posted);
}

// Empty lines are dropped, and a CR just before an LF goes with it. Any other CR splits only when
// no LF follows later in the text: "l2\rl3" is cut, but "x\ry\nz" keeps its CR. Lines hold at most
// 85 characters, so 200 become 85, 85 and 30, and exactly 85 plus an LF leave no empty remainder.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvtLogSplit,
    ::testing::Values(SplitCase{"a\r\n\r\nb", {"a", "b"}}, SplitCase{"one\rtwo\r", {"one", "two"}},
                      SplitCase{"l1\nl2\rl3", {"l1", "l2", "l3"}}, SplitCase{"x\ry\nz", {"x\ry", "z"}},
                      SplitCase{"\n\r\n", {}}, SplitCase{"", {}},
                      SplitCase{std::string(200, 'q'), {std::string(85, 'q'), std::string(85, 'q'),
                                                        std::string(30, 'q')}},
                      SplitCase{std::string(85, 'r') + "\n", {std::string(85, 'r')}}));

TEST(LMPhapi, EventLogWithoutHostGoesToTheDebugConsole) {
    Rig rig;
    Post2EvtLog("a\r\nb");
    // The text is split in the same way without a host, and each piece gets a plain newline.
    EXPECT_EQ(rig.os.debug, "a\nb\n");
}

TEST(LMPhapi, FcPrintfWritesToTheDebugConsoleWithoutTheSetting) {
    Rig rig;
    NiceMock<MockHost> host;
    EXPECT_CALL(host, Post2EvtLog(_)).Times(0);
    LM_Phapi::LMRegisterAPI(&host);
    EXPECT_EQ(theLM_Phapi.m_dbg_evtlog, 0);
    // The result is the number of characters written, as with printf: "n=42" and the newline make
    // 5.
    EXPECT_EQ(fc_printf("n=%d\n", 42), 5);
    EXPECT_EQ(rig.os.debug, "n=42\n");
}

TEST(LMPhapi, FcPrintfPostsWhenTheDebugSettingIsOn) {
    Rig rig;
    NiceMock<MockHost> host;
    // The setting is read during set-up, so this must be in place before registration. The
    // returned 3 is kept as 1.
    EXPECT_CALL(host, SFValueGet(StrEq("Debug Messages in Eventlog"), _))
        .WillOnce(DoAll(SetArgPointee<1>(3u), Return(1)));
    // The posted text has lost its newline, because it goes through the line splitter. The console
    // must stay empty.
    EXPECT_CALL(host, Post2EvtLog(StrEq("n=7")));
    LM_Phapi::LMRegisterAPI(&host);
    EXPECT_EQ(theLM_Phapi.m_dbg_evtlog, 1);
    fc_printf("n=%d\n", 7);
    EXPECT_EQ(rig.os.debug, "");
}

TEST(LMPhapi, ClockMsCarriesOverTheMicrosecondWrap) {
    Rig rig;
    // The clock is a 32-bit microsecond counter. The second reading is smaller, which counts as a
    // wrap, and 2^32 microseconds are 4294967 whole milliseconds. The result is 4294967 + 5 =
    // 4294972, so time does not jump back.
    rig.os.clock = 4294000000u;
    EXPECT_EQ(LM_Phapi::ClockMS(), 4294000u);
    rig.os.clock = 5000;
    EXPECT_EQ(LM_Phapi::ClockMS(), 4294967u + 5u);
}

TEST(LMPhapi, MallocInfoKeepsOrderAndReportsMisses) {
    Rig rig;
    int a, b, c;
    LM_Phapi::AddMallocInfo(&a, 1, "fa");
    // A file name of 150 characters tests a long entry. Removing it from the middle must leave the
    // other two in the order they were added.
    LM_Phapi::AddMallocInfo(&b, 2, std::string(150, 'f').c_str());
    LM_Phapi::AddMallocInfo(&c, 3, "fc");
    LM_Phapi::RemoveMallocInfo(&b);
    // The second removal finds nothing and must do no harm. Its trace is cleared below, so that
    // only the dump is compared.
    LM_Phapi::RemoveMallocInfo(&b);
    rig.os.debug.clear();
    LM_Phapi::DumpMallocInfo();
    char want[200];
    // Addresses are printed as 32-bit values, so the expected text is built with the same
    // narrowing.
    snprintf(want, sizeof want, "DumpMallocInfo:\nMALLOC: p=0x%X, fa line 1\nMALLOC: p=0x%X, fc line 3\n",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(&a)),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(&c)));
    EXPECT_EQ(rig.os.debug, want);
}
