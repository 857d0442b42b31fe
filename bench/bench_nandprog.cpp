// The full-device job through `nandprog run`, as a user runs it: a 2048-block
// image through the Skip scheme (erase, program, verify) on four file-backed
// chips, on each controller (page-list, standard, streaming from mass
// storage), against the copy-and-compare baseline timed in the same run
// (`cp` of the image to four files, then `cmp` of each with the image).
// Prints, per job, its best wall time over the rounds, its ratio to the best
// baseline, the aim for that ratio and the peak memory (maximum resident set)
// of the nandprog process.
//
// Usage: bench_nandprog [--rounds N] [--dir DIR] [--keep]
//   --rounds  timed rounds, each the baseline then the three jobs (default 3)
//   --dir     working folder (default: a new one under the temporary
//             directory); it needs about 2.5 GB of disk
//   --keep    leave the image, the job files and the chips in place
// nandprog is taken from the folder of this program (the build folder).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "load_average.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPageBytes = 2112, kPagesPerBlock = 64, kBlockBytes = kPageBytes * kPagesPerBlock;
constexpr uint32_t kImageBlocks = 2048;

struct Controller {
    const char* name;
    const char* controller;
    const char* source;
    double aim;
};
constexpr Controller kJobs[] = {
    {"page-list", "pagelist", "memory", 1.5},
    {"standard", "standard", "memory", 4.0},
    {"streaming", "streaming", "mass-storage", 1.5},
};

struct Run {
    double secs = 0;
    long peak_kb = 0;
    bool ok = false;
};

// Runs argv with stdout and stderr sent to /dev/null (unless `show`);
// answers the wall time, the child's peak resident memory and whether it
// exited 0.
Run spawn(const std::vector<std::string>& args, bool show = false) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!show && std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    Run r;
    if (pid < 0) return r;
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    r.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.peak_kb = ru.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// The baseline: the image copied to four files, then each compared with it.
Run baseline(const fs::path& dir) {
    const std::string img = (dir / "image.bin").string();
    Run total;
    total.ok = true;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 1; i <= 4; ++i) total.ok &= spawn({"cp", img, (dir / ("copy" + std::to_string(i))).string()}).ok;
    for (int i = 1; i <= 4; ++i) total.ok &= spawn({"cmp", img, (dir / ("copy" + std::to_string(i))).string()}).ok;
    total.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int i = 1; i <= 4; ++i) fs::remove(dir / ("copy" + std::to_string(i)));
    return total;
}

void write_image(const fs::path& file) {
    std::vector<uint8_t> image(size_t(kImageBlocks) * kBlockBytes);
    std::mt19937 rng(1);
    for (size_t i = 0; i < image.size(); i += 4) {
        const uint32_t v = rng();
        std::memcpy(&image[i], &v, 4);
    }
    // The mark pages carry no bad-block mark.
    for (uint32_t b = 0; b < kImageBlocks; ++b)
        for (uint32_t p = 0; p < 2; ++p) image[size_t(b) * kBlockBytes + p * kPageBytes + 2048] = 0xFF;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                std::streamsize(image.size()));
}

void write_job(const fs::path& file, const char* controller, const char* source, const char* operations) {
    std::ofstream f(file);
    f << "image = \"image.bin\"\n"
      << "operations = " << operations << "\n"
      << "controller = \"" << controller << "\"\n"
      << "source = \"" << source << "\"\n"
      << "chips = \"chips\"\n"
      << "[settings]\n\"Bad block handling type\" = 1\n"
      << "[sockets.1]\n[sockets.2]\n[sockets.3]\n[sockets.4]\n";
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    fs::path dir;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) dir = argv[++i];
        else if (std::strcmp(argv[i], "--keep") == 0) keep = true;
        else {
            std::fprintf(stderr, "usage: bench_nandprog [--rounds N] [--dir DIR] [--keep]\n");
            return 2;
        }
    }
    const std::string nandprog = (fs::read_symlink("/proc/self/exe").parent_path() / "nandprog").string();
    if (!fs::exists(nandprog)) {
        std::fprintf(stderr, "bench_nandprog: no %s (build the nandprog target)\n", nandprog.c_str());
        return 2;
    }
    const bool own_dir = dir.empty();
    if (own_dir) {
        std::string tmpl = (fs::temp_directory_path() / "bench_nandprog.XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            std::perror("bench_nandprog: mkdtemp");
            return 2;
        }
        dir = tmpl;
    }
    fs::create_directories(dir / "chips");
    write_image(dir / "image.bin");
    for (const Controller& c : kJobs)
        write_job(dir / (std::string(c.controller) + ".toml"), c.controller, c.source,
                  "[\"erase\", \"program\", \"verify\"]");
    // Creates the four chip files (erased) outside the timed runs.
    write_job(dir / "setup.toml", "pagelist", "memory", "[\"idcheck\"]");
    if (!spawn({nandprog, "run", (dir / "setup.toml").string(), "--quiet"}).ok) {
        std::fprintf(stderr, "bench_nandprog: the set-up job failed\n");
        return 1;
    }

    const double load0 = load_average();
    Run best_base;
    Run best[std::size(kJobs)];
    bool ok = true;
    for (int r = 0; r < rounds; ++r) {
        const Run b = baseline(dir);
        ok &= b.ok;
        if (r == 0 || b.secs < best_base.secs) best_base = b;
        // Each round starts with another job: the one after the baseline
        // meets the most write-back of dirty pages.
        for (size_t k = 0; k < std::size(kJobs); ++k) {
            const size_t j = (k + size_t(r)) % std::size(kJobs);
            const Run run = spawn({nandprog, "run", (dir / (std::string(kJobs[j].controller) + ".toml")).string(),
                                   "--quiet"});
            if (!run.ok) std::printf("%s job failed (round %d)\n", kJobs[j].name, r + 1);
            ok &= run.ok;
            if (r == 0 || run.secs < best[j].secs) best[j].secs = run.secs;
            best[j].peak_kb = std::max(best[j].peak_kb, run.peak_kb);
        }
    }
    std::printf("full-device job (%u blocks, Skip, erase, program, verify, four file-backed chips) through\n"
                "nandprog, best of %d; load average %.1f -> %.1f\n",
                kImageBlocks, rounds, load0, load_average());
    std::printf("%-22s %8s %8s %6s %9s\n", "", "wall s", "ratio", "aim", "peak MB");
    std::printf("%-22s %8.2f %8s %6s %9s\n", "cp + cmp to 4 files", best_base.secs, "1.00", "", "");
    for (size_t j = 0; j < std::size(kJobs); ++j) {
        const double ratio = best[j].secs / best_base.secs;
        std::printf("%-22s %8.2f %8.2f %6.1f %9.0f%s\n", kJobs[j].name, best[j].secs, ratio, kJobs[j].aim,
                    double(best[j].peak_kb) / 1024.0, ratio <= kJobs[j].aim ? "" : "  above aim");
    }
    if (keep) {
        std::printf("files kept in %s\n", dir.string().c_str());
    } else if (own_dir) {
        fs::remove_all(dir);
    } else {
        fs::remove_all(dir / "chips");
        for (const char* f : {"image.bin", "setup.toml", "pagelist.toml", "standard.toml", "streaming.toml"})
            fs::remove(dir / f);
    }
    return ok ? 0 : 1;
}
