// What a job did, gathered from the host's records: the summary printed for
// the user and the JSON report.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "job.h"

namespace runner {

struct CallEntry {
    sim::CallRecord rec;
    bool has_window;
    uint32_t first, count;
    std::string skipped = {};  // not called, and why
};

struct SocketOutcome {
    SKT_STAT_E state = SKT_EMPTY_DISABLE;
    bool failed = false;
    std::optional<std::pair<AlgorithmTypes::DEV_OP_E, uint32_t>> fail;  // op, address
    std::vector<uint32_t> bad_blocks;       // from the module's last report line
    std::vector<uint32_t> chip_bad_blocks;  // the chip's factory-bad blocks
};

struct Outcome {
    const Job* job = nullptr;
    std::vector<CallEntry> calls;
    std::array<SocketOutcome, 4> sockets;  // index = socket - 1
    std::vector<sim::SocketFailRecord> socket_fails;
    std::vector<std::string> event_log;
    // What the simulated programmer saw the module do wrong (bus, signals,
    // host services, chip command sequences).
    std::vector<std::string> violations;
    std::vector<sim::ResultRecord> results;
    std::vector<uint32_t> usage_before[2], usage_after[2];
    std::optional<uint32_t> scheme_id;
    std::string scheme_name;
    bool destruct_answered = false;
    bool read_done = false;
    bool read_from_failed = false;  // the read socket failed: read_into is not written
    bool read_written = false;
    bool operator_stop = false;     // a stop signal
    std::vector<std::string> output_errors;  // files the job could not write at its end
    // What identifies the job in the report.
    std::string started;  // UTC, ISO 8601
    double elapsed_s = 0;
    std::string image_sha256;
    std::string module, build_record;

    // After a chip set: which sockets failed, where first.
    void note_set(const sim::SimHost& host, size_t fails_before);
    // After the job: states, logs and records.
    void collect(const sim::SimHost& host);
    bool module_raised() const;
    bool stopped() const;
    bool all_passed() const;
};

// "SktN bad blocks= ..." report lines (split at 85 characters after a
// comma) rejoined; the last report of each socket wins. Index = socket - 1.
std::array<std::optional<std::vector<uint32_t>>, 4> parse_bad_block_reports(const std::vector<std::string>& log);

// The host's name of an operation ("PROGRAM").
const char* op_name(AlgorithmTypes::DEV_OP_E op);

// A raised call's error as one line: "error 553 in file line 12: text".
std::string raised_text(const sim::CallRecord& r);

// The last line of the summary: "PASS 4/4", "FAIL 1/4: socket 2 VERIFY
// block 100 page 5", "STOPPED ...", "ERROR ...".
std::string verdict(const Outcome& out);

void print_summary(const Outcome& out, FILE* f);
nlohmann::json report_json(const Outcome& out);

}  // namespace runner
