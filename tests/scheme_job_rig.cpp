#include "scheme_job_rig.h"

#include <algorithm>
#include <cstring>

namespace skip2job {

std::vector<uint8_t> ImagePage(uint32_t b, uint32_t p) {
    std::vector<uint8_t> page(kPageBytes, static_cast<uint8_t>((b * 7 + p + 1) & 0xFF));
    page[2048] = page[2049] = page[2053] = 0xFF;
    return page;
}

void SchemeJob::Image(uint32_t blocks, const std::vector<std::pair<uint32_t, uint32_t>>& erased) {
    // Written in place (whole-device images are 277 MB): ImagePage's bytes.
    std::string s(static_cast<size_t>(blocks) * kBlockBytes, '\xFF');
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < kPages; ++p) {
            if (std::find(erased.begin(), erased.end(), std::make_pair(b, p)) != erased.end()) continue;
            char* page = &s[(static_cast<size_t>(b) * kPages + p) * kPageBytes];
            std::memset(page, static_cast<int>((b * 7 + p + 1) & 0xFF), kPageBytes);
            page[2048] = page[2049] = page[2053] = '\xFF';
        }
    dir.write("image.bin", s);
}

SchemeJob::ChipStamps SchemeJob::Stamps(const std::string& chips) {
    ChipStamps st;
    for (int s = 1; s <= 4; ++s) {
        const std::string chip = chips + "/socket" + std::to_string(s) + ".nand";
        st.facts[s] = dir.read(chip + ".facts");
        st.times[s] = std::filesystem::last_write_time(dir / chip);
    }
    return st;
}

JobResult SchemeJob::Run(const std::string& toml) {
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

std::vector<uint8_t> SchemeJob::ChipPage(int socket, uint32_t block, uint32_t page, const std::string& chips) {
    std::ifstream f(dir / (chips + "/socket" + std::to_string(socket) + ".nand"), std::ios::binary);
    f.seekg(static_cast<std::streamoff>((static_cast<uint64_t>(block) * kPages + page) * kPageBytes));
    std::vector<uint8_t> out(kPageBytes);
    f.read(reinterpret_cast<char*>(out.data()), kPageBytes);
    return out;
}

SchemeJob::Facts SchemeJob::ChipFacts(int socket, const std::string& chips) {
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

bool Logged(const nlohmann::json& report, const std::string& line) {
    for (const auto& l : report["event_log"])
        if (l.get<std::string>() == line) return true;
    return false;
}

std::string Raised(const nlohmann::json& report, int* code) {
    for (const auto& c : report["calls"])
        if (c.contains("raised")) {
            if (code) *code = c["raised"]["code"].get<int>();
            return c["raised"]["message"].get<std::string>();
        }
    return "";
}

void ExpectPassedWithBadBlocks(const nlohmann::json& report, const std::map<int, std::vector<uint32_t>>& sockets) {
    for (const auto& [s, bad] : sockets) {
        const auto& sk = report["sockets"][std::to_string(s)];
        EXPECT_TRUE(sk["passed"].get<bool>()) << s;
        EXPECT_EQ(sk["bad_blocks"].get<std::vector<uint32_t>>(), bad) << s;
    }
}

std::string JobToml(const std::string& ops, const std::map<std::string, uint32_t>& settings,
                    const std::map<int, std::vector<uint32_t>>& sockets, const std::string& extra,
                    const std::string& mark_pages) {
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
