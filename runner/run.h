// Runs one job: the host's side of a production run on four simulated
// sockets, then the summary on stdout and the JSON report.
#pragma once

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "job.h"

namespace runner {

struct RunOptions {
    std::string module;
    std::optional<std::filesystem::path> report;
    bool quiet = false;
    bool debug = false;
};

// Exit status: 0 the job completed and every populated socket passed, 1 it
// completed with a failed socket (or the operator stopped it), 2 the module
// raised an error that ended the job or the job could not start.
enum ExitStatus { kPassed = 0, kSocketFailed = 1, kJobError = 2 };

int run_job(const Job& job, const RunOptions& opt);
// Set once SIGINT or SIGTERM came (run_job turns them into an operator stop).
const volatile std::sig_atomic_t* stop_flag();
// Reads the job file, then runs it.
int run_job_file(const std::filesystem::path& file, const RunOptions& opt);

// Writes `bytes` to `path` through a temporary file in the same folder and a
// rename (the data synced first), so a reader never sees half a file.
// Throws std::runtime_error naming `path` and the system's reason.
void write_file_atomically(const std::filesystem::path& path, const std::string& bytes);

}  // namespace runner
