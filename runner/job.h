// A nandprog job: what to run on which simulated chips, read from a TOML job
// file. Parsing checks everything it can before any file is touched; every
// problem is a JobError whose text names the file and the problem.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace runner {

struct JobError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Injections of one socket's chip, for one run; never stored with the chip.
struct ProgramFail {
    uint32_t block, page;
    uint32_t bit_errors = 0;  // 0: the page is left unchanged
    uint32_t after = 0;       // chip operations before the fault acts
};
struct EraseFail {
    uint32_t block;
    uint32_t after = 0;
};
struct BitFlip {
    uint32_t block, page, byte;
    uint8_t mask;
    uint32_t nth_read = 0;  // 0: every read
    uint32_t after = 0;
};
struct StuckBits {
    uint32_t block, page, byte;
    uint8_t mask;
};
struct StuckBusy {
    std::string op;  // reset, read, program, erase
    uint32_t polls = 0;  // 0: never ready
    uint32_t after = 0;
};
struct LateMark {
    uint32_t block;
    uint32_t after;  // chip operations before the mark appears
};

struct SocketSpec {
    bool populated = false;
    std::optional<std::vector<uint32_t>> factory_bad;
    std::string mark_pages = "page0";  // page0, page1, pages0and1, pages01zero
    std::vector<ProgramFail> program_fail;
    std::vector<EraseFail> erase_fail;
    std::vector<BitFlip> bit_flips;
    std::vector<StuckBits> stuck_bits;
    std::optional<StuckBusy> stuck_busy;
    std::vector<LateMark> late_mark;
    bool wp_stuck_low = false;
    std::vector<uint8_t> id;        // ID bytes the chip answers (maker, device)
    std::vector<uint8_t> extra_id;  // the bytes after them
    bool absent = false;
};

struct HostSpec {
    std::optional<std::string> stop_op;  // operation name of stop_at
    uint32_t stop_n = 0;
    uint32_t alloc_fail_at = 0;  // 0: none
    uint32_t sys_value_8 = 1;
    std::optional<uint32_t> scratch_bytes;
    bool stream_invalid = false;
    bool seek_fail = false;
    uint32_t load_error = 0;
    std::optional<bool> ring_half;
};

// The chips' busy times in microseconds, where the job sets them (else the
// chip model's datasheet values).
struct ChipTimesSpec {
    std::optional<uint32_t> reset_us, read_us, program_us, erase_us;
};

using SettingValue = std::variant<uint32_t, std::string>;

struct Job {
    std::filesystem::path file;  // the job file
    std::filesystem::path dir;   // its folder: relative paths start here
    std::optional<std::filesystem::path> image;
    uint64_t image_bytes = 0;
    std::vector<std::string> operations{"erase", "blankcheck", "program", "verify"};
    std::string controller = "pagelist";  // standard, pagelist, streaming
    std::string source = "memory";        // memory, mass-storage
    std::string pv_order = "interleaved";  // or programs-first
    uint32_t window_blocks = 64;
    uint32_t sets = 1;
    std::filesystem::path chips;
    std::filesystem::path read_into;
    uint32_t read_blocks = 2048;
    int read_socket = 0;  // 0: the lowest-numbered populated socket
    std::optional<std::vector<uint32_t>> program_blocks, erase_blocks;
    std::map<std::string, SettingValue> settings;
    std::string description = "nandprog job";
    std::string identity = "5A3E07D2";
    std::optional<int> job_type;
    HostSpec host;
    ChipTimesSpec chip_times;
    std::array<SocketSpec, 4> sockets;  // index = socket - 1

    static constexpr uint32_t kPageBytes = 2112;
    static constexpr uint32_t kBlockBytes = kPageBytes * 64;
    static constexpr uint32_t kMaxBlocks = 2048;

    uint32_t image_blocks() const { return uint32_t((image_bytes + kBlockBytes - 1) / kBlockBytes); }
    bool populated(int socket) const { return sockets[socket - 1].populated; }
    bool has_op(const std::string& op) const;
    // The image's bytes (throws JobError when it cannot be read).
    std::vector<uint8_t> load_image() const;
};

// Reads and checks a job file. Throws JobError.
Job parse_job(const std::filesystem::path& file);
// The same from text (`file` names it in messages and anchors relative paths).
Job parse_job_text(const std::string& text, const std::filesystem::path& file);

// The names `operations` accepts.
const std::vector<std::string>& job_operation_names();

}  // namespace runner
