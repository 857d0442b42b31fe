// Pages per second through the page-list machine and through the streaming
// ring, four active chips, and the bus accesses the module makes per page on
// these paths (block-RAM words, address set-up, start, status polls).
//
// The page sequence is the engine's pipeline: set up page n + 1 (address set,
// block-RAM copy or stream load) in the other bank, collect page n, start
// page n + 1.
#include <chrono>
#include <cstdio>
#include <vector>

#include "tests/pagelist_power_up.h"

namespace {

constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kPagesPerBlock = 64;
constexpr uint32_t kPages = 2048;  // 32 blocks, every page programmed once

struct Counts {
    uint64_t bram = 0, addr = 0, start = 0, status = 0, load = 0;
};

// Bus accesses made inside `f`.
template <typename F>
uint64_t accesses(sim::Programmer& prog, F&& f) {
    const uint64_t before = prog.bus().accesses();
    f();
    return prog.bus().accesses() - before;
}

// DUT d writes block d * 100 + page / 64: rows differ per DUT, as the
// engine's translation gives them.
void address_words(uint32_t page, uint32_t words[5]) {
    const uint32_t b = page / kPagesPerBlock;
    const uint32_t blocks[4] = {b, 100 + b, 200 + b, 300 + b};
    pltest::address_words(blocks, page % kPagesPerBlock, words);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void report(const char* what, double secs, const Counts& c, uint64_t total) {
    std::printf("%-28s %9.0f pages/s  bus accesses/page: %6.1f (block RAM %.1f, address %.1f, "
                "start %.1f, status %.1f, stream %.1f)\n",
                what, kPages / secs, double(total) / kPages, double(c.bram) / kPages,
                double(c.addr) / kPages, double(c.start) / kPages, double(c.status) / kPages,
                double(c.load) / kPages);
}

// Page-list path: one buffer for all sockets, copied into the bank.
void run_pagelist(bool compare, sim::Programmer& prog, NANDHardwareAPI* api,
                  const std::vector<uint8_t>& image) {
    Counts c;
    api->SM_Clear();
    api->SM_SetSwitchMask(2, 1);
    const uint64_t begin = prog.bus().accesses();
    const auto t0 = std::chrono::steady_clock::now();
    bool bank = false;
    uint32_t fails = 0;
    for (uint32_t p = 0; p <= kPages; ++p) {
        uint32_t words[5];
        if (p < kPages) {
            address_words(p, words);
            c.addr += accesses(prog, [&] { api->SM_SetNandAddr(words, bank); });
            c.bram += accesses(prog, [&] {
                api->CopyData2BRAM(image.data() + size_t(p % 64) * kPageBytes, bank, kPageBytes);
            });
        }
        c.status += accesses(prog, [&] {
            fails |= compare ? api->SM_VerData_GetResult() : api->SM_ProgData_GetResult();
        });
        if (p == kPages) break;
        c.start += accesses(prog, [&] {
            if (compare) {
                api->SM_DataCompareBuff8(kPageBytes, bank, true);
            } else {
                api->SM_DataWriteBuff8(kPageBytes, bank);
            }
        });
        bank = !bank;
    }
    const double secs = seconds_since(t0);
    api->SM_ResetSwitchMask();
    report(compare ? "page-list compare" : "page-list program", secs, c, prog.bus().accesses() - begin);
    if (fails != 0) std::printf("  unexpected result mask 0x%X\n", fails);
}

// Streaming path: the ring is loaded from the host's stream one page ahead.
void run_stream(bool compare, sim::Programmer& prog, NANDHardwareAPI* api,
                const std::vector<uint8_t>& image) {
    Counts c;
    prog.controller().stream().open(image);
    api->SM_Clear();
    pltest::RingFeed ring;
    ring.start(*api);
    api->SM_SetSwitchMask(2, 0);
    auto load_ahead = [&] { c.load += accesses(prog, [&] { ring.load_ahead(*api, kPageBytes); }); };
    const uint64_t begin = prog.bus().accesses();
    const auto t0 = std::chrono::steady_clock::now();
    load_ahead();
    bool bank = false;
    uint32_t fails = 0;
    for (uint32_t p = 0; p <= kPages; ++p) {
        uint32_t words[5];
        if (p < kPages) {
            if (p + 1 < kPages) load_ahead();
            address_words(p, words);
            c.addr += accesses(prog, [&] { api->SM_SetNandAddr(words, bank); });
        }
        c.status += accesses(prog, [&] { fails |= api->SM_VerData_GetResult(); });
        if (p == kPages) break;
        c.start += accesses(prog, [&] {
            api->SV_StartOp(compare ? AlgorithmTypes::VERIFY : AlgorithmTypes::PROGRAM, kPageBytes,
                            ring.offset, true, p == 0, bank);
        });
        ring.offset += kPageBytes;
        bank = !bank;
    }
    const double secs = seconds_since(t0);
    api->SD_MassStorageWaitDone();
    api->SV_Reset();
    report(compare ? "streaming compare" : "streaming program", secs, c, prog.bus().accesses() - begin);
    if (fails != 0) std::printf("  unexpected result mask 0x%X\n", fails);
}

void report_violations(sim::Programmer& prog) {
    const auto& v = prog.violations().list();
    if (!v.empty()) std::printf("  violations: %zu, first: %s\n", v.size(), v[0].c_str());
}

}  // namespace

int main() {
    std::vector<uint8_t> block(size_t(kPagesPerBlock) * kPageBytes);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 31 + (i >> 11));
    // The stream covers every page programmed: the block repeated.
    std::vector<uint8_t> image;
    for (uint32_t b = 0; b < kPages / kPagesPerBlock; ++b) image.insert(image.end(), block.begin(), block.end());
    try {
        {
            sim::Programmer prog;
            prog.fit_controller(sim::CtrlConfig{0x0400F111});
            NANDHardwareAPI* api = pltest::power_up(prog);
            run_pagelist(false, prog, api, block);
            run_pagelist(true, prog, api, block);
            report_violations(prog);
        }
        {
            sim::Programmer prog;
            prog.fit_controller(sim::CtrlConfig{0x0200F112});
            NANDHardwareAPI* api = pltest::power_up(prog);
            run_stream(false, prog, api, image);
            run_stream(true, prog, api, image);
            report_violations(prog);
        }
    } catch (const HostError& e) {
        std::printf("error %u at line %u: %s\n", e.code, e.line, e.message ? e.message : "");
        return 1;
    }
    return 0;
}
