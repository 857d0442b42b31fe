// A fresh folder under the temporary directory, removed with everything in
// it when the test ends; small helpers to write and read files there.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;

private:
    std::filesystem::path m_path;
};

// An image of `pages` 2112-byte pages with a recognisable pattern; the first
// two spare bytes of every page are 0xFF (no bad-block mark in the data).
std::string test_image(size_t pages);

}  // namespace testsupport
