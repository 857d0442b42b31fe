// End-to-end scheme jobs through nandprog on four simulated chips: a
// generated image, a job file, the JSON report, and the chips' pages and
// program counts read back from their files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_dir.h"

namespace skip2job {

inline constexpr uint32_t kPageBytes = 2112;
inline constexpr uint32_t kPages = 64;
inline constexpr uint32_t kBlockBytes = kPageBytes * kPages;

// Image page (b, p): every byte (b * 7 + p + 1) & 0xFF, spare bytes 0, 1
// and 5 0xFF (no bad-block mark in the image, standard or at byte 5).
inline std::vector<uint8_t> ImagePage(uint32_t b, uint32_t p) {
    std::vector<uint8_t> page(kPageBytes, static_cast<uint8_t>((b * 7 + p + 1) & 0xFF));
    page[2048] = page[2049] = page[2053] = 0xFF;
    return page;
}

struct JobResult {
    int status = -1;
    std::string output;
    nlohmann::json report;
};

class SchemeJob {
public:
    testsupport::TempDir dir;

    // Writes image.bin of `blocks` blocks; `erased` pages are all 0xFF.
    // Pages are written in place (as ImagePage makes them): whole-device
    // images stay cheap in unoptimised builds.
    void Image(uint32_t blocks, const std::vector<std::pair<uint32_t, uint32_t>>& erased = {}) {
        std::string s(static_cast<size_t>(blocks) * kBlockBytes, '\0');
        for (uint32_t b = 0; b < blocks; ++b)
            for (uint32_t p = 0; p < kPages; ++p) {
                char* at = s.data() + (static_cast<size_t>(b) * kPages + p) * kPageBytes;
                std::memset(at, (b * 7 + p + 1) & 0xFF, kPageBytes);
                at[2048] = at[2049] = at[2053] = '\xFF';
            }
        for (auto [eb, ep] : erased)
            if (eb < blocks && ep < kPages)
                std::memset(s.data() + (static_cast<size_t>(eb) * kPages + ep) * kPageBytes, 0xFF, kPageBytes);
        dir.write("image.bin", s);
    }

    // Runs the job file `toml` (image, chips and report inside the folder).
    JobResult Run(const std::string& toml) {
        dir.write("job.toml", toml);
        JobResult r;
        auto c = testsupport::run_command(std::string(NANDPROG_PATH) + " run --quiet " +
                                          testsupport::quoted((dir / "job.toml").string()) + " --report " +
                                          testsupport::quoted((dir / "report.json").string()));
        r.status = c.status;
        r.output = c.output;
        const std::string text = dir.read("report.json");
        if (!text.empty()) r.report = nlohmann::json::parse(text);
        return r;
    }

    std::vector<uint8_t> ChipPage(int socket, uint32_t block, uint32_t page, const std::string& chips = "chips") {
        std::ifstream f(dir / (chips + "/socket" + std::to_string(socket) + ".nand"), std::ios::binary);
        f.seekg(static_cast<std::streamoff>((static_cast<uint64_t>(block) * kPages + page) * kPageBytes));
        std::vector<uint8_t> out(kPageBytes);
        f.read(reinterpret_cast<char*>(out.data()), kPageBytes);
        return out;
    }

    // Program counts per (block, page) and erase counts per block from the facts file.
    struct Facts {
        std::map<std::pair<uint32_t, uint32_t>, int> programs;
        std::map<uint32_t, int> erases;
    };
    Facts ChipFacts(int socket, const std::string& chips = "chips") {
        Facts f;
        std::istringstream in(dir.read(chips + "/socket" + std::to_string(socket) + ".nand.facts"));
        std::string word;
        while (in >> word) {
            if (word == "programs") {
                uint32_t b, p;
                int n;
                in >> b >> p >> n;
                f.programs[{b, p}] = n;
            } else if (word == "erases") {
                uint32_t b;
                int n;
                in >> b >> n;
                f.erases[b] = n;
            }
        }
        return f;
    }
};

inline bool Logged(const nlohmann::json& report, const std::string& line) {
    for (const auto& l : report["event_log"])
        if (l.get<std::string>() == line) return true;
    return false;
}

// A job file: image, operations, settings, sockets with their factory-bad blocks.
inline std::string JobToml(const std::string& ops, const std::map<std::string, uint32_t>& settings,
                           const std::map<int, std::vector<uint32_t>>& sockets, const std::string& extra = "",
                           const std::string& mark_pages = "page0") {
    std::ostringstream t;
    t << "image = \"image.bin\"\noperations = " << ops << "\n" << extra << "\n[settings]\n";
    for (const auto& [k, v] : settings) t << "\"" << k << "\" = " << v << "\n";
    for (const auto& [s, bad] : sockets) {
        t << "[sockets." << s << "]\nmark_pages = \"" << mark_pages << "\"\nfactory_bad = [";
        for (size_t i = 0; i < bad.size(); ++i) t << (i ? ", " : "") << bad[i];
        t << "]\n";
    }
    return t.str();
}

}  // namespace skip2job
