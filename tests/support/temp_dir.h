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
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "nandtest-XXXXXX").string();
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) != nullptr) m_path = name.data();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(m_path / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(m_path / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path m_path;
};

// An image of `pages` 2112-byte pages with a recognisable pattern; the first
// two spare bytes of every page are 0xFF (no bad-block mark in the data).
inline std::string test_image(size_t pages) {
    std::string s(pages * 2112, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = char((i * 131 + i / 2112) & 0xFF);
    for (size_t p = 0; p < pages; ++p) s[p * 2112 + 2048] = s[p * 2112 + 2049] = '\xFF';
    return s;
}

}  // namespace testsupport
