// nandprog: plays the programmer host for the NAND algorithm module.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "session.h"

namespace {

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: nandprog init [--module PATH] [--debug]\n"
                 "  init   load the module, hand-shake, Initialize, destroy; print the event log\n"
                 "options:\n"
                 "  --module PATH  the module to load (default: the build's nandalg.so)\n"
                 "  --debug        echo the module's debug output to stderr\n");
}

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
    s.handshake();
    sim::CallRecord r = s.host().call("Initialize", AlgorithmTypes::DEV_OP_NONE, [&] { s.alg()->Initialize(); });
    bool answered = s.finish();
    std::printf("event log:\n");
    for (const std::string& line : s.host().event_log()) std::printf("  %s\n", line.c_str());
    print_call(r);
    if (!answered) {
        std::fprintf(stderr, "nandprog: module did not answer signal 4\n");
        return 2;
    }
    return r.raised ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string module = sim::Programmer::default_module_path();
    bool debug = false;
    std::string command;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--module" && i + 1 < args.size()) {
            module = args[++i];
        } else if (a == "--debug") {
            debug = true;
        } else if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (command.empty() && a[0] != '-') {
            command = a;
        } else {
            std::fprintf(stderr, "nandprog: unknown argument '%s'\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }
    try {
        if (command == "init") return cmd_init(module, debug);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nandprog: %s\n", e.what());
        return 2;
    }
    usage(stderr);
    return 2;
}
