/*
 * Gathers what a run produced into an Outcome and renders it as a one-line verdict, a text summary
 * and a JSON report. note_set takes in the socket failures of one set of chips, and collect copies
 * the host's logs and reads the bad blocks and scheme name out of the event log. The printing
 * functions only read the Outcome, so the data must be complete before they are called. The
 * summary and the JSON share the verdict and the helpers for raised errors, grown bad blocks and
 * left-out image blocks, which keeps the two in agreement.
 */
#include "report.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace runner {
namespace {

using AT = AlgorithmTypes;

// The value is checked against the table's seven names before it is used as an index, so an
// unexpected state prints "?".
const char* state_name(SKT_STAT_E s) { return s >= 0 && s < 7 ? SktStatStrings[s] : "?"; }

// The numbers of " 12, 345," pieces; false when the text is anything else.
bool numbers_only(const std::string& text, std::vector<uint32_t>& out) {
    size_t i = 0;
    // Numbers are gathered here and appended to `out` only when the whole text fits, so a rejected
    // line leaves the caller's list as it was. Each number needs its closing comma: " 12, 345,"
    // gives 12 and 345, while " 12, 345" is refused.
    std::vector<uint32_t> got;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i == text.size()) break;
        size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i == start || i == text.size() || text[i] != ',') return false;
        got.push_back(uint32_t(std::strtoul(text.c_str() + start, nullptr, 10)));
        ++i;
    }
    out.insert(out.end(), got.begin(), got.end());
    return true;
}

}  // namespace

const char* op_name(AlgorithmTypes::DEV_OP_E op) { return op >= 0 && op < 23 ? DevopStrings[op] : "?"; }

// Works on lines such as "Skt2 bad blocks= < 3> 5, 17, 900,", which gives socket 2 the blocks 5,
// 17 and 900. A socket without a readable report stays nullopt, while a report with no blocks
// gives an empty list. A later report for the same socket replaces the earlier one.
std::array<std::optional<std::vector<uint32_t>>, 4> parse_bad_block_reports(const std::vector<std::string>& log) {
    std::array<std::optional<std::vector<uint32_t>>, 4> found;
    const std::string key = " bad blocks= ";
    for (size_t i = 0; i < log.size(); ++i) {
        const std::string& line = log[i];
        // The size test comes first so that the digit at position 3 and the text after it can be
        // read without running past the end.
        if (line.size() < 4 + key.size() || line.compare(0, 3, "Skt") != 0 || line.compare(4, key.size(), key) != 0)
            continue;
        int socket = line[3] - '0';
        if (socket < 1 || socket > 4) continue;
        std::string rest = line.substr(4 + key.size());
        // "<disabled> " or "<%2d>" and " found(only %2d listed)" before the list.
        size_t close = rest.find('>');
        if (rest.empty() || rest[0] != '<' || close == std::string::npos) continue;
        rest = rest.substr(close + 1);
        // Only a note directly after the closing '>' is removed: " found(only 40 listed) 5, 17,"
        // becomes " 5, 17,". Left in place, it would make numbers_only refuse the line.
        if (size_t f = rest.find(" found(only "); f == 0) {
            size_t e = rest.find(')');
            rest = e == std::string::npos ? std::string() : rest.substr(e + 1);
        }
        std::vector<uint32_t> blocks;
        if (!numbers_only(rest, blocks)) continue;
        // Continuation lines hold only further " %d," entries.
        while (i + 1 < log.size() && !log[i + 1].empty() && log[i + 1][0] == ' ' && numbers_only(log[i + 1], blocks)) ++i;
        found[size_t(socket - 1)] = blocks;
    }
    return found;
}

// `fails_before` is the number of socket failures the host held before this set, so only newer
// ones are looked at. Call it once the set has run, as it also records the sockets' current
// states.
void Outcome::note_set(const sim::SimHost& host, size_t fails_before) {
    const auto& fails = host.socket_fails();
    for (size_t i = fails_before; i < fails.size(); ++i) {
        for (int d = 0; d < 4; ++d) {
            if (!(fails[i].mask & (1u << d))) continue;
            // Mask bits run opposite to socket numbers: bit 3 is socket 1 and bit 0 is socket 4. A
            // mask of 0xA therefore means sockets 1 and 3.
            SocketOutcome& s = sockets[size_t(3 - d)];
            // Only the first failure of a socket is kept, and bits for empty sockets are ignored.
            if (!job->populated(4 - d) || s.fail) continue;
            s.fail = std::make_pair(fails[i].op, fails[i].address);
            s.failed = true;
        }
    }
    for (int sk = 1; sk <= 4; ++sk) {
        SocketOutcome& s = sockets[size_t(sk - 1)];
        s.state = host.socket_state(sk);
        // A socket that is no longer enabled has failed even without a failure record. `failed` is
        // only ever set here, so a failure in one set outlasts the next, while `state` is
        // overwritten each time.
        if (job->populated(sk) && s.state != SKT_ENABLE) s.failed = true;
    }
}

// Copies the host's records, after which the reports no longer need the host. It refreshes the
// socket states but leaves `failed` alone.
void Outcome::collect(const sim::SimHost& host) {
    socket_fails = host.socket_fails();
    event_log = host.event_log();
    results = host.result_records();
    auto reports = parse_bad_block_reports(event_log);
    for (size_t i = 0; i < 4; ++i)
        if (reports[i]) sockets[i].bad_blocks = *reports[i];
    for (int sk = 1; sk <= 4; ++sk) sockets[size_t(sk - 1)].state = host.socket_state(sk);
    const std::string prefix = "Bad blocking scheme = ";
    for (const std::string& line : event_log)
        if (line.compare(0, prefix.size(), prefix) == 0) scheme_name = line.substr(prefix.size());
    auto it = job->settings.find("Bad block handling type");
    if (it != job->settings.end())
        if (auto* n = std::get_if<uint32_t>(&it->second)) scheme_id = *n;
}

bool Outcome::module_raised() const {
    for (const CallEntry& c : calls)
        if (c.rec.raised) return true;
    return false;
}

bool Outcome::stopped() const {
    if (operator_stop) return true;
    // An answer of 1 means a stop for every call except IDCheck, where 1 is a pass. The answer of
    // a call that raised is not looked at.
    for (const CallEntry& c : calls)
        if (!c.rec.raised && c.rec.name != "IDCheck" && c.rec.answer == 1) return true;
    return false;
}

// Needs good answers from the calls and no failed populated socket; either one alone is not
// enough. IDCheck passes with 1 and the other calls with 0.
bool Outcome::all_passed() const {
    if (stopped()) return false;
    for (const CallEntry& c : calls) {
        if (c.rec.raised) return false;
        if (c.rec.name == "IDCheck" ? c.rec.answer != 1 : c.rec.answer != 0) return false;
    }
    for (int sk = 1; sk <= 4; ++sk)
        if (job->populated(sk) && sockets[size_t(sk - 1)].failed) return false;
    return true;
}

namespace {

std::string result_text(const CallEntry& c) {
    // The order of the tests matters: the answer is read only for an entry that was neither
    // skipped nor raised.
    if (!c.skipped.empty()) return "skipped (" + c.skipped + ")";
    if (c.rec.raised) return "error";
    if (c.rec.name == "Initialize" || c.rec.name == "PowerUp" || c.rec.name == "PowerDown") return "done";
    if (c.rec.name == "IDCheck") return c.rec.answer == 1 ? "1 (pass)" : "0 (fail)";
    switch (c.rec.answer) {
    case 0: return "0 (success)";
    case 1: return "1 (stopped by the operator)";
    case 2: return "2 (address set-up failure)";
    case 3: return "3 (blank-check failure)";
    case 6: return "6 (program failure)";
    case 10: return "10 (erase failure)";
    case 11: return "11 (verify failure)";
    case 12: return "12 (read failure)";
    default: return std::to_string(c.rec.answer);
    }
}

// Device and wall seconds of calls [i, j].
std::pair<double, double> seconds(const std::vector<CallEntry>& calls, size_t i, size_t j) {
    // Both ends are included, so the caller must have at least one entry. The sums stay in whole
    // nanoseconds and are turned into seconds once, so rounding does not build up.
    uint64_t device = 0, wall = 0;
    for (size_t k = i; k <= j; ++k) device += calls[k].rec.device_ns, wall += calls[k].rec.wall_ns;
    return {double(device) / 1e9, double(wall) / 1e9};
}

// The address holds the page in its low 12 bits and the block above them: 0x5003 is block 5, page
// 3.
std::string fail_text(const std::pair<AT::DEV_OP_E, uint32_t>& fail, const char* sep = " ") {
    return std::string(op_name(fail.first)) + sep + "block " + std::to_string(fail.second >> 12) + " page " +
           std::to_string(fail.second & 0xFFF);
}

// The blocks the module reports bad that were not bad from the factory.
std::vector<uint32_t> grown_bad(const SocketOutcome& s) {
    // If the module reports 3, 17 and 40 and the chip came with 3 and 17, the result is 40. The
    // order of the module's report is kept.
    std::vector<uint32_t> out;
    for (uint32_t b : s.bad_blocks)
        if (std::find(s.chip_bad_blocks.begin(), s.chip_bad_blocks.end(), b) == s.chip_bad_blocks.end())
            out.push_back(b);
    return out;
}

// Image blocks a scheme leaves out, with the reason. Skip (ID 1) places
// image block i on the i-th good block: an image longer than the good
// blocks loses its last blocks.
std::vector<std::string> left_out(const Outcome& out) {
    std::vector<std::string> lines;
    const Job& job = *out.job;
    // An unset scheme ID also compares unequal to 1, so a job whose scheme is unknown lists
    // nothing.
    if (out.scheme_id != 1u || !job.has_op("program") || !job.image) return lines;
    for (int sk = 1; sk <= 4; ++sk) {
        const SocketOutcome& s = out.sockets[size_t(sk - 1)];
        if (!job.populated(sk) || s.failed) continue;
        // The count is capped so that the unsigned subtraction cannot wrap. With a 2048-block
        // image and 3 bad blocks, good is 2045 and blocks 2045-2047 are left out. This is
        // information for the reader; the verdict does not depend on it.
        const uint32_t good = Job::kMaxBlocks - uint32_t(std::min<size_t>(s.bad_blocks.size(), Job::kMaxBlocks));
        if (job.image_blocks() <= good) continue;
        const uint32_t n = job.image_blocks() - good;
        lines.push_back("socket " + std::to_string(sk) + ": image blocks " + std::to_string(good) + "-" +
                        std::to_string(job.image_blocks() - 1) + " (" + std::to_string(n) + " blocks): Skip (ID 1) " +
                        "puts image blocks on good blocks in order, and the chip's " +
                        std::to_string(s.bad_blocks.size()) + " bad blocks leave room for " + std::to_string(good));
    }
    return lines;
}

// Ascending blocks as "3, 17, 100-139" (runs of three or more joined).
std::string join(const std::vector<uint32_t>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) {
        size_t j = i;
        while (j + 1 < v.size() && v[j + 1] == v[j] + 1) ++j;
        s += (s.empty() ? "" : ", ") + std::to_string(v[i]);
        // Only runs of three or more jump ahead. For a pair, i moves by one and the second block
        // is printed on its own, so 3, 4, 7, 8, 9 gives "3, 4, 7-9".
        if (j >= i + 2) {
            s += "-" + std::to_string(v[j]);
            i = j;
        }
    }
    return s.empty() ? "none" : s;
}

}  // namespace

// Meant for a call that raised. The text in `other` wins; without it the error record is spelled
// out, leaving out the colon when there was no message.
std::string raised_text(const sim::CallRecord& r) {
    if (!r.other.empty()) return r.other;
    std::string t = "error " + std::to_string(r.error.code) + " in " + r.error.file + " line " +
                    std::to_string(r.error.line);
    if (!r.error.null_message) t += ": " + r.error.message;
    return t;
}

// The first matching case decides: a raised error, a missing answer to signal 4, an output error,
// a stop, a failure, then a pass. A job that both raised an error and lost a socket is therefore
// reported as ERROR.
std::string verdict(const Outcome& out) {
    int populated = 0, passed = 0;
    std::string failures;
    for (int sk = 1; sk <= 4; ++sk) {
        if (!out.job->populated(sk)) continue;
        ++populated;
        const SocketOutcome& s = out.sockets[size_t(sk - 1)];
        if (!s.failed) {
            ++passed;
            continue;
        }
        failures += (failures.empty() ? "" : "; ") + std::string("socket ") + std::to_string(sk) + " " +
                    (s.fail ? fail_text(*s.fail) : std::string(state_name(s.state)));
    }
    const std::string of = "/" + std::to_string(populated);
    for (const CallEntry& c : out.calls)
        if (c.rec.raised) return "ERROR: " + c.rec.name + ": " + raised_text(c.rec);
    if (!out.destruct_answered) return "ERROR: the module did not answer signal 4";
    if (!out.output_errors.empty()) return "ERROR: " + out.output_errors.front();
    if (out.stopped()) return "STOPPED by the operator: " + std::to_string(populated - passed) + of + " failed";
    if (!out.all_passed()) return "FAIL " + std::to_string(populated - passed) + of + ": " + failures;
    return "PASS " + std::to_string(passed) + of;
}

void print_summary(const Outcome& out, FILE* f) {
    std::fprintf(f, "job: %s\n", out.job->file.string().c_str());
    if (out.scheme_id || !out.scheme_name.empty()) {
        std::fprintf(f, "scheme: %s%s%s\n", out.scheme_id ? ("ID " + std::to_string(*out.scheme_id)).c_str() : "",
                     out.scheme_name.empty() ? "" : ", ", out.scheme_name.c_str());
    }
    std::fprintf(f, "%-51s %10s %10s\n", "operations:", "device s", "wall s");
    for (size_t i = 0; i < out.calls.size(); ++i) {
        const CallEntry& c = out.calls[i];
        // Consecutive windows of one operation with one answer share a line.
        size_t j = i;
        // Skipped entries merge here too when name and reason match. A call that raised keeps its
        // own line, so its error is not folded into a row of good windows.
        while (j + 1 < out.calls.size() && c.has_window && out.calls[j + 1].has_window &&
               out.calls[j + 1].rec.name == c.rec.name && out.calls[j + 1].rec.op == c.rec.op &&
               !out.calls[j + 1].rec.raised && !c.rec.raised && out.calls[j + 1].rec.answer == c.rec.answer &&
               out.calls[j + 1].skipped == c.skipped)
            ++j;
        std::string label = c.rec.name;
        if (!c.skipped.empty()) {
            // Skipped windows of one operation (both halves of a
            // program-and-verify) share a line.
            while (j + 1 < out.calls.size() && out.calls[j + 1].skipped == c.skipped && out.calls[j + 1].has_window &&
                   c.has_window && out.calls[j + 1].rec.op == c.rec.op) {
                ++j;
                // The first entry's name no longer covers the whole group once the names differ,
                // so the label is changed.
                if (out.calls[j].rec.name != c.rec.name) label = "Program+Verify";
            }
        }
        if (c.has_window) {
            uint32_t end = 0;
            // The largest end is taken because the windows of a group can overlap. Windows
            // starting at 0 and 64 with 64 blocks each give end = 128 and the label "blocks
            // 0-127".
            for (size_t k = i; k <= j; ++k) end = std::max(end, out.calls[k].first + out.calls[k].count);
            label += " blocks " + std::to_string(c.first) + "-" + std::to_string(end - 1);
        }
        const auto [device_s, wall_s] = seconds(out.calls, i, j);
        std::fprintf(f, "  %-28s %-20s %10.3f %10.3f  %s\n", label.c_str(), op_name(c.rec.op), device_s, wall_s,
                     result_text(c).c_str());
        // Continues after the group; without this the merged windows would be printed again.
        i = j;
    }
    // Besides avoiding a pointless line, the test keeps size() - 1 from wrapping on an empty list.
    if (!out.calls.empty()) {
        const auto [device_s, wall_s] = seconds(out.calls, 0, out.calls.size() - 1);
        std::fprintf(f, "  %-49s %10.3f %10.3f\n", "total", device_s, wall_s);
    }
    std::fprintf(f, "sockets:\n  %-7s %-19s %-7s %-30s %-20s %s\n", "socket", "state", "result", "failed at",
                 "factory-bad blocks", "grown bad blocks");
    for (int sk = 1; sk <= 4; ++sk) {
        const SocketOutcome& s = out.sockets[size_t(sk - 1)];
        bool pop = out.job->populated(sk);
        const std::string fail = s.fail ? fail_text(*s.fail, ", ") : "";
        // After an error or a stop, a socket without a failure shows "-" rather than "pass", since
        // the job did not run to its end. A failed socket still shows FAIL.
        const bool ended = out.module_raised() || out.stopped();
        std::fprintf(f, "  %-7d %-19s %-7s %-30s %-20s %s\n", sk, state_name(s.state),
                     !pop ? "empty" : s.failed ? "FAIL" : ended ? "-" : "pass", fail.c_str(),
                     pop ? join(s.chip_bad_blocks).c_str() : "", pop ? join(grown_bad(s)).c_str() : "");
    }
    const std::vector<std::string> left = left_out(out);
    if (!left.empty()) {
        std::fprintf(f, "image blocks left out:\n");
        for (const std::string& l : left) std::fprintf(f, "  %s\n", l.c_str());
    }
    if (out.read_done) {
        std::string where = out.job->read_into.string();
        if (out.read_written)
            std::fprintf(f, "read_into: %s (%u blocks from socket %d)\n", where.c_str(), out.job->read_blocks,
                         out.job->read_socket);
        else if (out.read_from_failed)
            std::fprintf(f, "read_into: %s not written: socket %d failed\n", where.c_str(), out.job->read_socket);
        else
            std::fprintf(f, "read_into: %s not written\n", where.c_str());
    }
    bool any = false;
    for (const CallEntry& c : out.calls) {
        if (!c.rec.raised) continue;
        if (!any) std::fprintf(f, "errors:\n");
        any = true;
        // Such an entry has no code, file or line worth printing, only its text.
        if (!c.rec.other.empty()) {
            std::fprintf(f, "  %s: %s\n", c.rec.name.c_str(), c.rec.other.c_str());
            continue;
        }
        std::fprintf(f, "  %s (%s): error %u in %s line %u%s%s\n", c.rec.name.c_str(), op_name(c.rec.op),
                     c.rec.error.code, c.rec.error.file.c_str(), c.rec.error.line,
                     c.rec.error.null_message ? "" : ": ", c.rec.error.message.c_str());
    }
    if (!out.violations.empty()) {
        std::fprintf(f, "simulated programmer saw %zu violation(s):\n", out.violations.size());
        // The heading gives the full count, but at most 20 entries are listed here; the JSON
        // report holds all of them.
        for (size_t i = 0; i < out.violations.size() && i < 20; ++i) std::fprintf(f, "  %s\n", out.violations[i].c_str());
    }
    if (out.stopped()) std::fprintf(f, "the operator stopped the job\n");
    if (!out.destruct_answered) std::fprintf(f, "the module did not answer signal 4\n");
    for (const std::string& e : out.output_errors) std::fprintf(f, "%s\n", e.c_str());
    // The verdict is the last line, after the details that explain it.
    std::fprintf(f, "%s\n", verdict(out).c_str());
}

// Ascending block numbers as [first, last] runs.
nlohmann::json ranges(const std::vector<uint32_t>& blocks) {
    nlohmann::json out = nlohmann::json::array();
    for (size_t i = 0; i < blocks.size();) {
        // A single block becomes a pair too: 3, 4, 5, 9 gives [[3, 5], [9, 9]]. The loop has no
        // step of its own, so i must move past the run below.
        size_t j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
        out.push_back({blocks[i], blocks[j]});
        i = j + 1;
    }
    return out;
}

// Unlike the summary, this keeps one entry per call without merging windows. Values that do not
// apply are mostly written as null, so that readers find the key.
nlohmann::json report_json(const Outcome& out) {
    using nlohmann::json;
    json r;
    r["job"] = {{"file", std::filesystem::absolute(out.job->file).string()},
                {"image", out.job->image ? json{{"file", std::filesystem::absolute(*out.job->image).string()},
                                                {"bytes", out.job->image_bytes},
                                                {"sha256", out.image_sha256}}
                                         : json(nullptr)},
                {"started", out.started},
                {"elapsed_s", out.elapsed_s},
                {"module", {{"file", out.module}, {"build_record", out.build_record}}}};
    r["verdict"] = verdict(out);
    r["scheme"] = {{"id", out.scheme_id ? json(*out.scheme_id) : json(nullptr)},
                   {"name", out.scheme_name.empty() ? json(nullptr) : json(out.scheme_name)}};
    // Created as arrays explicitly, since a default json value is null and an empty list would
    // otherwise not appear as [].
    json calls = json::array(), skipped = json::array();
    for (const CallEntry& c : out.calls) {
        json e;
        // Skipped entries go to a list of their own, with the reason in place of times and a
        // result.
        if (!c.skipped.empty()) {
            e["call"] = c.rec.name;
            e["op"] = op_name(c.rec.op);
            if (c.has_window) e["window"] = {{"start_sector", c.first}, {"num_sectors", c.count}};
            e["why"] = c.skipped;
            skipped.push_back(e);
            continue;
        }
        e["call"] = c.rec.name;
        e["op"] = op_name(c.rec.op);
        // start_sector and num_sectors carry the same numbers that the summary prints as blocks.
        if (c.has_window) e["window"] = {{"start_sector", c.first}, {"num_sectors", c.count}};
        e["device_s"] = double(c.rec.device_ns) / 1e9;
        e["wall_s"] = double(c.rec.wall_ns) / 1e9;
        // An entry has either `result` or `raised`, never both. `raised` has the same four keys in
        // both forms, with null for what is not known.
        if (!c.rec.raised) {
            e["result"] = c.rec.answer;
        } else if (!c.rec.other.empty()) {
            e["raised"] = {{"code", nullptr}, {"file", nullptr}, {"line", nullptr}, {"message", c.rec.other}};
        } else {
            e["raised"] = {{"code", c.rec.error.code},
                           {"file", c.rec.error.file},
                           {"line", c.rec.error.line},
                           {"message", c.rec.error.null_message ? json(nullptr) : json(c.rec.error.message)}};
        }
        calls.push_back(e);
    }
    r["calls"] = calls;
    // Covers the skipped entries as well. The key is missing when there were no calls.
    if (!out.calls.empty()) {
        const auto [device_s, wall_s] = seconds(out.calls, 0, out.calls.size() - 1);
        r["total"] = {{"device_s", device_s}, {"wall_s", wall_s}};
    }
    r["skipped"] = skipped;
    json sockets = json::object();
    for (int sk = 1; sk <= 4; ++sk) {
        const SocketOutcome& s = out.sockets[size_t(sk - 1)];
        json e;
        e["populated"] = out.job->populated(sk);
        e["state"] = state_name(s.state);
        // Stricter than the socket's own flag: after an error or a stop no socket counts as
        // passed, matching the "-" in the summary. An empty socket is false too.
        e["passed"] = out.job->populated(sk) && !s.failed && !out.module_raised() && !out.stopped();
        e["bad_blocks"] = s.bad_blocks;
        e["chip_bad_blocks"] = s.chip_bad_blocks;
        e["grown_bad_blocks"] = grown_bad(s);
        // The address stays packed, with the block above the low 12 bits; only the text output
        // splits it up.
        e["fail"] = s.fail ? json{{"op", op_name(s.fail->first)}, {"address", s.fail->second}} : json(nullptr);
        sockets[std::to_string(sk)] = e;
    }
    r["sockets"] = sockets;
    json fails = json::array();
    for (const auto& sf : out.socket_fails)
        fails.push_back({{"op", op_name(sf.op)}, {"mask", sf.mask}, {"address", sf.address}, {"data", sf.data}});
    r["socket_fail"] = fails;
    r["event_log"] = out.event_log;
    r["violations"] = out.violations;
    json results = json::array();
    for (const auto& rr : out.results) results.push_back({{"socket", rr.socket}, {"text", rr.text}});
    r["result_records"] = results;
    r["image_left_out"] = left_out(out);
    // null means that no read was done; `written` false means that one was done but its file was
    // not written.
    r["read_into"] = out.read_done ? json{{"file", out.job->read_into.string()}, {"written", out.read_written}}
                                   : json(nullptr);
    // In both usage arrays index 1 holds the program list and index 0 the erase list.
    r["block_usage"] = {{"before", {{"program", ranges(out.usage_before[1])}, {"erase", ranges(out.usage_before[0])}}},
                        {"after", {{"program", ranges(out.usage_after[1])}, {"erase", ranges(out.usage_after[0])}}}};
    return r;
}

}  // namespace runner
