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

class TestScheme : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static constexpr int kId = 9001;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<TestScheme>(p, 0); }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        if (g_scheme.translate) return g_scheme.translate(logical, phys);
        for (int d = 0; d < 4; ++d) phys[d] = logical;
    }
    uint32_t NumBlocksProgGet() override { return m_image_blocks; }
    uint32_t NumBlocksReadGet() override { return m_image_blocks; }
    void PageDataGet(uint32_t b, uint32_t p, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& w) override {
        if (g_scheme.page_data) return g_scheme.page_data(*this, b, p, mode, data, w);
        BadBlockMgr::PageDataGet(b, p, mode, data, w);
    }
    void NewDevicesNotify() override {
        ++g_scheme.new_devices_notify;
        BadBlockMgr::NewDevicesNotify();
    }
    int ReportBadBlock(uint16_t mask, uint32_t block) override {
        g_scheme.reported.emplace_back(mask, block);
        return BadBlockMgr::ReportBadBlock(mask, block);
    }
    int GetBlocksToMarkBad(int* counts, uint32_t** lists, uint8_t* mark_page, int* pages) override {
        for (int d = 0; d < 4; ++d) {
            counts[d] = static_cast<int>(g_scheme.mark_list[d].size());
            lists[d] = g_scheme.mark_list[d].data();
        }
        *pages = 1;
        mark_page[m_page_size * m_dev_word_size] = 0x00;  // the factory mark position
        return g_scheme.mark_result;
    }
    int GetNumBlocksPreProg() override { return static_cast<int>(g_scheme.pre_prog.size()); }
    uint32_t GetPreProgBlock(uint32_t i, uint32_t* phys) override {
        // A logical block past the device is written on block 2040.
        for (int d = 0; d < 4; ++d) phys[d] = g_scheme.pre_prog[i] < m_dev_blocks ? g_scheme.pre_prog[i] : 2040;
        return g_scheme.pre_prog[i];
    }
    int NeedBBMStyleErase() override { return g_scheme.bbm_erase; }
    uint32_t ErrorBitsAllowedPerSector(int) override { return g_scheme.per_sector; }
    uint32_t TotallyErrorBitsAllowedInBlock(int) override { return g_scheme.block_budget; }
    int BBMDisturbBlankCheck() override { return g_scheme.disturb; }
    int HasSpecialBBmark() override { return g_scheme.special.empty() ? 0 : 1; }
    uint16_t* GetSpecialBBmark() override { return g_scheme.special.empty() ? nullptr : g_scheme.special.data(); }
    int BB_QueryStyle() override { return g_scheme.style; }
    int BB_TableGetNumPages() override { return static_cast<int>(g_scheme.table_pages.size()); }
    int BB_TableQueryPage(int i, int& block, int& page) override {
        block = g_scheme.table_pages[static_cast<size_t>(i)].first;
        page = g_scheme.table_pages[static_cast<size_t>(i)].second;
        return 0;
    }
    int BB_TableAnalyzeResult(int, uint16_t** data) override {
        for (int d = 0; d < 4; ++d) g_scheme.table_seen[d].emplace_back(data[d], data[d] + m_page_total_words);
        return 1;
    }
    int BB_MarkGetNumPages(int) override { return g_scheme.check_pages; }
    int BB_MarkQueryPage(int, int, int& page, uint16_t* values, uint16_t* masks) override {
        page = g_scheme.check_page;
        for (uint32_t w = 0; w < m_page_total_words; ++w) {
            values[w] = 0xFFFF;
            masks[w] = 0xFF00;
        }
        return 0;
    }
    uint16_t BB_MarkAnalyzePageResult(int, int block, uint16_t* result) override {
        return g_scheme.verdict ? g_scheme.verdict(block, result) : 0;
    }
    int BB_GetBadBlockInfo(uint8_t* info) override {
        ++g_scheme.calls_get_info;
        if (g_scheme.info_answer)
            for (size_t b = 0; b < g_scheme.info.size(); ++b) info[b] = g_scheme.info[b];
        return g_scheme.info_answer;
    }
};

inline bool TestSchemeQuery(BadBlockMgr::BB_SUPPORT_QUERY_E kind, void** answer) {
    static constexpr BBSchemeInfo kInfo{TestScheme::kId, "Engine test scheme", "..\\engine_test_scheme",
                                        &TestScheme::Construct};
    return BBSchemeAnswer(kInfo, kind, answer);
}

// Registers the test scheme in this test's process only.
inline void RegisterTestScheme() { BadBlockMgr::AddBBScheme(&TestSchemeQuery); }

// ---------------------------------------------------------------------------
// The rig
// ---------------------------------------------------------------------------
struct Rig {
    explicit Rig(Variant v = Variant::Standard) : variant(v) {
        prog.fit_controller(ctrl_config(v));
        plat::Bind(prog.platform());
        host().set_setting("Bad block handling type", 1);
    }
    ~Rig() {
        if (eng) {
            PTAlgorithm* view = eng;
            host().call("destroy", AlgorithmTypes::DEV_OP_NONE, [&] { PTAlgorithm::AlgorithmDestruct(view); });
        }
        for (const auto& v : prog.controller().violations()) ADD_FAILURE() << v;
        for (const auto& v : prog.violations().list()) ADD_FAILURE() << v;
    }

    sim::SimHost& host() { return prog.host(); }
    sim::NandCtrl& ctrl() { return prog.controller(); }
    sim::NandChip& chip(int d) { return *ctrl().chip(d); }

    // Fits chip d with its factory-bad blocks and faults.
    sim::NandChip& fit(int d, std::vector<uint32_t> bad = {}, sim::FaultPlan faults = {},
                       sim::MarkStyle mark = sim::MarkStyle::Page0) {
        sim::ChipConfig c;
        c.factory_bad = std::move(bad);
        c.mark = mark;
        return ctrl().install_chip(d, c, std::move(faults));
    }
    void fit_all(std::vector<uint32_t> bad = {}) {
        for (int d = 0; d < 4; ++d) fit(d, bad);
    }

    // The module's own algorithm object.
    void create() {
        PTAlgorithm* view = AlgoCreate();
        ASSERT_NE(view, nullptr);
        eng = static_cast<StdNand*>(static_cast<FlashAlg64*>(static_cast<FlashAlg*>(view)));
        eng->ProgApiPtrSet(&host());
    }

    // An engine from a test chip definition (the tables must outlive it).
    void create_with(DEVPARMS* parms, StdNandParamsPins* params) {
        eng = StdNand_Logger::CreateObj(parms, g_MT29F2G08_DevPins, MT29F2G08_DevSectors(), params, 0, 0, 0, 0, 0,
                                        false);
        ASSERT_NE(eng, nullptr);
        eng->ProgApiPtrSet(&host());
    }

    sim::CallRecord init() {
        if (!eng) create();
        return host().call("Initialize", AlgorithmTypes::DEV_OP_NONE, [&] { eng->Initialize(); });
    }
    sim::CallRecord power_up() {
        return host().call("PowerUp", AlgorithmTypes::POWERUP, [&] { eng->PowerUp(); });
    }
    sim::CallRecord power_down() {
        return host().call("PowerDown", AlgorithmTypes::POWERDOWN, [&] { eng->PowerDown(); });
    }
    sim::CallRecord id_check() {
        return host().call("IDCheck", AlgorithmTypes::IDCHECK, [&] { return eng->IDCheck(); });
    }

    std::string log() {
        std::string s;
        for (const auto& l : host().event_log()) s += l + "\n";
        return s;
    }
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
inline std::vector<uint8_t> MakeImage(uint32_t blocks, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> img(size_t(blocks) * kBlock);
    for (auto& b : img) b = static_cast<uint8_t>(rng());
    for (uint32_t blk = 0; blk < blocks; ++blk)
        for (uint32_t p = 0; p < 2; ++p) img[size_t(blk) * kBlock + p * kPage + 2048] = 0xFF;
    return img;
}

inline const std::vector<uint32_t> kBad[4] = {{1, 4}, {6}, {}, {2, 3, 9}};

struct Job : Rig {
    using Op = AlgorithmTypes::DEV_OP_E;
    explicit Job(Variant v, uint32_t scheme = 1) : Rig(v) {
        for (int d = 0; d < 4; ++d) fit(d, kBad[d]);
        host().set_setting("Bad block handling type", scheme);
    }
    sim::CallRecord op(const char* name, Op o, std::function<int()> f) { return host().call(name, o, f); }
    int erase() { return static_cast<int>(op("Erase", Op::ERASE, [&] { return eng->Erase(); }).answer); }
    int blank() { return static_cast<int>(op("BlankCheck", Op::BLANKCHECK, [&] { return eng->BlankCheck(); }).answer); }
    sim::CallRecord program(uint32_t first, uint32_t count) {
        ImagePageInfo& w = host().window(first, count, false);
        return op("Program", Op::PROGRAM, [&] { return eng->Program(w); });
    }
    sim::CallRecord verify(uint32_t first, uint32_t count) {
        ImagePageInfo& w = host().window(first, count, false);
        return op("Verify", Op::VERIFY, [&] { return eng->Verify(w); });
    }
};

// A ten-block image job: erase, blank check, program and verify in windows
// of several sizes; every call answers 0 and no socket fails.
inline void RunWindowedJob(Job& job, const std::vector<uint8_t>& img) {
    job.host().set_image(img);
    ASSERT_FALSE(job.init().raised);
    ASSERT_FALSE(job.power_up().raised);
    ASSERT_EQ(job.erase(), 0);
    ASSERT_EQ(job.blank(), 0);
    // Windows of several sizes.
    for (auto [first, count] : {std::pair<uint32_t, uint32_t>{0, 3}, {3, 5}, {8, 2}}) {
        const auto r = job.program(first, count);
        ASSERT_FALSE(r.raised) << r.error.message;
        ASSERT_EQ(r.answer, 0) << first;
    }
    for (auto [first, count] : {std::pair<uint32_t, uint32_t>{0, 4}, {4, 6}}) {
        const auto r = job.verify(first, count);
        ASSERT_FALSE(r.raised) << r.error.message;
        ASSERT_EQ(r.answer, 0) << first;
    }
    ASSERT_FALSE(job.power_down().raised);
    EXPECT_TRUE(job.fails().empty());
}

// Each socket's chip holds the image's `n` blocks on its good blocks (data
// and spare), its bad blocks keep their marks, the other low blocks are erased.
inline void ExpectSkipPlacement(Job& job, const std::vector<uint8_t>& img, uint32_t n) {
    for (int d = 0; d < 4; ++d) {
        const auto map = skiporacle::Map(kBad[d], n);
        sim::ChipStore& st = job.chip(d).store();
        std::vector<bool> used(2048, false);
        for (uint32_t l = 0; l < n; ++l) {
            used[map[l]] = true;
            for (uint32_t p = 0; p < kPages; ++p)
                ASSERT_EQ(std::memcmp(st.page(map[l], p), img.data() + size_t(l) * kBlock + p * kPage, kPage), 0)
                    << "DUT " << d << " logical " << l << " page " << p;
        }
        for (uint32_t b : kBad[d]) EXPECT_EQ(st.page(b, 0)[2048], 0x00) << "DUT " << d << " mark of " << b;
        for (uint32_t b = 0; b < 16; ++b) {
            if (used[b] || std::count(kBad[d].begin(), kBad[d].end(), b)) continue;
            const uint8_t* p = st.page(b, 0);
            EXPECT_TRUE(std::all_of(p, p + kPage, [](uint8_t x) { return x == 0xFF; })) << d << " " << b;
        }
    }
}

}  // namespace enginetest
