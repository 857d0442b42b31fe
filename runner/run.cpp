/*
 * Runs one job against the module on a simulated programmer, from checking the output paths to
 * choosing the exit code. The job's operations are flattened into a list of steps; for each chip
 * set run_job powers up, makes the steps' calls through the host and powers down. Each call's
 * record goes into one Outcome, from which the summary, the JSON report and the return value are
 * drawn. Order matters: outputs are checked first, the host is set up before the handshake, and
 * the chips' facts are written back before the session is finished. A stop signal only sets a
 * flag, which is given to the host and tested between steps.
 */
#include "run.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "chips.h"
#include "program_reach.h"
#include "report.h"
#include "session.h"

namespace runner {
namespace fs = std::filesystem;
using AT = AlgorithmTypes;

namespace {

// One planned module call of a chip set.
struct Step {
    enum Kind { IdCheck, Erase, BlankCheck, Program, Verify, Read, Protect, VerifySecProt, ReadSecProt };
    Kind kind;
    // One kind can run under several operations: a Verify is PROG_VERIFY_PRE_SEC after a program,
    // READ_VERIFY after a read and STAND_ALONE_VERIFY otherwise.
    AT::DEV_OP_E op;
    uint32_t first = 0, count = 0;  // the window, for image operations
    // Holds the index of the operation's first step, so its windows share one progress line. For
    // idcheck, erase and a program of three windows the groups are 0, 1, 2, 2, 2.
    size_t group = 0;               // the job operation it belongs to
};

bool image_step(Step::Kind k) { return k == Step::Program || k == Step::Verify || k == Step::Read; }

// Windows of `per` blocks over [0, blocks).
std::vector<std::pair<uint32_t, uint32_t>> windows(uint32_t blocks, uint32_t per) {
    std::vector<std::pair<uint32_t, uint32_t>> w;
    // The last window takes what is left: 10 blocks by 4 give (0,4), (4,4), (8,2), and 0 blocks
    // give no window. `per` must be above 0, or s would not advance.
    for (uint32_t s = 0; s < blocks; s += per) w.emplace_back(s, std::min(per, blocks - s));
    return w;
}

// The operations of one chip set as module calls with their current
// operations: program directly followed by verify is one program-and-verify.
std::vector<Step> plan(const Job& job) {
    std::vector<Step> steps;
    const auto& ops = job.operations;
    auto image_windows = windows(job.image_blocks(), job.window_blocks);
    for (size_t i = 0; i < ops.size(); ++i) {
        const std::string& o = ops[i];
        const size_t first_step = steps.size();
        if (o == "program" && i + 1 < ops.size() && ops[i + 1] == "verify") {
            // With windows A and B, "programs-first" gives program A, program B, verify A, verify
            // B; any other value gives program A, verify A, program B, verify B.
            if (job.pv_order == "programs-first") {
                for (auto [s, k] : image_windows) steps.push_back({Step::Program, AT::PROG_VERIFY_PRE_SEC, s, k});
                for (auto [s, k] : image_windows) steps.push_back({Step::Verify, AT::PROG_VERIFY_PRE_SEC, s, k});
            } else {
                for (auto [s, k] : image_windows) {
                    steps.push_back({Step::Program, AT::PROG_VERIFY_PRE_SEC, s, k});
                    steps.push_back({Step::Verify, AT::PROG_VERIFY_PRE_SEC, s, k});
                }
            }
            // The verify was planned together with its program, so it is stepped over; otherwise
            // it would run a second time as a stand-alone verify.
            ++i;
        } else if (o == "program") {
            for (auto [s, k] : image_windows) steps.push_back({Step::Program, AT::PROGRAM, s, k});
        } else if (o == "verify") {
            // Only the operation directly before counts: "read", "verify" gives READ_VERIFY, while
            // another operation between them gives STAND_ALONE_VERIFY.
            AT::DEV_OP_E op = i > 0 && ops[i - 1] == "read" ? AT::READ_VERIFY : AT::STAND_ALONE_VERIFY;
            for (auto [s, k] : image_windows) steps.push_back({Step::Verify, op, s, k});
        } else if (o == "read") {
            // Reads are cut from read_blocks, not from the image's size, so a job can read a
            // different number of blocks than it programs.
            for (auto [s, k] : windows(job.read_blocks, job.window_blocks)) steps.push_back({Step::Read, AT::READ, s, k});
        } else if (o == "idcheck") {
            steps.push_back({Step::IdCheck, AT::IDCHECK});
        } else if (o == "erase") {
            steps.push_back({Step::Erase, AT::ERASE});
        } else if (o == "blankcheck") {
            steps.push_back({Step::BlankCheck, AT::BLANKCHECK});
        } else if (o == "protect") {
            steps.push_back({Step::Protect, AT::PROTECT});
        } else if (o == "verifysecprot") {
            steps.push_back({Step::VerifySecProt, AT::VERIFY_SEC_PROT});
        } else if (o == "readsecprot") {
            steps.push_back({Step::ReadSecProt, AT::READ_SEC_PROT});
        }
        for (size_t k = first_step; k < steps.size(); ++k) steps[k].group = first_step;
    }
    return steps;
}

// run_job compares the returned pointers, not the text, to see whether the kind of step changed.
// Keep one literal per kind, and don't build these names at run time.
const char* step_name(Step::Kind k) {
    switch (k) {
    case Step::IdCheck: return "IDCheck";
    case Step::Erase: return "Erase";
    case Step::BlankCheck: return "BlankCheck";
    case Step::Program: return "Program";
    case Step::Verify: return "Verify";
    case Step::Read: return "Read";
    case Step::Protect: return "Protect";
    case Step::VerifySecProt: return "VerifySecProt";
    case Step::ReadSecProt: return "ReadSecProt";
    }
    return "?";
}

// The step name of a job operation name ("program" -> "Program").
const char* op_name_of_kind(const std::string& n) {
    static const std::pair<const char*, Step::Kind> names[] = {
        {"idcheck", Step::IdCheck}, {"erase", Step::Erase},     {"blankcheck", Step::BlankCheck},
        {"program", Step::Program}, {"verify", Step::Verify},   {"read", Step::Read},
        {"protect", Step::Protect}, {"verifysecprot", Step::VerifySecProt}, {"readsecprot", Step::ReadSecProt}};
    for (auto& [name, kind] : names)
        if (n == name) return step_name(kind);
    // Names without a step, such as "powerup", give an empty text that matches no step name, so
    // the search for the stop operation passes them by.
    return "";
}

// Gives the plain operation for a name. For "verify" that is VERIFY, which plan() does not use, so
// run_job prefers the operation of the planned step where there is one.
AT::DEV_OP_E op_of_name(const std::string& n) {
    static const std::pair<const char*, AT::DEV_OP_E> names[] = {
        {"powerup", AT::POWERUP},   {"powerdown", AT::POWERDOWN}, {"idcheck", AT::IDCHECK},
        {"erase", AT::ERASE},       {"blankcheck", AT::BLANKCHECK}, {"program", AT::PROGRAM},
        {"verify", AT::VERIFY},     {"read", AT::READ},           {"protect", AT::PROTECT},
        {"verifysecprot", AT::VERIFY_SEC_PROT}, {"readsecprot", AT::READ_SEC_PROT}};
    for (auto& [name, op] : names)
        if (n == name) return op;
    return AT::DEV_OP_NONE;
}

// One line per job operation (a program-and-verify is one), counting the
// blocks of each kind of call across its windows: on a terminal a line that
// updates; elsewhere the finished line with its time.
class Progress {
public:
    explicit Progress(bool on) : m_on(on), m_tty(isatty(STDOUT_FILENO) != 0) {}
    void begin(const std::string& label, std::vector<std::pair<std::string, uint32_t>> totals) {
        // Finishes a line that is still open, so callers can begin the next operation without
        // ending the last one.
        end();
        m_label = label;
        m_counts.clear();
        for (auto& [kind, total] : totals) m_counts.push_back({kind, 0, total});
        m_start = std::chrono::steady_clock::now();
        m_open = true;
        if (m_tty) print();
    }
    void add(const std::string& kind, uint32_t blocks) {
        // Counts are matched by name. An operation begun without totals, such as Erase, matches
        // none, and the call then only refreshes the time on a terminal.
        for (Count& c : m_counts)
            if (c.kind == kind) c.done += blocks;
        if (m_tty) print();
    }
    void end() {
        // Makes a second end() harmless: record() ends the line on a raise, run_job ends it after
        // the steps, and the destructor does so once more.
        if (!m_open) return;
        if (m_on) {
            print();
            std::printf("\n");
            std::fflush(stdout);
        }
        m_open = false;
    }
    // Closes the line when an exception leaves run_job, so that later output starts on a line of
    // its own.
    ~Progress() { end(); }

private:
    struct Count {
        std::string kind;
        uint32_t done, total;
    };
    // On a terminal the line is drawn again in place.
    void print() {
        if (!m_on) return;
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        std::string counts;
        for (const Count& c : m_counts)
            counts += (counts.empty() ? "" : ", ") + c.kind + " " + std::to_string(c.done) + " of " +
                      std::to_string(c.total) + " blocks";
        // A line reads like "Program+Verify   Program 64 of 128 blocks, Verify 0 of 128 blocks,
        // 1.5 s". The carriage return is left out when the output is not a terminal, where the
        // line is printed just once.
        std::printf("%s  %-16s %s%s%.1f s", m_tty ? "\r" : "", m_label.c_str(), counts.c_str(), counts.empty() ? "" : ", ", s);
        std::fflush(stdout);
    }
    bool m_on, m_tty;
    bool m_open = false;
    std::string m_label;
    std::vector<Count> m_counts;
    std::chrono::steady_clock::time_point m_start;
};

// Of this type because a handler may write it while normal code reads it. Nothing here sets it
// back to 0, so a stop holds for the rest of the process.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void on_stop_signal(int) { g_stop = 1; }

// SIGINT and SIGTERM stop the job as the operator would; the handler runs
// once, so a second signal ends the process at once. A file-size limit
// gives write errors, not a signal.
void catch_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    // The reset is per signal: after a SIGINT, a first SIGTERM still only sets the flag.
    // SA_RESTART is not set, so a blocking call can fail with EINTR, which write_file_atomically
    // retries.
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With the signal ignored, a write past the limit fails with EFBIG and reaches the user as a
    // normal "cannot write" error.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // Two existing files are compared by identity, which also finds the same file behind a
    // symbolic or hard link. An output often does not exist yet; then only the resolved paths can
    // be compared.
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

bool inside(const fs::path& p, const fs::path& folder) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec), f = fs::weakly_canonical(folder, ec);
    // Compares whole path components, not characters: /a/chips2 is not inside /a/chips. The folder
    // itself counts as inside, since all its components match.
    auto [fe, pe] = std::mismatch(f.begin(), f.end(), c.begin(), c.end());
    return fe == f.end();
}

// Every output of the job, checked before anything is touched: never one of
// the job's inputs, never inside the chips folder, in a folder that exists
// and is writable.
void check_outputs(const Job& job, const std::vector<std::pair<std::string, fs::path>>& outputs) {
    std::vector<std::pair<std::string, fs::path>> inputs{{"the job file", job.file}};
    if (job.image) inputs.push_back({"the image", *job.image});
    for (const fs::path& c : chip_files(job))
        inputs.push_back({c.extension() == ".facts" ? "a chip's facts file" : "a chip file", c});
    for (size_t i = 0; i < outputs.size(); ++i) {
        const auto& [what, p] = outputs[i];
        const std::string name = what + " " + p.string();
        for (const auto& [in_what, in] : inputs)
            if (same_file(p, in))
                throw JobError(name + " is " + in_what + ": nandprog never writes its inputs; name another file");
        if (inside(p, job.chips))
            throw JobError(name + " is inside the chips folder " + job.chips.string() + "; name a file elsewhere");
        // Looks only at earlier outputs, so each pair is tested once and the message names the one
        // listed first.
        for (size_t j = 0; j < i; ++j)
            if (same_file(p, outputs[j].second)) throw JobError(name + " is also " + outputs[j].first);
        std::error_code ec;
        if (fs::is_directory(p, ec)) throw JobError("cannot write " + name + ": it is a folder");
        // A bare file name has an empty parent path, which stands for the current folder.
        const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
        if (!fs::is_directory(dir, ec))
            throw JobError("cannot write " + name + ": the folder " + dir.string() + " does not exist");
        // Write access to the folder is needed even when the file exists, because
        // write_file_atomically creates a temporary file there and renames it.
        if (::access(dir.c_str(), W_OK) != 0)
            throw JobError("cannot write " + name + ": the folder " + dir.string() + ": " + std::strerror(errno));
        // A rename needs no permission on the file it replaces, so a read-only file would be
        // overwritten without this test.
        if (fs::exists(p, ec) && ::access(p.c_str(), W_OK) != 0)
            throw JobError("cannot write " + name + ": " + std::strerror(errno));
    }
}

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // A failed digest gives an empty text instead of an error; the job goes on without the hash.
    if (EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr) != 1) return "";
    std::string hex;
    char buf[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", md[i]);
        hex += buf;
    }
    return hex;
}

std::string utc_now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// A frozen socket still counts as usable, so a set goes on while its sockets are enabled or in
// freeze mode.
bool socket_usable(SKT_STAT_E s) { return s == SKT_ENABLE || s == SKT_IN_FREEZE_MODE; }

}  // namespace

// Replaces the file in one step: the bytes go to a temporary file that is then renamed over the
// path. A failure before or at the rename throws and leaves the earlier contents as they were.
void write_file_atomically(const fs::path& path, const std::string& bytes) {
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // It must lie in the same folder, because rename does not work across file systems. The
    // process id keeps two running processes from sharing a name: process 4321 writes out.bin
    // through .out.bin.part-4321.
    const fs::path tmp = dir / ("." + path.filename().string() + ".part-" + std::to_string(getpid()));
    auto fail = [&](int e, int fd) {
        // The error number comes in as an argument because close and unlink may change errno
        // before the message is built.
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(e));
    };
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail(errno, -1);
    // write may take only part of the bytes, so the loop continues from `done`. A result of 0 sets
    // no errno and is reported as EIO, which also prevents an endless loop.
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : EIO, fd);
        done += size_t(n);
    }
    // The data must be on disk before the rename; otherwise a crash could leave the final name on
    // an incomplete file.
    if (::fsync(fd) != 0) fail(errno, fd);
    // Passes -1 because the descriptor must not be closed a second time after close has failed.
    if (::close(fd) != 0) fail(errno, -1);
    if (::rename(tmp.c_str(), path.c_str()) != 0) fail(errno, -1);
    // The rename itself survives a crash once the folder is on disk.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failures here are ignored: the file already has its final name and contents.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

const volatile std::sig_atomic_t* stop_flag() { return &g_stop; }

int run_job_file(const fs::path& file, const RunOptions& opt) { return run_job(parse_job(file), opt); }

// Returns kPassed, kSocketFailed or kJobError once the job has run to its end; problems found
// earlier, such as a bad output path, leave as exceptions instead.
int run_job(const Job& job, const RunOptions& opt) {
    const auto t0 = std::chrono::steady_clock::now();
    catch_stop_signals();
    std::vector<std::pair<std::string, fs::path>> outputs;
    if (opt.report) outputs.push_back({"the report", *opt.report});
    if (job.has_op("read")) outputs.push_back({"read_into", job.read_into});
    check_outputs(job, outputs);
    // An existing chips folder is locked at once; a new one as it is made.
    ChipsLock lock(job.chips);
    // Remembered because the folder may come into being later; the lock is then taken after
    // Initialize, just before the chips are fitted.
    const bool locked_early = fs::is_directory(job.chips);
    if (locked_early) lock.take();
    for (const std::string& w : check_chip_files(job)) std::fprintf(stderr, "nandprog: warning: %s\n", w.c_str());
    std::vector<uint8_t> image = job.load_image();
    Session session(opt.module, opt.debug);
    sim::SimHost& host = session.host();
    sim::Programmer& prog = session.prog();
    sim::NandCtrl& ctrl = prog.fit_controller(controller_config(job));
    ctrl.stream().faults.invalid = job.host.stream_invalid;
    ctrl.stream().faults.seek_fails = job.host.seek_fail;
    ctrl.stream().faults.error_flag = job.host.load_error;
    if (job.host.ring_half) ctrl.stream().set_half(*job.host.ring_half);
    const bool mass = job.source == "mass-storage";

    // The job's settings and facts are in place before signal 3.
    for (const auto& [name, value] : job.settings) {
        if (auto* n = std::get_if<uint32_t>(&value))
            host.set_setting(name, *n);
        else
            host.set_setting(name, std::get<std::string>(value));
    }
    std::set<int> populated;
    for (int s = 1; s <= 4; ++s)
        if (job.populated(s)) populated.insert(s);
    host.set_populated(populated);
    host.set_image(std::move(image));  // the host holds the only copy
    if (job.program_blocks) host.set_block_usage(1, *job.program_blocks);
    if (job.erase_blocks) host.set_block_usage(0, *job.erase_blocks);
    host.set_job_string(2, job.description);
    host.set_job_string(17, job.identity);
    // Unless the job names a type, it is 1 when the job programs and 0 when it does not.
    host.set_job_type(job.job_type.value_or(job.has_op("program") ? 1 : 0));
    host.set_sys_value(8, job.host.sys_value_8);
    if (job.host.scratch_bytes) host.set_scratch_bytes(*job.host.scratch_bytes);
    if (job.host.stop_op) {
        // The operator stops the operation the host runs under that name
        // (program inside a program-and-verify runs as PROG_VERIFY_PRE_SEC).
        AT::DEV_OP_E op = op_of_name(*job.host.stop_op);
        // The first planned step of that kind decides. In a job of program and verify, "verify"
        // becomes PROG_VERIFY_PRE_SEC, the operation its calls really carry; "powerup" has no step
        // and keeps the value from op_of_name.
        for (const Step& st : plan(job))
            if (step_name(st.kind) == std::string(op_name_of_kind(*job.host.stop_op))) {
                op = st.op;
                break;
            }
        host.stop_at(op, job.host.stop_n);
    }
    host.stop_when(&g_stop);
    if (job.host.alloc_fail_at) host.fail_alloc_at(job.host.alloc_fail_at);

    Outcome out;
    out.job = &job;
    out.started = utc_now();
    out.image_sha256 = host.image().empty() ? "" : sha256_hex(host.image());
    out.module = opt.module;
    out.build_record = session.build_record();
    // Taken before the handshake, so that together with usage_after it spans all the module does
    // to the block usage.
    out.usage_before[0] = host.block_usage(0);
    out.usage_before[1] = host.block_usage(1);

    session.handshake();
    PTAlgorithm* alg = session.alg();
    FlashAlg64* dev = sim::flash64_view(alg);
    AlgImagePaging* paging = sim::image_paging_view(alg);
    Progress progress(!opt.quiet);

    // Stores a call in the outcome and returns false if it raised. A raise first ends the progress
    // line, so the message does not land in the middle of it. Block ranges are printed inclusive:
    // first 64, count 32 shows as 64-95.
    auto record = [&](const sim::CallRecord& r, const Step* st) {
        CallEntry e{r, false, 0, 0};
        if (st && image_step(st->kind)) e = CallEntry{r, true, st->first, st->count};
        out.calls.push_back(e);
        if (r.raised) {
            progress.end();
            std::string what = r.name;
            if (st && image_step(st->kind))
                what += " blocks " + std::to_string(st->first) + "-" + std::to_string(st->first + st->count - 1);
            std::fprintf(stderr, "nandprog: %s (%s): %s\n", what.c_str(), op_name(r.op), raised_text(r).c_str());
        }
        return !r.raised;
    };
    auto any_socket_left = [&] {
        for (int s : populated)
            if (socket_usable(host.socket_state(s))) return true;
        return false;
    };

    bool ended = !record(host.call("Initialize", AT::DEV_OP_NONE, [&] { alg->Initialize(); }), nullptr);
    // Uses the block usage as Initialize left it, and comes before any chip is fitted.
    if (!ended) refuse_blocks_past_image(job, host.block_usage(1));
    std::vector<uint8_t> read_back;
    // Chip files are touched only once the job is about to power up.
    const bool fitted = !ended;
    if (fitted) {
        if (!locked_early) {
            lock.take();
            check_chip_files(job);  // another job may have made them meanwhile
        }
        fit_chips(job, prog, &g_stop);
        write_chip_facts(job, prog, false);
    }
    // A raised call or a stop signal keeps further sets from starting; a failed step by itself
    // does not.
    for (uint32_t set = 0; set < job.sets && !ended && !g_stop; ++set) {
        host.begin_chip_set();
        // Lets note_set tell this set's socket failures from those of earlier sets.
        size_t fails_before = host.socket_fails().size();
        bool up = record(host.call("PowerUp", AT::POWERUP, [&] { dev->PowerUp(); }), nullptr);
        ended = !up;
        // A PowerUp that raised leaves no steps to run, but the code below still calls PowerDown.
        std::vector<Step> steps = up ? plan(job) : std::vector<Step>{};
        // Filled anew for each set, so the last set started decides the contents. Blocks that are
        // never read stay 0xFF, the value of erased flash. The cast keeps the product from
        // overflowing 32 bits.
        if (job.has_op("read")) read_back.assign(size_t(job.read_blocks) * Job::kBlockBytes, 0xFF);
        bool read_failed_socket = false;
        // No step has this group, so the first step that runs opens a progress line.
        size_t group = SIZE_MAX;
        const char* last_name = nullptr;
        std::string skip_why;  // once set, the rest of the set is skipped for it
        for (const Step& st : steps) {
            const char* name = step_name(st.kind);
            // The first reason found is kept for the rest of the set, so the steps after a failed
            // Program say "Program failed" even if a signal arrives meanwhile.
            if (skip_why.empty() && !any_socket_left()) skip_why = "no socket left";
            if (skip_why.empty() && g_stop) {
                skip_why = "the operator stopped the job";
                out.operator_stop = true;
            }
            if (!skip_why.empty()) {
                // Shown once per window, as the calls would have been.
                sim::CallRecord r;
                r.name = name;
                r.op = st.op;
                CallEntry e{r, image_step(st.kind), st.first, st.count};
                e.skipped = skip_why;
                out.calls.push_back(e);
                continue;
            }
            if (st.group != group) {
                group = st.group;
                const std::string set_label = job.sets > 1 ? "set " + std::to_string(set + 1) + " " : "";
                std::vector<std::pair<std::string, uint32_t>> totals;
                std::string label = set_label + name;
                if (image_step(st.kind)) {
                    uint32_t total = st.kind == Step::Read ? job.read_blocks : job.image_blocks();
                    totals.push_back({name, total});
                    // Both kinds share one group, so this line is begun once and carries two
                    // counters, each running up to the full image.
                    if (st.op == AT::PROG_VERIFY_PRE_SEC) {
                        label = set_label + "Program+Verify";
                        totals = {{"Program", total}, {"Verify", total}};
                    }
                }
                progress.begin(label, totals);
            }
            // The host opens its image stream as an image operation starts.
            if (name != last_name && mass && (st.kind == Step::Program || st.kind == Step::Verify))
                ctrl.stream().open(host.shared_image());
            // For mass storage, each change between Program and Verify opens the stream anew. Two
            // windows programmed and verified in turn open it four times; "programs-first" opens
            // it twice.
            last_name = name;
            sim::CallRecord r;
            switch (st.kind) {
            case Step::IdCheck: r = host.call(name, st.op, [&] { return dev->IDCheck(); }); break;
            case Step::Erase: r = host.call(name, st.op, [&] { return dev->Erase(); }); break;
            case Step::BlankCheck: r = host.call(name, st.op, [&] { return dev->BlankCheck(); }); break;
            case Step::Protect: r = host.call(name, st.op, [&] { return dev->Protect(); }); break;
            case Step::VerifySecProt: r = host.call(name, st.op, [&] { return paging->VerifySecProt(); }); break;
            case Step::ReadSecProt: r = host.call(name, st.op, [&] { return dev->ReadSecProt(); }); break;
            case Step::Program: {
                ImagePageInfo& w = host.window(st.first, st.count, mass);
                r = host.call(name, st.op, [&] { return paging->Program(w); });
                break;
            }
            case Step::Verify: {
                ImagePageInfo& w = host.window(st.first, st.count, mass);
                r = host.call(name, st.op, [&] { return paging->Verify(w); });
                break;
            }
            case Step::Read: {
                // The single-socket port reads the read-DUT of register 6.
                uint32_t r6 = prog.regs().get(HWREG_SOCKET_SELECT) & ~0x300u;
                // Bits 8 and 9 hold 4 minus the socket number: socket 1 gives 3 (0x300) and socket
                // 4 gives 0. The mask above clears the old choice and keeps the other bits.
                prog.regs().set(HWREG_SOCKET_SELECT, r6 | uint32_t(4 - job.read_socket) << 8);
                ImagePageInfo& w = host.read_window(st.first, st.count);
                r = host.call(name, st.op, [&] { return paging->Read(w); });
                const auto& bytes = host.window_bytes();
                // Only st.count blocks are copied, to the window's own place: a window starting at
                // block 64 lands at 64 * kBlockBytes. This happens whatever the call answered; the
                // outcome's flags later decide whether the file is written.
                std::copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(size_t(st.count) * Job::kBlockBytes),
                          read_back.begin() + std::ptrdiff_t(size_t(st.first) * Job::kBlockBytes));
                out.read_done = true;
                if (!socket_usable(host.socket_state(job.read_socket))) read_failed_socket = true;
                break;
            }
            }
            // Must come before record(), which ends the line if the call raised.
            progress.add(name, image_step(st.kind) ? st.count : 0);
            bool ok = record(r, &st);
            // IDCheck answers 1 for pass; every other operation 0.
            bool failed = st.kind == Step::IdCheck ? r.answer != 1 : r.answer != 0;
            // A raise ends the whole job through `ended`; the two cases below skip only the rest
            // of this set. IDCheck is left out of the stop case because its 1 means pass.
            if (!ok) {
                ended = true;
                skip_why = "the job ended at an error";
            } else if (failed && r.answer == 1 && st.kind != Step::IdCheck) {
                skip_why = "the operator stopped the job";
            } else if (failed) {
                skip_why = std::string(name) + " failed";
            }
        }
        progress.end();
        // Power-down follows every power-up, even after a raise.
        record(host.call("PowerDown", AT::POWERDOWN, [&] { dev->PowerDown(); }), nullptr);
        // Called after PowerDown, so failures recorded during power-down belong to this set too.
        out.note_set(host, fails_before);
        // Never cleared again: one set in which the read socket failed is enough to withhold
        // read_into.
        if (read_failed_socket || (out.read_done && out.sockets[size_t(job.read_socket - 1)].failed))
            out.read_from_failed = true;
        // The last entry is the PowerDown that record() has just added, so nothing may be added to
        // the calls in between.
        if (out.calls.back().rec.raised) ended = true;
    }
    // Catches a signal that came during the last step or outside the step loop, where no later
    // test would see it.
    if (g_stop) out.operator_stop = true;
    // The chips are as the job left them: their facts say so before anything
    // else can go wrong.
    std::string facts_error;
    // The error is kept as text, so the module is still shut down and the summary still printed;
    // it joins output_errors later.
    try {
        if (fitted) write_chip_facts(job, prog, true);
    } catch (const std::exception& e) {
        facts_error = e.what();
    }
    out.destruct_answered = session.finish();
    for (int sk = 1; sk <= 4; ++sk) out.sockets[size_t(sk - 1)].chip_bad_blocks = chip_factory_bad(prog, sk);
    out.usage_after[0] = host.block_usage(0);
    out.usage_after[1] = host.block_usage(1);
    out.collect(host);
    out.violations = ctrl.violations();  // the programmer's and every chip's
    out.elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // After a raise, a failed read socket or a stop, the data may be incomplete, so read_into is
    // left untouched.
    if (out.read_done && !out.module_raised() && !out.read_from_failed && !out.operator_stop) {
        read_back.resize(size_t(job.read_blocks) * Job::kBlockBytes);
        try {
            write_file_atomically(job.read_into, std::string(read_back.begin(), read_back.end()));
            out.read_written = true;
        } catch (const std::exception& e) {
            out.output_errors.push_back(e.what());
        }
    }
    if (!facts_error.empty()) out.output_errors.push_back(facts_error);
    // Printed before the report is written, so a failure to write the report shows only on stderr
    // and in the exit code.
    print_summary(out, stdout);
    std::fflush(stdout);
    if (opt.report) {
        try {
            write_file_atomically(*opt.report, report_json(out).dump(2) + "\n");
        } catch (const std::exception& e) {
            out.output_errors.push_back(e.what());
        }
    }
    for (const std::string& e : out.output_errors) std::fprintf(stderr, "nandprog: %s\n", e.c_str());
    if (!out.destruct_answered) std::fprintf(stderr, "nandprog: the module did not answer signal 4\n");
    // Job errors outrank socket results: if an output could not be written, the answer is
    // kJobError even when all sockets passed.
    if (out.module_raised() || !out.destruct_answered || !out.output_errors.empty()) return kJobError;
    return out.all_passed() ? kPassed : kSocketFailed;
}

}  // namespace runner
