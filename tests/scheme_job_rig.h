// End-to-end scheme jobs through nandprog on four simulated chips: a
// generated image, a job file, the JSON report, and the chips' pages and
// program counts read back from their files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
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
std::vector<uint8_t> ImagePage(uint32_t b, uint32_t p);

struct JobResult {
    int status = -1;
    std::string output;
    nlohmann::json report;
};

class SchemeJob {
public:
    testsupport::TempDir dir;

    // Bodies in scheme_job_rig.cpp: the report's parser and the file
    // helpers are built there once, not in every test file.

    // Writes image.bin of `blocks` blocks; `erased` pages are all 0xFF.
    void Image(uint32_t blocks, const std::vector<std::pair<uint32_t, uint32_t>>& erased = {});

    // Runs the job file `toml` (image, chips and report inside the folder).
    JobResult Run(const std::string& toml);

    std::vector<uint8_t> ChipPage(int socket, uint32_t block, uint32_t page, const std::string& chips = "chips");

    // The four chip files' facts and modification times: a job that must not
    // touch the chips leaves both as they were.
    struct ChipStamps {
        std::map<int, std::string> facts;
        std::map<int, std::filesystem::file_time_type> times;
        bool operator==(const ChipStamps&) const = default;
    };
    ChipStamps Stamps(const std::string& chips = "chips");

    // Program counts per (block, page) and erase counts per block from the facts file.
    struct Facts {
        std::map<std::pair<uint32_t, uint32_t>, int> programs;
        std::map<uint32_t, int> erases;
    };
    Facts ChipFacts(int socket, const std::string& chips = "chips");
};

bool Logged(const nlohmann::json& report, const std::string& line);

// The message of the first error a call of the job raised ("" if none);
// `code`, if given, gets its error code.
std::string Raised(const nlohmann::json& report, int* code = nullptr);

// Every socket of `sockets` passed and reports exactly its bad blocks.
void ExpectPassedWithBadBlocks(const nlohmann::json& report, const std::map<int, std::vector<uint32_t>>& sockets);

// A job file: image, operations, settings, sockets with their factory-bad blocks.
std::string JobToml(const std::string& ops, const std::map<std::string, uint32_t>& settings,
                    const std::map<int, std::vector<uint32_t>>& sockets, const std::string& extra = "",
                    const std::string& mark_pages = "page0");

}  // namespace skip2job
