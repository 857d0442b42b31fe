// nandprog: plays the programmer host for the NAND algorithm module.
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "demo.h"
#include "job.h"
#include "run.h"
#include "schemes.h"
#include "session.h"

namespace {

// The caller picks the stream: an explicit -h or --help prints to stdout and exits 0, while a bad
// command line prints to stderr and exits 2.
void usage(FILE* out) {
    std::fprintf(out,
                 "usage:\n"
                 "  nandprog run JOB.toml [--report FILE] [--quiet] [--module PATH] [--debug]\n"
                 "  nandprog demo [--dir DIR] [--quiet] [--module PATH] [--debug]\n"
                 "  nandprog schemes [--module PATH]\n"
                 "  nandprog init [--module PATH] [--debug]\n"
                 "commands:\n"
                 "  run      run a job file on four simulated sockets\n"
                 "  demo     write a demonstration job into DIR (default: a new temporary folder) and run it\n"
                 "  schemes  list the module's bad-block schemes: ID, name, file name\n"
                 "  init     load the module, hand-shake, Initialize, destroy; print the event log\n"
                 "options:\n"
                 "  --report FILE  write a JSON report of the job\n"
                 "  --quiet        no progress lines\n"
                 "  --module PATH  the module to load (default: the build's nandalg.so)\n"
                 "  --debug        echo the module's debug output to stderr\n"
                 "exit status: 0 passed, 1 a socket failed, 2 the job could not run or the module raised an error\n");
}

// Three outcomes are told apart in order: no raise prints the answer, a non-empty other prints
// that text alone, and the rest print the module's error record. A null message drops the colon
// too, so a missing message looks different from an empty one.
void print_call(const sim::CallRecord& r) {
    if (!r.raised) {
        std::printf("%s: completed (%lld)\n", r.name.c_str(), static_cast<long long>(r.answer));
    } else if (!r.other.empty()) {
        std::printf("%s: failed: %s\n", r.name.c_str(), r.other.c_str());
    } else {
        std::printf("%s: error %u in %s line %u%s%s\n", r.name.c_str(), r.error.code, r.error.file.c_str(),
                    r.error.line, r.error.null_message ? "" : ": ", r.error.message.c_str());
    }
}

int cmd_init(const std::string& module, bool debug) {
    runner::Session s(module, debug);
    // Initialize needs the job's scheme setting; init has no job: the skip scheme.
    s.host().set_setting("Bad block handling type", 1u);
    // The setting has to be in place before this handshake, the same order run_job keeps.
    s.handshake();
    sim::CallRecord r = s.host().call("Initialize", AlgorithmTypes::DEV_OP_NONE, [&] { s.alg()->Initialize(); });
    // The session is finished before the log is printed, so lines logged during shutdown are
    // listed as well. A raise inside Initialize is held in r and does not skip this step.
    bool answered = s.finish();
    std::printf("event log:\n");
    for (const std::string& line : s.host().event_log()) std::printf("  %s\n", line.c_str());
    print_call(r);
    if (!answered) {
        std::fprintf(stderr, "nandprog: module did not answer signal 4\n");
        return 2;
    }
    // An unanswered signal 4 has already returned 2 above, even when Initialize itself completed.
    return r.raised ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    runner::RunOptions opt;
    // Set before the options are read, so a --module argument overrides it.
    opt.module = sim::Programmer::default_module_path();
    std::string command;
    std::vector<std::string> operands;
    std::optional<std::string> dir;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A value option consumes the next argument whatever it looks like, even one starting with
        // a dash. As the last argument it has no value, falls through to the final branch and is
        // reported as unknown with status 2.
        if ((a == "--module" || a == "--report" || a == "--dir") && i + 1 < args.size()) {
            if (a == "--module") opt.module = args[++i];
            else if (a == "--report") opt.report = args[++i];
            else dir = args[++i];
        } else if (a == "--debug") {
            opt.debug = true;
        } else if (a == "--quiet") {
            opt.quiet = true;
        } else if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (!a.empty() && a[0] != '-') {
            // The first bare word is the command and later ones are operands, so options may stand
            // before, between or after them.
            if (command.empty()) command = a;
            else operands.push_back(a);
        } else {
            std::fprintf(stderr, "nandprog: unknown option '%s'\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }
    try {
        // Each command also checks its operand count. A wrong count, an unknown command or no
        // command at all matches none of these and reaches the usage text at the end.
        if (command == "init" && operands.empty()) return cmd_init(opt.module, opt.debug);
        if (command == "schemes" && operands.empty()) return runner::list_schemes(opt.module, opt.debug);
        if (command == "demo" && operands.empty()) return runner::run_demo(dir, opt);
        if (command == "run" && operands.size() == 1) {
            // The job is parsed before run_job loads the module, so an exception from parsing ends
            // the program with no session started.
            runner::Job job = runner::parse_job(operands[0]);
            return runner::run_job(job, opt);
        }
    } catch (const std::exception& e) {
        // Buffered stdout goes out first, so progress and summary text appears ahead of the error
        // message when both streams share a terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "nandprog: %s\n", e.what());
        return 2;
    }
    usage(stderr);
    return 2;
}
