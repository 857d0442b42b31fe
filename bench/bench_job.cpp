// A full-device job on four sockets: an image of 2048 blocks through the
// Skip scheme (erase, program, verify) on the standard and on the page-list
// controller. Reports wall time, time per programmed page, bus accesses per
// programmed page (status polls apart), bus accesses per second, the peak
// memory (VmHWM) of each job, and the job's simulated device time (what it
// would take on the real programmer) with its ratio to the wall time.
//
// Usage: bench_job [standard|pagelist|both] [image blocks] (default: both, one
// after the other, 2048 blocks).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "load_average.h"
#include "StdNand_Logger.h"
#include "lm_alg.h"
#include "platform.h"
#include "programmer.h"

namespace {

constexpr uint32_t kPageBytes = 2112, kPagesPerBlock = 64, kBlockBytes = kPageBytes * kPagesPerBlock;
uint32_t g_image_blocks = 2048;  // a smaller count for profiling runs
constexpr uint32_t kWindowBlocks = 64;

// Bus accesses are the board bus's own count. Status polls are counted where
// they land: status-byte reads of the chip in socket 0 (every gang poll
// strobes it once) and reads of the page-list machine's status register.
struct Counts {
    sim::Programmer& prog;
    sim::NandCtrl& ctrl;
    uint64_t total() const { return prog.bus().accesses(); }
    uint64_t status() const { return ctrl.chip(0)->status_reads() + ctrl.machine().status_reads(); }
};

// The process's peak resident memory (VmHWM) in MB, or -1 when unknown.
double peak_mb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    double kb = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtod(line + 6, nullptr);
    std::fclose(f);
    return kb < 0 ? -1 : kb / 1024.0;
}

// Starts the next job's peak afresh (the kernel resets VmHWM on "5").
void reset_peak() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

struct Figures {
    const char* name;
    double secs, prog_secs, device_secs;
    uint64_t pages, prog_accesses, prog_status, accesses;
    double peak;
    bool ok;
};

std::vector<uint8_t> MakeImage() {
    std::vector<uint8_t> image(size_t(g_image_blocks) * kBlockBytes);
    std::mt19937 rng(1);
    for (size_t i = 0; i < image.size(); i += 4) {
        const uint32_t v = rng();
        std::memcpy(&image[i], &v, 4);
    }
    // Mark pages of the image carry no bad-block mark.
    for (uint32_t b = 0; b < g_image_blocks; ++b)
        for (uint32_t p = 0; p < 2; ++p) image[size_t(b) * kBlockBytes + p * kPageBytes + 2048] = 0xFF;
    return image;
}

Figures run(bool pagelist) {
    reset_peak();
    sim::CtrlConfig cfg;
    cfg.version_reg = pagelist ? 0x0600F111u : 0x00000010u;
    sim::Programmer prog;
    sim::NandCtrl& ctrl = prog.fit_controller(cfg);
    const std::vector<uint32_t> bad[4] = {{3, 700}, {10}, {}, {1, 2, 2000}};
    for (int d = 0; d < 4; ++d) {
        sim::ChipConfig c;
        c.factory_bad = bad[d];
        c.trace_limit = 64;
        ctrl.install_chip(d, c);
    }
    sim::SimHost& host = prog.host();
    const Counts bus{prog, ctrl};
    plat::Platform platform{&prog.os(), &prog.bus(), &prog.cpu()};
    plat::Bind(&platform);
    host.set_setting("Bad block handling type", 1);
    host.set_image(MakeImage());  // the host holds the only copy

    PTAlgorithm* view = AlgoCreate();
    auto* eng = static_cast<StdNand*>(static_cast<FlashAlg64*>(static_cast<FlashAlg*>(view)));
    eng->ProgApiPtrSet(&host);
    bool ok = true;
    auto check = [&](const sim::CallRecord& r, const char* what) {
        if (r.raised || r.answer != 0) {
            std::printf("%s: %s failed (%s %lld)\n", pagelist ? "page-list" : "standard", what,
                        r.error.message.c_str(), (long long)r.answer);
            ok = false;
        }
    };
    check(host.call("Initialize", AlgorithmTypes::DEV_OP_NONE, [&] { eng->Initialize(); }), "Initialize");
    check(host.call("PowerUp", AlgorithmTypes::POWERUP, [&] { eng->PowerUp(); }), "PowerUp");

    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t device0 = prog.os().device_clock().now_ns();
    check(host.call("Erase", AlgorithmTypes::ERASE, [&] { return eng->Erase(); }), "Erase");
    const uint64_t prog_total0 = bus.total(), prog_status0 = bus.status();
    const auto tp = std::chrono::steady_clock::now();
    for (uint32_t b = 0; b < g_image_blocks && ok; b += kWindowBlocks) {
        ImagePageInfo& w = host.window(b, kWindowBlocks, false);
        check(host.call("Program", AlgorithmTypes::PROGRAM, [&] { return eng->Program(w); }), "Program");
    }
    const double prog_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - tp).count();
    const uint64_t prog_total = bus.total() - prog_total0, prog_status = bus.status() - prog_status0;
    for (uint32_t b = 0; b < g_image_blocks && ok; b += kWindowBlocks) {
        ImagePageInfo& w = host.window(b, kWindowBlocks, false);
        check(host.call("Verify", AlgorithmTypes::VERIFY, [&] { return eng->Verify(w); }), "Verify");
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double device_secs = double(prog.os().device_clock().now_ns() - device0) / 1e9;
    check(host.call("PowerDown", AlgorithmTypes::POWERDOWN, [&] { eng->PowerDown(); }), "PowerDown");
    if (!host.socket_fails().empty()) {
        std::printf("unexpected socket failures: %zu\n", host.socket_fails().size());
        ok = false;
    }
    // The Skip scheme places min(image, device - maximum bad) logical blocks.
    const uint64_t pages = uint64_t(std::min(g_image_blocks, eng->m_bb_mgr_p->NumBlocksProgGet())) * kPagesPerBlock;
    host.call("destroy", AlgorithmTypes::DEV_OP_NONE, [&] { PTAlgorithm::AlgorithmDestruct(view); });

    for (const auto& v : prog.violations().list()) std::printf("violation: %s\n", v.c_str());
    if (!prog.violations().empty()) ok = false;
    return Figures{pagelist ? "page-list" : "standard", secs, prog_secs, device_secs, pages, prog_total, prog_status,
                   bus.total(), peak_mb(), ok};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "both";
    if (argc > 2) g_image_blocks = uint32_t(std::strtoul(argv[2], nullptr, 10));
    std::vector<Figures> rows;
    const double load0 = load_average();
    if (which == "both" || which == "standard") rows.push_back(run(false));
    if (which == "both" || which == "pagelist") rows.push_back(run(true));
    std::printf("job of %u image blocks (erase, program, verify), four sockets; load average %.1f -> %.1f\n",
                g_image_blocks, load0, load_average());
    std::printf("%-10s %8s %9s %8s %13s %13s %11s %10s %8s %9s %7s\n", "controller", "job s", "program s", "us/page",
                "accesses/page", "status/page", "M access/s", "accesses", "peak MB", "device s", "x wall");
    bool ok = true;
    for (const Figures& f : rows) {
        const double pages = double(f.pages);
        std::printf("%-10s %8.2f %9.2f %8.2f %13.1f %13.1f %11.1f %10.3gG %8.0f %9.2f %7.1f%s\n", f.name, f.secs,
                    f.prog_secs, f.prog_secs * 1e6 / pages, double(f.prog_accesses - f.prog_status) / pages,
                    double(f.prog_status) / pages, double(f.accesses) / f.secs / 1e6, double(f.accesses) / 1e9,
                    f.peak, f.device_secs, f.device_secs / f.secs, f.ok ? "" : "  FAILED");
        ok &= f.ok;
    }
    return ok ? 0 : 1;
}
