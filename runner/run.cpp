#include "run.h"

#include <unistd.h>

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
    AT::DEV_OP_E op;
    uint32_t first = 0, count = 0;  // the window, for image operations
};

bool image_step(Step::Kind k) { return k == Step::Program || k == Step::Verify || k == Step::Read; }

// Windows of `per` blocks over [0, blocks).
std::vector<std::pair<uint32_t, uint32_t>> windows(uint32_t blocks, uint32_t per) {
    std::vector<std::pair<uint32_t, uint32_t>> w;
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
        if (o == "program" && i + 1 < ops.size() && ops[i + 1] == "verify") {
            if (job.pv_order == "programs-first") {
                for (auto [s, k] : image_windows) steps.push_back({Step::Program, AT::PROG_VERIFY_PRE_SEC, s, k});
                for (auto [s, k] : image_windows) steps.push_back({Step::Verify, AT::PROG_VERIFY_PRE_SEC, s, k});
            } else {
                for (auto [s, k] : image_windows) {
                    steps.push_back({Step::Program, AT::PROG_VERIFY_PRE_SEC, s, k});
                    steps.push_back({Step::Verify, AT::PROG_VERIFY_PRE_SEC, s, k});
                }
            }
            ++i;
        } else if (o == "program") {
            for (auto [s, k] : image_windows) steps.push_back({Step::Program, AT::PROGRAM, s, k});
        } else if (o == "verify") {
            AT::DEV_OP_E op = i > 0 && ops[i - 1] == "read" ? AT::READ_VERIFY : AT::STAND_ALONE_VERIFY;
            for (auto [s, k] : image_windows) steps.push_back({Step::Verify, op, s, k});
        } else if (o == "read") {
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
    }
    return steps;
}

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
    return "";
}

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

// One updating line per operation on a terminal.
class Progress {
public:
    explicit Progress(bool on) : m_on(on && isatty(STDOUT_FILENO)) {}
    void show(const char* what, uint32_t done, uint32_t total) {
        if (!m_on) return;
        if (what != m_what) {
            end();
            m_what = what;
            m_start = std::chrono::steady_clock::now();
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        std::printf("\r  %-14s %5u of %u blocks, %.1f s", what, done, total, s);
        std::fflush(stdout);
        m_open = true;
    }
    void end() {
        if (m_open) std::printf("\n");
        m_open = false;
        m_what.clear();
    }
    ~Progress() { end(); }

private:
    bool m_on;
    bool m_open = false;
    std::string m_what;
    std::chrono::steady_clock::time_point m_start;
};

}  // namespace

void write_file_atomically(const fs::path& path, const std::string& bytes) {
    fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::path tmp = dir / ("." + path.filename().string() + ".tmp-" + std::to_string(getpid()));
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw std::runtime_error("cannot write " + path.string());
    }
}

int run_job(const Job& job, const RunOptions& opt) {
    check_chip_files(job);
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
    host.set_image(image);
    if (job.program_blocks) host.set_block_usage(1, *job.program_blocks);
    if (job.erase_blocks) host.set_block_usage(0, *job.erase_blocks);
    host.set_job_string(2, job.description);
    host.set_job_string(17, job.identity);
    host.set_job_type(job.job_type.value_or(job.has_op("program") ? 1 : 0));
    host.set_sys_value(8, job.host.sys_value_8);
    if (job.host.scratch_bytes) host.set_scratch_bytes(*job.host.scratch_bytes);
    if (job.host.stop_op) {
        // The operator stops the operation the host runs under that name
        // (program inside a program-and-verify runs as PROG_VERIFY_PRE_SEC).
        AT::DEV_OP_E op = op_of_name(*job.host.stop_op);
        for (const Step& st : plan(job))
            if (step_name(st.kind) == std::string(op_name_of_kind(*job.host.stop_op))) {
                op = st.op;
                break;
            }
        host.stop_at(op, job.host.stop_n);
    }
    if (job.host.alloc_fail_at) host.fail_alloc_at(job.host.alloc_fail_at);

    Outcome out;
    out.job = &job;
    out.usage_before[0] = host.block_usage(0);
    out.usage_before[1] = host.block_usage(1);

    session.handshake();
    PTAlgorithm* alg = session.alg();
    FlashAlg64* dev = sim::flash64_view(alg);
    AlgImagePaging* paging = sim::image_paging_view(alg);
    Progress progress(!opt.quiet);

    auto record = [&](const sim::CallRecord& r, const Step* st) {
        CallEntry e{r, false, 0, 0};
        if (st && image_step(st->kind)) e = CallEntry{r, true, st->first, st->count};
        out.calls.push_back(e);
        return !r.raised;
    };

    bool ended = !record(host.call("Initialize", AT::DEV_OP_NONE, [&] { alg->Initialize(); }), nullptr);
    if (!ended) refuse_blocks_past_image(job, host.block_usage(1));
    std::vector<uint8_t> read_back;
    // Chip files are touched only once the job is about to power up.
    if (!ended) fit_chips(job, prog);
    for (uint32_t set = 0; set < job.sets && !ended; ++set) {
        host.begin_chip_set();
        size_t fails_before = host.socket_fails().size();
        bool up = record(host.call("PowerUp", AT::POWERUP, [&] { dev->PowerUp(); }), nullptr);
        ended = !up;
        std::vector<Step> steps = up ? plan(job) : std::vector<Step>{};
        read_back.assign(size_t(job.read_blocks) * Job::kBlockBytes, 0xFF);
        uint32_t done_blocks = 0;
        const char* last_name = nullptr;
        for (const Step& st : steps) {
            if (ended) break;
            const char* name = step_name(st.kind);
            if (name != last_name) {
                done_blocks = 0;
                // The host opens its image stream as an image operation starts.
                if (mass && (st.kind == Step::Program || st.kind == Step::Verify)) ctrl.stream().open(image);
            }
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
                prog.regs().set(HWREG_SOCKET_SELECT, r6 | uint32_t(4 - job.read_socket) << 8);
                ImagePageInfo& w = host.read_window(st.first, st.count);
                r = host.call(name, st.op, [&] { return paging->Read(w); });
                const auto& bytes = host.window_bytes();
                std::copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(size_t(st.count) * Job::kBlockBytes),
                          read_back.begin() + std::ptrdiff_t(size_t(st.first) * Job::kBlockBytes));
                out.read_done = true;
                break;
            }
            }
            if (image_step(st.kind)) {
                done_blocks += st.count;
                progress.show(name, done_blocks, st.kind == Step::Read ? job.read_blocks : job.image_blocks());
            }
            bool ok = record(r, &st);
            // IDCheck answers 1 for pass; every other operation 0.
            bool failed = st.kind == Step::IdCheck ? r.answer != 1 : r.answer != 0;
            if (!ok) ended = true;
            else if (failed) break;  // no socket left, or the operator stopped it
        }
        progress.end();
        // Power-down follows every power-up, even after a raise.
        record(host.call("PowerDown", AT::POWERDOWN, [&] { dev->PowerDown(); }), nullptr);
        out.note_set(host, fails_before);
        if (out.calls.back().rec.raised) ended = true;
    }
    out.destruct_answered = session.finish();
    for (int sk = 1; sk <= 4; ++sk) out.sockets[size_t(sk - 1)].chip_bad_blocks = chip_factory_bad(prog, sk);
    out.usage_after[0] = host.block_usage(0);
    out.usage_after[1] = host.block_usage(1);
    out.collect(host);
    out.violations = ctrl.violations();  // the programmer's and every chip's

    print_summary(out, stdout);
    if (out.read_done && !out.module_raised()) {
        read_back.resize(size_t(job.read_blocks) * Job::kBlockBytes);
        write_file_atomically(job.read_into, std::string(read_back.begin(), read_back.end()));
    }
    if (opt.report) write_file_atomically(*opt.report, report_json(out).dump(2) + "\n");
    if (out.module_raised() || !out.destruct_answered) return kJobError;
    return out.all_passed() ? kPassed : kSocketFailed;
}

int run_job_file(const fs::path& file, const RunOptions& opt) { return run_job(parse_job(file), opt); }

}  // namespace runner
