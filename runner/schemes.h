// nandprog schemes: the module's registered bad-block schemes, from the
// registry listing it writes to its debug output at Initialize.
#pragma once

#include <string>
#include <vector>

namespace runner {

struct SchemeEntry {
    unsigned id;
    std::string name;
    std::string file;
};

// Parses "    <name padded to 30>\tID=0x<hex>  FileName=<file>" lines.
std::vector<SchemeEntry> parse_scheme_listing(const std::string& debug_output);

// Loads the module, runs Initialize, prints one line per scheme. Exit status.
int list_schemes(const std::string& module, bool debug);

}  // namespace runner
