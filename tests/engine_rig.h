// Test rig for the engine: a simulated programmer (host, controller of a
// chosen variant, four chips) with the module objects bound to it, the
// engine built from the real chip definition or a test one, and a scheme for
// the hooks the registered schemes leave at their defaults.
//
// Sockets: DUT d is host socket 4 - d; chips are fitted per DUT.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "MTI_29F2G08AAAWG_TSOP48_Logger.h"
#include "StdNand_Logger.h"
#include "lm_alg.h"
#include "platform.h"
#include "programmer.h"
#include "support/skip_oracle.h"

namespace enginetest {

enum class Variant { Standard, PageList, Streaming };

inline const char* variant_name(Variant v) {
    return v == Variant::Standard ? "Standard" : v == Variant::PageList ? "PageList" : "Streaming";
}

inline sim::CtrlConfig ctrl_config(Variant v) {
    sim::CtrlConfig c;
    c.version_reg = v == Variant::Standard ? 0x00000010u : v == Variant::PageList ? 0x0600F111u : 0x0200F112u;
    return c;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---------------------------------------------------------------------------
// The test scheme: identity mapping over the image blocks; every hook is a
// field of the one configuration (one process per test, so a global is safe).
// ---------------------------------------------------------------------------
struct TestSchemeCfg {
    std::function<void(uint32_t, uint32_t*)> translate;  // null: identity
    int style = BadBlockMgr::BBMARK_DEFAULT;
    std::vector<uint16_t> special;  // non-empty: the special mark list
    // GetBlocksToMarkBad
    int mark_result = 2;
    std::vector<uint32_t> mark_list[4];
    // Table style: the pages to read, and what the scheme saw (per DUT).
    std::vector<std::pair<int, int>> table_pages;
    std::vector<std::vector<uint16_t>> table_seen[4];
    // Page check: pages per block and the page; the scheme's verdict.
    int check_pages = 0;
    int check_page = 0;
    std::function<uint16_t(int block, const uint16_t* result)> verdict;
    // BB_GetBadBlockInfo: answer and the information to hand back.
    int info_answer = 0;
    std::vector<uint8_t> info;  // device blocks
    int calls_get_info = 0;
    int new_devices_notify = 0;
    std::vector<std::pair<uint16_t, uint32_t>> reported;  // (mask, block)
    // Blocks to program before the image: (logical block, physical block of
    // every DUT); scheme-mapped erase.
    std::vector<uint32_t> pre_prog;
    int bbm_erase = 0;
    // PageDataGet: null the framework's default; may call `base` first.
    std::function<void(BadBlockMgr& base, uint32_t, uint32_t, BadBlockMgr::DATA_MODE_E&, uint8_t**, ImagePageInfo&)>
        page_data;
    // Verify allowances; blank check asks the scheme which sockets take part.
    uint32_t per_sector = 0xFFFFFFFFu;
    uint32_t block_budget = 0xFFFFFFFFu;
    int disturb = 0;
};
inline TestSchemeCfg g_scheme;

// Its hooks are defined in engine_rig.cpp (built once for every test file).
class TestScheme : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static constexpr int kId = 9001;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t b, uint32_t p, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& w) override;
    void NewDevicesNotify() override;
    int ReportBadBlock(uint16_t mask, uint32_t block) override;
    int GetBlocksToMarkBad(int* counts, uint32_t** lists, uint8_t* mark_page, int* pages) override;
    int GetNumBlocksPreProg() override;
    uint32_t GetPreProgBlock(uint32_t i, uint32_t* phys) override;
    int NeedBBMStyleErase() override;
    uint32_t ErrorBitsAllowedPerSector(int) override;
    uint32_t TotallyErrorBitsAllowedInBlock(int) override;
    int BBMDisturbBlankCheck() override;
    int HasSpecialBBmark() override;
    uint16_t* GetSpecialBBmark() override;
    int BB_QueryStyle() override;
    int BB_TableGetNumPages() override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int, uint16_t** data) override;
    int BB_MarkGetNumPages(int) override;
    int BB_MarkQueryPage(int, int, int& page, uint16_t* values, uint16_t* masks) override;
    uint16_t BB_MarkAnalyzePageResult(int, int block, uint16_t* result) override;
    int BB_GetBadBlockInfo(uint8_t* info) override;
};

bool TestSchemeQuery(BadBlockMgr::BB_SUPPORT_QUERY_E kind, void** answer);

// Registers the test scheme in this test's process only.
void RegisterTestScheme();

// ---------------------------------------------------------------------------
// The rig
// ---------------------------------------------------------------------------
struct Rig {
    explicit Rig(Variant v = Variant::Standard);
    ~Rig();

    sim::SimHost& host() { return prog.host(); }
    sim::NandCtrl& ctrl() { return prog.controller(); }
    sim::NandChip& chip(int d) { return *ctrl().chip(d); }

    // Fits chip d with its factory-bad blocks and faults.
    sim::NandChip& fit(int d, std::vector<uint32_t> bad = {}, sim::FaultPlan faults = {},
                       sim::MarkStyle mark = sim::MarkStyle::Page0);
    void fit_all(std::vector<uint32_t> bad = {});

    // The module's own algorithm object.
    void create();

    // An engine from a test chip definition (the tables must outlive it).
    void create_with(DEVPARMS* parms, StdNandParamsPins* params);

    sim::CallRecord init();
    sim::CallRecord power_up();
    sim::CallRecord power_down();
    sim::CallRecord id_check();

    std::string log();
    std::vector<sim::SocketFailRecord> fails() { return host().socket_fails(); }

    Variant variant;
    sim::Programmer prog;
    StdNand* eng = nullptr;
};

// ---------------------------------------------------------------------------
// End-to-end jobs: four chips with different factory-bad blocks.
// ---------------------------------------------------------------------------
inline constexpr uint32_t kPage = 2112, kPages = 64, kBlock = kPage * kPages;

// An image of `blocks` blocks of random bytes whose mark pages carry no mark.
std::vector<uint8_t> MakeImage(uint32_t blocks, uint32_t seed);

inline const std::vector<uint32_t> kBad[4] = {{1, 4}, {6}, {}, {2, 3, 9}};

struct Job : Rig {
    using Op = AlgorithmTypes::DEV_OP_E;
    explicit Job(Variant v, uint32_t scheme = 1);
    sim::CallRecord op(const char* name, Op o, std::function<int()> f);
    int erase();
    int blank();
    sim::CallRecord program(uint32_t first, uint32_t count);
    sim::CallRecord verify(uint32_t first, uint32_t count);
};

// A ten-block image job: erase, blank check, program and verify in windows
// of several sizes; every call answers 0 and no socket fails.
void RunWindowedJob(Job& job, const std::vector<uint8_t>& img);

// Each socket's chip holds the image's `n` blocks on its good blocks (data
// and spare), its bad blocks keep their marks, the other low blocks are erased.
void ExpectSkipPlacement(Job& job, const std::vector<uint8_t>& img, uint32_t n);

}  // namespace enginetest
