#include "support/temp_dir.h"

namespace testsupport {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "nandtest-XXXXXX").string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) m_path = name.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream(m_path / name, std::ios::binary) << bytes;
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(m_path / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string test_image(size_t pages) {
    std::string s(pages * 2112, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = char((i * 131 + i / 2112) & 0xFF);
    for (size_t p = 0; p < pages; ++p) s[p * 2112 + 2048] = s[p * 2112 + 2049] = '\xFF';
    return s;
}

}  // namespace testsupport
