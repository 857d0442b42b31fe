/*
 * Supports the engine tests with a bad-block scheme whose answers are set by the test and a rig
 * that runs the flash engine on simulated chips. The scheme keeps its inputs and its records of
 * calls in the shared g_scheme, so a test fills that before the engine asks. The "Bad block
 * handling type" setting picks the scheme, init() builds the engine if none exists, and the later
 * operations reach it through the host's call(). The closing helpers make an image, run a whole
 * job with it and compare the chips' contents with a separately computed placement.
 */
#include "engine_rig.h"

namespace enginetest {

// --- the test scheme ---------------------------------------------------------

BadBlockMgr* TestScheme::Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<TestScheme>(p, 0); }

// Without a hook the mapping is the identity on four sockets: logical 5 gives 5, 5, 5, 5.
void TestScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (g_scheme.translate) return g_scheme.translate(logical, phys);
    for (int d = 0; d < 4; ++d) phys[d] = logical;
}
uint32_t TestScheme::NumBlocksProgGet() { return m_image_blocks; }
uint32_t TestScheme::NumBlocksReadGet() { return m_image_blocks; }
// The hook replaces the base class's answer entirely; it also receives the scheme object, so it
// can still ask it for ordinary data.
void TestScheme::PageDataGet(uint32_t b, uint32_t p, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& w) {
    if (g_scheme.page_data) return g_scheme.page_data(*this, b, p, mode, data, w);
    BadBlockMgr::PageDataGet(b, p, mode, data, w);
}
void TestScheme::NewDevicesNotify() {
    ++g_scheme.new_devices_notify;
    BadBlockMgr::NewDevicesNotify();
}
// Records the report in call order before the base class handles it, and passes the base's answer
// on unchanged.
int TestScheme::ReportBadBlock(uint16_t mask, uint32_t block) {
    g_scheme.reported.emplace_back(mask, block);
    return BadBlockMgr::ReportBadBlock(mask, block);
}
// The lists handed out point into g_scheme's own vectors, so those must not be resized while the
// caller still uses them.
int TestScheme::GetBlocksToMarkBad(int* counts, uint32_t** lists, uint8_t* mark_page, int* pages) {
    for (int d = 0; d < 4; ++d) {
        counts[d] = static_cast<int>(g_scheme.mark_list[d].size());
        lists[d] = g_scheme.mark_list[d].data();
    }
    *pages = 1;
    // Only this one byte is written; the rest of mark_page stays as the caller filled it.
    mark_page[m_page_size * m_dev_word_size] = 0x00;  // the factory mark position
    return g_scheme.mark_result;
}
int TestScheme::GetNumBlocksPreProg() { return static_cast<int>(g_scheme.pre_prog.size()); }
uint32_t TestScheme::GetPreProgBlock(uint32_t i, uint32_t* phys) {
    // A logical block past the device is written on block 2040.
    for (int d = 0; d < 4; ++d) phys[d] = g_scheme.pre_prog[i] < m_dev_blocks ? g_scheme.pre_prog[i] : 2040;
    // The answer is the logical number even when the physical one was replaced: with 2048 blocks,
    // an entry of 5000 gives 2040 in phys but returns 5000.
    return g_scheme.pre_prog[i];
}
int TestScheme::NeedBBMStyleErase() { return g_scheme.bbm_erase; }
uint32_t TestScheme::ErrorBitsAllowedPerSector(int) { return g_scheme.per_sector; }
uint32_t TestScheme::TotallyErrorBitsAllowedInBlock(int) { return g_scheme.block_budget; }
int TestScheme::BBMDisturbBlankCheck() { return g_scheme.disturb; }
int TestScheme::HasSpecialBBmark() { return g_scheme.special.empty() ? 0 : 1; }
uint16_t* TestScheme::GetSpecialBBmark() { return g_scheme.special.empty() ? nullptr : g_scheme.special.data(); }
int TestScheme::BB_QueryStyle() { return g_scheme.style; }
int TestScheme::BB_TableGetNumPages() { return static_cast<int>(g_scheme.table_pages.size()); }
int TestScheme::BB_TableQueryPage(int i, int& block, int& page) {
    block = g_scheme.table_pages[static_cast<size_t>(i)].first;
    page = g_scheme.table_pages[static_cast<size_t>(i)].second;
    return 0;
}
// Copies a page of words per socket, so what was seen outlives the caller's buffers. All four
// pointers must be valid, and each call adds one entry per socket.
int TestScheme::BB_TableAnalyzeResult(int, uint16_t** data) {
    for (int d = 0; d < 4; ++d) g_scheme.table_seen[d].emplace_back(data[d], data[d] + m_page_total_words);
    return 1;
}
int TestScheme::BB_MarkGetNumPages(int) { return g_scheme.check_pages; }
// Gives the same value and mask for each word of the page, spare area included, so both arrays
// need room for m_page_total_words entries.
int TestScheme::BB_MarkQueryPage(int, int, int& page, uint16_t* values, uint16_t* masks) {
    page = g_scheme.check_page;
    for (uint32_t w = 0; w < m_page_total_words; ++w) {
        values[w] = 0xFFFF;
        masks[w] = 0xFF00;
    }
    return 0;
}
uint16_t TestScheme::BB_MarkAnalyzePageResult(int, int block, uint16_t* result) {
    return g_scheme.verdict ? g_scheme.verdict(block, result) : 0;
}
// The call is counted even when the answer is 0, but info is filled only for a nonzero answer.
// Entries past the end of g_scheme.info keep what the caller put there.
int TestScheme::BB_GetBadBlockInfo(uint8_t* info) {
    ++g_scheme.calls_get_info;
    if (g_scheme.info_answer)
        for (size_t b = 0; b < g_scheme.info.size(); ++b) info[b] = g_scheme.info[b];
    return g_scheme.info_answer;
}

bool TestSchemeQuery(BadBlockMgr::BB_SUPPORT_QUERY_E kind, void** answer) {
    // Static, so a pointer to it given out in an answer stays valid after the call.
    static constexpr BBSchemeInfo kInfo{TestScheme::kId, "Engine test scheme", "..\\engine_test_scheme",
                                        &TestScheme::Construct};
    return BBSchemeAnswer(kInfo, kind, answer);
}

void RegisterTestScheme() { BadBlockMgr::AddBBScheme(&TestSchemeQuery); }

// --- the rig -----------------------------------------------------------------

Rig::Rig(Variant v) : variant(v) {
    prog.fit_controller(ctrl_config(v));
    plat::Bind(prog.platform());
    // A default only: Job's constructor overwrites it with the scheme the test asked for.
    host().set_setting("Bad block handling type", 1);
}

// The engine is destroyed before the violation lists are read, so rule breaks during its
// destruction also fail the test. A rig that never created an engine skips that step.
Rig::~Rig() {
    if (eng) {
        PTAlgorithm* view = eng;
        host().call("destroy", AlgorithmTypes::DEV_OP_NONE, [&] { PTAlgorithm::AlgorithmDestruct(view); });
    }
    for (const auto& v : prog.controller().violations()) ADD_FAILURE() << v;
    for (const auto& v : prog.violations().list()) ADD_FAILURE() << v;
}

sim::NandChip& Rig::fit(int d, std::vector<uint32_t> bad, sim::FaultPlan faults, sim::MarkStyle mark) {
    sim::ChipConfig c;
    c.factory_bad = std::move(bad);
    c.mark = mark;
    return ctrl().install_chip(d, c, std::move(faults));
}

void Rig::fit_all(std::vector<uint32_t> bad) {
    for (int d = 0; d < 4; ++d) fit(d, bad);
}

void Rig::create() {
    PTAlgorithm* view = AlgoCreate();
    ASSERT_NE(view, nullptr);
    // Steps down the class chain one cast at a time. Nothing is checked at run time, so AlgoCreate
    // must really have made a StdNand.
    eng = static_cast<StdNand*>(static_cast<FlashAlg64*>(static_cast<FlashAlg*>(view)));
    eng->ProgApiPtrSet(&host());
}

// Call this before init(), which then finds eng set and keeps it instead of making the default
// engine.
void Rig::create_with(DEVPARMS* parms, StdNandParamsPins* params) {
    eng = StdNand_Logger::CreateObj(parms, g_MT29F2G08_DevPins, MT29F2G08_DevSectors(), params, 0, 0, 0, 0, 0,
                                    false);
    ASSERT_NE(eng, nullptr);
    eng->ProgApiPtrSet(&host());
}

sim::CallRecord Rig::init() {
    if (!eng) create();
    return host().call("Initialize", AlgorithmTypes::DEV_OP_NONE, [&] { eng->Initialize(); });
}
sim::CallRecord Rig::power_up() {
    return host().call("PowerUp", AlgorithmTypes::POWERUP, [&] { eng->PowerUp(); });
}
sim::CallRecord Rig::power_down() {
    return host().call("PowerDown", AlgorithmTypes::POWERDOWN, [&] { eng->PowerDown(); });
}
sim::CallRecord Rig::id_check() {
    return host().call("IDCheck", AlgorithmTypes::IDCHECK, [&] { return eng->IDCheck(); });
}

std::string Rig::log() {
    std::string s;
    for (const auto& l : host().event_log()) s += l + "\n";
    return s;
}

// --- end-to-end jobs -----------------------------------------------------------

std::vector<uint8_t> MakeImage(uint32_t blocks, uint32_t seed) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::vector<uint8_t> img(size_t(blocks) * kBlock);
    for (auto& b : img) b = static_cast<uint8_t>(rng());
    // Byte 2048 of a block's first two pages is where a bad-block mark would sit; 0xFF there keeps
    // random data from making a good block look bad.
    for (uint32_t blk = 0; blk < blocks; ++blk)
        for (uint32_t p = 0; p < 2; ++p) img[size_t(blk) * kBlock + p * kPage + 2048] = 0xFF;
    return img;
}

Job::Job(Variant v, uint32_t scheme) : Rig(v) {
    for (int d = 0; d < 4; ++d) fit(d, kBad[d]);
    host().set_setting("Bad block handling type", scheme);
}

sim::CallRecord Job::op(const char* name, Op o, std::function<int()> f) { return host().call(name, o, f); }
int Job::erase() { return static_cast<int>(op("Erase", Op::ERASE, [&] { return eng->Erase(); }).answer); }
int Job::blank() { return static_cast<int>(op("BlankCheck", Op::BLANKCHECK, [&] { return eng->BlankCheck(); }).answer); }

// The window is taken from the image the host holds, so set_image() must come first.
sim::CallRecord Job::program(uint32_t first, uint32_t count) {
    ImagePageInfo& w = host().window(first, count, false);
    return op("Program", Op::PROGRAM, [&] { return eng->Program(w); });
}

sim::CallRecord Job::verify(uint32_t first, uint32_t count) {
    ImagePageInfo& w = host().window(first, count, false);
    return op("Verify", Op::VERIFY, [&] { return eng->Verify(w); });
}

// Needs an image of at least 10 blocks. A failed ASSERT leaves only this function, so callers wrap
// it in ASSERT_NO_FATAL_FAILURE to stop as well.
void RunWindowedJob(Job& job, const std::vector<uint8_t>& img) {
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
    // Cut differently from the programming windows: 0-3 and 4-9 against 0-2, 3-7 and 8-9, so
    // verifying cannot depend on repeating the same split.
    for (auto [first, count] : {std::pair<uint32_t, uint32_t>{0, 4}, {4, 6}}) {
        const auto r = job.verify(first, count);
        ASSERT_FALSE(r.raised) << r.error.message;
        ASSERT_EQ(r.answer, 0) << first;
    }
    ASSERT_FALSE(job.power_down().raised);
    EXPECT_TRUE(job.fails().empty());
}

void ExpectSkipPlacement(Job& job, const std::vector<uint8_t>& img, uint32_t n) {
    for (int d = 0; d < 4; ++d) {
        // The expected physical block for each logical one, worked out from the socket's bad list
        // apart from the engine.
        const auto map = skiporacle::Map(kBad[d], n);
        sim::ChipStore& st = job.chip(d).store();
        std::vector<bool> used(2048, false);
        for (uint32_t l = 0; l < n; ++l) {
            used[map[l]] = true;
            for (uint32_t p = 0; p < kPages; ++p)
                ASSERT_EQ(std::memcmp(st.page(map[l], p), img.data() + size_t(l) * kBlock + p * kPage, kPage), 0)
                    << "DUT " << d << " logical " << l << " page " << p;
        }
        // The factory marks must have survived the erase and the programming.
        for (uint32_t b : kBad[d]) EXPECT_EQ(st.page(b, 0)[2048], 0x00) << "DUT " << d << " mark of " << b;
        // Among the first 16 blocks, those neither used nor bad must have an erased page 0, which
        // shows data written to a wrong block there.
        for (uint32_t b = 0; b < 16; ++b) {
            if (used[b] || std::count(kBad[d].begin(), kBad[d].end(), b)) continue;
            const uint8_t* p = st.page(b, 0);
            EXPECT_TRUE(std::all_of(p, p + kPage, [](uint8_t x) { return x == 0xFF; })) << d << " " << b;
        }
    }
}

}  // namespace enginetest
