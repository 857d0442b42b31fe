// Rig for the streaming path and the result records: the engine rig with a
// job image of distinct bytes, the host's image stream opened on it, and
// program, verify, erase and blank-check calls.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine_rig.h"

namespace svtest {

using enginetest::Variant;
using Op = AlgorithmTypes::DEV_OP_E;

// Distinct bytes per page; the spare area's first byte (the factory mark
// position) stays 0xFF so no image page looks like a marked one.
inline std::vector<uint8_t> make_image(uint32_t blocks, uint32_t seed = 1) {
    std::vector<uint8_t> img(size_t(blocks) * sim::kBlockBytes);
    uint32_t x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < img.size(); ++i) {
        x = x * 1103515245u + 12345;
        img[i] = uint8_t(x >> 16);
    }
    for (size_t p = 0; p < img.size() / sim::kPageBytes; ++p) img[p * sim::kPageBytes + 2048] = 0xFF;
    return img;
}

// A test scheme: identity mapping over `blocks` blocks (0: the image's), page
// data as `data` says. One process per test, so a global is safe.
enum class PageData {
    Window,          // the window's own copy (the default)
    Copy,            // a copy in the scheme's buffer
    PerSocket,       // per socket, pointing into the window
    PerSocketFills,  // per socket, and the page written into the window at its place
};
struct SvSchemeCfg {
    uint32_t blocks = 0;
    PageData data = PageData::Window;
    // Each NumBlocksProgGet advances this clock (operation times not 0).
    sim::SimOs* clock = nullptr;
    uint64_t us_per_call = 0;
    // Blocks the scheme wants programmed before the image (same block on
    // every DUT).
    std::vector<uint32_t> pre_prog = {};
};
inline SvSchemeCfg g_sv;

class SvScheme : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static constexpr int kId = 9002;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<SvScheme>(p, 0); }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        for (int d = 0; d < 4; ++d) phys[d] = logical;
    }
    uint32_t NumBlocksProgGet() override {
        if (g_sv.clock) g_sv.clock->advance_us(g_sv.us_per_call);
        return g_sv.blocks ? g_sv.blocks : m_image_blocks;
    }
    int GetNumBlocksPreProg() override { return static_cast<int>(g_sv.pre_prog.size()); }
    uint32_t GetPreProgBlock(uint32_t i, uint32_t* phys) override {
        for (int d = 0; d < 4; ++d) phys[d] = g_sv.pre_prog[i];
        return g_sv.pre_prog[i];
    }
    uint32_t NumBlocksReadGet() override { return g_sv.blocks ? g_sv.blocks : m_image_blocks; }
    void PageDataGet(uint32_t b, uint32_t p, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& w) override {
        BadBlockMgr::PageDataGet(b, p, mode, data, w);
        switch (g_sv.data) {
            case PageData::Window:
                break;
            case PageData::Copy:
                m_copy.assign(data[0], data[0] + sim::kPageBytes);
                data[0] = m_copy.data();
                break;
            case PageData::PerSocketFills: {
                const uint8_t* img = m_image->data() + (size_t(b) * 64 + p) * sim::kPageBytes;
                std::memcpy(data[0], img, sim::kPageBytes);
                [[fallthrough]];
            }
            case PageData::PerSocket:
                mode = DATA_MODE_PER_SOCKET;
                break;
        }
    }
    static inline const std::vector<uint8_t>* m_image = nullptr;

private:
    std::vector<uint8_t> m_copy;
};

inline bool SvSchemeQuery(BadBlockMgr::BB_SUPPORT_QUERY_E kind, void** answer) {
    static constexpr BBSchemeInfo kInfo{SvScheme::kId, "Streaming test scheme", "..\\sv_test_scheme",
                                        &SvScheme::Construct};
    return BBSchemeAnswer(kInfo, kind, answer);
}

struct Rig : enginetest::Rig {
    explicit Rig(Variant v, uint32_t blocks = 6) : enginetest::Rig(v) {
        fit_all();
        host().set_image(make_image(blocks));
    }
    // Selects the test scheme.
    void use_scheme(SvSchemeCfg cfg) {
        g_sv = cfg;
        SvScheme::m_image = &host().image();
        BadBlockMgr::AddBBScheme(&SvSchemeQuery);
        host().set_setting("Bad block handling type", SvScheme::kId);
    }

    // Initialize and power up; the stream opens on the image (as the host
    // does when its image operations start).
    void start() {
        auto r = init();
        ASSERT_FALSE(r.raised) << r.error.message;
        r = power_up();
        ASSERT_FALSE(r.raised) << r.error.message;
        if (variant == Variant::Streaming) ctrl().stream().open(host().image());
    }

    sim::CallRecord program(uint32_t first, uint32_t count, bool mass = true) {
        ImagePageInfo& w = host().window(first, count, mass);
        return host().call("Program", AlgorithmTypes::PROGRAM, [&] { return eng->Program(w); });
    }
    sim::CallRecord verify(uint32_t first, uint32_t count, bool mass = true) {
        ImagePageInfo& w = host().window(first, count, mass);
        return host().call("Verify", AlgorithmTypes::VERIFY, [&] { return eng->Verify(w); });
    }
    // Programs, then verifies, a window; both must answer 0.
    void program_and_verify(uint32_t first, uint32_t count, bool mass = true) {
        for (const sim::CallRecord& r : {program(first, count, mass), verify(first, count, mass)}) {
            ASSERT_FALSE(r.raised) << r.name << ": " << r.error.message;
            EXPECT_EQ(r.answer, 0) << r.name;
        }
    }
    sim::CallRecord erase() {
        return host().call("Erase", AlgorithmTypes::ERASE, [&] { return eng->Erase(); });
    }
    sim::CallRecord blank_check() {
        return host().call("BlankCheck", AlgorithmTypes::BLANKCHECK, [&] { return eng->BlankCheck(); });
    }

    // Does DUT d's chip hold image block b (data and spare) on block b?
    bool holds_image_block(int d, uint32_t b) {
        const auto& img = host().image();
        for (uint32_t p = 0; p < sim::kPagesPerBlock; ++p)
            if (std::memcmp(chip(d).store().page(b, p), img.data() + (size_t(b) * 64 + p) * sim::kPageBytes,
                            sim::kPageBytes) != 0)
                return false;
        return true;
    }
    bool block_erased(int d, uint32_t b) {
        for (uint32_t p = 0; p < sim::kPagesPerBlock; ++p) {
            const uint8_t* pg = chip(d).store().page(b, p);
            for (uint32_t i = 0; i < sim::kPageBytes; ++i)
                if (pg[i] != 0xFF) return false;
        }
        return true;
    }
    const std::string& debug() { return prog.os().debug_output(); }
    std::vector<sim::MassStorageRecord> stream_calls(int cmd) {
        std::vector<sim::MassStorageRecord> v;
        for (const auto& c : host().mass_storage_calls())
            if (c.cmd == cmd) v.push_back(c);
        return v;
    }
};

}  // namespace svtest
