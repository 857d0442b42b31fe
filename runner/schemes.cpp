#include "schemes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "session.h"

namespace runner {
namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

std::vector<SchemeEntry> parse_scheme_listing(const std::string& debug_output) {
    std::vector<SchemeEntry> out;
    std::istringstream in(debug_output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 4, "    ") != 0) continue;
        size_t id = line.find("\tID=0x");
        size_t file = line.find("  FileName=", id == std::string::npos ? 0 : id);
        if (id == std::string::npos || file == std::string::npos) continue;
        // 6 and 11 are the lengths of the ID and FileName labels; a row with ID=0x4C gives 76.
        std::string hex = trim(line.substr(id + 6, file - id - 6));
        char* end = nullptr;
        unsigned long v = std::strtoul(hex.c_str(), &end, 16);
        // strtoul also leaves end on the terminator for an empty string, so emptiness needs its
        // own test.
        if (hex.empty() || *end != '\0') continue;
        out.push_back(SchemeEntry{unsigned(v), trim(line.substr(4, id - 4)), trim(line.substr(file + 11))});
    }
    return out;
}

int list_schemes(const std::string& module, bool debug) {
    Session s(module, debug);
    s.handshake();
    sim::CallRecord r = s.host().call("Initialize", AlgorithmTypes::DEV_OP_NONE, [&] { s.alg()->Initialize(); });
    s.finish();
    std::vector<SchemeEntry> list = parse_scheme_listing(s.prog().os().debug_output());
    if (list.empty()) {
        std::fprintf(stderr, "nandprog: the module listed no schemes at Initialize%s\n",
                     r.raised ? " (it raised an error)" : "");
        return 2;
    }
    std::stable_sort(list.begin(), list.end(), [](const SchemeEntry& a, const SchemeEntry& b) { return a.id < b.id; });
    std::printf("%3s  %-30s  %s\n", "ID", "name", "file name");
    for (const SchemeEntry& e : list) std::printf("%3u  %-30s  %s\n", e.id, e.name.c_str(), e.file.c_str());
    return 0;
}

}  // namespace runner
