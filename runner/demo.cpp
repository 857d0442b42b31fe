/*
 * Builds a self-contained demonstration in a folder: an image, a job file, then a real run of that
 * job. The job is written to disk and parsed back, so the demo takes the same path as a job
 * written by hand and can be run again later. run_demo returns the run's own status after listing
 * the files.
 */
#include "demo.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "job.h"

namespace runner {
namespace fs = std::filesystem;
namespace {

// Sets the size of the image and the count printed at the end.
constexpr uint32_t kDemoBlocks = 24;

// Image blocks of 64 pages: each page's data carries its block and page
// number and a counting pattern; the spare bytes are erased (0xFF).
std::string demo_image() {
    // Starts all 0xFF, so the spare bytes past 2048 in each page need no further write.
    std::string img(size_t(kDemoBlocks) * Job::kBlockBytes, '\xFF');
    for (uint32_t b = 0; b < kDemoBlocks; ++b) {
        for (uint32_t p = 0; p < 64; ++p) {
            size_t at = (size_t(b) * 64 + p) * Job::kPageBytes;
            // Block 1, page 2, byte 10 holds 10 + 7 + 6 = 23. The first three bytes are then
            // overwritten with the block and page numbers.
            for (uint32_t i = 0; i < 2048; ++i) img[at + i] = char((i + b * 7 + p * 3) & 0xFF);
            img[at + 0] = char(b >> 8);
            img[at + 1] = char(b);
            img[at + 2] = char(p);
        }
    }
    return img;
}

// The file names are relative, so the folder is not written into the job.
const char* kDemoJob = R"(# nandprog demonstration job: the plain skip scheme on four sockets whose
# chips each have a few factory-bad blocks.
image = "image.bin"
operations = ["erase", "blankcheck", "program", "verify", "read"]
read_into = "read.bin"
window_blocks = 8

[settings]
"Bad block handling type" = 1

[job]
description = "nandprog demonstration"

[sockets.1]
factory_bad = [3, 17]

[sockets.2]
factory_bad = [5]

[sockets.3]
factory_bad = [1, 2, 20]

[sockets.4]
factory_bad = [9, 1500]
)";

void write(const fs::path& p, const std::string& bytes) { write_file_atomically(p, bytes); }

// A word for the shell, quoted when it needs to be.
std::string shell_word(const std::string& w) {
    // An empty word is quoted too, as '' keeps it from vanishing from the command.
    if (!w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
                          std::string::npos)
        return w;
    std::string q = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and reopens them: it's becomes 'it'\''s'.
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// This program as a command that works from any folder.
std::string this_program() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Without the link, the bare name is left for the shell to find on its PATH.
    return ec ? std::string("nandprog") : self.string();
}

}  // namespace

int run_demo(std::optional<std::string> dir, RunOptions opt) {
    fs::path d;
    std::error_code ec;
    if (dir) {
        d = *dir;
        // An existing empty folder is accepted; a plain file or a folder with contents is refused,
        // so nothing is overwritten.
        if (fs::exists(d, ec) && !(fs::is_directory(d, ec) && fs::is_empty(d, ec)))
            throw std::runtime_error("the demo folder " + d.string() + " is not empty: give a new folder");
        fs::create_directories(d, ec);
        if (ec) throw std::runtime_error("cannot create the demo folder " + d.string() + ": " + ec.message());
    } else {
        std::string tmpl = (fs::temp_directory_path() / "nandprog-demo-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot create a folder under " + fs::temp_directory_path().string());
        d = name.data();
    }
    write(d / "image.bin", demo_image());
    write(d / "job.toml", kDemoJob);
    Job job = parse_job(d / "job.toml");
    // A report path chosen by the caller is kept.
    if (!opt.report) opt.report = d / "report.json";
    int status = run_job(job, opt);
    std::printf("\ndemo files in %s:\n  job.toml     the job\n  image.bin    the image (%u blocks)\n"
                "  chips/       the four chips (socket1.nand to socket4.nand with their facts)\n"
                "  read.bin     what the read operation read back from socket %d\n  %-12s the JSON report\n"
                "run it again: %s run %s\n",
                d.string().c_str(), kDemoBlocks, job.read_socket, opt.report->filename().string().c_str(),
                shell_word(this_program()).c_str(), shell_word(fs::absolute(d / "job.toml").string()).c_str());
    return status;
}

}  // namespace runner
