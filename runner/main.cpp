// nandprog: plays the programmer host for the NAND algorithm module.
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "demo.h"
#include "job.h"
#include "report.h"
#include "run.h"
#include "schemes.h"
#include "session.h"

#ifndef NANDPROG_VERSION
// Used only when the build does not define the macro itself.
#define NANDPROG_VERSION "0.1.0"
#endif

namespace {

// A call ends in one of three ways: it returned an answer, it raised something described only by
// the text in `other`, or it raised an error record with code, file and line. `raised` must be
// tested first, since the answer is printed only for a call that returned.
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

// Runs the module through hand-shake, Initialize and finish, in that order, with no job. Exit
// status 2 covers both an Initialize that raised and a module that did not answer; an exception
// from the session goes to main's handler.
int cmd_init(const std::string& module, bool debug) {
    runner::Session s(module, debug);
    // Initialize needs the job's scheme setting; init has no job: the skip scheme.
    s.host().set_setting("Bad block handling type", 1u);
    s.handshake();
    sim::CallRecord r = s.host().call("Initialize", AlgorithmTypes::DEV_OP_NONE, [&] { s.alg()->Initialize(); });
    // The session is finished before the log is printed, so entries made while the module is torn
    // down are listed too.
    bool answered = s.finish();
    std::printf("event log:\n");
    for (const std::string& line : s.host().event_log()) std::printf("  %s\n", line.c_str());
    print_call(r);
    if (r.raised) std::fprintf(stderr, "nandprog: Initialize: %s\n", runner::raised_text(r).c_str());
    if (!answered) {
        std::fprintf(stderr, "nandprog: module did not answer signal 4\n");
        return 2;
    }
    return r.raised ? 2 : 0;
}

int cmd_version(const std::string& module) {
    std::printf("nandprog %s\n", NANDPROG_VERSION);
    // Flushed before the module is loaded, so nandprog's own version comes out ahead of a load
    // error on stderr.
    std::fflush(stdout);
    // main calls this outside its own try block, so exceptions have to be caught here.
    try {
        runner::Session s(module, false);
        std::printf("module %s: %s\n", module.c_str(), s.build_record().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nandprog: %s\n", e.what());
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The parser writes straight into these variables, so they must stay alive until parsing is
    // done. The default module path is set first and stays unless --module replaces it.
    runner::RunOptions opt;
    opt.module = sim::Programmer::default_module_path();
    std::string job_file;
    std::optional<std::string> dir;
    std::string report;

    CLI::App app{"nandprog: plays the programmer host for the NAND algorithm module on simulated chips."};
    app.footer("Exit status: 0 passed; 1 a socket failed or the job was stopped; 2 the job could not run, the module "
               "raised an error, or the command line is wrong.");
    bool version = false;
    app.add_flag("--version", version, "print nandprog's version and the module's build record");
    // Zero commands must be allowed for --version to work alone; a command line with neither is
    // refused at the end of main.
    app.require_subcommand(0, 1);

    // Gives a command the shared options, all bound to the same `opt`. The top level does not get
    // them, so --version on its own reports on the default module.
    auto common = [&](CLI::App* c, bool with_debug) {
        c->add_option("--module", opt.module, "the module to load (default: the build's nandalg.so)")
            ->type_name("PATH");
        if (with_debug) c->add_flag("--debug", opt.debug, "echo the module's debug output to stderr");
    };
    CLI::App* run = app.add_subcommand("run", "run a job file on four simulated sockets");
    run->add_option("JOB", job_file, "the job file (TOML)")->required()->type_name("JOB.toml");
    run->add_option("--report", report, "write a JSON report of the job")->type_name("FILE");
    run->add_flag("-q,--quiet", opt.quiet, "no progress lines");
    common(run, true);
    CLI::App* demo = app.add_subcommand("demo", "write a demonstration job into a new folder and run it");
    demo->add_option("--dir", dir, "the folder to write (new or empty; default: a new temporary folder)")
        ->type_name("DIR");
    demo->add_flag("-q,--quiet", opt.quiet, "no progress lines");
    common(demo, true);
    CLI::App* schemes = app.add_subcommand("schemes", "list the module's bad-block schemes by ID");
    common(schemes, true);
    CLI::App* init = app.add_subcommand("init", "load the module, hand-shake, Initialize, destroy; print the event log");
    common(init, true);

    try {
        // The help requests are exceptions derived from ParseError, so their handlers must come
        // first; otherwise asking for help would end as a command line error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string where = "nandprog";
        // Names the command that was reached, so a bad option after `run` points to 'nandprog run
        // --help'.
        for (CLI::App* c : app.get_subcommands()) where += " " + c->get_name();
        std::fprintf(stderr, "nandprog: %s (see '%s --help')\n", e.what(), where.c_str());
        return runner::kJobError;
    }
    if (version) {
        if (!app.get_subcommands().empty()) {
            std::fprintf(stderr, "nandprog: --version takes no command (see 'nandprog --help')\n");
            return runner::kJobError;
        }
        return cmd_version(opt.module);
    }
    // opt.report stays unset unless a file was named.
    if (!report.empty()) opt.report = report;
    try {
        if (*init) return cmd_init(opt.module, opt.debug);
        if (*schemes) return runner::list_schemes(opt.module, opt.debug);
        if (*demo) return runner::run_demo(dir, opt);
        if (*run) return runner::run_job_file(job_file, opt);
    } catch (const std::exception& e) {
        // Progress already printed is flushed so that it precedes the error text. An exception
        // that arrives after a stop request gives status 1 like other stopped jobs, not 2.
        std::fflush(stdout);
        std::fprintf(stderr, "nandprog: %s\n", e.what());
        return *runner::stop_flag() ? runner::kSocketFailed : runner::kJobError;
    }
    std::fprintf(stderr, "nandprog: give a command: run, demo, schemes or init (see 'nandprog --help')\n");
    return runner::kJobError;
}
